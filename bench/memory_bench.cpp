// Memory held by the program, its process and every helper process it
// started (the sum of their PSS), against a bare Qt Widgets window of the
// main window's size and a bare web view, started the same way in the same
// run, in alternating rounds.
//
// The idle figure is the real melodrin program, started offscreen; its
// first full paint of the main window, which Qt's painting log reports, says
// it is shown. The figure after a parse comes from melodrin_loopback: the
// program built as main builds it, its service hosts on a loopback fake
// service; it parses one song page once it is shown.
#include <cstdio>
#include <thread>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include "bench/child_process.h"
#include "bench/side_by_side.h"
#include "tests/app/fake_service.h"
#include "tests/support/test_server.h"

namespace {

using melodrin::bench::ChildProcess;
using melodrin::bench::settled_pss_mib;

constexpr int kRounds = 3;
constexpr int kStartMs = 60000;
// Lets the start-up's last work end before the figure is taken.
constexpr std::chrono::milliseconds kQuiet{1000};

const char kWidgets[] = "bare widgets window";
const char kWebView[] = "bare web view (about:blank)";
const char kMelodrin[] = "melodrin, shown";
const char kLoopbackShown[] = "melodrin_loopback, shown";
const char kLoopbackParsed[] = "melodrin_loopback, after a parse";

// Of a program that says "shown"; 0 when it never did.
double shown_memory(const QString& program, const QStringList& arguments = {}) {
  ChildProcess child(program, arguments);
  bool ok = false;
  if (child.read_line(kStartMs, &ok) != QStringLiteral("shown")) return 0;
  std::this_thread::sleep_for(kQuiet);
  return settled_pss_mib(child.pid());
}

double melodrin_memory(const QString& log) {
  QFile::remove(log);
  ChildProcess child(QStringLiteral(MELODRIN_PROGRAM), {}, log,
                     {QStringLiteral("QT_LOGGING_RULES=qt.widgets.painting=true")});
  for (int waited = 0; waited < kStartMs; waited += 50) {
    QFile file(log);
    if (file.open(QIODevice::ReadOnly) && file.readAll().contains("Flushing top level QRegion(0,0 ")) {
      std::this_thread::sleep_for(kQuiet);
      return settled_pss_mib(child.pid());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return 0;
}

// Adds the figures of melodrin_loopback shown and after one parse.
bool loopback_memory(melodrin::test::TestServer& service, melodrin::bench::SideBySide& sides) {
  ChildProcess child(QStringLiteral(LOOPBACK_PROGRAM),
                     {QString::fromStdString(service.http_authority()),
                      QString::fromStdString(service.https_authority()),
                      QString::fromStdString(melodrin::test::fake_retry_host(service))});
  bool ok = false;
  if (child.read_line(kStartMs, &ok) != QStringLiteral("shown")) return false;
  std::this_thread::sleep_for(kQuiet);
  sides.add(kLoopbackShown, settled_pss_mib(child.pid()));
  child.write_line(QStringLiteral("parse ") + QString::fromStdString(melodrin::test::mixsong_page(service, "full")));
  if (!child.read_line(kStartMs, &ok).startsWith(QStringLiteral("parsed "))) return false;
  std::this_thread::sleep_for(kQuiet);
  sides.add(kLoopbackParsed, settled_pss_mib(child.pid()));
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  melodrin::bench::set_child_environment();
  melodrin::test::TestServer service;
  QTemporaryDir folder;
  if (!service.start() || !folder.isValid()) {
    std::fprintf(stderr, "the loopback server did not start\n");
    return 1;
  }
  melodrin::test::install_fake_service(service);

  melodrin::bench::SideBySide sides;
  for (int round = 1; round <= kRounds; ++round) {
    sides.add(kWidgets, shown_memory(QStringLiteral(BARE_WIDGETS_PROGRAM)));
    sides.add(kWebView, shown_memory(QStringLiteral(BARE_WEB_VIEW_PROGRAM)));
    sides.add(kMelodrin, melodrin_memory(folder.filePath(QStringLiteral("melodrin.log"))));
    if (!loopback_memory(service, sides)) {
      std::fprintf(stderr, "melodrin_loopback did not parse\n");
      return 1;
    }
    std::fprintf(stderr, "round %d of %d measured\n", round, kRounds);
  }
  for (const char* side : {kWidgets, kWebView, kMelodrin}) {
    for (double figure : sides.samples(side)) {
      if (figure <= 0) {
        std::fprintf(stderr, "%s was never shown\n", side);
        return 1;
      }
    }
  }

  sides.print_table("PSS of the processes", "MiB", {kMelodrin, kLoopbackShown, kLoopbackParsed, kWebView, kWidgets},
                    kWidgets);
  std::printf("goal: idle memory at most 2.5 x a bare widgets window\n");
  std::printf("idle memory: %.1f MiB, %.2f x a bare widgets window (bare web view: %.1f MiB), "
              "after a parse: %.1f MiB\n",
              sides.median(kMelodrin), sides.ratio(kMelodrin, kWidgets), sides.median(kWebView),
              sides.median(kLoopbackParsed));
  return 0;
}
