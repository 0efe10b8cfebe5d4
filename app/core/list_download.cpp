#include "app/core/list_download.h"

#include <atomic>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include "app/core/file_names.h"
#include "text/codepage.h"

namespace melodrin {
namespace {

constexpr int kLastNumber = 999;

QString one_line(QString text) { return text.replace(QLatin1Char('\n'), QLatin1Char(' ')); }

// The size of what follows a file's leading ID3v2 tag, as a tagged download
// has one in front of the answer's bytes; -1 when it starts with no such tag.
std::int64_t size_after_tag(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return -1;
  const QByteArray head = file.read(10);
  if (head.size() < 10 || !head.startsWith("ID3") || static_cast<unsigned char>(head[3]) == 0xFF) return -1;
  std::int64_t tag = 0;
  for (int i = 6; i < 10; ++i) {
    const auto byte = static_cast<unsigned char>(head[i]);
    if (byte & 0x80) return -1;  // a tag's size is synchsafe
    tag = tag << 7 | byte;
  }
  tag += 10 + ((static_cast<unsigned char>(head[5]) & 0x10) ? 10 : 0);  // header, and a footer if flagged
  return file.size() >= tag ? file.size() - tag : -1;
}

}  // namespace

std::optional<ListTarget> list_target(const QString& folder, const QString& title, bool preview, bool with_lyrics) {
  const QDir dir(folder);
  const QString stem_suffix = preview ? QStringLiteral(" [试听]") : QString();
  ListTarget target;
  for (int number = 1; number <= kLastNumber; ++number) {
    const QString suffix =
        stem_suffix + (number == 1 ? QString() : QStringLiteral(" (%1)").arg(number)) + QStringLiteral(".mp3");
    const QString path = dir.filePath(proposed_file_name(title, suffix));
    const QFileInfo audio(path);
    if (audio.exists() || audio.isSymLink()) {
      target.taken.emplace_back(path, audio.isFile() ? audio.size() : -1);
      if (audio.isFile())
        if (const std::int64_t untagged = size_after_tag(path); untagged >= 0) target.taken.emplace_back(path, untagged);
      continue;
    }
    if (with_lyrics && QFileInfo::exists(lyrics_path(path))) continue;
    target.path = path;
    return target;
  }
  return std::nullopt;
}

ListSongResult download_list_song(const DownloadFetch& fetch, const SongReply& song, const QString& folder,
                                  const std::function<void(std::uint64_t, std::int64_t)>& report,
                                  const std::function<bool()>& cancelled, const FinishStep& finish) {
  ListSongResult result;
  if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
    result.reason = QStringLiteral("下载文件夹不存在：%1").arg(folder);
    return result;
  }
  // A song without a name still needs one that is no hidden file.
  const QString title =
      song.fields.audio_name.trimmed().isEmpty() ? QStringLiteral("未命名歌曲") : song.fields.audio_name;
  const std::optional<ListTarget> target = list_target(folder, title, song.preview, !song.lyrics.isEmpty());
  if (!target) {
    result.reason = QStringLiteral("文件夹中同名文件太多，找不到可用的文件名");
    return result;
  }

  // Once the answer tells its size, a taken name of that size is the song.
  QString there;
  bool size_seen = false;
  auto watch = [&](std::uint64_t received, std::int64_t total) {
    if (!size_seen && total >= 0) {
      size_seen = true;
      for (const auto& [path, size] : target->taken)
        if (size == total) {
          there = path;
          break;
        }
    }
    report(received, total);
  };
  const DownloadResult download = fetch_into_file(fetch, from_qstring(song.fields.play_url), target->path, watch,
                                                  [&] { return !there.isEmpty() || cancelled(); }, finish);

  if (!there.isEmpty()) {
    result.kind = ListSongResult::Kind::exists;
    result.file_name = QFileInfo(there).fileName();
    return result;
  }
  if (download.kind == DownloadResult::Kind::cancelled) {
    result.kind = ListSongResult::Kind::cancelled;
    return result;
  }
  if (download.kind != DownloadResult::Kind::saved) {
    result.reason = one_line(download.message(target->path)).remove(QStringLiteral("下载失败："));
    return result;
  }
  result.kind = ListSongResult::Kind::saved;
  result.file_name = QFileInfo(target->path).fileName();
  QStringList notes;
  if (!download.note.isEmpty()) notes << one_line(download.note);
  // Only once the song is safe: lyrics that fail cost the song nothing.
  if (!song.lyrics.isEmpty()) {
    const QString failure = save_whole(lyrics_path(target->path), song.lyrics.toUtf8());
    if (!failure.isEmpty()) notes << QStringLiteral("歌词没有保存：%1").arg(one_line(failure));
  }
  result.reason = notes.join(QStringLiteral("；"));
  return result;
}

}  // namespace melodrin
