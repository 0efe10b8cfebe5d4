#include "app/core/list_download.h"

#include <atomic>

#include <QDir>
#include <QFileInfo>

#include "app/core/file_names.h"
#include "text/codepage.h"

namespace melodrin {
namespace {

constexpr int kLastNumber = 999;

QString one_line(QString text) { return text.replace(QLatin1Char('\n'), QLatin1Char(' ')); }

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
                                  const std::function<bool()>& cancelled) {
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
                                                  [&] { return !there.isEmpty() || cancelled(); });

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
  // Only once the song is safe: lyrics that fail cost the song nothing.
  if (!song.lyrics.isEmpty()) {
    const QString failure = save_whole(lyrics_path(target->path), song.lyrics.toUtf8());
    if (!failure.isEmpty()) result.reason = QStringLiteral("歌词没有保存：%1").arg(one_line(failure));
  }
  return result;
}

}  // namespace melodrin
