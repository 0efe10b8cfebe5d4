/*
 * Runs a private Xvfb for the lifetime of an XServer. The constructor spawns Xvfb with -displayfd
 * aimed at a pipe, reads the display number Xvfb writes there and keeps the child's pid. The
 * destructor sends SIGTERM to that pid and reaps the child.
 */
#include "tests/app/x_server.h"

#include <csignal>
#include <string>

#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace melodrin::test {
namespace {

constexpr int kStartMs = 60000;

}  // namespace

XServer::XServer() {
  int pipe_ends[2];
  if (::pipe(pipe_ends) != 0) return;
  const std::string fd = std::to_string(pipe_ends[1]);
  const char* argv[] = {"Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp", nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Only the write end is for Xvfb, so the child drops its copy of the read end.
  posix_spawn_file_actions_addclose(&actions, pipe_ends[0]);
  const int spawned = posix_spawnp(&m_pid, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_ends[1]);
  if (spawned != 0) {
    m_pid = 0;
    ::close(pipe_ends[0]);
    return;
  }
  // Xvfb writes the display number once it accepts clients.
  std::string number;
  pollfd ready{pipe_ends[0], POLLIN, 0};
  // Each poll waits up to kStartMs for the next byte. A timeout, end of file, read error or
  // newline ends the number, so "12\n" gives ":12".
  while (::poll(&ready, 1, kStartMs) > 0) {
    char c = 0;
    if (::read(pipe_ends[0], &c, 1) != 1 || c == '\n') break;
    number += c;
  }
  ::close(pipe_ends[0]);
  if (!number.empty()) m_display = QStringLiteral(":") + QString::fromStdString(number);
}

XServer::~XServer() {
  // m_pid stays 0 when spawning failed, so there is no child to stop.
  if (m_pid <= 0) return;
  ::kill(m_pid, SIGTERM);
  ::waitpid(m_pid, nullptr, 0);
}

}  // namespace melodrin::test
