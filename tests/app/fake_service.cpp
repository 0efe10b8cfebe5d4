/*
 * Serves a fake music site and its web API on the test server, for tests to drive through a
 * browser. Page templates are stored with @NAME@ markers that install_fake_service fills with
 * server authorities, the salt and the login token before serving them. API requests are answered
 * by songinfo and by lambdas that build each reply from the request's query string and cookies.
 * The songinfo route and the slider's pass route share one verified flag through a shared_ptr.
 * Each call of install_fake_service starts that flag at false.
 */
#include "tests/app/fake_service.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <map>
#include <memory>

#include <QByteArray>
#include <QCryptographicHash>
#include <QString>

#include "text/codepage.h"
#include "text/text.h"

namespace melodrin::test {
namespace {

// Replaces every occurrence of marker, searching again just past the inserted value so a value
// that contains the marker is not expanded again; for example, "@A@-@A@" with "x" gives "x-x".
std::string replaced(std::string text, const std::string& marker, const std::string& value) {
  for (std::size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at + value.size()))
    text.replace(at, marker.size(), value);
  return text;
}

// Picture and stylesheet first; then a POST to the API prefix and a GET of
// another API path, which must not be captured; then the real GET.
const char* const kSongPage = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>song</title>
<link rel="stylesheet" href="/static/page.css"></head>
<body><img src="/static/cover.png" alt="">
<script>
var api = "https://@API@";
function quietly(url, options) { return fetch(url, options).then(function () {}, function () {}); }
function script(src) {
  var tag = document.createElement("script");
  tag.src = src;
  document.body.appendChild(tag);
}
function ask() {
  var hash = location.hash.replace(/^#hash=/, "");
  quietly(api + "/yy/index.php?r=play/getdata&hash=" + hash, {method: "POST", mode: "no-cors", body: "a=1"})
    .then(function () { return quietly(api + "/yy/other.php?r=play&hash=" + hash, {mode: "no-cors"}); })
    .then(function () {
      @ASK@
      document.title = "asked " + hash;
    });
}
window.addEventListener("load", ask);
window.addEventListener("hashchange", ask);
</script></body></html>)";

// Fills @ASK@ with a single JSONP request by script tag, adding fixed mid and signature parameters
// after the hash.
const char* const kAskOnce =
    R"(script(api + "/yy/index.php?r=play/getdata&callback=jQuery19&hash=" + hash + "&mid=1&signature=0f3c");)";
// Fills @ASK@ with two script-tag requests for the same hash that differ only in their signature
// parameter, so the API route is hit twice for one page load.
const char* const kAskTwice =
    R"(script(api + "/yy/index.php?r=play/getdata&callback=jQuery19&hash=" + hash + "&signature=first");
      script(api + "/yy/index.php?r=play/getdata&callback=jQuery19&hash=" + hash + "&signature=second");)";

// Like the player: the cookies first, from its own scripts; its scripts
// next; then the API, signed over every parameter. Logged in (the login
// button stands in for the QR code), the token goes with it. "verify" shows
// the slider frame of another host, whose result makes the page ask again;
// "retry" asks the retry host when the API host fails.
const char* const kMixsongPage = R"JS(<!doctype html>
<html><head><meta charset="utf-8"><title>mixsong</title></head>
<body><button id="login" style="position:absolute;left:320px;top:0">登录</button>
<script>
var api = "https://@API@", retry = "https://@RETRY@", verify = "http://@VERIFY@";
var salt = "@SALT@";
var id = location.pathname.replace(/^.*\/mixsong\//, "").replace(/\.html$/, "");
var dataFromSmarty = [{"hash": "5E7A1F", "encode_album_audio_id": id}];
function cookie(name) {
  var found = document.cookie.match(new RegExp("(?:^|; )" + name + "=([^;]*)"));
  return found ? found[1] : "";
}
if (id !== "anonymous") {
  if (!cookie("kg_mid")) document.cookie = "kg_mid=mid-" + id + "; path=/";
  if (!cookie("kg_dfid")) document.cookie = "kg_dfid=dfid-" + id + "; path=/";
  document.cookie = "page_only=1";  // path /mixsong: not for the API
}
document.getElementById("login").onclick = function () {
  document.cookie = "KuGoo=KugooID=778&t=@TOKEN@; path=/";
  document.title = "logged in";
};
function hex(buffer) {
  return Array.prototype.map.call(new Uint8Array(buffer), function (b) { return (b + 256).toString(16).slice(1); }).join("");
}
function ask(host) {
  var login = cookie("KuGoo").match(/^KugooID=(\d+)&t=([0-9a-f]{64})$/);
  var params = [["srcappid", "2919"], ["clientver", "20000"], ["clienttime", String(Date.now())],
                ["mid", cookie("kg_mid")], ["uuid", cookie("kg_mid")], ["dfid", cookie("kg_dfid")],
                ["appid", "1014"], ["platid", "4"], ["encode_album_audio_id", dataFromSmarty[0].encode_album_audio_id],
                ["token", login ? login[2] : ""], ["userid", login ? login[1] : "0"]];
  var signed = salt + params.map(function (p) { return p[0] + "=" + p[1]; }).sort().join("") + salt;
  return crypto.subtle.digest("SHA-256", new TextEncoder().encode(signed)).then(function (digest) {
    var query = params.map(function (p) { return p[0] + "=" + encodeURIComponent(p[1]); }).join("&");
    var tag = document.createElement("script");
    tag.src = host + "/play/songinfo?" + query + "&signature=" + hex(digest).slice(0, 32);
    if (id === "retry" && host === api) tag.onerror = function () { ask(retry); };
    document.body.appendChild(tag);
    document.title = "asked " + id;
  });
}
function slider() {
  var frame = document.createElement("iframe");
  frame.src = verify + "/apps/verify-h5/index.html";
  frame.style = "position:absolute;left:0;top:40px;width:300px;height:150px;border:0";
  document.body.appendChild(frame);
  window.addEventListener("message", function (event) {
    if (event.data !== "verified") return;
    frame.remove();
    ask(api);
  });
}
function quietly(url) { return fetch(url).then(function () {}, function () {}); }
window.addEventListener("load", function () {
  quietly("/static/player.js").then(function () { return ask(api); }).then(function () {
    if (id === "verify") slider();
  });
});
</script></body></html>)JS";

// The slider: its result goes to the service, then to the page.
const char* const kVerifyFrame = R"(<!doctype html>
<html><head><meta charset="utf-8"></head><body style="margin:0">
<button id="slide" style="position:absolute;left:0;top:0;width:300px;height:150px">向右滑动验证</button>
<script>
document.getElementById("slide").onclick = function () {
  fetch("/apps/verify-h5/pass?code=ssa-f3a9c2").then(function () { parent.postMessage("verified", "*"); });
};
</script></body></html>)";

// A playlist as the service draws it: 10 songs from the page's data, 2 more
// on "more"; a link to another site among them.
const char* const kPlaylistPage = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>playlist</title></head>
<body><div id="songs"></div><button id="more">更多</button>
<a href="https://other.example/mixsong/L99.html">elsewhere</a>
<script>
var songs = [];
for (var i = 1; i <= 12; ++i) songs.push("L" + (i < 10 ? "0" : "") + i);
var shown = 0;
function draw(count) {
  for (; shown < count && shown < songs.length; ++shown) {
    var link = document.createElement("a");
    link.href = "/mixsong/" + songs[shown] + ".html";
    link.textContent = "List Song " + songs[shown];
    document.getElementById("songs").appendChild(link);
  }
}
setTimeout(function () { draw(10); }, 200);
document.getElementById("more").onclick = function () { draw(shown + 2); };
</script></body></html>)";

// An album: a song of the playlist, a song that comes as a preview, one more.
const char* const kAlbumPage = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>album</title></head><body><div id="songs"></div>
<script>
["L01", "vip", "L13"].forEach(function (id) {
  var link = document.createElement("a");
  link.href = "/mixsong/" + id + ".html";
  link.textContent = id;
  document.getElementById("songs").appendChild(link);
});
</script></body></html>)";

// Returns the raw, still percent-encoded value of the first "name=" field in an a=1&b=2 query, or
// an empty string when there is none. For "x=1&hash=full", name "hash" gives "full". A name that
// is a suffix of another does not match, because each field is compared from its own start.
std::string query_value(const std::string& query, const std::string& name) {
  const std::string key = name + "=";
  std::size_t at = 0;
  while (at <= query.size()) {
    // A missing '&' makes the last field end at the query's end; at then moves past the end and
    // the loop stops.
    const std::size_t end = std::min(query.find('&', at), query.size());
    if (query.compare(at, key.size(), key) == 0) return query.substr(at + key.size(), end - at - key.size());
    at = end + 1;
  }
  return {};
}

// The per-install values songinfo needs to build its JSON. The URL fields hold slashes already
// escaped as "\/", so they can go into a JSON string unchanged.
struct FakeService {
  std::string audio_authority;  // where the audio is
  std::string retry_host;       // Host line of a request to the retry host
  std::string audio;            // the whole song, as a JSON string body
  std::string preview_audio;    // the clip
  std::string cover;            // the album picture, as a JSON string
  // Shared so the copy captured by the songinfo route and the flag captured by
  // /apps/verify-h5/pass point to one value; atomic because the two routes may run on different
  // threads.
  std::shared_ptr<std::atomic<bool>> verified = std::make_shared<std::atomic<bool>>(false);
};

// The player's salt; any fixed text does for the fake.
constexpr const char* kSalt = "NVPh5oo715z5DIWAeQlhMDsWXXQV4hwt";

// Signed over every parameter but the signature, sorted as "k=v" texts.
bool signature_holds(const std::string& query) {
  // Each field is percent-decoded before signing, because the page signs the plain values and only
  // encodes them when it builds the query.
  std::vector<std::string> pairs;
  std::string signature;
  for (const std::string& pair : split(query, "&")) {
    const std::size_t equals = pair.find('=');
    // A field without '=' makes the whole query fail the check.
    if (equals == std::string::npos) return false;
    const std::string name = pair.substr(0, equals);
    const QByteArray value = QByteArray::fromPercentEncoding(QByteArray::fromStdString(pair.substr(equals + 1)));
    if (name == "signature")
      signature = value.toStdString();
    else
      pairs.push_back(name + "=" + value.toStdString());
  }
  // Byte-order sort of the "k=v" texts, matching the page's sort of the same ASCII texts.
  std::sort(pairs.begin(), pairs.end());
  std::string signed_text = kSalt;
  for (const std::string& pair : pairs) signed_text += pair;
  signed_text += kSalt;
  const QByteArray digest =
      QCryptographicHash::hash(QByteArray::fromStdString(signed_text), QCryptographicHash::Sha256).toHex();
  // Compares only the first 32 hex digits of the SHA-256 digest, as the page sends; a request with
  // no signature never passes.
  return !signature.empty() && digest.left(32).toStdString() == signature;
}

// Every character beyond ASCII as \uXXXX, as the service's PHP writes it.
std::string escaped_json(const std::string& utf8) {
  std::string escaped;
  for (const QChar unit : QString::fromStdString(utf8)) {
    if (unit.unicode() < 0x80) {
      escaped += static_cast<char>(unit.unicode());
    } else {
      char code[8];
      std::snprintf(code, sizeof code, "\\u%04x", unit.unicode());
      escaped += code;
    }
  }
  return escaped;
}

// Song Lnn's audio: 1000 + nn bytes of the pattern.
std::string list_song_audio(const std::string& authority, const std::string& id) {
  // Builds a JSON-escaped /bytes URL of 1000 + nn bytes; for "L07", stoi("07") is 7, so n=1007.
  return "http:\\/\\/" + authority + "\\/bytes?n=" + std::to_string(1000 + std::stoi(id.substr(1)));
}

// Texts placed verbatim into the songinfo JSON, so each must already be valid inside a JSON
// string.
struct Song {
  const char* audio_name;
  const char* album_name;
  const char* author_name;
  const char* lyrics;  // as JSON text
  const char* song_name;
};

const Song kJay = {"周杰伦 - 晴天", "叶惠美", "周杰伦", R"([00:00.78]晴天)", "晴天"};

// The songs of the list pages: "L" and two digits.
bool list_song(const std::string& id) {
  // Only exactly three characters, L and two digits, count: "L7" and "L100" do not.
  return id.size() == 3 && id[0] == 'L' && std::isdigit(static_cast<unsigned char>(id[1])) &&
         std::isdigit(static_cast<unsigned char>(id[2]));
}
// The lyrics here hold \r\n as JSON escape text, so a JSON parser reads them back as the CR LF
// pairs of kWorldLyrics.
const Song kWorld = {kWorldAudioName, kWorldAlbumName, kWorldAuthorName,
                     R"([ti:아이유 🎵]\r\n[ar:Beyoncé]\r\n[offset:0]\r\n[00:01.00]ไทย (la);\r\n[00:02.50]é\r\n)",
                     kWorldSongName};

// The checks run in a fixed order and the first that applies decides the reply. "retry" at the API
// host closes the connection before cookies are looked at. A request without kg_mid gets 20010
// even with a bad signature. "verify" gets 30020 only while the flag is unset, so after the slider
// is solved the same request succeeds.
Response songinfo(const RecordedRequest& request, const FakeService& fake) {
  Response response;
  response.headers = {{"Content-Type", "application/json; charset=utf-8"}};
  const std::string id = query_value(request.query, "encode_album_audio_id");
  const std::string cookies = request.header("Cookie");
  // The retry host is told apart only by the Host header, since both authorities reach the same
  // server.
  const bool at_retry_host = request.header("Host") == fake.retry_host;
  if (id == "retry" && !at_retry_host) {
    response.close_without_response = true;  // the API host is down
  } else if (cookies.find("kg_mid=") == std::string::npos) {
    response.body = R"({"status":0,"err_code":20010,"data":[]})";
  } else if (!signature_holds(request.query)) {
    response.body = R"({"status":0,"err_code":20001,"error":"signature","data":[]})";
  } else if (id == "verify" && !fake.verified->load()) {
    // The code goes both in a header and in the body; it is the same code the slider frame sends
    // to the pass route.
    response.headers.push_back({"SSA-CODE", "ssa-f3a9c2"});
    response.body = R"({"status":0,"err_code":30020,"data":{"SSA-CODE":"ssa-f3a9c2"}})";
  } else if (id == "client") {
    response.body = R"({"status":0,"err_code":30022,"data":[]})";
  } else {
    // A login counts only when the query's token and userid match the KuGoo cookie text exactly,
    // the token is 64 characters and userid is not "0".
    const std::string token = query_value(request.query, "token");
    const std::string userid = query_value(request.query, "userid");
    const bool logged_in = token.size() == 64 && userid != "0" &&
                           cookies.find("KuGoo=KugooID=" + userid + "&t=" + token) != std::string::npos;
    // Logged out, a song of the service's catalogue comes as a clip.
    const bool preview = id == "vip" && !logged_in;
    // Any id not named here, such as "full", "paid" or "vip", gets the default song's names and
    // lyrics.
    Song song = id == "world" || id == "world-escaped" ? kWorld : kJay;
    // "paid" gets an empty play_url. A "vip" request that is not logged in gets the clip URL, and
    // the body below then carries is_free_part 1 and a 60-second trans_param.
    std::string play_url = id == "paid" ? "" : preview ? fake.preview_audio : fake.audio;
    // Declared before song is overwritten below, because the list song keeps c_str pointers into
    // these strings while the body is built.
    const std::string list_name = "List Song " + id, list_lyrics = "[00:00.00]" + id;
    // The drip route's parameters, 5000 bytes at 20 ms per step, make the download take time; the
    // header gives about 100 s.
    if (id == "slow") play_url = "http:\\/\\/" + fake.audio_authority + "\\/drip?ms=20&n=5000";
    if (list_song(id)) {
      song = {list_name.c_str(), "List Album", "Lister", list_lyrics.c_str(), list_name.c_str()};
      play_url = list_song_audio(fake.audio_authority, id);
    }
    std::string body =
        R"({"status":1,"err_code":0,"data":{"hash":"5E7A1F","timelength":334000,"filesize":5349921,)"
        R"("audio_name":")" + std::string(song.audio_name) + R"(","album_name":")" + song.album_name +
        R"(","album_id":"960399","img":")" + fake.cover + R"(","author_name":")" + song.author_name +
        R"(","song_name":")" + song.song_name + R"(","lyrics":")" + song.lyrics + R"(","play_url":")" + play_url +
        R"(","bitrate":128,"is_free_part":)" + (preview ? "1" : "0") +
        (preview ? R"(,"trans_param":{"hash_offset":{"start_byte":0,"end_byte":960000,"start_ms":0,"end_ms":60000}})"
                 : "") +
        R"(,"play_backup_url":")" + play_url + R"("}})";
    // Raw UTF-8 as the service sends it, or escaped as its PHP may write it.
    response.body = id == "world-escaped" ? escaped_json(body) : body;
  }
  return response;
}

}  // namespace

// Fills the page templates and registers every page, asset and API route on server; a later serve
// or route for a path already given is up to TestServer.
void install_fake_service(TestServer& server) {
  const std::string page = replaced(kSongPage, "@API@", server.https_authority());
  // "/song/" serves the page that asks once; "/song/twice" serves the same page with the
  // two-request ask.
  server.serve("/song/", "text/html; charset=utf-8", replaced(page, "@ASK@", kAskOnce));
  server.serve("/song/twice", "text/html; charset=utf-8", replaced(page, "@ASK@", kAskTwice));
  server.serve("/static/page.css", "text/css", "body { background: #fff; }");
  server.serve("/static/cover.png", "image/png", "not really a picture");
  server.serve("/static/player.js", "text/javascript", "var player = 1;");
  std::string mixsong = replaced(kMixsongPage, "@API@", server.https_authority());
  mixsong = replaced(mixsong, "@RETRY@", fake_retry_host(server));
  // The slider frame is served from localhost at the HTTP port, a different host from the one the
  // page is loaded at.
  mixsong = replaced(mixsong, "@VERIFY@", "localhost:" + std::to_string(server.http_port()));
  mixsong = replaced(replaced(mixsong, "@SALT@", kSalt), "@TOKEN@", kLoginToken);
  // Every named id shares one page; the script reads the id from its own path, so the file name
  // alone selects the API reply.
  for (const char* id : {"full", "paid", "verify", "anonymous", "vip", "retry", "client", "world", "world-escaped"})
    server.serve(std::string("/mixsong/") + id + ".html", "text/html; charset=utf-8", mixsong);
  server.serve("/apps/verify-h5/index.html", "text/html; charset=utf-8", kVerifyFrame);

  // The download list's pages: list songs, share pages, list pages, and a
  // song page that never asks its API.
  for (int i = 1; i <= 20; ++i) {
    // Eight bytes hold "L" plus two digits and the terminator, so ids up to L99 fit.
    char id[8];
    std::snprintf(id, sizeof id, "L%02d", i);
    server.serve(std::string("/mixsong/") + id + ".html", "text/html; charset=utf-8", mixsong);
  }
  // The share page reads the song id from the fragment instead of the path, so
  // /share/abc123.html#L20 asks for L20.
  const std::string share = replaced(
      mixsong, R"(location.pathname.replace(/^.*\/mixsong\//, "").replace(/\.html$/, ""))", "location.hash.slice(1)");
  server.serve("/share/" + std::string(kShareCode) + ".html", "text/html; charset=utf-8", share);
  // The share link: only id=kShareCode is redirected, with a 302 whose Location carries the code
  // as query and kShareSong as fragment; any other id gets 404.
  server.route("/song.html", [web = server.http_authority()](const RecordedRequest& request) {
    Response response;
    const std::string code = query_value(request.query, "id");
    if (code != kShareCode) {
      response.status = 404;
      response.reason = "Not Found";
      return response;
    }
    response.status = 302;
    response.reason = "Found";
    response.headers = {{"Location", "http://" + web + "/share/" + code + ".html?id=" + code + "#" + kShareSong}};
    response.body = "moved";
    return response;
  });
  server.serve("/songlist/gcid_test/", "text/html; charset=utf-8", kPlaylistPage);
  server.serve("/album/info/77/", "text/html; charset=utf-8", kAlbumPage);
  server.serve("/mixsong/slow.html", "text/html; charset=utf-8", mixsong);
  server.serve("/mixsong/silent.html", "text/html; charset=utf-8",
               "<!doctype html><html><body>no player</body></html>");

  // A 4096-byte /bytes URL, used for "full" and the other catalogue ids, and also as the @AUDIO@
  // of the JSONP replies.
  const std::string audio = "http:\\/\\/" + server.http_authority() + "\\/bytes?n=4096";
  // Filled after the pages are registered; the songinfo route below captures this by copy, so the
  // values must be complete by then.
  FakeService fake;
  fake.audio_authority = server.http_authority();
  fake.retry_host = fake_retry_host(server);
  fake.audio = audio;
  fake.preview_audio = "http:\\/\\/" + server.http_authority() + "\\/yp\\/p_0_3000\\/clip.mp3";
  // {size} is left for the caller to fill; only the 480 size is served below.
  fake.cover = "http:\\/\\/" + server.http_authority() + "\\/stdmusic\\/{size}\\/album.jpg";
  // kFakeCover contains NUL bytes, so its length is taken from sizeof minus the terminator rather
  // than from the first NUL.
  server.serve("/stdmusic/480/album.jpg", "image/jpeg", std::string(kFakeCover, sizeof kFakeCover - 1));
  server.route("/apps/verify-h5/pass", [verified = fake.verified](const RecordedRequest& request) {
    Response response;
    // Only the exact code from the 30020 reply sets the flag; the body is "ok" either way.
    if (query_value(request.query, "code") == "ssa-f3a9c2") verified->store(true);
    response.body = "ok";
    return response;
  });
  server.route("/yp/p_0_3000/clip.mp3", [](const RecordedRequest&) {
    Response response;
    response.headers = {{"Content-Type", "audio/mpeg"}};
    // 3000 bytes, the clip length the header gives for a preview.
    response.body = pattern_bytes(3000);
    return response;
  });
  // JSONP replies of the older API, keyed by hash. The caller's callback name and "(" are prefixed
  // at request time. "paren" and "cut" put ");" or "({" inside string values, and "missing" has no
  // author_name.
  static const std::map<std::string, std::string> kReplies = {
      {"full", R"({"status":1,"data":{"album_name":"Album A","author_name":"Singer S",)"
               R"("audio_name":"Singer S - Title T","play_url":"@AUDIO@"}});)"},
      // Full-width letters, digits and signs; sent in GBK, the program's code page.
      {"fullwidth", R"({"status":1,"data":{"album_name":"ＡＢＣ１２３！","author_name":"周杰伦",)"
                    R"("audio_name":"Ｔｉｔｌｅ","play_url":"@AUDIO@"}});)"},
      {"paren", R"({"status":1,"data":{"album_name":"a);b","author_name":"x","audio_name":"t);",)"
                R"("play_url":"@AUDIO@"}});)"},
      {"missing", R"({"status":1,"data":{"album_name":"Album A","audio_name":"Title T","play_url":"@AUDIO@"}});)"},
      {"cut", R"({"status":1,"data":{"album_name":"f({x","author_name":"S","audio_name":"T","play_url":"@AUDIO@"}});)"},
  };
  // An unknown hash, including one the tests name as "nojsonp", gets an HTML body and no JSONP
  // wrapper.
  server.route("/yy/index.php", [audio](const RecordedRequest& request) {
    Response response;
    response.headers = {{"Content-Type", "application/json; charset=utf-8"}};
    const std::string callback = query_value(request.query, "callback");
    const auto reply = kReplies.find(query_value(request.query, "hash"));
    if (reply == kReplies.end()) {
      response.body = "<html>no such song</html>";
      return response;
    }
    // Without a callback parameter, as in the page's POST, the reply is wrapped in "cb(".
    response.body = (callback.empty() ? "cb" : callback) + "(" + replaced(reply->second, "@AUDIO@", audio);
    // Re-encodes the whole body, wrapper included, from UTF-8 to GBK after the URL is filled in.
    if (reply->first == "fullwidth") response.body = utf8_to_gbk(response.body);
    return response;
  });
  // The lambda holds its own copy of fake; the verified flag is still shared through its pointer.
  server.route("/play/songinfo", [fake](const RecordedRequest& request) { return songinfo(request, fake); });
}

// Same host name as the slider, at the HTTPS port; songinfo compares the Host header against this
// exact text.
std::string fake_retry_host(TestServer& server) { return "localhost:" + std::to_string(server.https_port()); }

std::string song_page(TestServer& server, const std::string& hash) { return server.http_url("/song/#hash=" + hash); }

std::string mixsong_page(TestServer& server, const std::string& id) {
  return server.http_url("/mixsong/" + id + ".html");
}

}  // namespace melodrin::test
