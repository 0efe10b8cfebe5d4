// The song's tag: title, singer, album, front cover and lyrics written into
// a downloaded file as an ID3v2.3 tag, text in UTF-16 so every script
// survives. Only the tag changes: the audio after it stays as it came.
#pragma once

#include <cstddef>
#include <functional>

#include <QByteArray>
#include <QString>

#include "app/core/download.h"
#include "app/core/song_worker.h"
#include "text/text.h"

namespace melodrin {

// A cover is a picture of a few hundred KiB: more is no cover.
inline constexpr std::size_t kCoverCap = 5u << 20;

struct SongTags {
  QString title;
  QString artist;
  QString album;
  QString lyrics;    // "" for none
  QByteArray cover;  // JPEG or PNG; empty for none
};

// "image/jpeg" or "image/png" by the picture's first bytes; "" for anything else.
QString cover_type(const QByteArray& bytes);

// Writes the tag into the file at path, replacing the frames it sets and
// leaving no ID3v1 tag of its own. "" when it worked, else why not; a
// cover that is no JPEG or PNG, or larger than kCoverCap, is left out.
QString write_song_tags(const QString& path, const SongTags& tags);

// The tag a reply gives: the title is data.song_name, else audio_name,
// with " [试听]" after it for a preview.
SongTags song_tags(const SongReply& reply);

struct CoverFetchResult {
  QByteArray bytes;  // the body of a 2xx answer, at most kCoverCap bytes
  QString failure;   // why there are no bytes; "" when there are
};

// Fetches a cover's address with the song page as Referer; stops early
// when cancelled says so.
using CoverFetch =
    std::function<CoverFetchResult(const Text& url, const Text& referer, const std::function<bool()>& cancelled)>;

// What a download runs on the complete file when tags are on: fetches the
// reply's cover (data.img) and writes the tag. Its words tell what was left
// out, for the closing message; a tag that fails leaves the song as it came.
FinishStep song_tag_step(const SongReply& reply, const Text& song_page, CoverFetch fetch);

}  // namespace melodrin
