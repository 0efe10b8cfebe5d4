#include "winhttp/curl_easy.h"

#include <algorithm>
#include <cctype>
#include <string_view>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include "text/codepage.h"

namespace melodrin {

namespace {

constexpr long kReceiveBuffer = 256 * 1024;
constexpr long kMaxRedirects = 10;

bool same_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

bool blank(std::string_view text) {
  return text.find_first_not_of(" \t") == std::string_view::npos;
}

std::string_view trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

long parse_status(std::string_view status_line) {
  // "HTTP/1.1 200 OK": the three digits after the first space.
  const std::size_t space = status_line.find(' ');
  if (space == std::string_view::npos) return 0;
  long code = 0;
  for (std::size_t i = space + 1; i < status_line.size() && i < space + 4; ++i) {
    const char c = status_line[i];
    if (c < '0' || c > '9') return 0;
    code = code * 10 + (c - '0');
  }
  return code;
}

// Before any other libcurl call on any thread, and once: threads that come
// together wait here until it is done.
bool init_library_once() {
  static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return ready;
}

}  // namespace

bool library_speaks_http() {
  static const bool speaks = [] {
    if (!init_library_once()) return false;
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    if (info == nullptr || info->protocols == nullptr) return false;
    bool http = false;
    bool https = false;
    for (const char* const* p = info->protocols; *p != nullptr; ++p) {
      http = http || std::string_view(*p) == "http";
      https = https || std::string_view(*p) == "https";
    }
    return http && https;
  }();
  return speaks;
}

void warm_up_tls() noexcept {
  // Only worth it when libcurl sits on the same library.
  const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
  if (!library_speaks_http() || info == nullptr || info->ssl_version == nullptr ||
      std::string_view(info->ssl_version).substr(0, 8) != "OpenSSL/")
    return;
  SSL_CTX* context = SSL_CTX_new(TLS_client_method());
  SSL* tls = context != nullptr ? SSL_new(context) : nullptr;
  BIO* ours = nullptr;
  BIO* theirs = nullptr;
  if (tls != nullptr && BIO_new_bio_pair(&ours, 0, &theirs, 0) == 1) {
    SSL_set_bio(tls, ours, ours);  // tls owns ours now
    // Writes the first message, key share included, into the pair; no
    // answer comes, so it stops there.
    SSL_connect(tls);
    ERR_clear_error();
  }
  SSL_free(tls);
  BIO_free(theirs);
  SSL_CTX_free(context);
}

std::string curl_url(bool https, const std::string& host, long port, const std::string& object) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string url = https ? "https://" : "http://";
  url += gbk_to_utf8(host);
  if (port > 0) {
    // Appended in two steps: the one-expression form trips a false -Wrestrict in GCC 12.
    url += ':';
    url += std::to_string(port);
  }
  for (const char c : gbk_to_utf8(object)) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte >= 0x7F) {
      url += '%';
      url += kHex[byte >> 4];
      url += kHex[byte & 0x0F];
    } else {
      url += c;
    }
  }
  return url;
}

CurlEasy::CurlEasy() noexcept {
  if (!init_library_once()) return;
  m_curl = curl_easy_init();
  if (m_curl == nullptr) return;
  const bool ready =
      set(CURLOPT_ERRORBUFFER, m_error) && set(CURLOPT_NOSIGNAL, 1L) &&
      set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1)) &&
      set(CURLOPT_PROTOCOLS_STR, "http,https") && set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https") &&
      // An empty proxy is a direct connection, whatever the environment says.
      set(CURLOPT_PROXY, "") && set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L) &&
      set(CURLOPT_BUFFERSIZE, kReceiveBuffer) && set(CURLOPT_HEADERFUNCTION, &CurlEasy::on_header) &&
      set(CURLOPT_HEADERDATA, this) && set(CURLOPT_WRITEFUNCTION, &CurlEasy::on_body) &&
      set(CURLOPT_WRITEDATA, this) && set(CURLOPT_XFERINFOFUNCTION, &CurlEasy::on_progress) &&
      set(CURLOPT_XFERINFODATA, this) && set(CURLOPT_NOPROGRESS, 0L) &&
      set(CURLOPT_PREREQFUNCTION, &CurlEasy::on_request_ready) && set(CURLOPT_PREREQDATA, this) &&
      set(CURLOPT_FOLLOWLOCATION, 0L);
  if (!ready) {
    curl_easy_cleanup(m_curl);
    m_curl = nullptr;
  }
}

CurlEasy::~CurlEasy() {
  if (m_curl != nullptr) curl_easy_cleanup(m_curl);
  curl_slist_free_all(m_headers);
}

bool CurlEasy::append_header(const std::string& line) {
  curl_slist* grown = curl_slist_append(m_headers, line.c_str());
  if (grown == nullptr) return false;
  m_headers = grown;
  return true;
}

bool CurlEasy::set_header_block(const std::string& block, bool has_body) {
  if (m_curl == nullptr) return false;
  bool has_accept = false;
  bool has_expect = false;
  bool has_content_type = false;
  bool has_proxy_connection = false;
  std::size_t from = 0;
  while (from < block.size()) {
    std::size_t end = block.find("\r\n", from);
    if (end == std::string::npos) end = block.size();
    std::string line = block.substr(from, end - from);
    from = end + 2;
    if (line.empty()) continue;
    if (line.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) return false;
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos || colon == 0) return false;
    const std::string_view name(line.data(), colon);
    has_accept = has_accept || same_name(name, "Accept");
    has_expect = has_expect || same_name(name, "Expect");
    has_content_type = has_content_type || same_name(name, "Content-Type");
    has_proxy_connection = has_proxy_connection || same_name(name, "Proxy-Connection");
    // libcurl reads "Name:" as "leave Name out"; "Name;" sends it empty.
    if (blank(std::string_view(line).substr(colon + 1))) line = std::string(name) + ";";
    if (!append_header(line)) return false;
  }
  if (!has_accept && !append_header("Accept:")) return false;
  if (!has_expect && !append_header("Expect:")) return false;
  if (has_body && !has_content_type && !append_header("Content-Type:")) return false;
  // Sent through a proxy, libcurl would add this obsolete line of its own.
  if (!has_proxy_connection && !append_header("Proxy-Connection:")) return false;
  return set(CURLOPT_HTTPHEADER, m_headers);
}

bool CurlEasy::set_inactivity_limit(std::chrono::milliseconds limit) {
  m_idle_limit = limit;
  return set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limit.count()));
}

bool CurlEasy::set_follows_redirects(bool follow) {
  m_follow = follow;
  return set(CURLOPT_FOLLOWLOCATION, follow ? 1L : 0L) && set(CURLOPT_MAXREDIRS, kMaxRedirects);
}

bool CurlEasy::ignore_certificate_errors() {
  return set(CURLOPT_SSL_VERIFYPEER, 0L) && set(CURLOPT_SSL_VERIFYHOST, 0L) &&
         set(CURLOPT_PROXY_SSL_VERIFYPEER, 0L) && set(CURLOPT_PROXY_SSL_VERIFYHOST, 0L);
}

bool CurlEasy::set_proxy(const std::string& proxy) {
  return set(CURLOPT_PROXY, proxy.c_str()) && set(CURLOPT_PROXYPORT, 80L) && set(CURLOPT_NOPROXY, "");
}

bool CurlEasy::set_request(const std::string& verb, const char* data, std::size_t size) {
  if (verb == "HEAD") {
    m_sends_body = size > 0;
    if (!m_sends_body) return set(CURLOPT_NOBODY, 1L);
    // NOBODY would drop the upload too. As a custom verb libcurl sends the
    // body but would wait for the announced response body, so the transfer
    // ends at the final header block instead.
    m_headers_only = true;
    return set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(size)) &&
           set(CURLOPT_POSTFIELDS, data) && set(CURLOPT_CUSTOMREQUEST, "HEAD");
  }
  m_sends_body = size > 0 || verb == "POST" || verb == "PUT";
  if (!m_sends_body) return verb == "GET" ? set(CURLOPT_HTTPGET, 1L) : set(CURLOPT_CUSTOMREQUEST, verb.c_str());
  static const char kNothing[] = "";
  // POST without a custom verb, so that a 301/302/303 turns it into a GET.
  return set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(size)) &&
         set(CURLOPT_POSTFIELDS, size > 0 ? data : kNothing) &&
         (verb == "POST" || set(CURLOPT_CUSTOMREQUEST, verb.c_str()));
}

CURLcode CurlEasy::perform() {
  if (m_curl == nullptr) return CURLE_FAILED_INIT;
  m_last_activity = Clock::now();
  if (!m_headers_only) return curl_easy_perform(m_curl);

  // A HEAD with a body follows its redirects here: libcurl would wait for the
  // body that each redirect announces.
  if (!set(CURLOPT_FOLLOWLOCATION, 0L)) return CURLE_FAILED_INIT;
  CURLcode code = curl_easy_perform(m_curl);
  for (long hop = 0; m_follow && hop < kMaxRedirects && finished(code) && m_block_complete &&
                     m_status >= 300 && m_status < 400 && m_block_has_location;
       ++hop) {
    const std::string next = redirect_target();
    if (next.empty()) break;
    // Only 307 and 308 repeat the body; after the others a plain HEAD goes on.
    if (m_status != 307 && m_status != 308) {
      m_headers_only = false;
      if (!set(CURLOPT_NOBODY, 1L)) return CURLE_FAILED_INIT;
    }
    // Like libcurl's own redirects: what the first host was given stays there.
    if (!same_origin(effective_url(), next) && !forget_credentials()) return CURLE_FAILED_INIT;
    if (!set(CURLOPT_URL, next.c_str())) return CURLE_FAILED_INIT;
    m_stopped_at_headers = false;
    m_phase = Phase::connecting;
    m_last_activity = Clock::now();
    code = curl_easy_perform(m_curl);
  }
  if (m_follow && m_block_complete && m_status >= 300 && m_status < 400 && m_block_has_location &&
      finished(code)) {
    return CURLE_TOO_MANY_REDIRECTS;
  }
  return code;
}

bool CurlEasy::forget_credentials() {
  curl_slist* kept = nullptr;
  for (const curl_slist* line = m_headers; line != nullptr; line = line->next) {
    const std::string_view text(line->data);
    const std::string_view name = text.substr(0, text.find_first_of(":;"));
    if (same_name(name, "Authorization") || same_name(name, "Cookie")) continue;
    curl_slist* grown = curl_slist_append(kept, line->data);
    if (grown == nullptr) {
      curl_slist_free_all(kept);
      return false;
    }
    kept = grown;
  }
  // libcurl holds the list: it goes only once the new one is in place.
  if (!set(CURLOPT_HTTPHEADER, kept)) {
    curl_slist_free_all(kept);
    return false;
  }
  curl_slist_free_all(m_headers);
  m_headers = kept;
  return set(CURLOPT_USERNAME, static_cast<const char*>(nullptr)) &&
         set(CURLOPT_PASSWORD, static_cast<const char*>(nullptr));
}

std::string CurlEasy::effective_url() const {
  char* url = nullptr;
  if (curl_easy_getinfo(m_curl, CURLINFO_EFFECTIVE_URL, &url) != CURLE_OK || url == nullptr) return {};
  return url;
}

bool CurlEasy::same_origin(const std::string& a, const std::string& b) {
  auto origin = [](const std::string& address) {
    std::string parts;
    CURLU* url = ::curl_url();
    if (url == nullptr || curl_url_set(url, CURLUPART_URL, address.c_str(), 0) != CURLUE_OK) {
      curl_url_cleanup(url);
      return parts;
    }
    for (const CURLUPart part : {CURLUPART_SCHEME, CURLUPART_HOST, CURLUPART_PORT}) {
      char* value = nullptr;
      if (curl_url_get(url, part, &value, part == CURLUPART_PORT ? CURLU_DEFAULT_PORT : 0) == CURLUE_OK)
        parts += value;
      parts += '\n';
      curl_free(value);
    }
    curl_url_cleanup(url);
    return parts;
  };
  const std::string from = origin(a);
  return !from.empty() && from == origin(b);
}

// The one place where libcurl's outcome becomes a stage of the exchange.
std::string CurlEasy::redirect_target() const {
  char* from = nullptr;
  if (curl_easy_getinfo(m_curl, CURLINFO_EFFECTIVE_URL, &from) != CURLE_OK || from == nullptr) {
    return {};
  }
  CURLU* url = ::curl_url();
  if (url == nullptr) return {};
  std::string target;
  char* resolved = nullptr;
  if (curl_url_set(url, CURLUPART_URL, from, 0) == CURLUE_OK &&
      curl_url_set(url, CURLUPART_URL, m_location.c_str(), CURLU_URLENCODE) == CURLUE_OK &&
      curl_url_get(url, CURLUPART_URL, &resolved, 0) == CURLUE_OK) {
    target = resolved;
  }
  curl_free(resolved);
  curl_url_cleanup(url);
  return target;
}

bool CurlEasy::finished(CURLcode code) const {
  return code == CURLE_OK || (m_stopped_at_headers && code == CURLE_WRITE_ERROR);
}

TransferStage CurlEasy::stage(CURLcode code) const {
  // libcurl is content when the connection closes inside the header block.
  if (finished(code)) return m_block_complete ? TransferStage::done : TransferStage::response;
  // Malformed address or a scheme other than http(s), before anything went
  // out; the same codes later mean an answer that is no HTTP response.
  if ((code == CURLE_URL_MALFORMAT || code == CURLE_UNSUPPORTED_PROTOCOL) &&
      m_phase == Phase::connecting && m_responses == 0) {
    return TransferStage::address;
  }
  // Headers in, then a reset, a silence, a short body, or a stop asked for.
  if (m_phase == Phase::body) return TransferStage::body;
  // The request could not be written out whole.
  if (code == CURLE_SEND_ERROR) return TransferStage::connect;
  // The request went out: nothing, a close, garbage or a silence came back,
  // or a followed redirect led nowhere (too many, unreachable target).
  if (m_phase == Phase::awaiting_headers || m_responses > 0) return TransferStage::response;
  // Resolving, connecting, the proxy tunnel or the TLS handshake failed.
  return TransferStage::connect;
}

std::string CurlEasy::error_text(CURLcode code) const {
  if (finished(code)) {
    return m_block_complete ? std::string{} : "the connection closed inside the response header block";
  }
  if (m_stalled) return "no data for " + std::to_string(m_idle_limit.count()) + " ms";
  if (m_cancelled) return "cancelled";
  if (m_sink_failed) return "the body could not be stored";
  if (m_error[0] != '\0') return m_error;
  return curl_easy_strerror(code);
}

TransferFailure CurlEasy::failure(CURLcode code) const {
  if (finished(code)) return m_block_complete ? TransferFailure::none : TransferFailure::no_response;
  if (m_stalled) return TransferFailure::timed_out;
  // Before anything went out these name a bad address; after it, libcurl
  // says so of an answer without a status line (HTTP/0.9) or a broken one.
  if ((code == CURLE_UNSUPPORTED_PROTOCOL || code == CURLE_WEIRD_SERVER_REPLY) &&
      stage(code) != TransferStage::address) {
    return TransferFailure::not_http;
  }
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return TransferFailure::unknown_host;
    case CURLE_COULDNT_CONNECT:
      return TransferFailure::cannot_connect;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
      return TransferFailure::reset;
    case CURLE_OPERATION_TIMEDOUT:
      return TransferFailure::timed_out;
    case CURLE_TOO_MANY_REDIRECTS:
      return TransferFailure::too_many_redirects;
    case CURLE_GOT_NOTHING:
      return TransferFailure::no_response;
    case CURLE_PARTIAL_FILE:
      return TransferFailure::cut_short;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
      return TransferFailure::secure_channel;
    default:
      return TransferFailure::other;
  }
}

const std::string& CurlEasy::header_block() const {
  static const std::string kNone;
  return m_block_complete ? m_header_block : kNone;
}

void CurlEasy::end_of_headers() {
  ++m_responses;
  m_block_complete = m_status >= 200;
  if (m_status >= 100 && m_status < 200) {
    m_phase = Phase::awaiting_headers;  // an interim answer; the real one follows
  } else if (m_follow && m_status >= 300 && m_status < 400 && m_block_has_location) {
    // libcurl reads this body unseen, then goes on to the Location: still
    // waiting for the response, and a silence here counts as one.
    m_phase = Phase::awaiting_headers;
  } else {
    m_phase = Phase::body;
    curl_off_t size = -1;
    if (curl_easy_getinfo(m_curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &size) == CURLE_OK &&
        size >= 0) {
      m_total = static_cast<std::uint64_t>(size);
    }
  }
}

std::size_t CurlEasy::on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* self = static_cast<CurlEasy*>(user);
  const std::size_t n = size * count;
  self->m_last_activity = Clock::now();
  std::string_view line(data, n);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  try {
    if (line.substr(0, 5) == "HTTP/") {
      // A new response: only the last one's block counts.
      self->m_header_block.clear();
      self->m_block_complete = false;
      self->m_block_has_location = false;
      self->m_status = parse_status(line);
      self->m_total.reset();
      self->m_received = 0;
      self->m_phase = Phase::awaiting_headers;
    } else if (self->m_phase == Phase::body) {
      return n;  // trailers after a chunked body are no part of the block
    }
    self->m_header_block.append(line);
    self->m_header_block.append("\r\n");
    if (line.empty()) {
      self->end_of_headers();
      if (self->m_headers_only && self->m_block_complete) {
        self->m_stopped_at_headers = true;
        return 0;
      }
    } else if (const std::size_t colon = line.find(':'); colon != std::string_view::npos &&
                                                         same_name(line.substr(0, colon), "Location") &&
                                                         !blank(line.substr(colon + 1))) {
      self->m_block_has_location = true;
      self->m_location = std::string(trimmed(line.substr(colon + 1)));
    }
  } catch (...) {
    return 0;
  }
  return n;
}

std::size_t CurlEasy::on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* self = static_cast<CurlEasy*>(user);
  const std::size_t n = size * count;
  self->m_last_activity = Clock::now();
  // libcurl skips the bodies of redirects it follows, so bytes here belong to
  // the final response even when the guess above said otherwise.
  self->m_phase = Phase::body;
  try {
    if (self->m_sink && !self->m_sink(data, n)) {
      self->m_sink_failed = true;
      return 0;
    }
  } catch (...) {
    self->m_sink_failed = true;
    return 0;
  }
  self->m_received += n;
  return n;
}

int CurlEasy::on_progress(void* user, curl_off_t, curl_off_t down, curl_off_t, curl_off_t up) {
  auto* self = static_cast<CurlEasy*>(user);
  const Clock::time_point now = Clock::now();
  if (down != self->m_seen_down || up != self->m_seen_up) {
    self->m_seen_down = down;
    self->m_seen_up = up;
    self->m_last_activity = now;
  }
  // Connecting has libcurl's own limit; from the request on, silence counts.
  if (self->m_phase != Phase::connecting && self->m_idle_limit.count() > 0 &&
      now - self->m_last_activity >= self->m_idle_limit) {
    self->m_stalled = true;
    return 1;
  }
  if (self->m_progress) {
    try {
      if (!self->m_progress(self->m_received, self->m_total)) {
        self->m_cancelled = true;
        return 1;
      }
    } catch (...) {
      self->m_cancelled = true;
      return 1;
    }
  }
  return 0;
}

int CurlEasy::on_request_ready(void* user, char*, char*, int, int) {
  auto* self = static_cast<CurlEasy*>(user);
  self->m_phase = Phase::awaiting_headers;
  self->m_last_activity = Clock::now();
  return CURL_PREREQFUNC_OK;
}

}  // namespace melodrin
