// URL splitting: any address gives a lower-case host without "/", a path
// that is "/" or the address's own tail; an address built from known parts
// gives those parts back.
#include "fuzz/fuzz_input.h"
#include "wininet/url_split.h"

using namespace melodrin;

namespace {

// Host bytes: lower and upper letters, digits, "." and "-".
Text host_from(const Text& raw) {
  static const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-";
  Text out;
  for (char c : raw) out += kAlphabet[static_cast<unsigned char>(c) % (sizeof kAlphabet - 1)];
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fuzz::Input in(data, size);

  const Text& url = in.text(0);
  const Text host = url_host(url);
  const Text host_port = url_host(url, true);
  FUZZ_CHECK(host == to_lower(host));
  FUZZ_CHECK(find(host, "/") == -1 && find(host, ":") == -1);
  FUZZ_CHECK(starts_with(host_port, host));
  const Text path = url_path(url);
  FUZZ_CHECK(path == "/" || (starts_with(path, "/") && right(url, length(path)) == path));
  (void)url_port(url);

  // scheme, host, optional port, optional path
  const Text schemes[] = {"http://", "https://", "HTTPS://", "Http://", ""};
  const Text scheme = schemes[in.options() % 5];
  const Text known_host = host_from(in.text(1));
  if (known_host.empty()) return 0;
  const bool with_port = in.flag(3);
  const long port = static_cast<unsigned char>(in.number(1)) * 200 + static_cast<unsigned char>(in.number(2));
  Text known_path = in.flag(4) ? "/" + in.text(2) : Text();
  // Without a scheme, an "http://" further on would count as the address's start.
  if (scheme.empty() && find(to_lower(known_path), "http://") != -1) known_path = "/";
  const Text built = scheme + known_host + (with_port ? ":" + to_text(port) : Text()) + known_path;

  FUZZ_CHECK(url_host(built) == to_lower(known_host));
  FUZZ_CHECK(url_host(built, true) == to_lower(known_host) + (with_port ? ":" + to_text(port) : Text()));
  const long default_port = left(to_lower(built), 5) == "https" ? 443 : 80;
  FUZZ_CHECK(url_port(built) == (with_port ? port : default_port));
  FUZZ_CHECK(url_path(built) == (known_path.empty() ? Text("/") : known_path));
  return 0;
}
