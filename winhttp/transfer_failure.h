// What a failed transfer comes to, in the terms a user knows; the library's
// own words go with it as detail.
#pragma once

namespace melodrin {

enum class TransferFailure {
  none,
  unknown_host,        // the name did not resolve
  cannot_connect,      // refused or unreachable
  reset,               // the connection broke while sending or receiving
  timed_out,           // silence beyond the limit
  too_many_redirects,
  no_response,         // the server closed without answering
  cut_short,           // the body ended before its announced length
  secure_channel,      // the TLS handshake or certificate failed
  not_http,            // what came back is no HTTP response at all
  other,
};

}  // namespace melodrin
