// One synchronous HTTP(S) request that returns the response body as GBK text
// and names its failures in status_text.
#pragma once

#include <cstddef>
#include <functional>

#include "text/text.h"
#include "winhttp/http_method.h"

namespace melodrin {

// The arguments in their order. Out-parameters point at the caller's
// variables; nullptr leaves one out. A call that fails before the response
// header block is read writes nothing but status_text.
struct WinHttpArgs {
  Text url{};                          // with its scheme, http or https
  int method = 0;                    // an HttpMethod as a number; any other counts as GET
  Text post_text{};                    // the body when post_bytes is empty
  Text* cookies = nullptr;           // sent; takes the merged cookie text when merged
  Text* returned_cookies = nullptr;  // the response's cookies, appended
  Text headers{};                      // extra request lines, CR LF separated
  Text* returned_headers = nullptr;  // the final response's raw block
  bool no_redirect = false;
  Text user_name{};                    // Basic credentials at the server, when both given
  Text password{};
  Text proxy{};                        // host:port; empty: direct
  Text proxy_user{};                   // Basic credentials at the proxy, when both given
  Text proxy_password{};
  int timeout_seconds = 0;           // every phase; below 1 means 30
  Text* location = nullptr;          // written only when a Location line came
  Text* status_text = nullptr;       // "200 OK", or a numbered failure message
  Bytes* response_bytes = nullptr;   // the whole body
  bool merge_cookies = true;         // merge the returned cookies into cookies
  bool complete_headers = true;      // add the default lines headers lacks
  Bytes post_bytes{};                  // the body; wins over post_text when not empty
  bool normalize_headers = true;     // capitalise header names first
  // A body longer than this fails the call like a broken read ("713"),
  // writing nothing else; 0 takes any length.
  std::size_t max_body_bytes = 0;
  // Asked again and again while the request runs, also while it waits for
  // the server; false stops it, and the call then fails as a connection
  // broken at that point would. Empty: the request runs to its end.
  std::function<bool()> keep_going{};
};

// The body as text after charset decoding; "" on every failure.
// Between its stages the call runs the calling thread's queued events, as a
// message loop would: on the UI thread, handlers may run (and re-enter)
// while it works. On a thread without an event loop this does nothing.
Text winhttp_request(const WinHttpArgs& args);

}  // namespace melodrin
