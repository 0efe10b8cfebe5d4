// One song of the download list into its folder: the download's own rules
// (atomic write, lyrics beside, reasons in words) plus the list's naming:
// a name in the folder is never replaced. Every song of the list goes
// through download_list_song.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include <QString>

#include "app/core/download.h"
#include "app/core/song_worker.h"

namespace melodrin {

struct ListTarget {
  QString path;  // a free name: neither it nor its lyrics file exists
  // The taken names before it, with their sizes: one of the same size as
  // the answer is the song already there. A name whose file starts with an
  // ID3v2 tag comes twice, the second time with the size after the tag, so
  // that a song tagged when it was saved is still known.
  std::vector<std::pair<QString, std::int64_t>> taken;
};

// "<name>.mp3", else "<name> (2).mp3", "(3)", ...; a preview's name keeps
// " [试听]" before the number. nullopt when no free name is left.
std::optional<ListTarget> list_target(const QString& folder, const QString& title, bool preview, bool with_lyrics);

struct ListSongResult {
  enum class Kind { saved, exists, failed, cancelled };
  Kind kind = Kind::failed;
  QString file_name;  // the name saved to, or the one already there
  QString reason;     // of a failure, in words; also a note on lyrics that were not saved
};

// Downloads song's audio into folder. report gets the figures as they grow;
// cancelled is asked after each piece, and a cancel leaves nothing behind.
// finish (the tags, when the user wants them) runs on the complete file
// before it takes its name; what it tells goes into the result's reason.
ListSongResult download_list_song(const DownloadFetch& fetch, const SongReply& song, const QString& folder,
                                  const std::function<void(std::uint64_t, std::int64_t)>& report,
                                  const std::function<bool()>& cancelled, const FinishStep& finish = {});

}  // namespace melodrin
