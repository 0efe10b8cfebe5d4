/*
 * Checks how a song lookup reply becomes a SongReply. read_song_reply accepts two shapes, a
 * callback wrapping the document as name({...}); and a plain JSON object, and sorts each reply
 * into fields, refused or unusable. reply_text picks the text to read from what the request engine
 * gave, using the Content-Type charset or a UTF-8 byte order mark. run_song_worker is then driven
 * against the shared TestServer to check the reply size cap, the bounds on the JSON's shape, and
 * prompt stopping through a WorkerPool.
 */
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "app/core/engine_fetch.h"
#include "app/core/song_worker.h"
#include "app/core/worker_pool.h"
#include "json/json_shape.h"
#include "tests/support/test_server.h"
#include "text/codepage.h"

namespace melodrin {
namespace {

// Compares the four fields every reply carries for a song; other members are checked by each test
// where they matter.
void expect_fields(const SongFields& read, const SongFields& expected) {
  EXPECT_EQ(read.album_name, expected.album_name);
  EXPECT_EQ(read.author_name, expected.author_name);
  EXPECT_EQ(read.audio_name, expected.audio_name);
  EXPECT_EQ(read.play_url, expected.play_url);
}

TEST(SongReplyTest, CutsTheDocumentOutOfTheReply) {
  using Kind = SongReply::Kind;
  struct Case {
    const char* what;
    Text reply;
    Kind kind;
    SongFields fields;
  };
  // In the callback shape every ");" is removed from values, and full-width letters, digits and
  // spaces fold to ASCII. A second "({" leaves a document that no longer parses, which gives
  // fields with every box empty rather than unusable.
  const Case cases[] = {
      {"jsonp with all members",
       R"(cb123({"data":{"album_name":"A","author_name":"S","audio_name":"S - T","play_url":"http:\/\/h\/a.mp3"}});)",
       Kind::fields, {"A", "S", "S - T", "http://h/a.mp3"}},
      {"a member missing", R"(cb({"data":{"album_name":"A","audio_name":"T"}});)", Kind::fields, {"A", "", "T", ""}},
      {"');' inside a value", R"(cb({"data":{"album_name":"x);y","author_name":");","audio_name":"t","play_url":"u"}});)",
       Kind::fields, {"xy", "", "t", "u"}},
      {"full-width forms", utf8_to_gbk(R"(cb({"data":{"album_name":"ＡＢＣ　１２３","author_name":"～＊"}});)"),
       Kind::fields, {"ABC 123", "~*", "", ""}},
      {"double-byte text kept", utf8_to_gbk(R"(cb({"data":{"author_name":"周杰伦"}});)"), Kind::fields,
       {"", QStringLiteral("周杰伦"), "", ""}},
      {"a second '({' cuts the document", R"(cb({"data":{"album_name":"f({x","author_name":"S"}});)", Kind::fields,
       {"", "", "", ""}},
      // A reply without a callback is the document itself.
      {"no callback", R"({"data":{"album_name":"A"}})", Kind::fields, {"A", "", "", ""}},
      {"empty reply of a failed request", "", Kind::unusable, {}},
      {"not json at all", "<html>busy</html>", Kind::unusable, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const SongReply reply = read_song_reply(c.reply);
    EXPECT_EQ(reply.kind, c.kind);
    expect_fields(reply.fields, c.fields);
  }
}

TEST(SongReplyTest, ReadsThePlainDocumentsOfTheCurrentApi) {
  using Kind = SongReply::Kind;
  struct Case {
    const char* what;
    Text reply;
    Kind kind;
    SongFields fields;
    Text err_code;
  };
  // A reply of the current shape, used bare and after leading white space.
  const Text current =
      R"({"status":1,"err_code":0,"data":{"hash":"5E7A","timelength":334000,"filesize":5349921,)"
      R"("audio_name":"S - T","album_name":"A","album_id":"9","img":"http:\/\/h\/c.jpg","author_name":"S",)"
      R"("song_name":"T","lyrics":"[00:00.78]la","play_url":"https:\/\/h\/a.mp3","bitrate":128,)"
      R"("play_backup_url":"https:\/\/h\/b.mp3"}})";
  // Status 1 with a data object gives fields. Status 0, as a number or as text, or a data that is
  // no object gives refused, with err_code as text, empty when absent. A reply that starts with
  // anything but white space and '{' is unusable, while one that starts right but breaks gives
  // empty fields.
  const Case cases[] = {
      {"the current shape", current, Kind::fields, {"A", "S", "S - T", "https://h/a.mp3"}, ""},
      {"white space before it", " \r\n\t" + current, Kind::fields, {"A", "S", "S - T", "https://h/a.mp3"}, ""},
      {"');' removed as in the old shape", R"({"data":{"album_name":"a);b"}})", Kind::fields, {"ab", "", "", ""}, ""},
      // Full-width forms are the song's own; only the old shape's cut folded them.
      {"full-width forms kept", utf8_to_gbk(R"({"data":{"album_name":"ＡＢＣ"}})"), Kind::fields,
       {QStringLiteral("ＡＢＣ"), "", "", ""}, ""},
      {"a '({' inside a value", R"({"data":{"album_name":"A","lyrics":"[00:01.00]la ({ la"}})", Kind::fields,
       {"A", "", "", ""}, ""},
      {"a paid song without address", R"({"status":1,"data":{"audio_name":"S - T","play_url":""}})", Kind::fields,
       {"", "", "S - T", ""}, ""},
      {"refused without cookies", R"({"status":0,"err_code":20010,"data":[]})", Kind::refused, {}, "20010"},
      {"verification asked", R"({"status":0,"err_code":30020,"data":[]})", Kind::refused, {}, "30020"},
      {"status 0 with a data object", R"({"status":0,"err_code":20028,"data":{"audio_name":"x"}})", Kind::refused,
       {}, "20028"},
      {"status 1 without data object", R"({"status":1,"data":[]})", Kind::refused, {}, ""},
      {"no data at all", R"({"err_code":20010})", Kind::refused, {}, "20010"},
      {"status 0 as text", R"({"status":"0","err_code":"20010","data":{"audio_name":"x"}})", Kind::refused, {},
       "20010"},
      {"no err_code", R"({"status":0,"data":[]})", Kind::refused, {}, ""},
      {"the old shape refused", R"(cb({"status":0,"err_code":20010,"data":[]});)", Kind::refused, {}, "20010"},
      // A document that does not parse is no refusal: the old shape empties the boxes.
      {"a broken document", R"({"status":0,"data":)", Kind::fields, {}, ""},
      {"an array is no document", R"([{"data":{"album_name":"A"}}])", Kind::unusable, {}, ""},
      {"text before the brace", R"(x{"data":{"album_name":"A"}})", Kind::unusable, {}, ""},
      {"only white space", " \r\n", Kind::unusable, {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const SongReply reply = read_song_reply(c.reply);
    EXPECT_EQ(reply.kind, c.kind);
    EXPECT_EQ(reply.err_code, c.err_code);
    expect_fields(reply.fields, c.fields);
  }
}

TEST(SongReplyTest, AUtf8BodyDeclaredInItsContentTypeIsReadAsUtf8) {
  // The same document as raw UTF-8 bytes and in GBK; when the body is read as UTF-8, the expected
  // result is the GBK form.
  const std::string utf8 = R"({"data":{"album_name":"叶惠美","author_name":"周杰伦"}})";
  const Bytes utf8_body(utf8.begin(), utf8.end());
  const Text gbk = utf8_to_gbk(utf8);
  const Bytes gbk_body(gbk.begin(), gbk.end());
  // What the engine gives without a meta tag: the bytes as they came.
  const Text as_bytes(utf8.begin(), utf8.end());
  // A UTF-8 byte order mark ahead of the same document.
  Bytes bom_body = {'\xEF', '\xBB', '\xBF'};
  bom_body.insert(bom_body.end(), utf8.begin(), utf8.end());
  const Text bom_as_bytes(bom_body.begin(), bom_body.end());
  // A page that declares its own charset in a meta tag.
  const std::string page = R"(<html><head><meta charset="gbk"></head>周杰伦</html>)";
  const Bytes page_body(page.begin(), page.end());
  const Text ok = "HTTP/1.1 200 OK\r\n";

  struct Case {
    const char* what;
    Text header_block;
    Bytes body;
    Text engine_text;
    Text expected;
  };
  // A charset of utf-8, in any letter case, quoted or after other parameters, or a byte order mark
  // makes the body be read as UTF-8. Without either, with another charset, or with GBK bytes under
  // a utf-8 label, the engine's text is kept. A meta tag in the page also keeps the engine's text,
  // and x-charset is not taken for charset.
  const Case cases[] = {
      {"charset=utf-8", ok + "Content-Type: application/json; charset=utf-8\r\n\r\n", utf8_body, as_bytes, gbk},
      {"any letter case", ok + "content-type: application/json;Charset=\"UTF-8\"\r\n\r\n", utf8_body, as_bytes, gbk},
      {"a byte order mark", ok + "Content-Type: text/plain; charset=utf-8\r\n\r\n", bom_body, "", gbk},
      {"a byte order mark alone", ok + "Content-Type: application/json\r\n\r\n", bom_body, bom_as_bytes, gbk},
      {"charset after other parameters", ok + "Content-Type: application/json; q=1;\tcharset=utf-8 \r\n\r\n",
       utf8_body, as_bytes, gbk},
      {"a parameter that ends in charset", ok + "Content-Type: application/json; x-charset=gbk; charset=utf-8\r\n\r\n",
       utf8_body, as_bytes, gbk},
      {"no charset", ok + "Content-Type: application/json\r\n\r\n", utf8_body, as_bytes, as_bytes},
      {"another charset", ok + "Content-Type: text/html; charset=gbk\r\n\r\n", gbk_body, gbk, gbk},
      {"said utf-8, sent gbk", ok + "Content-Type: application/json; charset=utf-8\r\n\r\n", gbk_body, gbk, gbk},
      {"a page's meta tag wins", ok + "Content-Type: text/html; charset=utf-8\r\n\r\n", page_body, "page", "page"},
      {"nothing known but the text", "", {}, "text", "text"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // SongResponse is built from the engine's text; the header block and raw body are filled in
    // after.
    SongResponse response(c.engine_text);
    response.header_block = c.header_block;
    response.body = c.body;
    EXPECT_EQ(reply_text(response), c.expected);
  }
}

TEST(SongReplyTest, PreviewsAndLyricsAreRead) {
  struct Case {
    const char* what;
    Text reply;
    bool preview;
    int seconds;
    QString lyrics;
  };
  const Text offset = R"("trans_param":{"hash_offset":{"start_ms":0,"end_ms":60000}})";
  // The length is (end_ms - start_ms) / 1000 with the rest dropped: 75400 - 30000 = 45400 gives
  // 45. is_free_part marks a clip as 1 or "1"; without trans_param the length is 0, and a whole
  // song reports 0 even with an offset. Lyrics keep CR LF, ");" and "({" in both shapes, and
  // lyrics that are no string read as empty.
  const Case cases[] = {
      {"a clip", R"({"status":1,"data":{"audio_name":"T","is_free_part":1,)" + offset + "}}", true, 60, {}},
      {"a clip said in text", R"({"status":1,"data":{"is_free_part":"1"}})", true, 0, {}},
      {"a clip from the middle", R"({"status":1,"data":{"is_free_part":1,"trans_param":{"hash_offset":)"
                                 R"({"start_ms":30000,"end_ms":75400}}}})",
       true, 45, {}},
      {"a whole song", R"({"status":1,"data":{"is_free_part":0,)" + offset + "}}", false, 0, {}},
      {"nothing said", R"({"status":1,"data":{"audio_name":"T"}})", false, 0, {}},
      // Lyrics as they came: CR LF, ");" and "({" kept, in both shapes.
      {"lyrics", R"({"status":1,"data":{"lyrics":"[ti:T]\r\n[00:01.00]a);b ({c\r\n"}})", false, 0,
       QStringLiteral("[ti:T]\r\n[00:01.00]a);b ({c\r\n")},
      {"lyrics in the old shape", R"(cb({"status":1,"data":{"lyrics":"[00:01.00]a);b\r\n"}});)", false, 0,
       QStringLiteral("[00:01.00]a);b\r\n")},
      {"lyrics that are no text", R"({"status":1,"data":{"lyrics":5}})", false, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const SongReply reply = read_song_reply(c.reply);
    EXPECT_EQ(reply.kind, SongReply::Kind::fields);
    EXPECT_EQ(reply.preview, c.preview);
    EXPECT_EQ(reply.preview_seconds, c.seconds);
    EXPECT_EQ(reply.lyrics, c.lyrics);
  }
}

TEST(SongReplyTest, NamesBeyondGbkArriveAsTheServiceWroteThem) {
  // Korean, Thai, an emoji, an accent GBK has, and one written as a mark
  // after its letter, which GBK would compose.
  const QString name = QStringLiteral("아이유 ไทย 🎵 Beyoncé Beyonce\u0301");
  // toStdString gives UTF-8.
  const std::string utf8 = name.toStdString();
  const Text ok = "HTTP/1.1 200 OK\r\nContent-Type: application/json; charset=utf-8\r\n\r\n";
  auto utf8_response = [&](const std::string& body) {
    SongResponse response(Text(body.begin(), body.end()));
    response.header_block = ok;
    response.body = Bytes(body.begin(), body.end());
    return response;
  };
  std::string escaped;
  for (const QChar unit : name) {
    char code[8];
    std::snprintf(code, sizeof code, "\\u%04x", unit.unicode());
    escaped += unit.unicode() < 0x80 ? std::string(1, static_cast<char>(unit.unicode())) : std::string(code);
  }
  struct Case {
    const char* what;
    Text reply;
    QString album;
  };
  // Raw and escaped forms must both give the name back unchanged, the decomposed accent included.
  const Case cases[] = {
      {"raw UTF-8", reply_text(utf8_response(R"({"status":1,"data":{"album_name":")" + utf8 + R"("}})")), name},
      {"escaped", R"({"status":1,"data":{"album_name":")" + escaped + R"("}})", name},
      // The old shape still folds full-width forms, and keeps the rest.
      {"raw UTF-8 in the old shape",
       reply_text(utf8_response(R"(cb({"data":{"album_name":"ＡＢ )" + utf8 + R"("}});)")),
       QStringLiteral("AB ") + name},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const SongReply reply = read_song_reply(c.reply);
    EXPECT_EQ(reply.kind, SongReply::Kind::fields);
    EXPECT_EQ(reply.fields.album_name, c.album);
  }
}

TEST(SongReplyTest, TitleAndCoverAreReadWithTheFields) {
  // The callback shape still yields the title, and the cover address with its escaped slashes
  // undone.
  const SongReply full = read_song_reply(
      R"(cb({"status":1,"data":{"album_name":"A","song_name":"T\u00e9","img":"http:\/\/i\/c.jpg"}});)");
  EXPECT_EQ(full.fields.album_name, QStringLiteral("A"));
  EXPECT_EQ(full.song_name, QStringLiteral("T\u00e9"));
  EXPECT_EQ(full.cover_url, QStringLiteral("http://i/c.jpg"));
  // A number for song_name reads as its digits; an absent img gives an empty address.
  const SongReply bare = read_song_reply(R"({"data":{"album_name":"A","song_name":7}})");
  EXPECT_EQ(bare.song_name, QStringLiteral("7"));
  EXPECT_EQ(bare.cover_url, QString());
}

TEST(SongReplyTest, ADocumentThatIsNotJsonIsNeverRun) {
  // 100000 opening brackets, far past the depth bound.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  // Each of these is valid script but not JSON, so read as JSON it fails to parse.
  const Text hostile[] = {
      R"(cb({"data": new Array(1e9).fill(0)});)",
      R"({"data":{get album_name() { for (;;) {} }}})",
      R"({"data":{"album_name":"A"}, "x": (JSON.parse = null)})",
      R"({"data":{"album_name":"A"}, "x": (Object.prototype.toString = function () { return "[object Object]"; })})",
      R"(cb({"data":{"album_name":String.fromCharCode(65)}});)",
      R"({"data":{"album_name":"A"},"x":)" + deep + "}",
  };
  for (const Text& reply : hostile) {
    SCOPED_TRACE(reply.substr(0, 60));
    const SongReply read = read_song_reply(reply);
    // As a document that did not parse: the boxes are emptied.
    EXPECT_EQ(read.kind, SongReply::Kind::fields);
    EXPECT_TRUE(read.fields.album_name.isEmpty());
    EXPECT_FALSE(read.preview);
  }
  // The next reply reads as ever.
  EXPECT_EQ(read_song_reply(R"({"data":{"album_name":"A"}})").fields.album_name, QStringLiteral("A"));
}

TEST(SongWorkerTest, AReplyThatNeverEndsIsAFailedRequest) {
  test::TestServer& server = test::TestServer::shared();
  server.route("/endless", [](const test::RecordedRequest&) {
    test::Response response;
    response.headers = {{"Content-Type", "application/json"}, {"Transfer-Encoding", "chunked"}};
    // 2^40 bytes, far beyond the cap, so only the cap can end the read.
    response.body_size = std::uint64_t{1} << 40;
    response.generate = [](std::uint64_t offset, char* buffer, std::size_t size) {
      // The body is '{' followed by spaces, which never closes a document.
      for (std::size_t i = 0; i < size; ++i) buffer[i] = offset + i == 0 ? '{' : ' ';
    };
    return response;
  });
  SongRequest request;
  request.url = server.http_url("/endless");
  const SongReply reply = run_song_worker(winhttp_song_fetch(), request);
  // A reply cut off at the cap is unusable, unlike a document that did not parse.
  EXPECT_EQ(reply.kind, SongReply::Kind::unusable);

  // A reply just under the cap still reads.
  server.route("/long", [](const test::RecordedRequest&) {
    test::Response response;
    // The frame around the lyrics is 39 bytes, so the body is kSongReplyCap - 61 bytes.
    response.body = R"({"data":{"album_name":"A","lyrics":")" + std::string(kSongReplyCap - 100, 'x') + R"("}})";
    return response;
  });
  request.url = server.http_url("/long");
  EXPECT_EQ(run_song_worker(winhttp_song_fetch(), request).fields.album_name, QStringLiteral("A"));
}

// Joins count copies of item with commas: joined("0", 3) is "0,0,0", and a count of 0 gives an
// empty string.
std::string joined(const std::string& item, std::size_t count) {
  std::string out;
  out.reserve((item.size() + 1) * count);
  for (std::size_t i = 0; i < count; ++i) {
    if (i) out += ',';
    out += item;
  }
  return out;
}

// An array of count arrays that hold elements between them.
std::string arrays(std::size_t count, std::size_t elements) {
  // The first elements % count inner arrays take one extra element each: arrays(3, 7) is
  // [[0,0,0],[0,0],[0,0]].
  std::string out = "[";
  for (std::size_t i = 0; i < count; ++i) {
    out += (i ? ",[" : "[") + joined("0", elements / count + (i < elements % count)) + "]";
  }
  return out + "]";
}

// Members named by their index: numbered_members(2) is "0":0,"1":0.
std::string numbered_members(std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) out += (i ? ",\"" : "\"") + std::to_string(i) + "\":0";
  return out;
}

// Large replies that fit under the cap, through the whole road: at each bound
// on the document's shape the fields read; past it, or as large as the cap
// allows, the boxes are emptied as for a document that did not parse.
TEST(SongWorkerTest, LargeRepliesEndAsTheirBoundsSay) {
  const JsonBounds& b = kJsonBounds;
  // {"data":{"album_name":"A","x":..}}: four values before x's own.
  const auto reply = [](const std::string& x) { return R"(cb({"data":{"album_name":"A","x":)" + x + "}});"; };
  // The bytes the reply adds around x.
  const std::size_t frame = reply("").size();
  const auto filled = [&](const std::string& open, const std::string& item, const std::string& close) {
    // The most items that fit the room left under the cap, since n items take n * (item + 1) - 1
    // bytes: with 10 bytes of room and item "0", (10 + 1) / 2 = 5 gives 0,0,0,0,0 in 9 bytes.
    return open + joined(item, (kSongReplyCap - frame - open.size() - close.size() + 1) / (item.size() + 1)) + close;
  };
  const std::size_t others = 4 + 3;  // values besides the elements of three arrays in x
  struct Case {
    const char* what;
    std::string body;
    bool reads;
  };
  // The root object and data take two levels of depth, so b.depth - 2 brackets reach the depth
  // bound exactly.
  const Case cases[] = {
      {"array at its bound", reply("[" + joined("0", b.array_elements) + "]"), true},
      {"array past its bound", reply("[" + joined("0", b.array_elements + 1) + "]"), false},
      {"the engine's own crash", reply("[" + joined("0", 557000) + "]"), false},
      {"largest array in the cap", reply(filled("[", "0", "]")), false},
      {"object at its bound", reply("{" + numbered_members(b.object_members) + "}"), true},
      {"object past its bound", reply("{" + numbered_members(b.object_members + 1) + "}"), false},
      {"largest object in the cap", reply(filled("{", R"("":0)", "}")), false},
      {"values at their bound", reply(arrays(3, b.values - others)), true},
      {"values past their bound", reply(arrays(3, b.values - others + 1)), false},
      {"depth at its bound", reply(std::string(b.depth - 2, '[') + std::string(b.depth - 2, ']')), true},
      {"depth past its bound", reply(std::string(b.depth - 1, '[') + std::string(b.depth - 1, ']')), false},
      {"deepest nesting in the cap",
       reply(std::string((kSongReplyCap - frame) / 2, '[') + std::string((kSongReplyCap - frame) / 2, ']')), false},
      // No string under the cap can pass its bound.
      {"longest string in the cap", reply('"' + std::string(kSongReplyCap - frame - 2, 's') + '"'), true},
  };
  test::TestServer& server = test::TestServer::shared();
  SongRequest request;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Every body fits under the cap, so an empty album comes from a shape bound, not from the cap.
    ASSERT_LE(c.body.size(), kSongReplyCap);
    // The route is replaced for each case, and the handler holds its own copy of the body.
    server.route("/large", [body = c.body](const test::RecordedRequest&) {
      test::Response response;
      response.body = body;
      return response;
    });
    request.url = server.http_url("/large");
    const SongReply read = run_song_worker(winhttp_song_fetch(), request);
    // Past a bound the reply is still of the fields kind, with empty boxes.
    EXPECT_EQ(read.kind, SongReply::Kind::fields);
    EXPECT_EQ(read.fields.album_name, c.reads ? QStringLiteral("A") : QString());
  }
}

TEST(SongWorkerTest, AWorkerAskedToStopEndsPromptlyWhereverItsRequestWaits) {
  using namespace std::chrono_literals;
  test::TestServer& server = test::TestServer::shared();
  const char* const paths[] = {
      "/slow?ms=60000",      // no response yet
      "/drip?ms=1000&n=60",  // inside a body that trickles
  };
  for (const char* path : paths) {
    SCOPED_TRACE(path);
    WorkerPool pool;
    SongRequest request;
    request.url = server.http_url(path);
    // The request watches the pool's flag, which request_stop raises.
    request.stop = pool.stop_flag();
    // Shared: a worker that ignores the stop outlives the test.
    auto reply = std::make_shared<SongReply>();
    // Preset to fields, so unusable afterwards shows the worker wrote its result.
    reply->kind = SongReply::Kind::fields;
    ASSERT_TRUE(pool.start([reply, request] { *reply = run_song_worker(winhttp_song_fetch(), request); }));
    // Still busy after 1.5 s, so the stop has to cut a wait that is still going on.
    EXPECT_FALSE(pool.wait_idle(1500ms));  // really waiting on the server

    const auto asked = std::chrono::steady_clock::now();
    pool.request_stop();
    ASSERT_TRUE(pool.wait_idle(10s));
    // The stop must land within 3 s, although each server would take a minute or more.
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 3s);
    EXPECT_EQ(reply->kind, SongReply::Kind::unusable);
  }
}

}  // namespace
}  // namespace melodrin
