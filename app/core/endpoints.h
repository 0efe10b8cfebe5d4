// The hosts the program talks to. Only main() knows the real values; tests
// put the loopback server in their place.
#pragma once

#include "text/text.h"

namespace melodrin {

struct Endpoints {
  Text web_host;           // the service's web site, e.g. "www.kugou.com"
  Text api_host;           // the service's web API, e.g. "wwwapi.kugou.com"
  Text api_retry_host;     // where the player asks again when the API host fails
  Text announcement_host;  // the maker's news site; empty: nothing is opened
  Text share_host;         // where the phone app's share links point, e.g. "t1.kugou.com"

  // "https://" + API host + "/yy/index.php?": what a captured request holds.
  Text api_prefix() const;
  // "https://" + API host + "/play/songinfo?": the player's current request.
  Text songinfo_prefix() const;
  // The same at the retry host; "" when there is none.
  Text songinfo_retry_prefix() const;
  // "https://" + web host + "/".
  Text home_page() const;
  // Web host + "/song": a picker address holding it is a song page.
  Text song_marker() const;
  // Web host + "/mixsong/": song pages at their current addresses.
  Text mixsong_marker() const;
  // "" when there is no announcement host.
  Text announcement_page() const;
};

}  // namespace melodrin
