// Hands progress figures from a worker thread to the thread that made the
// relay. Only the latest figures count: at most one delivery is queued at a
// time, so a fast transfer does not flood the event queue, and a delivery
// that handles events itself (a modal dialog's setValue) and so meets the
// next one leaves it to the running call, which shows the figures once more.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include <QObject>

namespace melodrin {

class ProgressRelay {
 public:
  using Show = std::function<void(std::uint64_t received, std::int64_t total)>;

  // show runs on the thread that makes the relay, never after the relay is gone.
  explicit ProgressRelay(Show show);

  // Any thread. total is -1 when unknown.
  void report(std::uint64_t received, std::int64_t total);

 private:
  void deliver();

  Show m_show;
  std::unique_ptr<QObject> m_context;  // deliveries still queued go with it
  std::mutex m_mutex;
  std::uint64_t m_received = 0;
  std::int64_t m_total = -1;
  bool m_pending = false;
  // Touched on the relay's own thread only.
  bool m_showing = false;
  bool m_show_again = false;
};

}  // namespace melodrin
