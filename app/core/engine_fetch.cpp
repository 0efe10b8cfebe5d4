/*
 * Wraps the two request engines in the fetch callables that the song, cover and download code
 * takes. Each returned lambda fills the engine's argument struct from its inputs and runs one
 * blocking request. It then turns what came back into the caller's result type.
 */
#include "app/core/engine_fetch.h"

#include <chrono>

#include "text/codepage.h"

#include "winhttp/winhttp_request.h"
#include "wininet/wininet_request.h"

namespace melodrin {

SongFetch winhttp_song_fetch() {
  return [](const SongRequest& request) {
    SongResponse response;
    WinHttpArgs args;
    args.url = request.url;
    Text cookies = request.cookies;
    // The engine takes a pointer, so it gets a local copy that lives until the request returns;
    // with no cookies the field stays unset.
    if (!cookies.empty()) args.cookies = &cookies;
    args.headers = request.headers;
    args.returned_headers = &response.header_block;
    args.response_bytes = &response.body;
    args.max_body_bytes = kSongReplyCap;
    if (request.stop) args.keep_going = [stop = request.stop] { return !stop->load(); };
    response.text = winhttp_request(args);
    return response;
  };
}

CoverFetch winhttp_cover_fetch() {
  return [](const Text& url, const Text& referer, const std::function<bool()>& cancelled) {
    using Clock = std::chrono::steady_clock;
    CoverFetchResult result;
    Bytes body;
    Text status;
    WinHttpArgs args;
    args.url = url;
    if (!referer.empty()) args.headers = "Referer: " + referer;
    args.response_bytes = &body;
    args.status_text = &status;
    args.max_body_bytes = kCoverCap;
    args.timeout_seconds = 15;
    // A server that drips its bytes would keep every phase alive.
    args.keep_going = [deadline = Clock::now() + std::chrono::seconds(30), &cancelled] {
      // cancelled is captured by reference, which holds because this lambda is used only inside
      // the request call below.
      return Clock::now() < deadline && !(cancelled && cancelled());
    };
    winhttp_request(args);
    const QString told = to_qstring(status).left(200);  // it may quote the server
    // A success status needs a leading '2', a digit second and at least three characters: "200 OK"
    // passes, while "404" or an empty status fails.
    if (!told.startsWith(QLatin1Char('2')) || told.size() < 3 || !told.at(1).isDigit()) {
      result.failure = told.isEmpty() ? QStringLiteral("没有取得封面") : told;
      if (told.startsWith(QStringLiteral("713"))) result.failure += QStringLiteral("（封面超过 5 MiB 或传输中断）");
      return result;
    }
    result.bytes = QByteArray(reinterpret_cast<const char*>(body.data()), static_cast<qsizetype>(body.size()));
    return result;
  };
}

DownloadFetch wininet_download_fetch() {
  return [](const Text& url, const FetchCallbacks& callbacks) {
    WinInetOutcome outcome;
    WinInetArgs args;
    args.url = url;
    args.body_sink = callbacks.body;
    args.progress = [&callbacks](std::uint64_t received, std::optional<std::uint64_t> total) {
      return callbacks.progress(received, total ? static_cast<std::int64_t>(*total) : -1);
    };
    args.outcome = &outcome;
    wininet_request(args);

    FetchOutcome result;
    result.status = static_cast<int>(outcome.status);
    result.detail = outcome.error_text;
    result.reason = outcome.failure;
    // Checked in this order, so a cancelled transfer that also stopped early reports the cancel,
    // not a transport failure.
    if (outcome.cancelled) {
      result.failure = FetchOutcome::Failure::cancelled;
    } else if (outcome.sink_failed) {
      result.failure = FetchOutcome::Failure::sink;
    } else if (!outcome.complete) {
      result.failure = FetchOutcome::Failure::transport;
      // These defaults are filled in only when the engine gave no text or reason of its own.
      if (result.detail.empty()) result.detail = "the connection closed before the whole file arrived";
      if (result.reason == TransferFailure::none) result.reason = TransferFailure::cut_short;
    }
    return result;
  };
}

}  // namespace melodrin
