/*
 * Drives winhttp_request end to end against the shared TestServer, with small RawServers for
 * malformed replies. Each test checks what reached the wire, through the server's recorded
 * requests, and what came back through the call's output pointers. The checks cover the default
 * header block, targets, methods and bodies, HEAD, redirects with credentials and cookies, failure
 * messages, body caps, stop callbacks, silence timeouts, proxies, charsets and Qt event dispatch.
 * The record is shared, so the fixture clears it before each test and looping tests clear it again
 * per case.
 */
#include "winhttp/winhttp_request.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "tests/http/engine_test_support.h"
#include "winhttp/curl_easy.h"

namespace melodrin {
namespace {

using test::RecordedRequest;
using test::Response;
using test::as_string;
using test::last_request_to;
using test::server;

// Same text as the default block in the header tests. The engine sends it after Host with nothing
// added.
const std::string kDefaultLines =
    "User-Agent: Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; WOW64; Trident/5.0)\r\n"
    "Accept: text/html, application/xhtml+xml, */*\r\n"
    "Accept-Encoding: gbk, GB2312\r\n"
    "Accept-Language: zh-cn\r\n"
    "Cache-Control: no-cache";

// The messages as GBK bytes, written out so that no converter stands between
// the engine and the check.
const char kBadAddress[] = "701 \xBD\xE2\xCE\xF6URL\xB5\xD8\xD6\xB7\xCA\xA7\xB0\xDC!";  // 解析URL地址失败
// Status texts are compared byte for byte, code number and final "!" included.
const char kHeadersRefused[] = "710 \xC9\xE8\xD6\xC3\xD0\xAD\xD2\xE9\xCD\xB7\xCA\xA7\xB0\xDC!";  // 设置协议头失败
const char kSendFailed[] = "711 \xB7\xA2\xCB\xCD\xC7\xEB\xC7\xF3\xCA\xA7\xB0\xDC!";  // 发送请求失败
const char kNoResponse[] = "712 \xB7\xFE\xCE\xF1\xC6\xF7\xCE\xB4\xCF\xEC\xD3\xA6!";  // 服务器未响应
const char kReadFailed[] = "713 \xB6\xC1\xC8\xA1\xCA\xFD\xBE\xDD\xCA\xA7\xB0\xDC!";  // 读取数据失败

class WinHttpRequest : public ::testing::Test {
 protected:
  void SetUp() override { server().clear_requests(); }
};

// The worker's call: url and method 0 only.
TEST_F(WinHttpRequest, DefaultCallSendsExactlyTheDefaultBlock) {
  // Every proxy variable points at a closed port for the whole test, so any request that reaches
  // the server went direct.
  test::DeadProxyEnvironment proxies;
  for (const bool https : {false, true}) {
    SCOPED_TRACE(https ? "https" : "http");
    server().clear_requests();
    const std::string url = https ? server().https_url("/echo") : server().http_url("/echo");
    Text status = "untouched";
    Text headers;
    // Method 0 is GET. status starts as "untouched" so the check proves it was overwritten.
    const Text body = winhttp_request({.url = url, .method = 0, .returned_headers = &headers,
                                       .status_text = &status});
    const RecordedRequest request = last_request_to("/echo");
    EXPECT_EQ(request.request_line, "GET /echo HTTP/1.1");
    const std::string authority = https ? server().https_authority() : server().http_authority();
    EXPECT_EQ(request.header_block, "Host: " + authority + "\r\n" + kDefaultLines);
    EXPECT_EQ(request.body, "");
    // /echo answers with the request head it received, so the body is the request line, Host, the
    // defaults and the blank line.
    EXPECT_EQ(body, "GET /echo HTTP/1.1\r\nHost: " + authority + "\r\n" + kDefaultLines + "\r\n\r\n");
    EXPECT_EQ(status, "200 OK");
    // The returned header block starts with the status line and ends with the blank line.
    EXPECT_EQ(headers.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << headers;
    EXPECT_EQ(headers.substr(headers.size() - 4), "\r\n\r\n");
  }
}

// The warm-up reaches no server, and the https requests after it, from
// threads that warm up at the same time, go as before.
TEST_F(WinHttpRequest, TlsWarmUpSendsNothingAndHttpsStillWorks) {
  // Two threads warm up at once, and the server records nothing. The later rounds, each followed
  // by another warm-up, give exactly the two real requests.
  std::thread other([] { warm_up_tls(); });
  warm_up_tls();
  other.join();
  EXPECT_TRUE(server().requests().empty());
  for (int round = 0; round < 2; ++round) {
    Text status;
    const Text body = winhttp_request({.url = server().https_url("/echo"), .status_text = &status});
    EXPECT_EQ(status, "200 OK");
    EXPECT_EQ(body.rfind("GET /echo HTTP/1.1\r\n", 0), 0u) << body;
    warm_up_tls();
  }
  EXPECT_EQ(server().requests().size(), 2u);
}

TEST_F(WinHttpRequest, ObjectNameIsPathAndQueryOrSlash) {
  struct Case {
    const char* after_authority;
    const char* target;
  };
  // An empty path becomes "/", and with an empty path the query is dropped too. A fragment never
  // goes out, and a space is percent-encoded. GBK bytes in the query go out converted to UTF-8 and
  // then percent-encoded.
  static const Case kCases[] = {
      {"", "/"},
      {"/echo?q=1", "/echo?q=1"},
      {"?q=1", "/"},  // an empty path goes alone
      {"/echo#part", "/echo"},
      {"/echo?a b", "/echo?a%20b"},
      {"/echo?k=\xD6\xD0\xCE\xC4", "/echo?k=%E4%B8%AD%E6%96%87"},  // GBK text, sent as UTF-8
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.after_authority);
    server().clear_requests();
    Text status;
    winhttp_request({.url = "http://" + server().http_authority() + c.after_authority,
                     .status_text = &status});
    const std::vector<RecordedRequest> requests = server().requests();
    // Exactly one request per call, so nothing was retried.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].target, c.target);
  }
}

TEST_F(WinHttpRequest, MethodsAndBodies) {
  struct Case {
    int method;
    const char* post_text;
    const char* post_bytes;
    const char* verb;
    const char* body;
    const char* content_type;    // "" when none may be sent
    const char* content_length;  // "" when none may be sent
  };
  // A body goes out for any method that has post text or bytes, and post_bytes win over post_text
  // ("xyz" over "a=1"). Content-Length appears only with a body, except that POST always sends it,
  // "0" included. Content-Type appears only for POST.
  static const Case kCases[] = {
      {-1, "", "", "GET", "", "", ""},
      {8, "", "", "GET", "", "", ""},
      {0, "a=1", "", "GET", "a=1", "", "3"},  // a GET carries a body too
      {1, "a=1", "", "POST", "a=1", "application/x-www-form-urlencoded", "3"},
      {1, "a=1", "xyz", "POST", "xyz", "application/x-www-form-urlencoded", "3"},
      {1, "", "", "POST", "", "application/x-www-form-urlencoded", "0"},
      {2, "", "", "HEAD", "", "", ""},
      {2, "h=1", "", "HEAD", "h=1", "", "3"},  // and so does a HEAD
      {2, "", "hb", "HEAD", "hb", "", "2"},
      {3, "p", "", "PUT", "p", "", "1"},
      {4, "", "", "OPTIONS", "", "", ""},
      {5, "d", "", "DELETE", "d", "", "1"},
      {5, "", "", "DELETE", "", "", ""},
      {6, "", "", "TRACE", "", "", ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.method);
    server().clear_requests();
    const std::string bytes = c.post_bytes;
    Text status;
    winhttp_request({.url = server().http_url("/echo"), .method = c.method, .post_text = c.post_text,
                     .status_text = &status, .post_bytes = Bytes(bytes.begin(), bytes.end())});
    const RecordedRequest request = last_request_to("/echo");
    EXPECT_EQ(request.method, c.verb);
    EXPECT_EQ(request.body, c.body);
    EXPECT_EQ(request.header("Content-Type"), c.content_type);
    EXPECT_EQ(request.has_header("Content-Type"), *c.content_type != '\0');
    EXPECT_EQ(request.header("Content-Length"), c.content_length);
    // No case may send Expect or a chunked Transfer-Encoding.
    EXPECT_FALSE(request.has_header("Expect"));
    EXPECT_FALSE(request.has_header("Transfer-Encoding"));
    EXPECT_EQ(status, "200 OK");
  }
}

// The answer announces five bytes that never come; with a body of its own the
// HEAD must still not wait for them, also after a followed redirect.
TEST_F(WinHttpRequest, HeadFillsHeadersButNoBody) {
  for (const char* post_text : {"", "h=1"}) {
    for (const char* path : {"/head", "/redirect-head"}) {
      SCOPED_TRACE(std::string(path) + " '" + post_text + "'");
      server().clear_requests();
      // The redirect itself also announces five bytes and sends none, so after a redirect the wait
      // would be just as long.
      server().route("/redirect-head", [](const RecordedRequest&) {
        Response response;
        response.status = 307;
        response.reason = "Temporary Redirect";
        response.headers = {{"Location", "/head"}, {"Content-Length", "5"}};
        return response;
      });
      Text status;
      Text headers;
      // bytes starts non-empty to prove a HEAD clears it, unlike a failure, which leaves it alone.
      Bytes bytes = {'x'};
      const auto started = std::chrono::steady_clock::now();
      const Text body = winhttp_request({.url = server().http_url(path), .method = 2,
                                         .post_text = post_text, .returned_headers = &headers,
                                         .timeout_seconds = 5, .status_text = &status,
                                         .response_bytes = &bytes});
      // Taking under 3 s with a 5 s timeout shows the announced bytes were not awaited.
      EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
      EXPECT_EQ(body, "");
      EXPECT_TRUE(bytes.empty());
      EXPECT_EQ(status, "200 OK");
      EXPECT_NE(headers.find("Content-Length: 5\r\n"), std::string::npos) << headers;
      const RecordedRequest request = last_request_to("/head");
      EXPECT_EQ(request.method, "HEAD");
      // The HEAD body reaches /head even after the 307, since a 307 keeps the method and the body.
      EXPECT_EQ(request.body, post_text);
    }
  }
}

TEST_F(WinHttpRequest, AHeadWithABodyTakesNoCredentialsToAnotherHost) {
  // localhost reaches the same server under a different host name, so following it counts as going
  // to another host.
  const std::string other = "http://localhost:" + std::to_string(server().http_port());
  struct Case {
    std::string location;
    bool kept;
  };
  const Case kCases[] = {{"/head", true}, {other + "/head", false}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.location);
    server().clear_requests();
    server().route("/redirect-away", [location = c.location](const RecordedRequest&) {
      Response response;
      response.status = 307;
      response.reason = "Temporary Redirect";
      response.headers = {{"Location", location}};
      return response;
    });
    Text cookies = "sid=1";
    Text status;
    winhttp_request({.url = server().http_url("/redirect-away"), .method = 2, .post_text = "h=1",
                     .cookies = &cookies, .user_name = "user", .password = "secret", .status_text = &status});
    EXPECT_EQ(status, "200 OK");
    const RecordedRequest first = last_request_to("/redirect-away");
    EXPECT_TRUE(first.has_header("Authorization"));
    EXPECT_TRUE(first.has_header("Cookie"));
    const RecordedRequest followed = last_request_to("/head");
    EXPECT_EQ(followed.body, "h=1");
    // Authorization and the caller's cookies go on only while the redirect stays on the same host,
    // as "/head" does.
    EXPECT_EQ(followed.has_header("Authorization"), c.kept);
    EXPECT_EQ(followed.has_header("Cookie"), c.kept);
  }
}

TEST_F(WinHttpRequest, CallerHeadersReachTheWireAsAssembled) {
  Text status;
  winhttp_request({.url = server().http_url("/echo"),
                   .headers = "x-requested-with: XMLHttpRequest\r\nreferer: http://page/\r\n"
                              "Connection: keep-alive\r\naccept: */*\r\nX-Empty:",
                   .status_text = &status});
  EXPECT_EQ(last_request_to("/echo").header_block,
            "Host: " + server().http_authority() +
                "\r\nX-Requested-With: XMLHttpRequest\r\nReferer: http://page/\r\nAccept: */*\r\n"
                "X-Empty:\r\n"
                "User-Agent: Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; WOW64; Trident/5.0)\r\n"
                "Accept-Encoding: gbk, GB2312\r\nAccept-Language: zh-cn\r\nCache-Control: no-cache");
}

TEST_F(WinHttpRequest, FailuresAreNamedAndLeaveOtherOutputsAlone) {
  server().route("/close", [](const RecordedRequest&) {
    Response response;
    response.close_without_response = true;
    return response;
  });
  // A followed redirect whose own body stalls: the silence counts as waiting
  // for the response.
  server().route("/stalled-redirect", [](const RecordedRequest&) {
    Response response;
    response.status = 302;
    response.reason = "Found";
    response.headers = {{"Location", "/hello"}};
    response.body = "ab";
    response.chunk_size = 1;
    response.delay_between_chunks = std::chrono::milliseconds(4000);
    return response;
  });
  // Each RawServer sends fixed bytes that no real HTTP server would send: no status line, a head
  // cut inside or after a line, or only an interim 100.
  const test::RawServer garbage("hello\r\n\r\n");
  // Header blocks that never reach their empty line are no response either.
  const test::RawServer cut_in_a_line("HTTP/1.1 200 OK\r\nContent-Le");
  const test::RawServer cut_after_a_line("HTTP/1.1 200 OK\r\nSet-Cookie: s=1\r\n");
  const test::RawServer only_interim("HTTP/1.1 100 Continue\r\n\r\n");
  const std::string refused = "http://127.0.0.1:" + std::to_string(test::closed_port()) + "/";
  struct Case {
    std::string url;
    std::string headers;
    int timeout_seconds;
    const char* message;
  };
  // An unparsable URL gives kBadAddress: empty, non-HTTP scheme, no scheme, no host, or a port
  // above 65535. A raw block with a bare LF or a line without a colon is refused, since
  // normalize_headers is off. A refused connect or TLS against a plain port is a send failure. A
  // closed connection, a malformed or cut head, an interim reply alone, or a gap longer than the
  // timeout means no response.
  const Case kCases[] = {
      {"", "", 0, kBadAddress},
      {"ftp://127.0.0.1/x", "", 0, kBadAddress},
      {server().http_authority() + "/echo", "", 0, kBadAddress},  // no scheme
      {"http:///echo", "", 0, kBadAddress},
      {"http://127.0.0.1:99999/", "", 0, kBadAddress},
      {server().http_url("/echo"), "X-Bad: a\nInjected: b", 0, kHeadersRefused},
      {server().http_url("/echo"), "no colon here", 0, kHeadersRefused},
      {refused, "", 0, kSendFailed},
      {"https://" + server().http_authority() + "/echo", "", 1, kSendFailed},  // no TLS there
      {server().http_url("/close"), "", 0, kNoResponse},
      {garbage.url(), "", 0, kNoResponse},  // no status line: no response
      {cut_in_a_line.url(), "", 0, kNoResponse},
      {cut_after_a_line.url(), "", 0, kNoResponse},
      {only_interim.url(), "", 0, kNoResponse},
      {server().http_url("/stalled-redirect"), "", 1, kNoResponse},
      {server().http_url("/slow?ms=4000"), "", 1, kNoResponse},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.url + " " + c.message);
    // Every output starts with a sentinel, so the checks show that a failure writes the status
    // alone and leaves the caller's cookies and all other outputs untouched.
    Text cookies = "c=1";
    Text returned_cookies = "rc";
    Text headers = "rh";
    Text location = "loc";
    Text status = "before";
    Bytes bytes = {'b'};
    const Text body = winhttp_request(
        {.url = c.url, .cookies = &cookies, .returned_cookies = &returned_cookies,
         .headers = c.headers, .returned_headers = &headers, .timeout_seconds = c.timeout_seconds,
         .location = &location, .status_text = &status, .response_bytes = &bytes,
         .normalize_headers = false});
    EXPECT_EQ(body, "");
    EXPECT_EQ(status, c.message);
    EXPECT_EQ(cookies, "c=1");
    EXPECT_EQ(returned_cookies, "rc");
    EXPECT_EQ(headers, "rh");
    EXPECT_EQ(location, "loc");
    EXPECT_EQ(bytes, Bytes{'b'});
  }
}

TEST_F(WinHttpRequest, ABodyOverItsCapIsABrokenReadAndWritesNothingElse) {
  struct Case {
    std::size_t cap;
    std::size_t length;  // of the body that comes back; 0 for a failure
  };
  server().serve("/thousand", "text/plain", std::string(1000, 'a'));
  // The body is 1000 bytes. A cap of 999 or 1 fails the read, a cap of exactly 1000 passes, and 0
  // means no cap.
  const Case kCases[] = {{999, 0}, {1, 0}, {1000, 1000}, {0, 1000}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.cap);
    Text status;
    Text headers = "rh";
    Bytes bytes = {'b'};
    const Text body = winhttp_request({.url = server().http_url("/thousand"), .returned_headers = &headers,
                                       .status_text = &status, .response_bytes = &bytes,
                                       .max_body_bytes = c.cap});
    EXPECT_EQ(body.size(), c.length);
    if (c.length == 0) {
      EXPECT_EQ(status, kReadFailed);
      EXPECT_EQ(headers, "rh");
      EXPECT_EQ(bytes, Bytes{'b'});
    } else {
      EXPECT_EQ(status, "200 OK");
      EXPECT_EQ(bytes.size(), c.length);
    }
  }
}

TEST_F(WinHttpRequest, BrokenBodyKeepsWhatArrivedAndReportsTheStatus) {
  Text status;
  Bytes bytes;
  // Unlike going over the cap, a connection broken mid-body keeps the 1000 bytes that arrived and
  // reports the response's own status.
  const Text body = winhttp_request({.url = server().http_url("/reset"), .status_text = &status,
                                     .response_bytes = &bytes});
  EXPECT_EQ(bytes.size(), 1000u);
  EXPECT_EQ(body, text_from_bytes(bytes));
  EXPECT_EQ(status, "200 OK");
}

TEST_F(WinHttpRequest, AStopFailsTheCallAsABrokenConnectionWouldThere) {
  using Clock = std::chrono::steady_clock;
  struct Case {
    const char* path;
    const char* status;      // as a connection broken at that point leaves it
    std::size_t max_length;  // of the body that comes back
  };
  // keep_going turns false 600 ms in. While the call is still waiting for the head, it ends as
  // kNoResponse with an empty body. Inside the body it keeps "200 OK" and at most 99 bytes of what
  // arrived.
  const Case kCases[] = {
      {"/slow?ms=60000", kNoResponse, 0},   // waiting for the response
      {"/drip?ms=200&n=100", "200 OK", 99},  // inside the body: what arrived stays
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.path);
    const Clock::time_point stop_at = Clock::now() + std::chrono::milliseconds(600);
    Text status;
    const Text body = winhttp_request({.url = server().http_url(c.path), .status_text = &status,
                                       .keep_going = [stop_at] { return Clock::now() < stop_at; }});
    // Ending within 3 s of the stop time shows keep_going is checked while the call waits, not
    // only once the wait ends.
    EXPECT_LT(Clock::now() - stop_at, std::chrono::seconds(3));
    EXPECT_EQ(status, c.status);
    EXPECT_LE(body.size(), c.max_length);
  }
  // Never asked to stop, the call runs to its end.
  Text status;
  EXPECT_EQ(winhttp_request({.url = server().http_url("/hello"), .status_text = &status,
                             .keep_going = [] { return true; }}),
            "hello");
  EXPECT_EQ(status, "200 OK");
}

TEST_F(WinHttpRequest, TimeoutBoundsSilenceNotTheWholeTransfer) {
  // The body of a followed redirect that keeps flowing is no silence either.
  server().route("/flowing-redirect", [](const RecordedRequest&) {
    Response response;
    response.status = 302;
    response.reason = "Found";
    response.headers = {{"Location", "/hello"}};
    response.body = "abcdef";
    response.chunk_size = 1;
    response.delay_between_chunks = std::chrono::milliseconds(300);
    return response;
  });
  struct Case {
    const char* path;
    const char* body;
  };
  // With a 1 s timeout, eight bytes at 250 ms and six redirect bytes at 300 ms each take longer
  // than the timeout in all. No single gap reaches it, so both succeed.
  static const Case kCases[] = {
      {"/drip?ms=250&n=8", "xxxxxxxx"},
      {"/flowing-redirect", "hello"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.path);
    Text status;
    const Text body = winhttp_request({.url = server().http_url(c.path), .timeout_seconds = 1,
                                       .status_text = &status});
    EXPECT_EQ(status, "200 OK");
    EXPECT_EQ(body, c.body);
  }
}

TEST_F(WinHttpRequest, RedirectsFollowedUnlessAskedNotTo) {
  struct Case {
    bool no_redirect;
    const char* body;
    const char* status;
    const char* location;
  };
  // With no_redirect, the 302 comes back as it is, with its own body, and location receives
  // "/hello". When the redirect is followed, location is left alone.
  static const Case kCases[] = {
      {false, "hello", "200 OK", "unchanged"},
      {true, "moved", "302 Found", "/hello"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.no_redirect);
    Text status;
    Text location = "unchanged";
    Text headers;
    const Text body = winhttp_request({.url = server().http_url("/redirect"),
                                       .returned_headers = &headers, .no_redirect = c.no_redirect,
                                       .location = &location, .status_text = &status});
    EXPECT_EQ(body, c.body);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(location, c.location);
    // Only the last response's block.
    EXPECT_EQ(headers.rfind("HTTP/1.1 " + std::string(c.status) + "\r\n", 0), 0u) << headers;
    // A second "HTTP/1.1" past the start would mean the redirect's head was kept too.
    EXPECT_EQ(headers.find("HTTP/1.1", 1), std::string::npos) << headers;
  }
}

TEST_F(WinHttpRequest, ErrorStatusBodyComesBack) {
  Text status;
  // An error status is no failure: its body and status text come back.
  EXPECT_EQ(winhttp_request({.url = server().http_url("/404"), .status_text = &status}), "not found");
  EXPECT_EQ(status, "404 Not Found");
}

TEST_F(WinHttpRequest, CookiesSentCollectedAndMerged) {
  struct Case {
    const char* name;
    bool supplied;
    const char* cookies;
    const char* returned_before;
    bool merge;
    const char* sent;  // the Cookie header on the wire
    const char* cookies_after;
    const char* returned_after;
  };
  // /cookies sets sid=abc and b=2. Merging puts the response's pairs first, replaces the caller's
  // b=1 with b=2 and keeps x=9 at the end. Without merging the caller's text stays as it was. A
  // leading "Cookie: " is stripped on the wire but kept in the caller's text. With a null cookies
  // pointer no Cookie header is sent.
  static const Case kCases[] = {
      {"left out", false, "", "p=0", true, "", "", "p=0sid=abc; b=2"},
      {"merged", true, "b=1; x=9", "", true, "b=1; x=9", "sid=abc; b=2; x=9",
       "sid=abc; b=2; x=9"},
      {"not merged", true, "b=1; x=9", "", false, "b=1; x=9", "b=1; x=9",
       "sid=abc; b=2"},
      {"cookie line", true, "Cookie: x=9", "", false, "x=9", "Cookie: x=9",
       "sid=abc; b=2"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    server().clear_requests();
    Text cookies = c.cookies;
    Text returned = c.returned_before;
    Text status;
    winhttp_request({.url = server().http_url("/cookies"),
                     .cookies = c.supplied ? &cookies : nullptr,
                     .returned_cookies = &returned, .status_text = &status,
                     .merge_cookies = c.merge});
    EXPECT_EQ(status, "200 OK");
    EXPECT_EQ(last_request_to("/cookies").header("Cookie"), c.sent);
    EXPECT_EQ(cookies, c.cookies_after);
    EXPECT_EQ(returned, c.returned_after);
  }
}

// The library keeps cookies within one call only when the caller sends some.
TEST_F(WinHttpRequest, LibraryCookiesOnlyAlongsideCallerCookies) {
  test::add_cookie_redirect_route();
  struct Case {
    const char* cookies;
    const char* cookie_headers_after_redirect;
  };
  // With caller cookies, the redirect's r=1 is kept for the followed request and sent as its own
  // Cookie line before the caller's. Without them, nothing is kept.
  static const Case kCases[] = {
      {"", ""},
      {"a=1", "Cookie: r=1\r\nCookie: a=1"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.cookies);
    server().clear_requests();
    Text cookies = c.cookies;
    Text status;
    winhttp_request({.url = server().http_url("/cookie-redirect"), .cookies = &cookies,
                     .status_text = &status, .merge_cookies = false});
    EXPECT_EQ(status, "200 OK");
    std::string cookie_lines;
    for (const auto& [name, value] : last_request_to("/echo").headers) {
      if (name == "Cookie") cookie_lines += (cookie_lines.empty() ? "" : "\r\n") + name + ": " + value;
    }
    EXPECT_EQ(cookie_lines, c.cookie_headers_after_redirect);
  }
}

TEST_F(WinHttpRequest, BasicCredentialsOnlyWhenBothGiven) {
  struct Case {
    const char* user;
    const char* password;
    const char* authorization;
  };
  // Authorization is sent only when both the user and the password are non-empty.
  static const Case kCases[] = {
      {"user", "pass", "Basic dXNlcjpwYXNz"},
      {"user", "", ""},
      {"", "pass", ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.user);
    server().clear_requests();
    Text status;
    winhttp_request({.url = server().http_url("/echo"), .user_name = c.user, .password = c.password,
                     .status_text = &status});
    EXPECT_EQ(last_request_to("/echo").header("Authorization"), c.authorization);
  }
}

TEST_F(WinHttpRequest, ProxyCarriesPlainAndTunnelsSecureRequests) {
  const std::string unreachable = "127.0.0.1:" + std::to_string(test::closed_port());
  struct Case {
    std::string url;
    const char* request_line;
    const char* connect_line;  // "" when no tunnel is expected
  };
  const Case kCases[] = {
      {"http://" + unreachable + "/echo", "GET http://", ""},
      {server().https_url("/echo"), "GET /echo HTTP/1.1", "CONNECT "},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.url);
    server().clear_requests();
    Text status;
    const Text body = winhttp_request({.url = c.url, .proxy = server().http_authority(),
                                       .proxy_user = "pu", .proxy_password = "pp",
                                       .status_text = &status});
    EXPECT_EQ(status, "200 OK");
    const RecordedRequest echo = last_request_to("/echo");
    EXPECT_EQ(echo.request_line.rfind(c.request_line, 0), 0u) << echo.request_line;
    bool tunnelled = false;
    for (const RecordedRequest& r : server().requests()) tunnelled = tunnelled || r.method == "CONNECT";
    EXPECT_EQ(tunnelled, *c.connect_line != '\0');
    if (!tunnelled) {
      // Proxy-Authorization is checked only on the plain request: for a tunnel it belongs to the
      // CONNECT, not to the request inside.
      EXPECT_EQ(echo.header("Proxy-Authorization"), "Basic cHU6cHA=");
    }
    EXPECT_FALSE(echo.has_header("Proxy-Connection"));
  }
}

TEST_F(WinHttpRequest, BodyNeitherDecompressedNorAskedForInOtherEncodings) {
  // The body starts with the gzip magic bytes but is not gzip. Getting it back unchanged shows
  // nothing decoded it, and Accept-Encoding stays the default.
  const std::string raw = "\x1f\x8b not really gzip";
  server().route("/gzip", [raw](const RecordedRequest&) {
    Response response;
    response.headers = {{"Content-Encoding", "gzip"}};
    response.body = raw;
    return response;
  });
  Text status;
  Bytes bytes;
  winhttp_request({.url = server().http_url("/gzip"), .status_text = &status, .response_bytes = &bytes});
  EXPECT_EQ(status, "200 OK");
  EXPECT_EQ(as_string(bytes), raw);
  EXPECT_EQ(last_request_to("/gzip").header("Accept-Encoding"), "gbk, GB2312");
}

TEST_F(WinHttpRequest, DeclaredCharsetsComeBackAsGbk) {
  struct Case {
    const char* path;
    const char* text;
  };
  // Each path declares its charset. The text between the <p> tags must come back as these GBK
  // bytes, whatever the declared charset or its letter case.
  static const Case kCases[] = {
      {"/charset/utf-8", "\xD6\xD0\xCE\xC4\xB2\xE2\xCA\xD4"},
      {"/charset/big5", "\xD6\xD0\xCE\xC4\x9C\x79\xD4\x87"},
      {"/charset/GB2312", "\xD6\xD0\xCE\xC4\xB2\xE2\xCA\xD4"},
      {"/charset/gb2312", "\xD6\xD0\xCE\xC4\xB2\xE2\xCA\xD4"},
      {"/charset/gbk", "\xD6\xD0\xCE\xC4\xB2\xE2\xCA\xD4"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.path);
    Text status;
    const Text body = winhttp_request({.url = server().http_url(c.path), .status_text = &status});
    EXPECT_NE(body.find(std::string("<p>") + c.text + "</p>"), std::string::npos) << body;
  }
}

TEST_F(WinHttpRequest, LongResponseHeaderBlockComesBackWhole) {
  Text headers;
  Text status;
  winhttp_request({.url = server().http_url("/big-headers"), .returned_headers = &headers,
                   .status_text = &status});
  // A block of more than 6000 bytes that still holds a late filler header shows nothing was cut
  // off.
  EXPECT_GT(headers.size(), 6000u);
  EXPECT_NE(headers.find("X-Filler-59: "), std::string::npos);
}

// Between stages the call lets the calling thread's own queued events run.
TEST_F(WinHttpRequest, DispatchesOnlyTheCallingThreadsPendingEvents) {
  int argc = 1;
  char name[] = "http_engine_tests";
  char* argv[] = {name, nullptr};
  QCoreApplication application(argc, argv);
  bool ran = false;
  // The queued lambda runs only when the main thread's events are dispatched.
  QMetaObject::invokeMethod(&application, [&ran] { ran = true; }, Qt::QueuedConnection);

  Text worker_status;
  std::thread worker([&worker_status] {
    winhttp_request({.url = server().http_url("/hello"), .status_text = &worker_status});
  });
  worker.join();
  EXPECT_EQ(worker_status, "200 OK");
  // A call made on the worker thread leaves the main thread's queue alone. The call on the main
  // thread below then runs it.
  EXPECT_FALSE(ran);

  Text status;
  winhttp_request({.url = server().http_url("/hello"), .status_text = &status});
  EXPECT_EQ(status, "200 OK");
  EXPECT_TRUE(ran);
}

}  // namespace
}  // namespace melodrin
