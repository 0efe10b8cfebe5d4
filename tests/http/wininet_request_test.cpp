/*
 * Checks wininet_request against a shared recording test server. Each case clears the server's
 * log, calls wininet_request with designated-initializer options, and then compares two things:
 * the request the server recorded (fetched with last_request_to), and the values written back
 * through the option's pointer fields (outcome, post_bytes, cookies, returned headers). server()
 * is one instance shared by every test, so the log is cleared before each call. RawServer
 * instances send fixed raw replies to produce broken answers, and closed_port gives a connection
 * that is refused.
 */
#include "wininet/wininet_request.h"

#include <string>

#include <gtest/gtest.h>

#include "tests/http/engine_test_support.h"

namespace melodrin {
namespace {

using test::RecordedRequest;
using test::as_string;
using test::last_request_to;
using test::server;

// The User-Agent value expected whenever the caller names no agent of its own; it is compared
// verbatim inside whole header blocks.
const std::string kAgent = "Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)";

class WinInetRequest : public ::testing::Test {
 protected:
  // Without this clear, last_request_to could match a request left over from an earlier test on
  // the shared server.
  void SetUp() override { server().clear_requests(); }
};

// The download handler's call: url only.
TEST_F(WinInetRequest, DefaultCallSendsExactlyTheDefaultBlock) {
  test::DeadProxyEnvironment proxies;
  // Both schemes must produce the same header block; only the authority and the Referer url differ
  // between them.
  for (const bool https : {false, true}) {
    SCOPED_TRACE(https ? "https" : "http");
    server().clear_requests();
    const std::string url = https ? server().https_url("/echo") : server().http_url("/echo");
    WinInetOutcome outcome;
    const Bytes body = wininet_request({.url = url, .outcome = &outcome});
    const RecordedRequest request = last_request_to("/echo");
    const std::string authority = https ? server().https_authority() : server().http_authority();
    // The expected order is Host, User-Agent, Accept, Referer, Accept-Language. Referer repeats
    // the requested url itself, and header_block carries no trailing CRLF.
    const std::string block = "Host: " + authority + "\r\nUser-Agent: " + kAgent +
                              "\r\nAccept: */*\r\nReferer: " + url + "\r\nAccept-Language: zh-cn";
    EXPECT_EQ(request.request_line, "GET /echo HTTP/1.1");
    EXPECT_EQ(request.header_block, block);
    // The /echo route answers with the raw request it received, so the body is the request line,
    // the block and the terminating blank line.
    EXPECT_EQ(as_string(body), "GET /echo HTTP/1.1\r\n" + block + "\r\n\r\n");
    EXPECT_TRUE(outcome.succeeded());
    EXPECT_EQ(outcome.status, 200);
    EXPECT_EQ(outcome.error_text, "");
  }
}

// Method codes 0, -1 and 9 all fall back to GET and send no body. Code 1 is POST, 2 is HEAD and 3
// is PUT, and these three send post_text.
TEST_F(WinInetRequest, MethodsBodiesAndPostBytesWrittenBack) {
  struct Case {
    int method;
    const char* post_text;
    const char* verb;
    const char* body;
    const char* content_type;
    const char* post_bytes_after;
  };
  static const Case kCases[] = {
      {0, "a=1", "GET", "", "", ""},  // method 0 passes no body at all
      {-1, "a=1", "GET", "", "", ""},
      {9, "a=1", "GET", "", "", ""},
      {1, "a=1", "POST", "a=1", "application/x-www-form-urlencoded", "a=1"},
      {2, "", "HEAD", "", "", ""},
      {2, "h=1", "HEAD", "h=1", "", "h=1"},  // a HEAD carries its body too
      {3, "p", "PUT", "p", "", "p"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.method);
    server().clear_requests();
    Bytes post_bytes;
    wininet_request({.url = server().http_url("/echo"), .method = c.method, .post_text = c.post_text,
                     .post_bytes = &post_bytes});
    const RecordedRequest request = last_request_to("/echo");
    EXPECT_EQ(request.method, c.verb);
    EXPECT_EQ(request.body, c.body);
    EXPECT_EQ(request.header("Content-Type"), c.content_type);
    // An empty content_type in the table means the header must be absent, not sent empty; only the
    // POST case sends one.
    EXPECT_EQ(request.has_header("Content-Type"), *c.content_type != '\0');
    EXPECT_FALSE(request.has_header("Expect"));
    // post_bytes receives exactly the body that was sent, and stays empty when no body went out.
    EXPECT_EQ(as_string(post_bytes), c.post_bytes_after);
  }
}

// With normalize on, a caller's agent line is renamed to User-Agent with its spacing kept, and it
// is not repeated later. With normalize off, the caller's lowercase name stays, and the default
// Accept-Language is dropped because the caller gave one. In the last case the X-Accept line alone
// is enough to drop the default Accept line, and the caller's referer replaces the default
// Referer.
TEST_F(WinInetRequest, AgentAndDefaultLinesFollowTheCallersHeaders) {
  const std::string url = server().http_url("/echo");
  struct Case {
    const char* headers;
    bool normalize;
    std::string block;  // after Host
  };
  const Case kCases[] = {
      {"user-agent:  Mine/1.0  ", true,
       "User-Agent:  Mine/1.0  \r\nAccept: */*\r\nReferer: " + url + "\r\nAccept-Language: zh-cn"},
      // "User-Agent:" inside a value still names the agent.
      {"X-Note: User-Agent: inner", true,
       "User-Agent: inner\r\nX-Note: User-Agent: inner\r\nAccept: */*\r\nReferer: " + url +
           "\r\nAccept-Language: zh-cn"},
      {"accept-language: en", false,
       "User-Agent: " + kAgent + "\r\naccept-language: en\r\nAccept: */*\r\nReferer: " + url},
      {"X-Accept: a\r\nreferer: http://page/", true,
       "User-Agent: " + kAgent + "\r\nX-Accept: a\r\nReferer: http://page/\r\nAccept-Language: zh-cn"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.headers);
    server().clear_requests();
    wininet_request({.url = url, .headers = c.headers, .normalize_headers = c.normalize});
    EXPECT_EQ(last_request_to("/echo").header_block, "Host: " + server().http_authority() + "\r\n" + c.block);
  }
  server().clear_requests();
  // Turning complete_headers off leaves only Host and the agent line: no Accept, Referer or
  // Accept-Language defaults.
  wininet_request({.url = url, .complete_headers = false});
  EXPECT_EQ(last_request_to("/echo").header_block,
            "Host: " + server().http_authority() + "\r\nUser-Agent: " + kAgent);
}

// In every case returned_cookies ends up holding the server's cookies, sid=abc and b=2. With merge
// on, the caller's cookies are rewritten as well. For example, b=1; x=9 becomes sid=abc; b=2; x=9:
// the server's b=2 overrides b=1 and x=9 is kept after it. A leading Cookie: prefix is stripped
// before sending, and with merge off the caller's text is left as given.
TEST_F(WinInetRequest, CookiesSentCollectedAndMerged) {
  struct Case {
    const char* name;
    bool supplied;
    const char* cookies;
    bool merge;
    const char* sent;
    const char* cookies_after;
    const char* returned_after;
  };
  static const Case kCases[] = {
      {"left out", false, "", true, "", "", "sid=abc; b=2"},
      {"supplied empty", true, "", true, "", "sid=abc; b=2", "sid=abc; b=2"},
      {"pairs", true, "b=1; x=9", true, "b=1; x=9", "sid=abc; b=2; x=9", "sid=abc; b=2; x=9"},
      {"cookie line", true, "Cookie: x=9", false, "x=9", "Cookie: x=9", "sid=abc; b=2"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    server().clear_requests();
    Text cookies = c.cookies;
    // The placeholder shows that returned_cookies is overwritten rather than appended to.
    Text returned = "replaced, not appended to";
    wininet_request({.url = server().http_url("/cookies"), .cookies = c.supplied ? &cookies : nullptr,
                     .returned_cookies = &returned, .merge_cookies = c.merge});
    const RecordedRequest request = last_request_to("/cookies");
    EXPECT_EQ(request.header("Cookie"), c.sent);
    EXPECT_EQ(request.has_header("Cookie"), *c.sent != '\0');
    EXPECT_EQ(cookies, c.cookies_after);
    EXPECT_EQ(returned, c.returned_after);
  }
}

// Cookies the caller does not carry are kept by the library within the call.
TEST_F(WinInetRequest, LibraryCookiesOnlyWhenCookiesLeftOut) {
  // The test reads the Cookie header on the /echo request reached through /cookie-redirect. That
  // header must carry r=1 only when the caller passes no cookie string.
  test::add_cookie_redirect_route();
  for (const bool supplied : {false, true}) {
    SCOPED_TRACE(supplied);
    server().clear_requests();
    Text cookies;
    wininet_request({.url = server().http_url("/cookie-redirect"),
                     .cookies = supplied ? &cookies : nullptr});
    EXPECT_EQ(last_request_to("/echo").header("Cookie"), supplied ? "" : "r=1");
  }
}

TEST_F(WinInetRequest, RedirectsFollowedUnlessAskedNotTo) {
  for (const bool no_redirect : {false, true}) {
    SCOPED_TRACE(no_redirect);
    Text headers;
    const Bytes body = wininet_request({.url = server().http_url("/redirect"),
                                        .returned_headers = &headers, .no_redirect = no_redirect});
    // With no_redirect the 302's own body and status come back; otherwise the final 200 answer
    // does.
    EXPECT_EQ(as_string(body), no_redirect ? "moved" : "hello");
    EXPECT_EQ(headers.rfind(no_redirect ? "HTTP/1.1 302 Found\r\n" : "HTTP/1.1 200 OK\r\n", 0), 0u)
        << headers;
    // Only one status line may appear, so the headers of an intermediate response must not be kept
    // alongside the final ones.
    EXPECT_EQ(headers.find("HTTP/1.1", 1), std::string::npos) << headers;
  }
}

// A block past 5000 bytes comes back whole instead of as 5000 spaces.
TEST_F(WinInetRequest, LongResponseHeaderBlockComesBackWhole) {
  Text headers;
  wininet_request({.url = server().http_url("/big-headers"), .returned_headers = &headers});
  EXPECT_GT(headers.size(), 6000u);
  EXPECT_EQ(headers.rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
  EXPECT_NE(headers.find("X-Filler-59: "), std::string::npos);
  EXPECT_EQ(headers.substr(headers.size() - 4), "\r\n\r\n");
  // A run of 100 spaces would mean padding came back in place of header text.
  EXPECT_EQ(headers.find(std::string(100, ' ')), std::string::npos);
}

// A 404 completes with its status but still does not count as success. A refused connection and a
// header block cut short both leave status 0. A reset mid-body keeps the 200 that already arrived
// but is not complete. Cancelling and a refusing sink each set their own flag.
TEST_F(WinInetRequest, OutcomeTellsStatusTransportCancelAndSinkApart) {
  const std::string refused = "http://127.0.0.1:" + std::to_string(test::closed_port()) + "/";
  const test::RawServer cut("HTTP/1.1 200 OK\r\nContent-Le");
  struct Case {
    const char* name;
    std::string url;
    bool cancel;
    bool refuse_sink;
    bool complete;
    long status;
    bool cancelled;
    bool sink_failed;
    bool error_text;
  };
  const Case kCases[] = {
      {"error status", server().http_url("/404"), false, false, true, 404, false, false, false},
      {"refused", refused, false, false, false, 0, false, false, true},
      {"cut inside its header block", cut.url(), false, false, false, 0, false, false, true},
      {"reset mid-body", server().http_url("/reset"), false, false, false, 200, false, false, true},
      {"cancelled", server().http_url("/bytes?n=50000000"), true, false, false, 200, true, false, true},
      {"sink refused", server().http_url("/bytes?n=50000000"), false, true, false, 200, false, true,
       true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    WinInetOutcome outcome;
    std::uint64_t sunk = 0;
    wininet_request({.url = c.url,
                     .progress = [&c](std::uint64_t received, std::optional<std::uint64_t>) {
                       // Returning false cancels the transfer; it happens only once some bytes
                       // have arrived, so the 200 status has already been read.
                       return !(c.cancel && received > 0);
                     },
                     .body_sink = [&c, &sunk](const char*, std::size_t size) {
                       sunk += size;
                       return !c.refuse_sink;
                     },
                     .outcome = &outcome});
    EXPECT_EQ(outcome.complete, c.complete);
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_EQ(outcome.cancelled, c.cancelled);
    EXPECT_EQ(outcome.sink_failed, c.sink_failed);
    EXPECT_EQ(!outcome.error_text.empty(), c.error_text) << outcome.error_text;
    EXPECT_FALSE(outcome.succeeded());
    if (c.cancel || c.refuse_sink) {
      // Stopping early must keep the sink from receiving the whole 50,000,000-byte body.
      EXPECT_LT(sunk, 50000000u);
    }
  }
}

TEST_F(WinInetRequest, FailedTransferStillWritesHeaderAndCookieOutputs) {
  const std::string refused = "http://127.0.0.1:" + std::to_string(test::closed_port()) + "/";
  // A header block that never ended is no response: its lines count for nothing.
  const test::RawServer cut("HTTP/1.1 200 OK\r\nSet-Cookie: s=1\r\nContent-Le");
  for (const std::string& url : {refused, cut.url()}) {
    SCOPED_TRACE(url);
    Text headers = "before";
    Text returned = "before";
    // On failure the cookie text is still tidied: the surrounding spaces and the trailing
    // separator are trimmed, leaving a=1 in both outputs.
    Text cookies = " a=1; ";
    const Bytes body = wininet_request({.url = url, .cookies = &cookies, .returned_cookies = &returned,
                                        .returned_headers = &headers});
    EXPECT_TRUE(body.empty());
    // Even a failed transfer overwrites returned_headers with an empty string.
    EXPECT_EQ(headers, "");
    EXPECT_EQ(returned, "a=1");
    EXPECT_EQ(cookies, "a=1");
  }
}

TEST_F(WinInetRequest, AddressWithoutSchemeIsPlainHttpWithoutHostNoRequest) {
  Text headers = "before";
  WinInetOutcome outcome;
  // A missing scheme is treated as plain http, and the target keeps its query exactly as written.
  wininet_request({.url = server().http_authority() + "/echo?Q=Yes"});
  EXPECT_EQ(last_request_to("/echo").target, "/echo?Q=Yes");
  const Bytes body = wininet_request({.url = "http:///x", .returned_headers = &headers,
                                      .outcome = &outcome});
  EXPECT_TRUE(body.empty());
  // With an empty host no request is made, so returned_headers keeps its old text, unlike the
  // failed transfers above, which clear it.
  EXPECT_EQ(headers, "before");
  EXPECT_FALSE(outcome.complete);
  EXPECT_NE(outcome.error_text, "");
}

TEST_F(WinInetRequest, BodyStreamsToTheSinkWithProgress) {
  constexpr std::uint64_t kSize = 3'000'000;
  std::string streamed;
  std::uint64_t last_received = 0;
  std::optional<std::uint64_t> last_total;
  bool went_back = false;
  WinInetOutcome outcome;
  const Bytes body = wininet_request(
      {.url = server().https_url("/bytes?n=" + std::to_string(kSize)),
       .progress = [&](std::uint64_t received, std::optional<std::uint64_t> total) {
         went_back = went_back || received < last_received;
         last_received = received;
         last_total = total;
         return true;
       },
       .body_sink = [&streamed](const char* data, std::size_t size) {
         streamed.append(data, size);
         return true;
       },
       .outcome = &outcome});
  // Once a body_sink is given, the returned Bytes stay empty and the whole body goes to the sink.
  EXPECT_TRUE(body.empty());
  EXPECT_TRUE(outcome.succeeded());
  ASSERT_EQ(streamed.size(), kSize);
  for (std::uint64_t i = 0; i < kSize; ++i) {
    // The route's body follows the pattern byte i equals i % 251, so a dropped or repeated chunk
    // shifts the pattern and fails here.
    if (static_cast<unsigned char>(streamed[i]) != i % 251) {
      ADD_FAILURE() << "byte " << i << " differs";
      break;
    }
  }
  // The received count passed to progress must never decrease, and the last total reported must
  // equal the full size.
  EXPECT_FALSE(went_back);
  EXPECT_EQ(last_total, kSize);
}

TEST_F(WinInetRequest, AnAnswerThatIsNoHttpIsToldAsSuch) {
  const test::RawServer words("hello\r\n\r\n");
  // The explicit length of 11 keeps the leading NUL byte, which a C-string constructor would cut
  // off.
  const test::RawServer bytes(std::string("\x00\x01\xff garbage", 11));
  const test::RawServer bad_status("HTTP/1.1 abc\r\n\r\n");
  const std::string refused = "http://127.0.0.1:" + std::to_string(test::closed_port()) + "/";
  struct Case {
    const char* name;
    std::string url;
    TransferFailure failure;
  };
  const Case kCases[] = {
      {"words without a status line", words.url(), TransferFailure::not_http},
      {"bytes without a status line", bytes.url(), TransferFailure::not_http},
      {"a broken status line", bad_status.url(), TransferFailure::not_http},
      // A bad address is refused before anything is sent: no answer to judge.
      {"a port out of range", "http://127.0.0.1:99999/", TransferFailure::other},
      {"refused", refused, TransferFailure::cannot_connect},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    WinInetOutcome outcome;
    wininet_request({.url = c.url, .outcome = &outcome});
    EXPECT_FALSE(outcome.succeeded());
    EXPECT_EQ(outcome.failure, c.failure) << outcome.error_text;
    EXPECT_FALSE(outcome.error_text.empty());
  }
}

TEST_F(WinInetRequest, ProxyCarriesPlainAndTunnelsSecureRequests) {
  const std::string unreachable = "127.0.0.1:" + std::to_string(test::closed_port());
  // The plain-http target sits on a closed port, so it can only succeed because the proxy carries
  // the request.
  for (const std::string& url : {"http://" + unreachable + "/echo", server().https_url("/echo")}) {
    SCOPED_TRACE(url);
    server().clear_requests();
    WinInetOutcome outcome;
    wininet_request({.url = url, .proxy = server().http_authority(), .outcome = &outcome});
    EXPECT_TRUE(outcome.succeeded()) << outcome.error_text;
    // rfind with position 0 is a starts-with test for the https scheme.
    const bool secure = url.rfind("https", 0) == 0;
    // Through the proxy a plain request sends the absolute url in its request line. A secure
    // request is tunnelled, so the server sees only the path.
    EXPECT_EQ(last_request_to("/echo").request_line,
              secure ? "GET /echo HTTP/1.1" : "GET " + url + " HTTP/1.1");
  }
}

}  // namespace
}  // namespace melodrin
