/*
 * Exercises the list side of the app without a screen: take_addresses and classify_address pick
 * song and list-page addresses out of pasted text, DownloadList holds the rows, download_list_song
 * saves one song into a folder, and ListPacer decides what to do next. The pacer tests drive a
 * made-up clock: start, poll and on_reply are each given the current time in milliseconds, and
 * poll returns the actions due at that time and sets the time it next wants to be asked. Fetches
 * are plain lambdas that call the progress and body callbacks. Files are written into temporary
 * folders.
 */
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "app/core/download_list.h"
#include "app/core/list_addresses.h"
#include "app/core/list_download.h"
#include "app/core/list_pacer.h"

namespace melodrin::test {
namespace {

using std::chrono::milliseconds;
using State = ListRow::State;

// The three hosts every classifying call is given; lookalike hosts in the cases are judged against
// exactly these.
Endpoints hosts() {
  Endpoints endpoints;
  endpoints.web_host = "www.kugou.com";
  endpoints.api_host = "wwwapi.kugou.com";
  endpoints.share_host = "t1.kugou.com";
  return endpoints;
}

// Reduces the taken addresses to their strings, so a whole case is compared in order with one
// check.
QStringList addresses_of(const PastedAddresses& pasted) {
  QStringList taken;
  for (const ListAddress& address : pasted.addresses) taken << address.address;
  return taken;
}

TEST(ListAddressesTest, EveryAddressOfTheServiceIsTakenWhateverTheTextAroundIt) {
  struct Case {
    const char* text;
    QStringList taken;
    QStringList unusable;
  };
  const Case cases[] = {
      {"分享Lan Yu的单曲《春雨》https://t1.kugou.com/song.html?id=abc123",
       {"https://t1.kugou.com/song.html?id=abc123"},
       {}},
      {"https://t1.kugou.com/song.html?id=abc123，快来听！", {"https://t1.kugou.com/song.html?id=abc123"}, {}},
      {"two https://www.kugou.com/mixsong/j1.html https://www.kugou.com/mixsong/j2.html.",
       {"https://www.kugou.com/mixsong/j1.html", "https://www.kugou.com/mixsong/j2.html"},
       {}},
      {"www.kugou.com/mixsong/j3.html\n\n  \nhello there\n(https://www.kugou.com/song/#hash=AB&album_id=1)",
       {"https://www.kugou.com/mixsong/j3.html", "https://www.kugou.com/song/#hash=AB&album_id=1"},
       {"hello there"}},
      {"https://www.kugou.com/share/zz9.html?id=zz9#eaa", {"https://www.kugou.com/share/zz9.html?id=zz9#eaa"}, {}},
      {"HTTPS://WWW.KUGOU.COM/mixsong/j4.html", {"HTTPS://WWW.KUGOU.COM/mixsong/j4.html"}, {}},
      // Other sites, other pages of the service and lookalikes are no songs.
      {"https://evil.example/www.kugou.com/mixsong/x.html", {}, {"https://evil.example/www.kugou.com/mixsong/x.html"}},
      {"https://www.kugou.com.evil.example/mixsong/x.html", {}, {"https://www.kugou.com.evil.example/mixsong/x.html"}},
      {"https://www.kugou.com/yy/html/about.html", {}, {"https://www.kugou.com/yy/html/about.html"}},
      {"https://t1.kugou.com/other.html?id=1", {}, {"https://t1.kugou.com/other.html?id=1"}},
      {"javascript:alert(1)//www.kugou.com", {}, {"javascript:alert(1)//www.kugou.com"}},
      {"\x01\x02 garbage \xff", {}, {"\x01\x02 garbage \xff"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // A cap of 1000 is far above any case, so nothing here is cut short by it.
    const PastedAddresses pasted = take_addresses(QString::fromUtf8(c.text), hosts(), 1000);
    EXPECT_EQ(addresses_of(pasted), c.taken);
    QStringList unusable;
    // The expected lines are trimmed because take_addresses reports unusable lines trimmed, so a
    // case may be written with surrounding spaces.
    for (const QString& line : c.unusable) unusable << QString::fromUtf8(line.toUtf8()).trimmed();
    EXPECT_EQ(pasted.unusable_lines, unusable);
  }
}

TEST(ListAddressesTest, ListPagesAndSharesAreToldApartAndKeyedBySong) {
  struct Case {
    const char* address;
    bool taken;
    ListAddress::Kind kind;
    const char* key;
  };
  // List pages are taken with no key to check. A share address is keyed share/<id> whether it
  // comes as the short share host or as a share page, and a mixsong page is keyed by its path stem
  // with the query dropped. An ftp address and a mixsong path without a song id are refused.
  const Case cases[] = {
      {"https://www.kugou.com/songlist/gcid_3z9/", true, ListAddress::Kind::list_page, nullptr},
      {"https://www.kugou.com/album/info/77/", true, ListAddress::Kind::list_page, nullptr},
      {"https://www.kugou.com/singer/info/5/", true, ListAddress::Kind::list_page, nullptr},
      {"https://www.kugou.com/yy/rank/home/1-8888.html", true, ListAddress::Kind::list_page, nullptr},
      {"https://www.kugou.com/yy/special/single/1.html", true, ListAddress::Kind::list_page, nullptr},
      {"https://t1.kugou.com/song.html?id=abc", true, ListAddress::Kind::song, "share/abc"},
      {"https://www.kugou.com/share/abc.html?id=abc#x", true, ListAddress::Kind::song, "share/abc"},
      {"http://www.kugou.com/mixsong/j1.html?from=x", true, ListAddress::Kind::song, "mixsong/j1"},
      {"ftp://www.kugou.com/mixsong/j1.html", false, ListAddress::Kind::song, nullptr},
      {"https://www.kugou.com/mixsong/", false, ListAddress::Kind::song, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    ListAddress address;
    // ASSERT rather than EXPECT, because the kind and key of an address that was refused mean
    // nothing.
    ASSERT_EQ(classify_address(QString::fromUtf8(c.address), hosts(), address), c.taken);
    if (!c.taken) continue;
    EXPECT_EQ(address.kind, c.kind);
    // Only cases that give a key check it; list pages give nullptr.
    if (c.key) EXPECT_EQ(address.key, QString::fromUtf8(c.key));
  }

  // A page's links: songs only, each once, in page order.
  const std::vector<ListAddress> songs =
      song_links({"https://www.kugou.com/mixsong/b.html", "https://www.kugou.com/songlist/gcid_1/",
                  "https://other.example/mixsong/c.html", "https://www.kugou.com/mixsong/a.html",
                  "https://www.kugou.com/mixsong/b.html#again", "https://www.kugou.com/song/#hash=H&album_id=2"},
                 hosts());
  // Of the six links, the list page and the other-site link are dropped, and b.html#again has key
  // mixsong/b, which is already taken. That leaves b, a and the hash song, in the order first
  // seen.
  ASSERT_EQ(songs.size(), 3u);
  EXPECT_EQ(songs[0].key, QStringLiteral("mixsong/b"));
  EXPECT_EQ(songs[1].key, QStringLiteral("mixsong/a"));
  // The hash form is checked by its address, since no key is expected for it here.
  EXPECT_EQ(songs[2].address, QStringLiteral("https://www.kugou.com/song/#hash=H&album_id=2"));
}

TEST(ListAddressesTest, AnyTextIsTakenSafelyUpToTheCap) {
  QString text;
  // Three times the cap in addresses, followed by a long run of letters that holds no address.
  for (int i = 0; i < 3000; ++i) text += QStringLiteral("https://www.kugou.com/mixsong/s%1.html ").arg(i);
  text += QString(100000, QChar(u'x'));  // one endless run of no address
  const PastedAddresses pasted = take_addresses(text, hosts(), 1000);
  // Exactly the cap of 1000 is taken out of the 3000 addresses.
  EXPECT_EQ(pasted.addresses.size(), 1000u);

  const PastedAddresses run =
      take_addresses(QStringLiteral("https://www.kugou.com/") + QString(50000, QChar(u'a')), hosts(), 1000);
  EXPECT_TRUE(run.addresses.empty());
  ASSERT_EQ(run.unusable_lines.size(), 1u);
  EXPECT_LE(run.unusable_lines[0].size(), 4096);
}

// Nothing pasted is lost at the cap: the first address not taken and
// everything after it come back untouched, and the list says which songs
// it had no room for.
TEST(ListAddressesTest, WhatIsNotTakenAtTheCapIsKeptAsItWas) {
  const QString tail =
      QStringLiteral("https://www.kugou.com/mixsong/3.html 尾\nno address\nhttps://www.kugou.com/mixsong/4.html");
  const QString text =
      QStringLiteral("a https://www.kugou.com/mixsong/1.html b\nhttps://www.kugou.com/mixsong/2.html，") + tail;
  // With a cap of 2, the third address ends the take. rest starts exactly at that address, so the
  // full-width comma after the second address is consumed and not kept.
  PastedAddresses pasted = take_addresses(text, hosts(), 2);
  EXPECT_EQ(addresses_of(pasted),
            (QStringList{"https://www.kugou.com/mixsong/1.html", "https://www.kugou.com/mixsong/2.html"}));
  EXPECT_EQ(pasted.rest, tail);
  EXPECT_TRUE(pasted.unusable_lines.isEmpty());  // the line after the cut is not read
  // Room for all: nothing is left.
  pasted = take_addresses(text, hosts(), 4);
  EXPECT_EQ(pasted.addresses.size(), 4u);
  EXPECT_TRUE(pasted.rest.isEmpty());
  EXPECT_EQ(pasted.unusable_lines, QStringList{"no address"});

  DownloadList list;
  std::vector<ListAddress> many;
  for (int i = 0; i < 1003; ++i) {
    ListAddress address;
    address.address = QStringLiteral("a%1").arg(i);
    // Keys run 0 to 1001, and i = 1002 gives key 1002 % 1002 = 0, a duplicate of the first row.
    // The first 1000 rows fill the cap, a1000 and a1001 are left out, and the duplicate is still
    // counted after the cap.
    address.key = QString::number(i % 1002);  // the last one is in the list already
    many.push_back(address);
  }
  const DownloadList::Added added = list.add(many);
  EXPECT_EQ(added.duplicates, 1u);
  ASSERT_EQ(added.left_out.size(), 2u);
  EXPECT_EQ(added.left_out[0].address, QStringLiteral("a1000"));
  EXPECT_EQ(added.left_out[1].address, QStringLiteral("a1001"));
}

// Builds song addresses through classify_address, so each key comes out as mixsong/<id>. All ids
// given are valid, so the returned flag is not checked.
std::vector<ListAddress> mixsongs(std::initializer_list<const char*> ids) {
  std::vector<ListAddress> all;
  for (const char* id : ids) {
    ListAddress address;
    classify_address(QStringLiteral("https://www.kugou.com/mixsong/%1.html").arg(QString::fromUtf8(id)), hosts(),
                     address);
    all.push_back(address);
  }
  return all;
}

TEST(DownloadListTest, RowsKeepTheirOrderAndNoSongComesTwiceUntilCleared) {
  DownloadList list;
  // Duplicates are caught within one call (a, b, a gives 2 added and 1 duplicate) and across calls
  // (b again).
  DownloadList::Added added = list.add(mixsongs({"a", "b", "a"}));
  EXPECT_EQ(added.added, 2u);
  EXPECT_EQ(added.duplicates, 1u);
  added = list.add(mixsongs({"c", "b"}));
  EXPECT_EQ(added.added, 1u);
  EXPECT_EQ(added.duplicates, 1u);
  ASSERT_EQ(list.rows().size(), 3u);
  EXPECT_EQ(list.rows()[2].key, QStringLiteral("mixsong/c"));
  // The count is saved rows over all rows; none is saved yet.
  EXPECT_EQ(list.count_text(), QStringLiteral("0/3 已完成"));

  // Rows are reached by their id, which stays the same while indexes shift after removals.
  const int a = list.rows()[0].id, b = list.rows()[1].id, c = list.rows()[2].id;
  list.row(a)->state = State::saved;
  list.row(b)->state = State::failed;
  list.row(b)->reason = QStringLiteral("连接超时");
  list.row(c)->state = State::downloading;
  // Only the saved row counts as done; the failed and the downloading rows do not.
  EXPECT_EQ(list.count_text(), QStringLiteral("1/3 已完成"));
  // A failed row's text puts its reason after the failure word.
  EXPECT_EQ(list.row(b)->state_text(), QStringLiteral("失败：连接超时"));

  // remove refuses a row that is downloading, and retry refuses a row that has not failed.
  EXPECT_FALSE(list.remove(c));  // busy
  EXPECT_FALSE(list.retry(a));   // not failed
  EXPECT_TRUE(list.retry(b));
  EXPECT_EQ(list.row(b)->state, State::waiting);
  // a is saved and c is downloading, so the row that was retried is the one next_waiting returns.
  EXPECT_EQ(list.next_waiting(), b);

  // Saved songs stay known until cleared.
  EXPECT_EQ(list.add(mixsongs({"a"})).added, 0u);
  // clear_done removes only the saved row a; the waiting b and the downloading c stay.
  EXPECT_EQ(list.clear_done(), 1u);
  // Once a's row is gone its key is free, so the same song is added again.
  EXPECT_EQ(list.add(mixsongs({"a"})).added, 1u);
  EXPECT_TRUE(list.remove(b));
  // What is left is c, still downloading, and the new a, waiting: 0 of 2.
  EXPECT_EQ(list.count_text(), QStringLiteral("0/2 已完成"));
}

TEST(DownloadListTest, TheListStopsAtItsCap) {
  DownloadList list;
  std::vector<ListAddress> many;
  for (int i = 0; i < 1200; ++i) {
    ListAddress address;
    address.address = address.key = QString::number(i);
    many.push_back(address);
  }
  const DownloadList::Added added = list.add(many);
  // 1200 distinct rows: kCap are added and over_cap counts the rest, 1200 − kCap = 200.
  EXPECT_EQ(added.added, DownloadList::kCap);
  EXPECT_EQ(added.over_cap, 200u);
  EXPECT_EQ(list.rows().size(), DownloadList::kCap);
}

// A fetch that answers with size bytes of 'x', telling the size first when asked to.
DownloadFetch bytes_fetch(std::size_t size, bool tell_size = true, int* calls = nullptr) {
  // Answers with status 200. If the progress callback refuses the size, it reports a cancel and
  // sends no body; if the body callback refuses the bytes, it reports a sink failure. calls counts
  // how often the fetch ran, so a test can prove it never ran.
  return [=](const Text&, const FetchCallbacks& callbacks) {
    if (calls) ++*calls;
    FetchOutcome outcome;
    outcome.status = 200;
    if (tell_size && !callbacks.progress(0, static_cast<std::int64_t>(size))) {
      outcome.failure = FetchOutcome::Failure::cancelled;
      return outcome;
    }
    const std::string body(size, 'x');
    if (!callbacks.body(body.data(), body.size())) outcome.failure = FetchOutcome::Failure::sink;
    return outcome;
  };
}

// A reply with fields and a loopback play_url. The preview flag and the lyrics are what decide the
// file's mark and whether an .lrc is written beside it.
SongReply song(const QString& name, bool preview = false, const QString& lyrics = {}) {
  SongReply reply;
  reply.kind = SongReply::Kind::fields;
  reply.fields.audio_name = name;
  reply.fields.play_url = QStringLiteral("http://127.0.0.1/a.mp3");
  reply.preview = preview;
  reply.lyrics = lyrics;
  return reply;
}

// An absent file reads as a marker text, so it cannot match the expected bytes of a file that
// should exist.
QByteArray read(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

void write(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes);
}

TEST(ListDownloadTest, ANameInTheFolderIsNeverReplaced) {
  QTemporaryDir folder;
  const QDir dir(folder.path());
  // A progress callback that ignores its values, and a cancel check that never asks to stop.
  auto nothing = [](std::uint64_t, std::int64_t) {};
  auto never = [] { return false; };

  // A first save writes the audio under the song's name and the lyrics under the same stem with
  // .lrc.
  ListSongResult result = download_list_song(
      bytes_fetch(5), song(QStringLiteral("晴天"), false, QStringLiteral("[00:01]晴")), dir.path(), nothing, never);
  EXPECT_EQ(result.kind, ListSongResult::Kind::saved);
  EXPECT_EQ(result.file_name, QStringLiteral("晴天.mp3"));
  EXPECT_EQ(read(dir.filePath("晴天.mp3")), QByteArray("xxxxx"));
  EXPECT_EQ(read(dir.filePath("晴天.lrc")), QByteArray("[00:01]晴"));

  // Same size: the song is there; nothing is written.
  result = download_list_song(bytes_fetch(5), song(QStringLiteral("晴天")), dir.path(), nothing, never);
  EXPECT_EQ(result.kind, ListSongResult::Kind::exists);
  EXPECT_EQ(result.file_name, QStringLiteral("晴天.mp3"));
  // Hidden files are counted too, so a partial or temporary file left behind would make the count
  // fail.
  EXPECT_EQ(dir.entryList(QDir::Files | QDir::Hidden).size(), 2);

  // Another size: a numbered name, lyrics beside it; the first stays.
  result = download_list_song(bytes_fetch(7), song(QStringLiteral("晴天"), false, QStringLiteral("L2")), dir.path(),
                              nothing, never);
  EXPECT_EQ(result.kind, ListSongResult::Kind::saved);
  EXPECT_EQ(result.file_name, QStringLiteral("晴天 (2).mp3"));
  EXPECT_EQ(read(dir.filePath("晴天 (2).mp3")), QByteArray(7, 'x'));
  EXPECT_EQ(read(dir.filePath("晴天 (2).lrc")), QByteArray("L2"));
  EXPECT_EQ(read(dir.filePath("晴天.mp3")), QByteArray("xxxxx"));
  EXPECT_EQ(read(dir.filePath("晴天.lrc")), QByteArray("[00:01]晴"));

  // A size that matches the numbered one is there too.
  result = download_list_song(bytes_fetch(7), song(QStringLiteral("晴天")), dir.path(), nothing, never);
  EXPECT_EQ(result.kind, ListSongResult::Kind::exists);
  EXPECT_EQ(result.file_name, QStringLiteral("晴天 (2).mp3"));

  // No size told: never taken for the song, saved beside it.
  result = download_list_song(bytes_fetch(5, false), song(QStringLiteral("晴天")), dir.path(), nothing, never);
  EXPECT_EQ(result.file_name, QStringLiteral("晴天 (3).mp3"));

  // A lone lyrics file keeps its name too.
  write(dir.filePath("雨.lrc"), "mine");
  result = download_list_song(bytes_fetch(3), song(QStringLiteral("雨"), false, QStringLiteral("theirs")), dir.path(),
                              nothing, never);
  // The audio name 雨.mp3 is free, yet a number is used, because the stem is already taken by the
  // lyrics file; the existing lyrics are left as they were.
  EXPECT_EQ(result.file_name, QStringLiteral("雨 (2).mp3"));
  EXPECT_EQ(read(dir.filePath("雨.lrc")), QByteArray("mine"));

  // Previews keep their mark before the number.
  result = download_list_song(bytes_fetch(3), song(QStringLiteral("雨"), true), dir.path(), nothing, never);
  EXPECT_EQ(result.file_name, QStringLiteral("雨 [试听].mp3"));
  result = download_list_song(bytes_fetch(4), song(QStringLiteral("雨"), true), dir.path(), nothing, never);
  // The second preview has another size (4 bytes against 3), so it gets a number after the mark.
  EXPECT_EQ(result.file_name, QStringLiteral("雨 [试听] (2).mp3"));
}

TEST(ListDownloadTest, FailuresAndCancelsLeaveNothingUnderASongsName) {
  QTemporaryDir folder;
  const QDir dir(folder.path());
  auto nothing = [](std::uint64_t, std::int64_t) {};

  ListSongResult result =
      download_list_song(bytes_fetch(5), song(QStringLiteral("a")), dir.path(), nothing, [] { return true; });
  EXPECT_EQ(result.kind, ListSongResult::Kind::cancelled);

  // A 404 answer that still sends a body; none of it may be saved.
  DownloadFetch refused = [](const Text&, const FetchCallbacks& callbacks) {
    FetchOutcome outcome;
    outcome.status = 404;
    callbacks.body("nope", 4);
    return outcome;
  };
  result = download_list_song(refused, song(QStringLiteral("a")), dir.path(), nothing, [] { return false; });
  EXPECT_EQ(result.kind, ListSongResult::Kind::failed);
  // The reason names the status and stays on one line.
  EXPECT_TRUE(result.reason.contains(QStringLiteral("404"))) << result.reason.toStdString();
  EXPECT_FALSE(result.reason.contains(QLatin1Char('\n')));
  // Hidden files are counted too, so not even a partial file may remain.
  EXPECT_TRUE(dir.entryList(QDir::Files | QDir::Hidden).isEmpty());

  int calls = 0;
  // The target folder does not exist, so the song fails before any fetch: calls stays 0.
  result = download_list_song(bytes_fetch(5, true, &calls), song(QStringLiteral("a")), dir.filePath("gone"), nothing,
                              [] { return false; });
  EXPECT_EQ(result.kind, ListSongResult::Kind::failed);
  EXPECT_TRUE(result.reason.contains(QStringLiteral("文件夹不存在")));
  EXPECT_EQ(calls, 0);

  // A song without a name gets one that is no hidden file.
  result = download_list_song(bytes_fetch(2), song(QString()), dir.path(), nothing, [] { return false; });
  EXPECT_EQ(result.file_name, QStringLiteral("未命名歌曲.mp3"));
}

class ListPacerTest : public ::testing::Test {
 protected:
  // Each test starts with three waiting songs, a, b and c.
  ListPacerTest() { m_list.add(mixsongs({"a", "b", "c"})); }

  int id(int index) const { return m_list.rows()[index].id; }
  // The kinds due at t (ms), as "load:1 download:2 ...".
  std::string poll(long t) {
    milliseconds wake;
    std::string said;
    // Action kinds are printed by their position in the enum, so kNames must follow the order
    // load, download, timeout, finished.
    for (const ListPacer::Action& action : m_pacer.poll(milliseconds(t), wake)) {
      static const char* const kNames[] = {"load", "download", "timeout", "finished"};
      if (!said.empty()) said += ' ';
      said += kNames[static_cast<int>(action.kind)];
      // An action without a row, as finished is, is printed without an index.
      if (action.row) said += ':' + std::to_string(index_of(action.row));
    }
    // The wake time is kept so tests can check when the pacer next wants to be polled.
    m_wake = wake;
    return said;
  }
  // Gives -1 for a row id that is no longer in the list.
  int index_of(int row_id) const {
    for (std::size_t i = 0; i < m_list.rows().size(); ++i)
      if (m_list.rows()[i].id == row_id) return static_cast<int>(i);
    return -1;
  }
  State state(int index) const { return m_list.rows()[index].state; }

  DownloadList m_list;
  // Declared after m_list so the list is built before the pacer that is given it; members start in
  // declaration order.
  ListPacer m_pacer{m_list};
  milliseconds m_wake{0};
};

// A refused reply carrying only the given error code.
SongReply refused(const char* code) {
  SongReply reply;
  reply.kind = SongReply::Kind::refused;
  reply.err_code = code;
  return reply;
}

TEST_F(ListPacerTest, OnePageAtATimeASecondApartWhileTheSongBeforeDownloads) {
  EXPECT_EQ(poll(0), "");  // not started
  m_pacer.start(milliseconds(0));
  EXPECT_EQ(poll(0), "load:0");
  EXPECT_EQ(state(0), State::loading);
  // The default page timeout: a page loaded at 0 is due to time out at 30000.
  EXPECT_EQ(m_wake, milliseconds(30000));
  EXPECT_EQ(poll(500), "");  // one page at a time

  EXPECT_EQ(m_pacer.on_reply(id(0), song(QStringLiteral("A")), milliseconds(2000)), ListPacer::Reply::queued);
  EXPECT_EQ(m_list.rows()[0].name, QStringLiteral("A"));
  EXPECT_EQ(poll(2000), "download:0");
  // The next page is due 1000 ms after the last page's song came (2000 + 1000 = 3000).
  EXPECT_EQ(m_wake, milliseconds(3000));
  EXPECT_EQ(poll(2999), "");
  // The next page loads while the song before downloads.
  EXPECT_EQ(poll(3000), "load:1");
  EXPECT_EQ(m_pacer.on_reply(id(1), song(QStringLiteral("B")), milliseconds(3500)), ListPacer::Reply::queued);
  // A second reply of a page that is done changes nothing.
  EXPECT_EQ(m_pacer.on_reply(id(1), song(QStringLiteral("B2")), milliseconds(3600)), ListPacer::Reply::ignored);
  // B waits for A's download; no third page meanwhile.
  EXPECT_EQ(poll(9000), "");
  m_list.row(id(0))->state = State::saved;
  m_pacer.on_download_done(id(0));
  // A's download ends, so B's download and the third page both start at 9000.
  EXPECT_EQ(poll(9000), "download:1 load:2");

  // A page that never asks its API fails after 30 s; the list goes on to its end.
  EXPECT_EQ(poll(38999), "");
  // The third page loaded at 9000 times out at 9000 + 30000 = 39000.
  EXPECT_EQ(poll(39000), "timeout:2");
  EXPECT_EQ(state(2), State::failed);
  EXPECT_EQ(m_list.rows()[2].reason, QStringLiteral("页面在 30 秒内没有请求歌曲信息"));
  EXPECT_EQ(poll(40000), "");  // B still downloads
  m_list.row(id(1))->state = State::saved;
  m_pacer.on_download_done(id(1));
  // Songs of a list page may still come.
  m_pacer.expect_more(true);
  EXPECT_EQ(poll(40000), "");
  m_pacer.expect_more(false);
  // finished comes only when nothing is loading or downloading and no more songs are expected.
  EXPECT_EQ(poll(40000), "finished");
  EXPECT_FALSE(m_pacer.running());
  // finished is told once; after that the pacer is not running and says nothing.
  EXPECT_EQ(poll(41000), "");
  // The summary covers the whole list here: A and B saved, C failed.
  EXPECT_EQ(m_list.summary_text(), QStringLiteral("已保存 2 首，其中试听片段 0 首；失败 1 首"));
}

TEST_F(ListPacerTest, VerificationPausesTheListOtherRefusalsFailTheRow) {
  m_pacer.start(milliseconds(0));
  EXPECT_EQ(poll(0), "load:0");
  // Code 30020 marks the row for verification and pauses the pacer instead of failing the row.
  EXPECT_EQ(m_pacer.on_reply(id(0), refused("30020"), milliseconds(100)), ListPacer::Reply::verification);
  EXPECT_EQ(state(0), State::verification);
  EXPECT_TRUE(m_pacer.paused());
  // No next page and no timeout while the user solves the slider.
  EXPECT_EQ(poll(100000), "");
  // The page's own retry brings the song.
  EXPECT_EQ(m_pacer.on_reply(id(0), song(QStringLiteral("A")), milliseconds(100000)), ListPacer::Reply::queued);
  EXPECT_EQ(poll(100000), "download:0");
  // The next page is again 1000 ms after the reply, at 101000.
  EXPECT_EQ(poll(101000), "load:1");

  EXPECT_EQ(m_pacer.on_reply(id(1), refused("30022"), milliseconds(101500)), ListPacer::Reply::failed);
  // Code 30022 fails the row; its text carries the code in brackets.
  EXPECT_EQ(m_list.rows()[1].state_text(), QStringLiteral("失败：这首歌仅限酷狗客户端播放（30022）"));
  // A failed page also makes the next one due 1000 ms later: 101500 + 1000 = 102500.
  EXPECT_EQ(poll(102500), "load:2");
  SongReply paid = song(QStringLiteral("C"));
  // A reply with fields but no play_url fails the row.
  paid.fields.play_url.clear();
  EXPECT_EQ(m_pacer.on_reply(id(2), paid, milliseconds(103000)), ListPacer::Reply::failed);
  // A reply to a row that is already done is ignored.
  EXPECT_EQ(m_pacer.on_reply(id(2), refused("20028"), milliseconds(103000)), ListPacer::Reply::ignored);
}

TEST_F(ListPacerTest, ARunTellsOnlyWhatItTookAndARunOfNothingTellsNothing) {
  // Rows of an earlier run.
  m_list.row(id(1))->state = State::saved;
  m_list.row(id(2))->state = State::failed;
  m_pacer.start(milliseconds(0));
  EXPECT_EQ(poll(0), "load:0");
  m_pacer.on_reply(id(0), song(QStringLiteral("A"), true), milliseconds(10));
  EXPECT_EQ(poll(10), "download:0");
  m_list.row(id(0))->state = State::saved;
  m_pacer.on_download_done(id(0));
  EXPECT_EQ(poll(20), "finished");
  EXPECT_EQ(m_pacer.run_rows(), std::vector<int>{id(0)});
  // Only row a was taken, and it was a preview, so the summary shows one saved song that is a
  // preview.
  EXPECT_EQ(m_list.summary_text(m_pacer.run_rows()), QStringLiteral("已保存 1 首，其中试听片段 1 首；失败 0 首"));

  // Started again with nothing waiting: it ends at once and tells nothing.
  m_pacer.start(milliseconds(30));
  // With no waiting row the run ends without a finished action, and run_rows is cleared.
  EXPECT_EQ(poll(30), "");
  EXPECT_FALSE(m_pacer.running());
  EXPECT_TRUE(m_pacer.run_rows().empty());

  // A song still downloading when the list was stopped ends in the next run.
  ASSERT_TRUE(m_list.retry(id(2)));
  m_pacer.start(milliseconds(2000));
  EXPECT_EQ(poll(2000), "load:2");
  m_pacer.on_reply(id(2), song(QStringLiteral("C")), milliseconds(2010));
  EXPECT_EQ(poll(2010), "download:2");
  m_pacer.stop();
  // Started again before c's download ends: the download ends in the new run, and its failure
  // counts in that run's summary.
  m_pacer.start(milliseconds(2020));
  m_list.row(id(2))->state = State::failed;
  m_pacer.on_download_done(id(2));
  EXPECT_EQ(poll(2020), "finished");
  EXPECT_EQ(m_list.summary_text(m_pacer.run_rows()), QStringLiteral("已保存 0 首，其中试听片段 0 首；失败 1 首"));
}

TEST_F(ListPacerTest, APageTimeoutSetShorterIsKeptAndToldInItsWords) {
  // A shorter timeout is used as it is set: the page loaded at 0 is due at 3000, and the reason
  // states it in seconds.
  m_pacer.set_page_timeout(milliseconds(3000));
  m_pacer.start(milliseconds(0));
  EXPECT_EQ(poll(0), "load:0");
  EXPECT_EQ(m_wake, milliseconds(3000));
  EXPECT_EQ(poll(2999), "");
  EXPECT_EQ(poll(3000), "timeout:0");
  EXPECT_EQ(m_list.rows()[0].reason, QStringLiteral("页面在 3 秒内没有请求歌曲信息"));
}

TEST_F(ListPacerTest, StopLetsTheDownloadEndAndPutsTheRestBackToWaiting) {
  m_pacer.start(milliseconds(0));
  poll(0);
  m_pacer.on_reply(id(0), song(QStringLiteral("A")), milliseconds(10));
  // A's reply at 10 makes the next page due at 1010, which is when A's download starts too.
  EXPECT_EQ(poll(1010), "download:0 load:1");
  m_pacer.on_reply(id(1), refused("20028"), milliseconds(1100));
  m_pacer.stop();
  // stop puts the page that was loading back to waiting, but leaves a running download alone.
  EXPECT_EQ(state(1), State::waiting);
  EXPECT_EQ(state(0), State::downloading);
  EXPECT_EQ(poll(5000), "");
  // A late reply of the stopped page changes nothing.
  EXPECT_EQ(m_pacer.on_reply(id(1), song(QStringLiteral("B")), milliseconds(5000)), ListPacer::Reply::ignored);
  m_list.row(id(0))->state = State::saved;
  m_pacer.on_download_done(id(0));
  // A download that ends after stop brings no finished action.
  EXPECT_EQ(poll(6000), "");  // stopped: no notification

  // Started again it goes on where it stopped; a row removed meanwhile is skipped.
  ASSERT_TRUE(m_list.remove(id(1)));
  m_pacer.start(milliseconds(7000));
  // With b removed, the next waiting row is c, which now sits at index 1.
  EXPECT_EQ(poll(7000), "load:1");
  EXPECT_EQ(m_list.rows()[1].key, QStringLiteral("mixsong/c"));
}

}  // namespace
}  // namespace melodrin::test
