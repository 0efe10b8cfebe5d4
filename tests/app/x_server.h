// An X server of its own (Xvfb) for what must run on a real display: the
// xcb key test and the benchmarks' figures from the xcb platform.
#pragma once

#include <sys/types.h>

#include <QString>

namespace melodrin::test {

class XServer {
 public:
  // Starts Xvfb on a display number that it picks itself, so that several
  // runs side by side never meet; waits until it takes clients.
  XServer();
  // Ends it.
  ~XServer();
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;

  // ":N", or empty when the server did not start.
  const QString& display() const { return m_display; }

 private:
  pid_t m_pid = 0;
  QString m_display;
};

}  // namespace melodrin::test
