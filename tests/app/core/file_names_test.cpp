/*
 * Checks how a song title becomes a file name and how an audio path becomes its lyrics path.
 * proposed_file_name turns path separators, characters some file systems refuse and control
 * characters into '_', adds .mp3 and cuts the result to 255 UTF-8 bytes. lyrics_path swaps only
 * the last suffix for .lrc.
 */
#include <QString>

#include <gtest/gtest.h>

#include "app/core/file_names.h"

namespace melodrin::test {
namespace {

TEST(ProposedFileNameTest, KeepsTheTitleButNothingTheFileSystemRefuses) {
  struct Case {
    QString title;
    QString name;
  };
  const Case cases[] = {
      {QStringLiteral("abc"), QStringLiteral("abc.mp3")},
      {QString(), QStringLiteral(".mp3")},
      {QStringLiteral("周杰伦 - 晴天"), QStringLiteral("周杰伦 - 晴天.mp3")},
      {QStringLiteral("AC/DC - Back in Black"), QStringLiteral("AC_DC - Back in Black.mp3")},
      {QStringLiteral("../../.bashrc"), QStringLiteral(".._.._.bashrc.mp3")},
      {QStringLiteral("a\\b:c*d?e\"f<g>h|i"), QStringLiteral("a_b_c_d_e_f_g_h_i.mp3")},
      {QStringLiteral("line\nbreak\ttab"), QStringLiteral("line_break_tab.mp3")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title.toStdString());
    EXPECT_EQ(proposed_file_name(c.title), c.name);
  }
  // Cut to 255 bytes, whole characters only, suffix kept.
  const QString cut = proposed_file_name(QString(200, QChar(u'歌')));
  // Each 歌 is 3 bytes in UTF-8, so 200 of them make 600; with the 4 bytes of .mp3, at most 83 can
  // stay, which makes 253 bytes.
  EXPECT_LE(cut.toUtf8().size(), 255);
  EXPECT_TRUE(cut.endsWith(QStringLiteral("歌.mp3")));
  // A preview's marker survives the cut.
  const QString preview = proposed_file_name(QString(200, QChar(u'歌')), preview_suffix());
  // The marker " [试听]" is 9 bytes, so with .mp3 at most 80 characters fit, again 253 bytes.
  EXPECT_LE(preview.toUtf8().size(), 255);
  EXPECT_TRUE(preview.endsWith(QStringLiteral("歌 [试听].mp3")));
}

TEST(LyricsPathTest, TakesTheAudioFilesBaseName) {
  struct Case {
    QString audio;
    QString lyrics;
  };
  const Case cases[] = {
      {QStringLiteral("/m/周杰伦 - 晴天.mp3"), QStringLiteral("/m/周杰伦 - 晴天.lrc")},
      {QStringLiteral("/m/a [试听].mp3"), QStringLiteral("/m/a [试听].lrc")},
      {QStringLiteral("/m/v1.2 song.MP3"), QStringLiteral("/m/v1.2 song.lrc")},
      {QStringLiteral("/m/noext"), QStringLiteral("/m/noext.lrc")},
      {QStringLiteral("/m/.mp3"), QStringLiteral("/m/.mp3.lrc")},
  };
  // Only the last suffix goes, whatever its case; a name with no dot gains .lrc, and a name that
  // is only ".mp3" keeps it as its base.
  for (const Case& c : cases) EXPECT_EQ(lyrics_path(c.audio), c.lyrics) << c.audio.toStdString();
}

}  // namespace
}  // namespace melodrin::test
