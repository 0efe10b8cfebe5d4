/*
 * Turns one WinHttp-style call into a single libcurl transfer and reports it the way that call's
 * callers expect. The argument record is first run through a fixed list of setup stages; the first
 * one that fails ends the call with an empty text, and its own message goes into the status text.
 * Once every stage passes, the body is collected and the transfer performed. The transfer's stage
 * is mapped back to a message, and then the response header block is split out into status,
 * cookies and Location. The calling thread's queued events run between steps throughout.
 */
#include "winhttp/winhttp_request.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdint>
#include <functional>
#include <optional>

#include "regexp/reg_exp.h"
#include "text/search.h"
#include "winhttp/cookie_text.h"
#include "winhttp/curl_easy.h"
#include "winhttp/header_block.h"
#include "winhttp/pending_events.h"
#include "winhttp/response_text.h"

namespace melodrin {

namespace {

// The messages leave the engine as GBK texts, so they are written here as
// GBK bytes, each under its readable form.
// 700 当前系统不支持WinHttp服务!
const char kNoPlatform[] = "700 \xB5\xB1\xC7\xB0\xCF\xB5\xCD\xB3\xB2\xBB\xD6\xA7\xB3\xD6WinHttp\xB7\xFE\xCE\xF1!";
// 701 解析URL地址失败!
const char kBadAddress[] = "701 \xBD\xE2\xCE\xF6URL\xB5\xD8\xD6\xB7\xCA\xA7\xB0\xDC!";
// 702 创建WinHttp会话失败!
const char kNoSession[] = "702 \xB4\xB4\xBD\xA8WinHttp\xBB\xE1\xBB\xB0\xCA\xA7\xB0\xDC!";
// 703 创建WinHttp连接失败!
const char kNoConnection[] = "703 \xB4\xB4\xBD\xA8WinHttp\xC1\xAC\xBD\xD3\xCA\xA7\xB0\xDC!";
// 704 创建WinHttp请求失败!
const char kNoRequest[] = "704 \xB4\xB4\xBD\xA8WinHttp\xC7\xEB\xC7\xF3\xCA\xA7\xB0\xDC!";
// 705 设置超时时间失败!
const char kTimeoutsRefused[] = "705 \xC9\xE8\xD6\xC3\xB3\xAC\xCA\xB1\xCA\xB1\xBC\xE4\xCA\xA7\xB0\xDC!";
// 707 设置代理凭证失败!
const char kCredentialsRefused[] = "707 \xC9\xE8\xD6\xC3\xB4\xFA\xC0\xED\xC6\xBE\xD6\xA4\xCA\xA7\xB0\xDC!";
// 忽略错误/证书错误  失败！
const char kCertificateOptionRefused[] =
    "\xBA\xF6\xC2\xD4\xB4\xED\xCE\xF3/\xD6\xA4\xCA\xE9\xB4\xED\xCE\xF3  \xCA\xA7\xB0\xDC\xA3\xA1";
// 708 禁止自动设置Cookies失败!
const char kCookieOptionRefused[] = "708 \xBD\xFB\xD6\xB9\xD7\xD4\xB6\xAF\xC9\xE8\xD6\xC3" "Cookies\xCA\xA7\xB0\xDC!";
// 709 重定向设置失败!
const char kRedirectOptionRefused[] = "709 \xD6\xD8\xB6\xA8\xCF\xF2\xC9\xE8\xD6\xC3\xCA\xA7\xB0\xDC!";
// 710 设置协议头失败!
const char kHeadersRefused[] = "710 \xC9\xE8\xD6\xC3\xD0\xAD\xD2\xE9\xCD\xB7\xCA\xA7\xB0\xDC!";
// 711 发送请求失败!
const char kSendFailed[] = "711 \xB7\xA2\xCB\xCD\xC7\xEB\xC7\xF3\xCA\xA7\xB0\xDC!";
// 712 服务器未响应!
const char kNoResponse[] = "712 \xB7\xFE\xCE\xF1\xC6\xF7\xCE\xB4\xCF\xEC\xD3\xA6!";
// 713 读取数据失败!
const char kReadFailed[] = "713 \xB6\xC1\xC8\xA1\xCA\xFD\xBE\xDD\xCA\xA7\xB0\xDC!";

// Used whenever the caller passes a timeout below one second.
constexpr long kDefaultTimeoutMs = 30000;

// The parts of an address as the session needs them; host keeps IPv6 brackets.
struct CrackedUrl {
  bool https = false;
  Text host;
  long port = 0;
  Text object;  // path and query, "/" when the path is empty
};

// Splits scheme://[user@]host[:port][path][?query][#fragment]. Only http and
// https are accepted; the fragment is never sent.
std::optional<CrackedUrl> crack_url(const Text& url) {
  const std::size_t scheme_end = url.find("://");
  // A string starting with "://" has no scheme and is refused.
  if (scheme_end == Text::npos || scheme_end == 0) return std::nullopt;
  CrackedUrl cracked;
  const Text scheme = to_lower(url.substr(0, scheme_end));
  if (scheme != "http" && scheme != "https") return std::nullopt;
  cracked.https = scheme == "https";

  const Text rest = url.substr(scheme_end + 3);
  const std::size_t authority_end = std::min(rest.find_first_of("/?#"), rest.size());
  Text authority = rest.substr(0, authority_end);
  // Only the part after the last "@" is the host, so user info never reaches the host.
  if (const std::size_t at = authority.rfind('@'); at != Text::npos) authority.erase(0, at + 1);

  Text port_text;
  if (!authority.empty() && authority.front() == '[') {
    const std::size_t close = authority.find(']');
    if (close == Text::npos) return std::nullopt;
    cracked.host = authority.substr(0, close + 1);
    const Text after = authority.substr(close + 1);
    // After "]" only a ":port" may follow; "[::1]x" is refused.
    if (!after.empty() && after.front() != ':') return std::nullopt;
    if (!after.empty()) port_text = after.substr(1);
  } else {
    const std::size_t colon = authority.find(':');
    cracked.host = authority.substr(0, colon);
    if (colon != Text::npos) port_text = authority.substr(colon + 1);
  }
  if (cracked.host.empty()) return std::nullopt;

  // "h:" leaves port_text empty, so it falls back to 80 or 443 like a bare host.
  cracked.port = cracked.https ? 443 : 80;
  if (!port_text.empty()) {
    // At most five digits, so stol cannot overflow; the range check then refuses 0 and anything
    // from 65536 up.
    if (port_text.size() > 5 || port_text.find_first_not_of("0123456789") != Text::npos) {
      return std::nullopt;
    }
    cracked.port = std::stol(port_text);
    if (cracked.port < 1 || cracked.port > 65535) return std::nullopt;
  }

  Text tail = rest.substr(authority_end);
  tail = tail.substr(0, tail.find('#'));
  const std::size_t query = tail.find('?');
  const Text path = tail.substr(0, query);
  // An empty path is requested as "/", then without the query.
  cracked.object = path.empty() ? Text{"/"} : tail;
  return cracked;
}

// 0 or a negative value gives 30000; 5 gives 5000; the product is formed in long long and capped
// at INT_MAX.
long timeout_ms(int timeout_seconds) {
  if (timeout_seconds < 1) return kDefaultTimeoutMs;
  return static_cast<long>(std::min<long long>(timeout_seconds * 1000LL, INT_MAX));
}

// The options naming one side's credentials: the server's or the proxy's.
struct CredentialOptions {
  // Which curl option takes the auth scheme, user and password for that side.
  CURLoption scheme;
  CURLoption user;
  CURLoption password;
};

// Basic credentials, when both parts are given; false when the library
// refuses them.
bool set_basic_credentials(CurlEasy& easy, const Text& user, const Text& password,
                           const CredentialOptions& options) {
  // With either part missing nothing is set and the stage still passes, so the library sends no
  // credentials.
  if (user.empty() || password.empty()) return true;
  return easy.set(options.scheme, static_cast<long>(CURLAUTH_BASIC)) &&
         easy.set(options.user, user.c_str()) && easy.set(options.password, password.c_str());
}

}  // namespace

Text winhttp_request(const WinHttpArgs& args) {
  // Handed to decode_response_text at the end.
  RegExp reg_exp;
  // Every early exit goes through here: it records the message when the caller wants it and
  // returns an empty text.
  const auto fail = [&args](const char* message) {
    if (args.status_text != nullptr) *args.status_text = message;
    return Text{};
  };

  std::optional<CrackedUrl> cracked;
  std::optional<CurlEasy> session;  // made once the library is known to work
  // A copy, so the later merge still reads the caller's original cookie text.
  const Text cookies = args.cookies != nullptr ? *args.cookies : Text{};
  // Every verb, GET included, carries the body when there is one.
  const Bytes body = args.post_bytes.empty() ? text_to_bytes(args.post_text) : args.post_bytes;
  // A method number outside 0..7 is sent as GET.
  const HttpMethod method = clamp_method(args.method);

  // The request is set up step by step; each step that fails names itself,
  // and the calling thread's queued events run after each one.
  struct Stage {
    // The message reported when run returns false.
    const char* failure;
    std::function<bool()> run;
  };
  // The order matters: later stages dereference cracked and session, which only the stages before
  // them fill in. Both credential stages report the same message.
  const Stage stages[] = {
      {kNoPlatform, [] { return library_speaks_http(); }},
      {kBadAddress, [&] { return (cracked = crack_url(args.url)).has_value(); }},
      {kNoSession, [&] { return session.emplace().valid() && (args.proxy.empty() || session->set_proxy(args.proxy)); }},
      {kTimeoutsRefused,
       [&] { return session->set_inactivity_limit(std::chrono::milliseconds(timeout_ms(args.timeout_seconds))); }},
      {kNoConnection,
       [&] {
         const std::string address = curl_url(cracked->https, cracked->host, cracked->port, cracked->object);
         return session->set(CURLOPT_URL, address.c_str());
       }},
      {kNoRequest, [&] { return session->set_request(method_name(method), body.data(), body.size()); }},
      {kCredentialsRefused,
       [&] {
         return set_basic_credentials(*session, args.user_name, args.password,
                                      {CURLOPT_HTTPAUTH, CURLOPT_USERNAME, CURLOPT_PASSWORD});
       }},
      {kCredentialsRefused,
       [&] {
         return set_basic_credentials(*session, args.proxy_user, args.proxy_password,
                                      {CURLOPT_PROXYAUTH, CURLOPT_PROXYUSERNAME, CURLOPT_PROXYPASSWORD});
       }},
      {kCertificateOptionRefused, [&] { return session->ignore_certificate_errors(); }},
      // Without cookies the library neither stores nor sends any. With cookies
      // it keeps those that redirects within this call set; nothing outlives it.
      {kCookieOptionRefused, [&] { return cookies.empty() || session->set(CURLOPT_COOKIEFILE, ""); }},
      {kRedirectOptionRefused, [&] { return session->set_follows_redirects(!args.no_redirect); }},
      {kHeadersRefused,
       [&] {
         const Text block = assemble_request_headers(args.headers, method, cookies, args.complete_headers,
                                                     args.normalize_headers);
         // Whether set_request chose to send a body decides if the assembled Content-Type line is
         // kept.
         return session->set_header_block(block, session->sends_body());
       }},
  };
  // The loop stops at the first stage that fails, so no later option is set.
  for (const Stage& stage : stages) {
    if (!stage.run()) return fail(stage.failure);
    dispatch_pending_events();
  }
  CurlEasy& easy = *session;

  Bytes received;
  // A max_body_bytes of 0 collects any length.
  easy.collect_body(received, args.max_body_bytes);
  if (args.keep_going) {
    // The progress callback returning false cancels the transfer, so keep_going returning false
    // stops it.
    easy.set_progress([&args](std::uint64_t, std::optional<std::uint64_t>) { return args.keep_going(); });
  }
  const CURLcode code = easy.perform();
  // Checked before the stage, so a body over the limit always reports a read failure, whatever
  // stage libcurl reached.
  if (easy.over_limit()) return fail(kReadFailed);
  // A body failure falls through with the body kept, and connect, address and response failures
  // return empty.
  switch (easy.stage(code)) {
    case TransferStage::address:
      return fail(kBadAddress);
    case TransferStage::connect:
      return fail(kSendFailed);
    case TransferStage::response:
      return fail(kNoResponse);
    case TransferStage::body:
      // Kept with what arrived; the status below replaces the message.
      if (args.status_text != nullptr) *args.status_text = kReadFailed;
      break;
    case TransferStage::done:
      break;
  }
  dispatch_pending_events();

  const Text& response_block = easy.header_block();
  // No complete response block means no response: the call returns empty, and the status text
  // keeps whatever was set above.
  if (response_block.empty()) return {};

  if (args.returned_headers != nullptr) *args.returned_headers = response_block;
  const TextArray lines = split(response_block, "\r\n");
  // The status line is taken from its tenth character on: "HTTP/1.1 200 OK" gives "200 OK".
  if (args.status_text != nullptr) *args.status_text = lines.empty() ? Text{} : mid(lines[0], 10, length(lines[0]));

  Text own_returned_cookies;
  // A local target when the caller gave none, so the cookies are still collected and merged.
  Text& returned_cookies = args.returned_cookies != nullptr ? *args.returned_cookies : own_returned_cookies;
  collect_set_cookies(lines, returned_cookies);
  for (const Text& line : lines) {
    // Matched without regard to letter case; each Location line overwrites the last, so the last
    // one wins. "Location: /x" gives "/x".
    if (compare(left(line, 10), "Location: ", false) == 0 && args.location != nullptr) {
      *args.location = mid(line, 11, length(line));
    }
    dispatch_pending_events();
  }
  // The merge needs both the switch and a non-empty cookie text from the caller.
  if (args.merge_cookies && args.cookies != nullptr && !args.cookies->empty()) {
    returned_cookies = merge_cookie_text(*args.cookies, returned_cookies);
  }

  // The raw bytes are copied out before they are decoded into the returned text.
  if (args.response_bytes != nullptr) *args.response_bytes = received;
  return decode_response_text(received, reg_exp);
}

}  // namespace melodrin
