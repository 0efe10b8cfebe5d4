/*
 * Makes file names from network titles by replacing characters a file name cannot hold and
 * trimming to a byte limit. It also derives a lyrics path from an audio path.
 */
#include "app/core/file_names.h"

#include <QDir>
#include <QFileInfo>

namespace melodrin {

QString proposed_file_name(const QString& title, const QString& suffix) {
  static const QString kRefused = QStringLiteral("/\\:*?\"<>|");
  QString name;
  name.reserve(title.size());
  for (const QChar c : title) {
    const bool refused = c.unicode() < 0x20 || c.unicode() == 0x7f || kRefused.contains(c);
    name += refused ? QChar(u'_') : c;
  }
  // The limit counts UTF-8 bytes: with ".mp3" (4 bytes) the title may take 251.
  const qsizetype limit = 255 - suffix.toUtf8().size();
  while (name.toUtf8().size() > limit) {
    // A trailing low surrogate goes together with its high one, so no half character is left.
    name.chop(name.size() >= 2 && name.at(name.size() - 1).isLowSurrogate() ? 2 : 1);
  }
  return name + suffix;
}

QString lyrics_path(const QString& audio_path) {
  const QFileInfo audio(audio_path);
  const QString name = audio.fileName();
  const qsizetype dot = name.lastIndexOf(u'.');
  // A name that is all suffix (".mp3") keeps it as its base.
  const QString base = dot > 0 ? name.left(dot) : name;
  return audio.dir().filePath(base + QStringLiteral(".lrc"));
}

}  // namespace melodrin
