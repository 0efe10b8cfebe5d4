/*
 * Checks writing ID3v2.3 tags into downloaded MP3 files and the step that does it after a
 * download. write_song_tags puts title, artist, album, lyrics and a cover ahead of audio bytes it
 * leaves unchanged. song_tag_step builds a FinishStep from a SongReply and fetches the cover
 * through the fetch it is given. fetch_into_file runs that step on the whole body in a file of its
 * own before the target takes its name. read_back checks each result both with TagLib and by
 * parsing the tag header by hand, and the last test runs the real cover fetch against a hostile
 * TestServer.
 */
#include <cstring>
#include <string>
#include <vector>

#include <QDir>

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <taglib/attachedpictureframe.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>
#include <taglib/unsynchronizedlyricsframe.h>

#include "app/core/engine_fetch.h"
#include "app/core/song_tags.h"
#include "tests/support/test_server.h"
#include "text/codepage.h"

namespace melodrin {
namespace {

using test::pattern_bytes;

// Enough leading bytes to be taken as JPEG and PNG, padded so each is a few KiB, well under the 5
// MiB limit.
const QByteArray kJpeg = QByteArray("\xFF\xD8\xFF\xE0", 4) + QByteArray(3000, 'j');
const QByteArray kPng = QByteArray("\x89PNG\r\n\x1A\n", 8) + QByteArray(2000, 'p');

QByteArray read_all(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void write_file(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  ASSERT_EQ(file.write(bytes), bytes.size());
}

// toCString(true) gives UTF-8 bytes, which QString then decodes.
QString from_tag(const TagLib::String& text) { return QString::fromUtf8(text.toCString(true)); }

// What a tagged file holds, read back with TagLib and by hand.
struct ReadBack {
  int version = 0;          // the tag header's major version
  std::size_t tag_end = 0;  // where the audio starts
  bool id3v1 = false;
  QString title, artist, album, lyrics, lyrics_language, cover_type;
  QByteArray cover;
  bool utf16 = true;  // every text frame, the lyrics too
};

ReadBack read_back(const QString& path) {
  ReadBack read;
  const QByteArray bytes = read_all(path);
  if (bytes.startsWith("ID3")) {
    // Byte 3 of the header holds the major version.
    read.version = bytes[3];
    const auto* size = reinterpret_cast<const unsigned char*>(bytes.constData() + 6);
    // The size after the 10-byte header is four bytes of seven bits each: 00 00 02 01 gives (2 <<
    // 7) | 1 = 257, so the audio starts at 267.
    read.tag_end = 10 + ((size[0] << 21) | (size[1] << 14) | (size[2] << 7) | size[3]);
  }
  // An ID3v1 tag is the last 128 bytes, starting with TAG.
  read.id3v1 = bytes.size() >= 128 && bytes.mid(bytes.size() - 128, 3) == "TAG";
  // false: only the tags are read, not the audio properties.
  TagLib::MPEG::File file(QFile::encodeName(path).constData(), false);
  TagLib::ID3v2::Tag* tag = file.ID3v2Tag();
  if (!tag) return read;
  // Reads the first frame of the given id; a frame not in UTF-16 clears utf16, while absent frames
  // leave it set.
  auto text = [&](const char* id) {
    const TagLib::ID3v2::FrameList frames = tag->frameList(id);
    if (frames.isEmpty()) return QString();
    auto* frame = dynamic_cast<TagLib::ID3v2::TextIdentificationFrame*>(frames.front());
    if (frame->textEncoding() != TagLib::String::UTF16) read.utf16 = false;
    return from_tag(frame->toString());
  };
  read.title = text("TIT2");
  read.artist = text("TPE1");
  read.album = text("TALB");
  if (!tag->frameList("USLT").isEmpty()) {
    auto* frame = dynamic_cast<TagLib::ID3v2::UnsynchronizedLyricsFrame*>(tag->frameList("USLT").front());
    if (frame->textEncoding() != TagLib::String::UTF16) read.utf16 = false;
    read.lyrics = from_tag(frame->text());
    read.lyrics_language = QString::fromLatin1(frame->language().data(), static_cast<int>(frame->language().size()));
  }
  if (!tag->frameList("APIC").isEmpty()) {
    auto* frame = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame*>(tag->frameList("APIC").front());
    read.cover_type = from_tag(frame->mimeType());
    read.cover = QByteArray(frame->picture().data(), static_cast<int>(frame->picture().size()));
    EXPECT_EQ(frame->type(), TagLib::ID3v2::AttachedPictureFrame::FrontCover);
  }
  return read;
}

class SongTagsTest : public ::testing::Test {
 protected:
  // Each call writes the same song.mp3, replacing what was there.
  QString song(const std::string& body) {
    const QString path = m_folder.filePath(QStringLiteral("song.mp3"));
    write_file(path, QByteArray::fromStdString(body));
    return path;
  }
  std::string audio_after_tag(const QString& path) {
    const QByteArray bytes = read_all(path);
    // Without a tag, tag_end is 0 and the whole file is returned.
    return bytes.mid(static_cast<qsizetype>(read_back(path).tag_end)).toStdString();
  }
  QTemporaryDir m_folder;
};

TEST_F(SongTagsTest, NamesInEveryScriptCoverAndLyricsAsID3v23AheadOfTheUnchangedAudio) {
  const std::string audio = pattern_bytes(200000);
  const QString path = song(audio);
  SongTags tags;
  tags.title = QStringLiteral("晴天 아이유 🎵 ไทย Beyoncé");
  tags.artist = QStringLiteral("周杰伦 & Ђорђе");
  tags.album = QStringLiteral("叶惠美 عربي");
  tags.lyrics = QStringLiteral("[00:01.00]故事的小黄花\r\n[00:02.00]🎵\r\n");
  tags.cover = kJpeg;
  ASSERT_EQ(write_song_tags(path, tags), QString());

  const ReadBack read = read_back(path);
  EXPECT_EQ(read.version, 3);
  EXPECT_FALSE(read.id3v1);
  EXPECT_TRUE(read.utf16);
  EXPECT_EQ(read.title, tags.title);
  EXPECT_EQ(read.artist, tags.artist);
  EXPECT_EQ(read.album, tags.album);
  EXPECT_EQ(read.lyrics, tags.lyrics);
  EXPECT_EQ(read.lyrics_language, QStringLiteral("zho"));
  EXPECT_EQ(read.cover_type, QStringLiteral("image/jpeg"));
  EXPECT_EQ(read.cover, kJpeg);
  EXPECT_EQ(audio_after_tag(path), audio);
  // A UTF-16 text frame starts with its byte order mark.
  const QByteArray bytes = read_all(path);
  const qsizetype title = bytes.indexOf("TIT2");
  ASSERT_GT(title, 0);
  // A v2.3 frame header is 10 bytes; after it come the encoding byte 1, meaning UTF-16 with a
  // mark, and the little-endian mark itself.
  EXPECT_EQ(bytes.mid(title + 10, 3), QByteArray("\x01\xFF\xFE", 3));

  // Tagged again, the frames are replaced, not doubled; lyrics that went are gone.
  tags.title = QStringLiteral("T2");
  tags.lyrics.clear();
  tags.cover = kPng;
  ASSERT_EQ(write_song_tags(path, tags), QString());
  const ReadBack again = read_back(path);
  EXPECT_EQ(again.title, QStringLiteral("T2"));
  EXPECT_EQ(again.lyrics, QString());
  EXPECT_EQ(again.cover_type, QStringLiteral("image/png"));
  TagLib::MPEG::File file(QFile::encodeName(path).constData(), false);
  EXPECT_EQ(file.ID3v2Tag()->frameList("TIT2").size(), 1u);
  // One frame each shows the new tag replaced the old one rather than adding to it.
  EXPECT_EQ(file.ID3v2Tag()->frameList("APIC").size(), 1u);
  EXPECT_EQ(audio_after_tag(path), audio);
}

TEST_F(SongTagsTest, OnlyAJpegOrPngOfAtMostFiveMiBBecomesTheCover) {
  struct Case {
    const char* what;
    QByteArray cover;
    QString type;
  };
  // Three leading bytes make a JPEG and two do not; a GIF, a page or nothing is no cover. The
  // limit is inclusive: 3 + (5 << 20) - 3 = 5242880 bytes passes, three more fail.
  const Case cases[] = {
      {"jpeg", kJpeg, "image/jpeg"},
      {"png", kPng, "image/png"},
      {"html", "<html><body>404</body></html>", ""},
      {"nothing", "", ""},
      {"a jpeg's first two bytes only", "\xFF\xD8", ""},
      {"gif", "GIF89a....", ""},
      {"jpeg of 5 MiB", QByteArray("\xFF\xD8\xFF", 3) + QByteArray((5 << 20) - 3, 'x'), "image/jpeg"},
      {"jpeg over 5 MiB", QByteArray("\xFF\xD8\xFF", 3) + QByteArray(5 << 20, 'x'), ""},
  };
  const std::string audio = pattern_bytes(5000);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const QString path = song(audio);
    SongTags tags;
    tags.title = QStringLiteral("t");
    tags.cover = c.cover;
    // A cover that is left out does not make the write fail.
    ASSERT_EQ(write_song_tags(path, tags), QString());
    const ReadBack read = read_back(path);
    EXPECT_EQ(read.cover_type, c.type);
    // The cover bytes are compared only when one was written.
    if (!c.type.isEmpty()) EXPECT_EQ(read.cover, c.cover);
    EXPECT_EQ(audio_after_tag(path), audio);
  }
}

TEST_F(SongTagsTest, NamesOfAnyLengthAndLyricsOfAnySizeAreWrittenWhole) {
  const std::string audio = pattern_bytes(7000);
  const QString path = song(audio);
  SongTags tags;
  // 20000 copies of a run with CJK, Hangul, an emoji, Thai and an accent.
  tags.title = QStringLiteral("晴天 아이유 🎵 ไทย é ").repeated(20000);
  // The artist starts with a NUL, and the album with a right-to-left override and a byte order
  // mark; the write must not fail on them.
  tags.artist = QStringLiteral("\u0000x\u00ff");
  tags.album = QString(QChar(0x202E)) + QString(QChar(0xFEFF)) + QStringLiteral("album");
  // 4 << 20 >> 5 is 131072 lines of 35 UTF-8 bytes each, about 4.4 MiB of lyrics.
  tags.lyrics = QStringLiteral("[00:01.00]故事的小黄花 🎵\r\n").repeated(4 << 20 >> 5);
  ASSERT_EQ(write_song_tags(path, tags), QString());
  const ReadBack read = read_back(path);
  EXPECT_EQ(read.version, 3);
  // EXPECT_TRUE on a comparison keeps a failure from printing values of several MiB.
  EXPECT_TRUE(read.title == tags.title);
  EXPECT_TRUE(read.lyrics == tags.lyrics);
  EXPECT_TRUE(audio_after_tag(path) == audio);
}

// A reply of the fields kind whose cover address holds {size} for the step to fill in.
SongReply reply_of(const char* audio_name, const char* song_name, bool preview) {
  SongReply reply;
  reply.kind = SongReply::Kind::fields;
  reply.fields = {QStringLiteral("Album A"), QStringLiteral("Singer S"), QString::fromUtf8(audio_name),
                  "http://h/a.mp3"};
  reply.song_name = QString::fromUtf8(song_name);
  reply.preview = preview;
  reply.lyrics = QStringLiteral("[00:01.00]la");
  reply.cover_url = QStringLiteral("http://img.example/{size}/c.jpg");
  return reply;
}

TEST_F(SongTagsTest, TheStepTagsTheSongAndTellsWhatWasLeftOut) {
  struct Case {
    const char* what;
    SongReply reply;
    CoverFetchResult cover;
    QString title;
    bool has_cover;
    QString told;
  };
  // The title is song_name, or audio_name when that is empty, and a preview adds [试听]. A cover
  // that fails to fetch, is no JPEG or PNG, or is empty is told as one message, a fixed prefix and
  // the reason, while the other tags are written anyway.
  const Case cases[] = {
      {"whole song", reply_of("S - T", "T", false), {kJpeg, {}}, "T", true, ""},
      {"no song_name", reply_of("S - T", "", false), {kPng, {}}, "S - T", true, ""},
      {"a preview", reply_of("S - T", "T", true), {kJpeg, {}}, "T [试听]", true, ""},
      {"refused", reply_of("S - T", "T", false), {{}, "404 Not Found"}, "T", false, "封面没有写入：404 Not Found"},
      {"html", reply_of("S - T", "T", false), {"<html>", {}}, "T", false, "封面没有写入：收到的不是 JPEG 或 PNG 图片"},
      {"empty", reply_of("S - T", "T", false), {{}, {}}, "T", false, "封面没有写入：服务器没有送来封面"},
  };
  const std::string audio = pattern_bytes(3000);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const QString path = song(audio);
    std::vector<std::pair<std::string, std::string>> asked;
    // The fetch records each address and referer and returns the case's cover.
    const FinishStep step = song_tag_step(c.reply, "http://www.example/song/1",
                                          [&](const Text& url, const Text& referer, const std::function<bool()>&) {
                                            asked.emplace_back(url, referer);
                                            return c.cover;
                                          });
    // The cancel check always says no; the step returns the message it tells.
    EXPECT_EQ(step(path, [] { return false; }), c.told);
    ASSERT_EQ(asked.size(), 1u);
    // {size} in the cover address becomes 480.
    EXPECT_EQ(asked[0].first, "http://img.example/480/c.jpg");
    // The song's page is sent as the referer.
    EXPECT_EQ(asked[0].second, "http://www.example/song/1");
    const ReadBack read = read_back(path);
    EXPECT_EQ(read.title, c.title);
    EXPECT_EQ(read.artist, QStringLiteral("Singer S"));
    EXPECT_EQ(read.album, QStringLiteral("Album A"));
    EXPECT_EQ(read.lyrics, QStringLiteral("[00:01.00]la"));
    EXPECT_EQ(!read.cover.isEmpty(), c.has_cover);
    EXPECT_EQ(audio_after_tag(path), audio);
  }

  // No cover address: nothing is asked, nothing told; a bad one is told.
  SongReply bare = reply_of("S - T", "T", false);
  bare.cover_url.clear();
  const QString path = song(audio);
  bool asked = false;
  // Records any call, since a reply without a usable cover address must not trigger one.
  auto fetch = [&](const Text&, const Text&, const std::function<bool()>&) {
    asked = true;
    return CoverFetchResult{};
  };
  // An empty cover address is no failure.
  EXPECT_EQ(song_tag_step(bare, "", fetch)(path, {}), QString());
  bare.cover_url = QStringLiteral("file:///etc/passwd");
  // A file address is refused before any fetch.
  EXPECT_EQ(song_tag_step(bare, "", fetch)(path, {}), QStringLiteral("封面没有写入：封面地址无效"));
  EXPECT_FALSE(asked);
}

TEST_F(SongTagsTest, ATagThatCannotBeWrittenLeavesTheSongAsItCame) {
  const std::string audio = pattern_bytes(3000);
  // A name at the file system's limit leaves no room for the tagged copy's.
  const QString name = QString(251, QLatin1Char('a')) + QStringLiteral(".mp3");
  const QString path = m_folder.filePath(name);
  write_file(path, QByteArray::fromStdString(audio));
  SongReply reply = reply_of("S - T", "T", false);
  reply.cover_url.clear();
  // The empty fetch is never called, since the reply has no cover address.
  const QString told = song_tag_step(reply, "", {})(path, {});
  EXPECT_TRUE(told.startsWith(QStringLiteral("歌曲信息（标签）没有写入，歌曲按原样保存。\n原因：")))
      << told.toStdString();
  // The file keeps its exact bytes, and no leftover copy stays beside it.
  EXPECT_TRUE(read_all(path).toStdString() == audio);
  EXPECT_EQ(QDir(m_folder.path()).entryList(QDir::Files), QStringList{name});
}

// A fetch that hands over body in two pieces and answers status.
DownloadFetch serving(const std::string& body, int status) {
  // Half the body, then the rest: 100000 bytes arrive as 50000 and 50000, "nope" as two bytes
  // each.
  return [body, status](const Text&, const FetchCallbacks& callbacks) {
    FetchOutcome outcome;
    outcome.status = status;
    const std::size_t half = body.size() / 2;
    callbacks.body(body.data(), half);
    callbacks.body(body.data() + half, body.size() - half);
    return outcome;
  };
}

TEST_F(SongTagsTest, TheDownloadsFinishingStepWorksOnTheWholeBodyBeforeTheFileTakesItsName) {
  const std::string body = pattern_bytes(100000);
  const QString target = m_folder.filePath(QStringLiteral("歌.mp3"));
  // Progress is ignored, and the cancel check go_on always answers false.
  auto report = [](std::uint64_t, std::int64_t) {};
  auto go_on = [] { return false; };

  QStringList seen;
  // The step sees the whole body in a file other than the target, which does not exist yet.
  const FinishStep step = [&](const QString& path, const std::function<bool()>&) {
    seen << path;
    EXPECT_EQ(read_all(path).toStdString(), body);
    EXPECT_FALSE(QFile::exists(target));
    // The tag is written into a copy that then takes the file's place.
    SongReply reply = reply_of("S - T", "晴天", false);
    reply.cover_url.clear();
    // The tag goes into the step's file; the target takes its name only afterwards.
    EXPECT_EQ(song_tag_step(reply, "", {})(path, {}), QString());
    return QStringLiteral("told");
  };
  // The step's message comes back as the result's note.
  const DownloadResult tagged = fetch_into_file(serving(body, 200), "http://h/a.mp3", target, report, go_on, step);
  EXPECT_EQ(tagged.kind, DownloadResult::Kind::saved);
  EXPECT_EQ(tagged.note, QStringLiteral("told"));
  ASSERT_EQ(seen.size(), 1);
  EXPECT_NE(seen[0], target);
  EXPECT_EQ(read_back(target).title, QStringLiteral("晴天"));
  EXPECT_EQ(audio_after_tag(target), body);
  // Only the target remains; the step's file is gone.
  EXPECT_EQ(QDir(m_folder.path()).entryList(QDir::Files), QStringList{QStringLiteral("歌.mp3")});

  // A failed download runs no step and keeps the file that was there.
  seen.clear();
  // A 404 gives a status result, and the tagged target from before stays.
  const DownloadResult refused = fetch_into_file(serving("nope", 404), "http://h/a.mp3", target, report, go_on, step);
  EXPECT_EQ(refused.kind, DownloadResult::Kind::status);
  EXPECT_TRUE(seen.isEmpty());
  EXPECT_EQ(read_back(target).title, QStringLiteral("晴天"));
  EXPECT_EQ(QDir(m_folder.path()).entryList(QDir::Files), QStringList{QStringLiteral("歌.mp3")});

  // Cancelled while the step runs, nothing is saved.
  bool cancel = false;
  // The step raises the flag the cancel check reads, so the check it is handed answers true.
  const FinishStep cancelling = [&](const QString&, const std::function<bool()>& cancelled) {
    cancel = true;
    EXPECT_TRUE(cancelled());
    return QString();
  };
  const QString other = m_folder.filePath(QStringLiteral("other.mp3"));
  // Cancelled during the step, other.mp3 never appears.
  const DownloadResult stopped = fetch_into_file(
      serving(body, 200), "http://h/a.mp3", other, report, [&] { return cancel; }, cancelling);
  EXPECT_EQ(stopped.kind, DownloadResult::Kind::cancelled);
  EXPECT_FALSE(QFile::exists(other));
  EXPECT_EQ(QDir(m_folder.path()).entryList(QDir::Files), QStringList{QStringLiteral("歌.mp3")});

  // Without a step the file is the body byte for byte.
  const DownloadResult plain = fetch_into_file(serving(body, 200), "http://h/a.mp3", target, report, go_on);
  EXPECT_EQ(plain.kind, DownloadResult::Kind::saved);
  EXPECT_EQ(plain.note, QString());
  // The plain download replaced the tagged file with the body itself.
  EXPECT_EQ(read_all(target).toStdString(), body);
}

// The request engine's side: what a hostile cover server sends ends as no
// cover, within the fetch's own limits.
TEST(CoverFetchTest, AHostileServerGivesNoCover) {
  test::TestServer& server = test::TestServer::shared();
  // Builds a handler that sends 2^40 bytes of 0xFF under the given headers.
  auto endless = [](const std::vector<std::pair<std::string, std::string>>& headers) {
    return [headers](const test::RecordedRequest&) {
      test::Response response;
      response.headers = headers;
      response.body_size = std::uint64_t{1} << 40;
      response.generate = [](std::uint64_t, char* buffer, std::size_t size) { std::memset(buffer, 0xFF, size); };
      return response;
    };
  };
  test::ScopedRoute good(server, "/cover/good.jpg", [](const test::RecordedRequest&) {
    test::Response response;
    response.headers = {{"Content-Type", "image/jpeg"}};
    response.body = kJpeg.toStdString();
    return response;
  });
  test::ScopedRoute chunked(server, "/cover/endless", endless({{"Transfer-Encoding", "chunked"}}));
  // A Content-Length of 1073741824, that is 2^30 bytes.
  test::ScopedRoute gigabyte(server, "/cover/gigabyte", endless({{"Content-Length", "1073741824"}}));
  // Redirects to itself, so following it never ends.
  test::ScopedRoute loop(server, "/cover/loop", [](const test::RecordedRequest&) {
    test::Response response;
    response.status = 302;
    response.reason = "Found";
    response.headers = {{"Location", "/cover/loop"}};
    return response;
  });
  test::ScopedRoute empty(server, "/cover/empty", [](const test::RecordedRequest&) { return test::Response(); });
  server.serve("/cover/page.html", "text/html", "<html><body>no picture</body></html>");

  const CoverFetch fetch = winhttp_cover_fetch();
  const CoverFetchResult fine = fetch(server.http_url("/cover/good.jpg"), "http://www.example/song/1", {});
  EXPECT_EQ(fine.failure, QString());
  EXPECT_EQ(fine.bytes, kJpeg);
  const std::vector<test::RecordedRequest> sent = server.requests_to("/cover/good.jpg");
  ASSERT_FALSE(sent.empty());
  // The referer given to the fetch reaches the server.
  EXPECT_EQ(sent.back().header("Referer"), "http://www.example/song/1");

  // Endless, oversized and looping answers each end with no bytes and a reason.
  for (const char* path : {"/cover/endless", "/cover/gigabyte", "/cover/loop"}) {
    SCOPED_TRACE(path);
    const CoverFetchResult result = fetch(server.http_url(path), "", {});
    EXPECT_TRUE(result.bytes.isEmpty());
    EXPECT_FALSE(result.failure.isEmpty());
  }
  // A server that drips stops when the user cancels.
  int asked = 0;
  // The cancel check answers true from its fourth call on; more than three calls shows it was
  // consulted during the drip.
  const CoverFetchResult dripping =
      fetch(server.http_url("/drip?ms=200&n=100000"), "", [&asked] { return ++asked > 3; });
  EXPECT_TRUE(dripping.bytes.isEmpty());
  EXPECT_FALSE(dripping.failure.isEmpty());
  EXPECT_GT(asked, 3);

  // An empty answer and a page arrive whole; the step tells them from a cover.
  EXPECT_TRUE(fetch(server.http_url("/cover/empty"), "", {}).bytes.isEmpty());
  // The page arrives as bytes, and cover_type finds no image type in them.
  EXPECT_TRUE(cover_type(fetch(server.http_url("/cover/page.html"), "", {}).bytes).isEmpty());
}

}  // namespace
}  // namespace melodrin
