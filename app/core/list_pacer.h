// How the download list takes its songs: one song page at a time, about a
// second between pages, a page that never asks its API given up after 30 s
// (or the time set),
// the next page loading while a song downloads, and a pause while a page
// waits for the user's verification. Only logic: the caller loads the
// pages, runs the downloads and says when to look again.
#pragma once

#include <chrono>
#include <deque>
#include <utility>
#include <vector>

#include "app/core/download_list.h"
#include "app/core/song_worker.h"

namespace melodrin {

class ListPacer {
 public:
  using ms = std::chrono::milliseconds;
  static constexpr ms kGap{1000};
  static constexpr ms kPageTimeout{30000};

  struct Action {
    enum class Kind {
      load_page,       // load the row's page
      start_download,  // download reply's song for the row
      page_timed_out,  // the row failed already; the page may go
      finished,        // the run took songs and ran to its end: tell the user
    };
    Kind kind;
    int row = 0;
    SongReply reply;  // of start_download
  };

  explicit ListPacer(DownloadList& list) : m_list(list) {}

  bool running() const { return m_running; }
  // From now on the waiting rows are taken; nothing changes when running.
  // A run that takes no row ends without a finished action.
  void start(ms now);
  // No next page loads; the page's row and the songs not yet downloading
  // wait again. The download under way goes on to its end.
  void stop();

  // What is due at now, already written into the rows. wake says when to
  // call again at the latest (ms::max(): only after the next event).
  std::vector<Action> poll(ms now, ms& wake);

  // What a song page's reply did to its row.
  enum class Reply { ignored, verification, failed, queued };
  // The reply of a request caught in row's page.
  Reply on_reply(int row, const SongReply& reply, ms now);
  // The row's download has ended; its state is written.
  void on_download_done(int row);

  // While more rows may come (a list page is being read) the list has not
  // run to its end, even with nothing left to do.
  void expect_more(bool more) { m_more = more; }

  // How long a page may take to ask its API; kPageTimeout at first.
  void set_page_timeout(ms timeout) { m_page_timeout = timeout; }
  ms page_timeout() const { return m_page_timeout; }

  // The rows this run took, in the order taken: what its summary counts.
  const std::vector<int>& run_rows() const { return m_run; }

  int page_row() const { return m_page_row; }
  int download_row() const { return m_download_row; }
  bool paused() const;

 private:
  DownloadList& m_list;
  bool m_running = false;
  bool m_more = false;
  ms m_page_timeout{kPageTimeout};
  std::vector<int> m_run;
  int m_page_row = 0;
  ms m_page_started{0};
  ms m_last_page_end{ms::min()};
  int m_download_row = 0;
  std::deque<std::pair<int, SongReply>> m_queued;  // read, waiting for their download
};

// The reason a refusal gives in words, as a row says it.
QString refusal_words(const Text& err_code);
// Whether the refusal asks the user to verify (and the page will ask again).
bool asks_verification(const Text& err_code);

}  // namespace melodrin
