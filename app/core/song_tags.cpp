/*
 * Writes ID3v2.3 tags into downloaded MP3 files with TagLib. song_tags builds the text fields from
 * a reply. song_tag_step returns a finishing step that fetches and checks the cover, then tags a
 * copy of the file through tag_through_copy, which renames the copy over the song only after
 * write_song_tags succeeds. Problems with the cover come back as a note, while a failed tag comes
 * back as the message and leaves the file untouched.
 */
#include "app/core/song_tags.h"

#include <cstdio>

#include <QFile>
#include <QTemporaryFile>
#include <QUrl>

#include <taglib/attachedpictureframe.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>
#include <taglib/unsynchronizedlyricsframe.h>

#include "text/codepage.h"

namespace melodrin {
namespace {

// The explicit size keeps any NUL characters in the text, where a C string would stop at them.
TagLib::String tag_string(const QString& text) {
  const QByteArray utf8 = text.toUtf8();
  return TagLib::String(std::string(utf8.constData(), static_cast<std::size_t>(utf8.size())), TagLib::String::UTF8);
}

void set_text_frame(TagLib::ID3v2::Tag& tag, const char* id, const QString& text) {
  tag.removeFrames(id);
  if (text.isEmpty()) return;
  // Any frame with this id is removed first, so an empty text leaves the frame out instead of
  // keeping an old one. The tag owns the new frame.
  auto* frame = new TagLib::ID3v2::TextIdentificationFrame(id, TagLib::String::UTF16);
  frame->setText(tag_string(text));
  tag.addFrame(frame);
}

// Tags a copy beside the file that replaces it only when the whole tag was
// written: a tag that fails halfway leaves the song as it came.
QString tag_through_copy(const QString& path, const SongTags& tags) {
  QFile original(path);
  // The copy goes in the song's own folder, so the rename below stays on one filesystem.
  QTemporaryFile copy(path + QStringLiteral(".XXXXXX"));
  if (!original.open(QIODevice::ReadOnly) || !copy.open()) return QStringLiteral("无法建立临时文件");
  QByteArray piece;
  // The file is copied in 1 MiB pieces; an empty read ends the loop, and error() then tells a
  // failure from the end of the file.
  while (!(piece = original.read(1 << 20)).isEmpty()) {
    if (copy.write(piece) != piece.size()) return copy.errorString();
  }
  if (original.error() != QFileDevice::NoError) return original.errorString();
  if (!copy.flush()) return copy.errorString();
  copy.close();
  const QString failure = write_song_tags(copy.fileName(), tags);
  if (!failure.isEmpty()) return failure;
  // The copy gets the original file's permissions, not the restrictive ones a temporary file is
  // created with.
  copy.setPermissions(original.permissions());
  if (std::rename(QFile::encodeName(copy.fileName()).constData(), QFile::encodeName(path).constData()) != 0)
    return QStringLiteral("无法替换文件");
  // Until the rename succeeds, every early return lets QTemporaryFile delete the copy.
  copy.setAutoRemove(false);
  return {};
}

}  // namespace

QString cover_type(const QByteArray& bytes) {
  // Only the leading signature bytes are checked, so a truncated image still passes.
  if (bytes.startsWith("\xFF\xD8\xFF")) return QStringLiteral("image/jpeg");
  if (bytes.startsWith("\x89PNG\r\n\x1A\n")) return QStringLiteral("image/png");
  return {};
}

QString write_song_tags(const QString& path, const SongTags& tags) {
  try {
    const QByteArray name = QFile::encodeName(path);
    // false skips reading the audio properties, because only the tag is needed.
    TagLib::MPEG::File file(name.constData(), false);
    if (!file.isOpen() || file.readOnly()) return QStringLiteral("无法打开文件");
    // true creates an ID3v2 tag when the file has none, so the pointer is not null.
    TagLib::ID3v2::Tag& tag = *file.ID3v2Tag(true);
    set_text_frame(tag, "TIT2", tags.title);
    set_text_frame(tag, "TPE1", tags.artist);
    set_text_frame(tag, "TALB", tags.album);

    tag.removeFrames("APIC");
    const QString type = cover_type(tags.cover);
    // A cover of exactly kCoverCap bytes (5242880) is still written; an unknown type or a larger
    // cover just removes the old picture.
    if (!type.isEmpty() && static_cast<std::size_t>(tags.cover.size()) <= kCoverCap) {
      auto* picture = new TagLib::ID3v2::AttachedPictureFrame;
      picture->setType(TagLib::ID3v2::AttachedPictureFrame::FrontCover);
      picture->setMimeType(tag_string(type));
      picture->setPicture(TagLib::ByteVector(tags.cover.constData(), static_cast<unsigned>(tags.cover.size())));
      tag.addFrame(picture);
    }

    tag.removeFrames("USLT");
    if (!tags.lyrics.isEmpty()) {
      auto* lyrics = new TagLib::ID3v2::UnsynchronizedLyricsFrame(TagLib::String::UTF16);
      lyrics->setLanguage("zho");
      lyrics->setText(tag_string(tags.lyrics));
      tag.addFrame(lyrics);
    }

    // ID3v2.3 alone: players read it most widely, and no ID3v1 tag is added
    // at the end (a tag already there is left alone).
    if (!file.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripNone, TagLib::ID3v2::v3, TagLib::File::DoNotDuplicate))
      return QStringLiteral("写入标签失败");
    return {};
  } catch (const std::bad_alloc&) {
    return QStringLiteral("内存不足");
  } catch (...) {
    return QStringLiteral("写入标签失败");
  }
}

SongTags song_tags(const SongReply& reply) {
  SongTags tags;
  // A reply without song_name falls back to audio_name, and a preview gets the marker after either
  // one.
  tags.title = reply.song_name.isEmpty() ? reply.fields.audio_name : reply.song_name;
  if (reply.preview) tags.title += QStringLiteral(" [试听]");
  tags.artist = reply.fields.author_name;
  tags.album = reply.fields.album_name;
  tags.lyrics = reply.lyrics;
  return tags;
}

FinishStep song_tag_step(const SongReply& reply, const Text& song_page, CoverFetch fetch) {
  // The lambda is mutable so that the fetched cover can be moved into its own copy of tags.
  return [tags = song_tags(reply), cover_url = reply.cover_url, song_page, fetch = std::move(fetch)](
             const QString& path, const std::function<bool()>& cancelled) mutable {
    QString told;
    // The service's addresses may leave the picture's size to the caller.
    QString address = cover_url.trimmed();
    // For example, ".../{size}/x.jpg" is fetched as ".../480/x.jpg".
    address.replace(QStringLiteral("{size}"), QStringLiteral("480"));
    const QUrl url(address, QUrl::StrictMode);
    if (!address.isEmpty()) {
      CoverFetchResult cover;
      if (!url.isValid() || (url.scheme() != QStringLiteral("http") && url.scheme() != QStringLiteral("https")) ||
          url.host().isEmpty())
        cover.failure = QStringLiteral("封面地址无效");
      else if (fetch)
        cover = fetch(from_qstring(url.toString(QUrl::FullyEncoded)), song_page, cancelled);
      // With no fetch given, the result stays empty with no failure, so it is reported as a cover
      // the server did not send.
      if (cover.failure.isEmpty()) {
        if (cover.bytes.isEmpty())
          cover.failure = QStringLiteral("服务器没有送来封面");
        else if (static_cast<std::size_t>(cover.bytes.size()) > kCoverCap)
          cover.failure = QStringLiteral("封面太大");
        else if (cover_type(cover.bytes).isEmpty())
          cover.failure = QStringLiteral("收到的不是 JPEG 或 PNG 图片");
      }
      if (cover.failure.isEmpty())
        tags.cover = std::move(cover.bytes);
      else
        told = QStringLiteral("封面没有写入：%1").arg(cover.failure);
    }
    // A failed tag replaces the cover note, and an empty address adds no note at all.
    const QString failure = tag_through_copy(path, tags);
    if (!failure.isEmpty()) return QStringLiteral("歌曲信息（标签）没有写入，歌曲按原样保存。\n原因：%1").arg(failure);
    return told;
  };
}

}  // namespace melodrin
