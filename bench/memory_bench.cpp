// Memory held by the program, its process and every helper process it
// started (the sum of their PSS), against a bare Qt Widgets window of the
// main window's size and a bare web view, started the same way in the same
// run, in alternating rounds.
//
// The idle figure is the real melodrin program; its first full paint of the
// main window, which Qt's painting log reports, says it is shown. The figure
// after a parse comes from melodrin_loopback: the program built as main
// builds it, its service hosts on a loopback fake service; it parses one
// song page once it is shown, and is measured with its window compact again
// and the song in the boxes, against a bare web view showing that page.
//
// Everything runs twice: offscreen, and on the xcb platform of an X server
// of its own (Xvfb), where windows are native and OpenGL can be loaded, as
// on a user's display. The last line gives the xcb figures.
#include <cstdio>
#include <thread>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include "bench/child_process.h"
#include "bench/side_by_side.h"
#include "tests/app/fake_service.h"
#include "tests/app/x_server.h"
#include "tests/support/test_server.h"

namespace {

using melodrin::bench::ChildProcess;
using melodrin::bench::settled_pss_mib;

constexpr int kRounds = 3;
constexpr int kStartMs = 60000;
// Lets the start-up's last work end before the figure is taken.
constexpr std::chrono::milliseconds kQuiet{1000};

// One platform's children: their environment, and the names of its sides.
struct Platform {
  QString name;
  QStringList environment;
  std::string side(const char* what) const { return std::string(what) + " (" + name.toStdString() + ")"; }
};

const char kWidgets[] = "bare widgets window";
const char kWebView[] = "bare web view (about:blank)";
const char kWebViewSong[] = "bare web view (the song page)";
const char kMelodrin[] = "melodrin, shown";
const char kLoopbackShown[] = "melodrin_loopback, shown";
const char kLoopbackParsed[] = "melodrin_loopback, after a parse";

// Of a program that says "shown"; 0 when it never did.
double shown_memory(const Platform& platform, const QString& program, const QStringList& arguments = {}) {
  ChildProcess child(program, arguments, {}, platform.environment);
  bool ok = false;
  if (child.read_line(kStartMs, &ok) != QStringLiteral("shown")) return 0;
  std::this_thread::sleep_for(kQuiet);
  return settled_pss_mib(child.pid());
}

double melodrin_memory(const Platform& platform, const QString& log) {
  QFile::remove(log);
  ChildProcess child(QStringLiteral(MELODRIN_PROGRAM), {}, log,
                     platform.environment + QStringList{QStringLiteral("QT_LOGGING_RULES=qt.widgets.painting=true")});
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
bool loopback_memory(const Platform& platform, melodrin::test::TestServer& service,
                     melodrin::bench::SideBySide& sides) {
  ChildProcess child(
      QStringLiteral(LOOPBACK_PROGRAM),
      {QString::fromStdString(service.http_authority()), QString::fromStdString(service.https_authority()),
       QString::fromStdString(melodrin::test::fake_retry_host(service))},
      {}, platform.environment);
  bool ok = false;
  if (child.read_line(kStartMs, &ok) != QStringLiteral("shown")) return false;
  std::this_thread::sleep_for(kQuiet);
  sides.add(platform.side(kLoopbackShown), settled_pss_mib(child.pid()));
  child.write_line(QStringLiteral("parse ") + QString::fromStdString(melodrin::test::mixsong_page(service, "full")));
  if (!child.read_line(kStartMs, &ok).startsWith(QStringLiteral("parsed "))) return false;
  std::this_thread::sleep_for(kQuiet);
  sides.add(platform.side(kLoopbackParsed), settled_pss_mib(child.pid()));
  return true;
}

bool measure(const Platform& platform, melodrin::test::TestServer& service, const QString& log,
             melodrin::bench::SideBySide& sides) {
  const QString song = QString::fromStdString(melodrin::test::mixsong_page(service, "full"));
  for (int round = 1; round <= kRounds; ++round) {
    sides.add(platform.side(kWidgets), shown_memory(platform, QStringLiteral(BARE_WIDGETS_PROGRAM)));
    sides.add(platform.side(kWebView), shown_memory(platform, QStringLiteral(BARE_WEB_VIEW_PROGRAM)));
    sides.add(platform.side(kWebViewSong), shown_memory(platform, QStringLiteral(BARE_WEB_VIEW_PROGRAM), {song}));
    sides.add(platform.side(kMelodrin), melodrin_memory(platform, log));
    if (!loopback_memory(platform, service, sides)) {
      std::fprintf(stderr, "melodrin_loopback did not parse (%s)\n", qPrintable(platform.name));
      return false;
    }
    std::fprintf(stderr, "%s: round %d of %d measured\n", qPrintable(platform.name), round, kRounds);
  }
  for (const char* side : {kWidgets, kWebView, kWebViewSong, kMelodrin}) {
    for (double figure : sides.samples(platform.side(side))) {
      if (figure <= 0) {
        std::fprintf(stderr, "%s was never shown\n", platform.side(side).c_str());
        return false;
      }
    }
  }
  sides.print_table("PSS of the processes, " + platform.name.toStdString(), "MiB",
                    {platform.side(kMelodrin), platform.side(kLoopbackShown), platform.side(kLoopbackParsed),
                     platform.side(kWebViewSong), platform.side(kWebView), platform.side(kWidgets)},
                    platform.side(kWidgets));
  return true;
}

// "idle memory: ..., after a parse: ..." of one platform.
void print_figures(const Platform& platform, const melodrin::bench::SideBySide& sides) {
  std::printf(
      "idle memory: %.1f MiB, %.2f x a bare widgets window (bare web view: %.1f MiB), "
      "after a parse: %.1f MiB, %.2f x a bare web view showing the same page\n",
      sides.median(platform.side(kMelodrin)), sides.ratio(platform.side(kMelodrin), platform.side(kWidgets)),
      sides.median(platform.side(kWebView)), sides.median(platform.side(kLoopbackParsed)),
      sides.ratio(platform.side(kLoopbackParsed), platform.side(kWebViewSong)));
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
  const QString log = folder.filePath(QStringLiteral("melodrin.log"));

  melodrin::bench::SideBySide sides;
  const Platform offscreen{QStringLiteral("offscreen"), {}};
  if (!measure(offscreen, service, log, sides)) return 1;

  melodrin::test::XServer x;
  if (x.display().isEmpty()) {
    std::fprintf(stderr, "Xvfb did not start\n");
    return 1;
  }
  // As a user's display has it: no engine flags of the benchmark's own.
  const Platform xcb{QStringLiteral("xcb"),
                     {QStringLiteral("QT_QPA_PLATFORM=xcb"), QStringLiteral("DISPLAY=") + x.display(),
                      QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS=")}};
  if (!measure(xcb, service, log, sides)) return 1;

  std::printf(
      "goal: idle memory at most 2.5 x a bare widgets window, after a parse at most 1.0 x a bare web view "
      "showing the same page\n");
  std::printf("offscreen: ");
  print_figures(offscreen, sides);
  print_figures(xcb, sides);
  return 0;
}
