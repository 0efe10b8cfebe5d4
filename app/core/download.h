// The file side of a download: the fetch streams the body into a temporary
// file beside the target, which replaces the target only when the whole body
// of a 2xx answer arrived; and what to tell the user when it did not.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include <QByteArray>
#include <QString>

#include "text/text.h"
#include "winhttp/transfer_failure.h"

namespace melodrin {

struct FetchOutcome {
  enum class Failure {
    none,
    transport,  // no answer, or the connection broke; detail says why
    cancelled,  // the progress callback asked to stop
    sink,       // the body callback refused the bytes
  };
  Failure failure = Failure::none;
  int status = 0;  // status code of the final answer; 0 when none came
  Text detail;
  TransferFailure reason = TransferFailure::none;  // of a transport failure
};

struct FetchCallbacks {
  // False stops the fetch.
  std::function<bool(const char* data, std::size_t size)> body;
  // total is -1 when the answer does not say; false cancels.
  std::function<bool(std::uint64_t received, std::int64_t total)> progress;
};

// The request engine's call: GET url, body and progress through callbacks.
using DownloadFetch = std::function<FetchOutcome(const Text& url, const FetchCallbacks& callbacks)>;

// Run on the complete file before it takes its name, e.g. to tag it. It
// leaves the file as it was or changes it whole, and never fails the
// download: its words go into the closing message ("" for none). cancelled
// tells that the user stopped the download; the step then ends soon.
using FinishStep = std::function<QString(const QString& path, const std::function<bool()>& cancelled)>;

struct DownloadResult {
  enum class Kind {
    saved,
    cancelled,
    transport,
    status,
    incomplete,
    empty,  // a 2xx answer without a single byte: no audio file
    write,
    no_thread,  // the system refused the thread the fetch runs on
    broken,     // the fetch thread ran out of memory or the like
  };
  Kind kind = Kind::saved;
  QString detail;
  TransferFailure reason = TransferFailure::none;  // of a transport failure
  std::uint64_t received = 0;
  std::int64_t total = -1;
  QString note;  // what the finishing step told, for a saved file

  // What to tell the user about a failure; "" for saved and cancelled.
  QString message(const QString& target) const;
};

// Writes bytes into path through a temporary file beside it that replaces
// the file whole; the reason when that failed, "" when it worked.
QString save_whole(const QString& path, const QByteArray& bytes);

// Fetches url into target. report gets the figures as they grow (on the
// calling thread); cancelled is asked after each piece and stops the fetch.
// With a finishing step, the body goes to a scratch file that the step works
// on and that is then copied to the target; without one, the target gets the
// body byte for byte.
DownloadResult fetch_into_file(const DownloadFetch& fetch, const Text& url, const QString& target,
                               const std::function<void(std::uint64_t, std::int64_t)>& report,
                               const std::function<bool()>& cancelled, const FinishStep& finish = {});

}  // namespace melodrin
