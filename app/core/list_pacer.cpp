/*
 * Paces the download list through DownloadList rows. poll works out what the caller must do at a
 * given time and writes the new row states itself, while on_reply and on_download_done report back
 * page replies and finished downloads. At most one page row and one download row are tracked at a
 * time. Replies that were read wait in m_queued until the download slot frees, and no new page
 * loads while any reply waits. A refusal that asks for verification holds the page row, so nothing
 * new loads until a later reply or stop releases it.
 */
#include "app/core/list_pacer.h"

#include <algorithm>

#include "text/codepage.h"

namespace melodrin {

QString refusal_words(const Text& err_code) {
  // At most 16 characters of the code reach the row's words.
  const QString code = to_qstring(err_code).left(16);  // it comes from the network
  if (code == QStringLiteral("30022")) return QStringLiteral("这首歌仅限酷狗客户端播放（30022）");
  if (code.isEmpty()) return QStringLiteral("服务拒绝了请求");
  return QStringLiteral("服务拒绝了请求（err_code %1）").arg(code);
}

bool asks_verification(const Text& err_code) { return err_code == Text("30020") || err_code == Text("20028"); }

void ListPacer::start(ms) {
  if (m_running) return;
  m_running = true;
  // m_run starts over with each run. The row pushed below counts in this run even though no page
  // was loaded for it.
  m_run.clear();
  // A song still downloading from before the last stop ends in this run.
  if (m_download_row) m_run.push_back(m_download_row);
}

void ListPacer::stop() {
  m_running = false;
  // Clearing m_page_row also releases a row paused for verification.
  if (ListRow* row = m_list.row(m_page_row)) row->state = ListRow::State::waiting;
  m_page_row = 0;
  for (const auto& [id, reply] : m_queued)
    if (ListRow* row = m_list.row(id)) row->state = ListRow::State::waiting;
  m_queued.clear();
}

bool ListPacer::paused() const {
  const ListRow* row = m_list.row(m_page_row);
  return row && row->state == ListRow::State::verification;
}

std::vector<ListPacer::Action> ListPacer::poll(ms now, ms& wake) {
  std::vector<Action> due;
  wake = ms::max();

  // A row removed meanwhile is nobody's.
  if (m_page_row && !m_list.row(m_page_row)) m_page_row = 0;
  // The download row is not checked here, so on_download_done must still be called for a removed
  // row.
  std::erase_if(m_queued, [this](const auto& queued) { return !m_list.row(queued.first); });

  if (ListRow* row = m_list.row(m_page_row); row && row->state == ListRow::State::loading) {
    if (now - m_page_started >= m_page_timeout) {
      // Rounds up to whole seconds, with a minimum of 1: 30000 ms gives 30, 1500 gives 2, and 0
      // gives 1.
      const auto seconds = std::max<ms::rep>(1, (m_page_timeout.count() + 999) / 1000);
      row->state = ListRow::State::failed;
      row->reason = QStringLiteral("页面在 %1 秒内没有请求歌曲信息").arg(seconds);
      due.push_back({Action::Kind::page_timed_out, row->id, {}});
      m_page_row = 0;
      m_last_page_end = now;
    } else {
      wake = std::min(wake, m_page_started + m_page_timeout);
    }
  }

  // The oldest read reply starts only once the previous download has been reported done. The erase
  // above kept only rows that still exist, so row is not null.
  if (!m_download_row && !m_queued.empty()) {
    auto [id, reply] = std::move(m_queued.front());
    m_queued.pop_front();
    m_download_row = id;
    ListRow* row = m_list.row(id);
    row->state = ListRow::State::downloading;
    row->percent = -1;
    due.push_back({Action::Kind::start_download, id, std::move(reply)});
  }

  if (m_running && !m_page_row && m_queued.empty()) {
    if (const int next = m_list.next_waiting()) {
      // ms::min() means no page has ended yet, so the first page loads at once without waiting
      // kGap.
      const bool first = m_last_page_end == ms::min();
      if (first || now - m_last_page_end >= kGap) {
        ListRow* row = m_list.row(next);
        row->state = ListRow::State::loading;
        m_page_row = next;
        m_page_started = now;
        if (std::find(m_run.begin(), m_run.end(), next) == m_run.end()) m_run.push_back(next);
        due.push_back({Action::Kind::load_page, next, {}});
        wake = std::min(wake, now + m_page_timeout);
      } else {
        wake = std::min(wake, m_last_page_end + kGap);
      }
    } else if (!m_download_row && !m_more) {
      m_running = false;
      // Nothing was waiting: nothing to tell.
      if (!m_run.empty()) due.push_back({Action::Kind::finished, 0, {}});
    }
  }
  return due;
}

ListPacer::Reply ListPacer::on_reply(int id, const SongReply& reply, ms now) {
  ListRow* row = m_list.row(id);
  // A reply for a row that is no longer the page row (after stop, a timeout or a later page)
  // changes nothing.
  if (!row || id != m_page_row) return Reply::ignored;
  // The row stays the page row in verification state, so it neither times out nor lets the next
  // page load.
  if (reply.kind == SongReply::Kind::refused && asks_verification(reply.err_code)) {
    row->state = ListRow::State::verification;
    return Reply::verification;
  }
  m_page_row = 0;
  m_last_page_end = now;
  row->reason.clear();
  if (reply.kind == SongReply::Kind::refused) {
    row->reason = refusal_words(reply.err_code);
  } else if (reply.kind == SongReply::Kind::unusable) {
    row->reason = QStringLiteral("无法读取服务的答复");
  } else {
    row->name = reply.fields.audio_name;
    row->preview = reply.preview;
    if (reply.fields.play_url.isEmpty()) row->reason = QStringLiteral("服务没有给出下载地址（可能是付费歌曲）");
  }
  if (!row->reason.isEmpty()) {
    row->state = ListRow::State::failed;
    return Reply::failed;
  }
  // Read: it waits for the download under way, if any.
  row->state = ListRow::State::downloading;
  row->percent = -1;
  // The reply is kept for start_download, which poll hands out once the download slot is free.
  m_queued.emplace_back(id, reply);
  return Reply::queued;
}

void ListPacer::on_download_done(int id) {
  if (id == m_download_row) m_download_row = 0;
}

}  // namespace melodrin
