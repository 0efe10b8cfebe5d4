// The fake service on the loopback server: song pages whose scripts issue
// the web-API request the way the service's player page does, and the API
// answering by the page's hash.
#pragma once

#include <string>

#include "tests/support/test_server.h"

namespace melodrin::test {

// Routes: /song/ (asks once on load and on every hashchange), /song/twice
// (asks twice), /static/page.css, /static/cover.png, /yy/index.php.
// The API answers the hash of the request ("full", "fullwidth", "paren",
// "missing", "cut", "nojsonp").
//
// The current shapes: /mixsong/<id>.html sets the kg_mid and kg_dfid
// cookies from its script (but for "anonymous") and asks /play/songinfo?,
// signed; the API answers plain JSON in UTF-8, refuses without kg_mid
// (20010) and refuses an address whose signature does not hold (20001).
// Ids: "full", "paid" (no play_url), "verify" (30020 until the slider frame
// from localhost is clicked; the page then asks again by itself),
// "anonymous", "vip" (a 3000-byte clip with is_free_part 1 unless logged
// in through the page's #login button), "retry" (the API host closes at
// once; the page asks the retry host), "client" (30022), "world" and
// "world-escaped" (names beyond GBK, raw or as \u escapes, with lyrics).
// Each install starts with the slider unsolved.
//
// For the download list: ids "L01" to "L20" ("List Song Lnn", 1000 + nn
// bytes of the /bytes pattern, lyrics "[00:00.00]Lnn"); the share link
// /song.html?id=<kShareCode> (at the share host) redirects to the share page
// /share/<kShareCode>.html?id=...#<kShareSong>, which asks like a mixsong
// page; /songlist/gcid_test/ draws L01-L10 by script and L11, L12 on its
// "more" button (#more); /album/info/77/ links L01, vip and L13;
// /mixsong/silent.html never asks its API; "slow" drips its audio for
// about 100 s.
void install_fake_service(TestServer& server);

// The retry host the pages ask: localhost at the HTTPS port.
std::string fake_retry_host(TestServer& server);

// The lyrics of "world", and the names of its song, as the service wrote them.
inline constexpr const char* kWorldAudioName = "Beyoncé - 아이유 🎵 ไทย";
inline constexpr const char* kWorldAlbumName = "아이유 Palette";
inline constexpr const char* kWorldAuthorName = "Beyoncé & ไทย";
inline constexpr const char* kWorldSongName = "아이유 🎵 ไทย";
// The album picture of every song at /stdmusic/480/album.jpg ("img" leaves
// the size to the caller): a JPEG by its first bytes.
inline constexpr char kFakeCover[] = "\xFF\xD8\xFF\xE0\0\x10JFIF\0 fake album picture \xFF\xD9";
inline constexpr const char* kWorldLyrics =
    "[ti:아이유 🎵]\r\n[ar:Beyoncé]\r\n[offset:0]\r\n[00:01.00]ไทย (la);\r\n[00:02.50]é\r\n";

inline constexpr const char* kShareCode = "abc123";
inline constexpr const char* kShareSong = "L20";

inline constexpr const char* kLoginToken = "3f1a9c0e5b7d2468ace13579bdf02468ace13579bdf02468ace13579bdf0246a";

// http://127.0.0.1:P/song/#hash=<hash>
std::string song_page(TestServer& server, const std::string& hash);

// http://127.0.0.1:P/mixsong/<id>.html
std::string mixsong_page(TestServer& server, const std::string& id);

}  // namespace melodrin::test
