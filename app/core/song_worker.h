// The song-info worker: repeats a captured API request and reads the four
// song fields out of the reply. Runs on a thread of its own; touches no widget.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>

#include <QString>

#include "app/core/endpoints.h"
#include "text/text.h"

class QUrl;

namespace melodrin {

// What the worker repeats; each worker has its own copy.
struct SongRequest {
  Text url;
  Text cookies;  // cookie text for the API host; "" sends none
  Text headers;  // extra header lines, CR LF separated
  // Once set, the request ends early and fails like a broken one; shared
  // with whoever may ask the worker to stop. Null: it runs to its end.
  std::shared_ptr<const std::atomic<bool>> stop;
};

// A page's address as a Referer carries it: no fragment, no credentials;
// "" when the page has none.
Text referer_address(const QUrl& page);

// What the program repeats of a request that a song page made: the old
// API's bare, as it always was; the current API's (or its retry host's)
// with cookies (the browser's for the API host) and the page as Referer.
// Nullopt for any other request.
std::optional<SongRequest> page_song_request(const Endpoints& hosts, const Text& address,
                                             const std::function<Text()>& cookies, const QUrl& page);

// An API reply is a few KiB, tens with lyrics: anything longer is no reply.
inline constexpr std::size_t kSongReplyCap = 4u << 20;

// What the request engine hands back. A bare text converts: a reply whose
// header block and bytes nobody knows.
struct SongResponse {
  SongResponse() = default;
  SongResponse(Text decoded) : text(std::move(decoded)) {}  // NOLINT: implicit on purpose

  Text text;          // the body as the engine decoded it; "" when the request failed
  Text header_block;  // the final response's raw header block
  Bytes body;         // the body as it came
};

// The request engine's call.
using SongFetch = std::function<SongResponse(const SongRequest&)>;

// The engine reads a body as GBK unless a page declares a charset in a meta
// tag. A UTF-8 body that says so only in its Content-Type line, or by a byte
// order mark, is decoded here, each character GBK lacks written as a JSON
// escape (\uXXXX) so that it reaches the JSON object unchanged; anything
// else keeps the engine's text.
Text reply_text(const SongResponse& response);

// The fields as the JSON object holds them: characters GBK lacks included.
struct SongFields {
  QString album_name;
  QString author_name;
  QString audio_name;
  QString play_url;
};

struct SongReply {
  enum class Kind {
    unusable,  // nothing to show: no document in the reply
    fields,    // the four fields, each "" when missing
    refused,   // the service answered, but with no song: "status" 0 or no "data" object
  };
  Kind kind = Kind::unusable;
  SongFields fields;
  Text err_code;  // of a refusal; "" when the reply names none
  // A logged-out listener gets a clip of the song only ("is_free_part" 1).
  bool preview = false;
  int preview_seconds = 0;  // length of the clip; 0 when the reply does not say
  QString lyrics;           // "data.lyrics" exactly as the service sent it; "" for none
  QString song_name;        // "data.song_name": the title alone; "" when missing
  QString cover_url;        // "data.img": the album cover's address; "" when missing
};

// Reads a JSONP reply, or a reply that is the JSON document itself. Makes
// its JSON object on the calling thread. A document that is not JSON reads
// as one that did not parse: it never reaches the script engine.
SongReply read_song_reply(const Text& reply);

// What a worker's first run would pay for once per process: the request
// library's start and the script engine's first making. For a thread of
// its own while the user is still typing; sends nothing anywhere.
void warm_up_song_worker() noexcept;

// The worker's whole run; whatever goes wrong in it, also an exception,
// ends as an unusable reply.
SongReply run_song_worker(const SongFetch& fetch, const SongRequest& request) noexcept;

}  // namespace melodrin
