// File names that come from the network.
#pragma once

#include <QString>

namespace melodrin {

// title + suffix, with path separators, control characters and the
// characters common file systems refuse turned into "_", the title cut so
// that the whole name fits the 255 bytes a file name may have.
QString proposed_file_name(const QString& title, const QString& suffix = QStringLiteral(".mp3"));

// What a preview's file name ends in, so it is never taken for the song.
inline QString preview_suffix() { return QStringLiteral(" [试听].mp3"); }

// The lyrics file beside an audio file: the same base name, ".lrc".
QString lyrics_path(const QString& audio_path);

}  // namespace melodrin
