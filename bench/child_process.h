// A program that a benchmark starts offscreen and talks to by lines, and the
// memory it holds together with every process it started.
#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

namespace melodrin::bench {

class ChildProcess {
 public:
  // Its standard error goes to error_file, "" for nowhere; environment adds
  // "NAME=value" entries to this process's own, or replaces them.
  ChildProcess(const QString& program, const QStringList& arguments, const QString& error_file = {},
               const QStringList& environment = {});
  // Ends it and waits until the processes it started have gone too.
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // The next line of its output, trimmed; ok turns false when it ended or
  // timeout_ms passed first.
  QString read_line(int timeout_ms, bool* ok);
  void write_line(const QString& line);

  qint64 pid() const { return m_process.processId(); }

 private:
  QProcess m_process;
};

// The environment every child runs in: offscreen, no GPU, and the sandbox
// off for root, unless the caller's environment says otherwise.
void set_child_environment();

// Proportional set size of the process and all its descendants, in MiB.
double pss_mib(qint64 pid);

// Waits until a figure settles: samples every 250 ms until two in a row
// differ by less than 1 %, for at most timeout_ms; returns the last.
double settled_pss_mib(qint64 pid, int timeout_ms = 5000);

}  // namespace melodrin::bench
