/*
 * Passes progress figures from any thread to the relay's own thread through a queued call on
 * m_context. The mutex guards the figures and m_pending, while m_showing turns a re-entered
 * deliver into one more loop of the outer call.
 */
#include "app/core/progress_relay.h"

#include <QMetaObject>

namespace melodrin {

ProgressRelay::ProgressRelay(Show show) : m_show(std::move(show)), m_context(std::make_unique<QObject>()) {}

void ProgressRelay::report(std::uint64_t received, std::int64_t total) {
  std::lock_guard lock(m_mutex);
  m_received = received;
  m_total = total;
  if (m_pending) return;
  m_pending = true;
  QMetaObject::invokeMethod(m_context.get(), [this] { deliver(); }, Qt::QueuedConnection);
}

void ProgressRelay::deliver() {
  // A deliver reached while m_show is still running only sets the flag; the outer loop then shows
  // the latest figures.
  if (m_showing) {
    m_show_again = true;
    return;
  }
  m_showing = true;
  do {
    m_show_again = false;
    std::uint64_t received;
    std::int64_t total;
    {
      std::lock_guard lock(m_mutex);
      received = m_received;
      total = m_total;
      m_pending = false;
    }
    m_show(received, total);
  } while (m_show_again);
  m_showing = false;
}

}  // namespace melodrin
