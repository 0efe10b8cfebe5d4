/*
 * Starts benchmark children on Linux and measures their memory. ChildProcess wraps a QProcess with
 * an extended environment, reads its output and writes its input by lines, and on destruction ends
 * the child, then polls until every process descended from it has exited. The memory figures add
 * up the Pss lines of smaps_rollup over a process and its descendants, which are found through the
 * parent links in /proc/<pid>/stat. settled_pss_mib resamples that sum until it stops moving.
 */
#include "bench/child_process.h"

#include <chrono>
#include <cmath>
#include <csignal>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <QDir>
#include <QProcessEnvironment>

#include <unistd.h>

namespace melodrin::bench {
namespace {

// Each process's parent, from /proc.
std::map<qint64, qint64> parents() {
  std::map<qint64, qint64> parent_of;
  for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
    bool numeric = false;
    const qint64 pid = entry.toLongLong(&numeric);
    if (!numeric) continue;
    std::ifstream stat("/proc/" + entry.toStdString() + "/stat");
    std::string text;
    std::getline(stat, text);
    // The command name may hold spaces and parentheses: the state and the
    // parent follow its last ')'.
    const std::size_t close = text.rfind(')');
    // A process that ended after the listing yields an empty line, which has no ')' and is
    // skipped.
    if (close == std::string::npos) continue;
    std::istringstream rest(text.substr(close + 1));
    char state = 0;
    qint64 parent = 0;
    if (rest >> state >> parent) parent_of[pid] = parent;
  }
  return parent_of;
}

std::vector<qint64> with_descendants(qint64 pid) {
  const std::map<qint64, qint64> parent_of = parents();
  std::vector<qint64> all{pid};
  // Breadth-first: the vector grows while it is scanned, so grandchildren are appended and visited
  // later. For example, 10 with child 11, whose child is 12, gives {10, 11, 12}.
  for (std::size_t at = 0; at < all.size(); ++at) {
    for (const auto& [child, parent] : parent_of)
      if (parent == all[at]) all.push_back(child);
  }
  return all;
}

double pss_kib(qint64 pid) {
  std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
  std::string line;
  while (std::getline(rollup, line)) {
    // The value is in kB; stod skips the leading spaces and stops at " kB". A process that has
    // gone has no file and counts as 0.
    if (line.rfind("Pss:", 0) == 0) return std::stod(line.substr(4));
  }
  return 0;
}

void set_default(const char* name, const QByteArray& value) {
  if (qEnvironmentVariableIsEmpty(name)) qputenv(name, value);
}

}  // namespace

ChildProcess::ChildProcess(const QString& program, const QStringList& arguments, const QString& error_file,
                           const QStringList& environment) {
  QProcessEnvironment whole = QProcessEnvironment::systemEnvironment();
  // section splits at the first '=', so "A=b=c" sets A to "b=c", and "X=" sets X to empty.
  for (const QString& entry : environment)
    whole.insert(entry.section(QLatin1Char('='), 0, 0), entry.section(QLatin1Char('='), 1));
  m_process.setProcessEnvironment(whole);
  m_process.setStandardErrorFile(error_file.isEmpty() ? QProcess::nullDevice() : error_file);
  m_process.start(program, arguments);
  m_process.waitForStarted();
}

ChildProcess::~ChildProcess() {
  if (m_process.state() == QProcess::NotRunning) return;
  // Collected before the child ends, while its helpers still trace back to its pid through their
  // parents.
  const std::vector<qint64> family = with_descendants(pid());
  m_process.closeWriteChannel();
  // Ends the child politely first; SIGKILL follows only after 5 s without an exit.
  m_process.terminate();
  if (!m_process.waitForFinished(5000)) {
    m_process.kill();
    m_process.waitForFinished(5000);
  }
  // The helpers end once the program has gone; the next measurement must not see them.
  for (int wait = 0; wait < 100; ++wait) {
    bool alive = false;
    for (qint64 member : family) alive = alive || ::kill(static_cast<pid_t>(member), 0) == 0;
    if (!alive) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

QString ChildProcess::read_line(int timeout_ms, bool* ok) {
  while (!m_process.canReadLine()) {
    // Each wait restarts the timeout, so a line that arrives in pieces can take longer than
    // timeout_ms in all.
    if (m_process.state() == QProcess::NotRunning || !m_process.waitForReadyRead(timeout_ms)) {
      *ok = false;
      return {};
    }
  }
  *ok = true;
  return QString::fromUtf8(m_process.readLine()).trimmed();
}

void ChildProcess::write_line(const QString& line) {
  m_process.write((line + QLatin1Char('\n')).toUtf8());
  m_process.waitForBytesWritten(5000);
}

void set_child_environment() {
  set_default("QT_QPA_PLATFORM", "offscreen");
  set_default("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
  // Turns the sandbox off only when running as root.
  if (::geteuid() == 0) set_default("QTWEBENGINE_DISABLE_SANDBOX", "1");
  // Only loopback is reached.
  for (const char* proxy : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
    qunsetenv(proxy);
}

double pss_mib(qint64 pid) {
  double kib = 0;
  for (qint64 member : with_descendants(pid)) kib += pss_kib(member);
  return kib / 1024;
}

double settled_pss_mib(qint64 pid, int timeout_ms) {
  double last = pss_mib(pid);
  for (int waited = 0; waited < timeout_ms; waited += 250) {
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    const double now = pss_mib(pid);
    // Settled when the change is below 1 % of the previous sample: 200 MiB then 201.5 MiB differ
    // by 1.5, which is under 2, so sampling stops.
    const bool settled = std::abs(now - last) < 0.01 * last;
    last = now;
    if (settled) break;
  }
  return last;
}

}  // namespace melodrin::bench
