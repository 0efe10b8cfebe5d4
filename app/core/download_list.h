// The rows of the download list: one song each, in the order added, with
// its state; no song twice while it is in the list.
#pragma once

#include <cstddef>
#include <vector>

#include <QString>

#include "app/core/list_addresses.h"

namespace melodrin {

struct ListRow {
  enum class State {
    waiting,
    loading,       // its page is loading
    verification,  // its page asks the user to verify
    downloading,
    saved,
    exists,  // a file of the same name and size was there: nothing written
    failed,
  };
  int id = 0;
  QString address;
  QString key;
  State state = State::waiting;
  bool preview = false;  // the service gave a clip only
  int percent = -1;      // of a download; -1 while the size is not known
  QString name;          // the song's name once its reply came
  QString file_name;     // the file it went to, or the one that was there
  QString reason;        // why it failed, in words

  bool done() const { return state == State::saved || state == State::exists; }
  bool busy() const { return state == State::loading || state == State::verification || state == State::downloading; }
  // What the state column says.
  QString state_text() const;
};

class DownloadList {
 public:
  static constexpr std::size_t kCap = 1000;

  struct Added {
    std::size_t added = 0;
    std::size_t duplicates = 0;  // already in the list, or twice in what came
    std::size_t over_cap = 0;    // left out: the list was full
    std::vector<ListAddress> left_out;  // those songs, in order
  };
  // The songs among addresses, in order; list pages are skipped.
  Added add(const std::vector<ListAddress>& addresses);

  const std::vector<ListRow>& rows() const { return m_rows; }
  ListRow* row(int id);
  const ListRow* row(int id) const;
  bool contains(const QString& key) const;

  // A failed row waits again; false for any other.
  bool retry(int id);
  // A row that is not being worked on goes; false for a busy one.
  bool remove(int id);
  // The saved and already-there rows go; returns how many.
  std::size_t clear_done();

  std::size_t done_count() const;
  std::size_t failed_count() const;
  // "3/12 已完成".
  QString count_text() const;
  // What the notification at the list's end says: saved, previews among
  // them, already there, failed.
  QString summary_text() const;
  // The same for the rows of ids only (those still in the list).
  QString summary_text(const std::vector<int>& ids) const;
  // The first waiting row; 0 when none.
  int next_waiting() const;

 private:
  std::vector<ListRow> m_rows;
  int m_next_id = 1;
};

}  // namespace melodrin
