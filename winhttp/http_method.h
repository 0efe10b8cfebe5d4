// The request methods both engines send, by the numbers callers pass.
#pragma once

namespace melodrin {

enum class HttpMethod {
  get = 0,
  post = 1,
  head = 2,
  put = 3,
  options = 4,
  del = 5,  // DELETE: the word itself is taken
  trace = 6,
  connect = 7,
};

// Callers pass methods as numbers; one outside 0..7 counts as GET.
constexpr HttpMethod clamp_method(int method) {
  return method < 0 || method > 7 ? HttpMethod::get : static_cast<HttpMethod>(method);
}

// The verb on the request line: "GET", "POST", "HEAD", "PUT", "OPTIONS",
// "DELETE", "TRACE" or "CONNECT".
constexpr const char* method_name(HttpMethod method) {
  constexpr const char* kNames[] = {"GET", "POST", "HEAD", "PUT", "OPTIONS", "DELETE", "TRACE", "CONNECT"};
  const int index = static_cast<int>(method);
  return index < 0 || index > 7 ? kNames[0] : kNames[index];
}

}  // namespace melodrin
