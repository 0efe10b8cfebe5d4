/*
 * Keeps the download list as a vector of rows in the order added. Each row gets an id from a
 * counter that starts at 1 and only grows, so 0 never names a row. add turns song addresses into
 * waiting rows, refusing keys already present and anything past kCap. Other code finds rows by id,
 * takes the next waiting one and moves it through its states, while the count and summary methods
 * read the list for display.
 */
#include "app/core/download_list.h"

#include <algorithm>
#include <set>

namespace melodrin {

QString ListRow::state_text() const {
  // A preview's downloading text starts with the clip prefix; its saved text names the clip in its
  // own wording instead.
  const QString clip = preview ? QStringLiteral("试听片段，") : QString();
  switch (state) {
    case State::waiting:
      return QStringLiteral("等待");
    case State::loading:
      return QStringLiteral("正在载入页面");
    case State::verification:
      return QStringLiteral("需要验证");
    case State::downloading:
      // percent -1 means the size is unknown, so no number is shown; 42 gives the text ending in
      // "42%".
      return percent >= 0 ? clip + QStringLiteral("正在下载 %1%").arg(percent) : clip + QStringLiteral("正在下载");
    case State::saved:
      return preview ? QStringLiteral("已保存（试听片段）") : QStringLiteral("已保存");
    case State::exists:
      return QStringLiteral("已存在");
    case State::failed:
      return QStringLiteral("失败：") + reason;
  }
  return {};
}

DownloadList::Added DownloadList::add(const std::vector<ListAddress>& addresses) {
  Added added;
  // Seeded with the keys already listed and grown as rows are added, so a key repeated within
  // addresses also counts as a duplicate.
  std::set<QString> keys;
  for (const ListRow& row : m_rows) keys.insert(row.key);
  for (const ListAddress& address : addresses) {
    if (address.kind != ListAddress::Kind::song) continue;
    // Duplicates are tested before the cap. With 999 rows and input A, B, A, A is added, B is left
    // out over the cap, and the second A counts as a duplicate.
    if (keys.count(address.key)) {
      ++added.duplicates;
      continue;
    }
    if (m_rows.size() >= kCap) {
      ++added.over_cap;
      added.left_out.push_back(address);
      continue;
    }
    keys.insert(address.key);
    ListRow row;
    row.id = m_next_id++;
    row.address = address.address;
    row.key = address.key;
    m_rows.push_back(std::move(row));
    ++added.added;
  }
  return added;
}

ListRow* DownloadList::row(int id) {
  for (ListRow& row : m_rows)
    if (row.id == id) return &row;
  return nullptr;
}

// Reuses the non-const search; the row is only looked up, not changed.
const ListRow* DownloadList::row(int id) const { return const_cast<DownloadList*>(this)->row(id); }

bool DownloadList::contains(const QString& key) const {
  return std::any_of(m_rows.begin(), m_rows.end(), [&](const ListRow& row) { return row.key == key; });
}

bool DownloadList::retry(int id) {
  ListRow* found = row(id);
  // Only failed rows restart; percent returns to unknown so the next attempt shows no stale
  // figure.
  if (!found || found->state != ListRow::State::failed) return false;
  found->state = ListRow::State::waiting;
  found->reason.clear();
  found->percent = -1;
  return true;
}

bool DownloadList::remove(int id) {
  const auto at = std::find_if(m_rows.begin(), m_rows.end(), [id](const ListRow& row) { return row.id == id; });
  // An unknown id also gives false.
  if (at == m_rows.end() || at->busy()) return false;
  m_rows.erase(at);
  return true;
}

std::size_t DownloadList::clear_done() {
  return std::erase_if(m_rows, [](const ListRow& row) { return row.done(); });
}

std::size_t DownloadList::done_count() const {
  return std::count_if(m_rows.begin(), m_rows.end(), [](const ListRow& row) { return row.done(); });
}

std::size_t DownloadList::failed_count() const {
  return std::count_if(m_rows.begin(), m_rows.end(),
                       [](const ListRow& row) { return row.state == ListRow::State::failed; });
}

QString DownloadList::count_text() const { return QStringLiteral("%1/%2 已完成").arg(done_count()).arg(m_rows.size()); }

QString DownloadList::summary_text() const {
  std::vector<int> ids;
  for (const ListRow& row : m_rows) ids.push_back(row.id);
  return summary_text(ids);
}

QString DownloadList::summary_text(const std::vector<int>& ids) const {
  std::size_t saved = 0, previews = 0, there = 0, failed = 0;
  // A set, so an id given twice is counted once and ids no longer in the list are ignored; waiting
  // or busy rows add to no count.
  const std::set<int> counted(ids.begin(), ids.end());
  for (const ListRow& row : m_rows) {
    if (!counted.count(row.id)) continue;
    if (row.state == ListRow::State::saved) {
      ++saved;
      if (row.preview) ++previews;
    } else if (row.state == ListRow::State::exists) {
      ++there;
    } else if (row.state == ListRow::State::failed) {
      ++failed;
    }
  }
  QString text = QStringLiteral("已保存 %1 首，其中试听片段 %2 首；失败 %3 首").arg(saved).arg(previews).arg(failed);
  // The already-there part appears only when at least one such row exists.
  if (there) text += QStringLiteral("；已存在 %1 首").arg(there);
  return text;
}

int DownloadList::next_waiting() const {
  for (const ListRow& row : m_rows)
    if (row.state == ListRow::State::waiting) return row.id;
  return 0;
}

}  // namespace melodrin
