// From a captured API request to the four boxes written on the UI thread,
// against the bare winhttp_request of the same loopback address in the same
// run. The difference is what the program adds: the worker thread, the JSON
// object, and the queued writes.
//
// Then the whole parse as the user sees it, from the click to the boxes, of
// a song page of the loopback fake service: the first parse of a freshly
// started program (melodrin_loopback, built as main builds it) against the
// warm parses that follow in the same program: offscreen, then on the xcb
// platform of an X server of its own (Xvfb), as on a user's display. The
// last line gives the xcb figures.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include <QApplication>
#include <QLineEdit>

#include <benchmark/benchmark.h>

#include "app/core/engine_fetch.h"
#include "app/tools/app_doubles.h"
#include "app/ui/main_window.h"
#include "app/ui/web_browser.h"
#include "bench/child_process.h"
#include "bench/side_by_side.h"
#include "tests/app/fake_service.h"
#include "tests/app/x_server.h"
#include "tests/support/test_server.h"
#include "winhttp/winhttp_request.h"

namespace {

using melodrin::test::TestServer;

struct GetJob final : melodrin::RequestJob {
  void hook_request() override {}
  Method request_method() const override { return Method::get; }
};

TestServer* g_server = nullptr;
melodrin::MainWindow* g_window = nullptr;
std::string g_url;

void BM_BareRequest(benchmark::State& state) {
  melodrin::WinHttpArgs args;
  args.url = g_url;
  for (auto _ : state) benchmark::DoNotOptimize(melodrin::winhttp_request(args));
}

void BM_CaptureToBoxes(benchmark::State& state) {
  GetJob job;
  QLineEdit* last_box = g_window->编辑框_下载地址();
  for (auto _ : state) {
    last_box->clear();
    g_window->on_load_url_begin(g_url, job);
    while (last_box->text().isEmpty()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
}

const char kBare[] = "bare winhttp_request";
const char kCapture[] = "capture to boxes";
const char kFirst[] = "first parse";
const char kWarm[] = "warm parse";

std::string side(const char* what, const QString& platform) {
  return std::string(what) + " (" + platform.toStdString() + ")";
}

constexpr int kFirstParseRounds = 5;
constexpr int kWarmParses = 3;

// One freshly started program per round: its first parse, then warm parses
// of the same page; the round's warm figure is their median. environment
// sets the children's platform.
bool measure_first_parses(const QString& platform, const QStringList& environment, melodrin::bench::SideBySide& sides) {
  TestServer service;
  if (!service.start()) return false;
  melodrin::test::install_fake_service(service);
  const QString parse =
      QStringLiteral("parse ") + QString::fromStdString(melodrin::test::mixsong_page(service, "full"));
  for (int round = 0; round < kFirstParseRounds; ++round) {
    melodrin::bench::ChildProcess child(
        QStringLiteral(LOOPBACK_PROGRAM),
        {QString::fromStdString(service.http_authority()), QString::fromStdString(service.https_authority()),
         QString::fromStdString(melodrin::test::fake_retry_host(service))},
        {}, environment);
    bool ok = false;
    if (child.read_line(60000, &ok) != QStringLiteral("shown")) return false;
    melodrin::bench::SideBySide warm;
    for (int parses = 0; parses <= kWarmParses; ++parses) {
      child.write_line(parse);
      const QString said = child.read_line(60000, &ok);
      if (!said.startsWith(QStringLiteral("parsed "))) return false;
      const double ms = said.mid(7).toDouble();
      std::printf("%s, %s %d: %.1f ms\n", qPrintable(platform), parses == 0 ? kFirst : kWarm, round + 1, ms);
      if (parses == 0)
        sides.add(side(kFirst, platform), ms);
      else
        warm.add(kWarm, ms);
    }
    sides.add(side(kWarm, platform), warm.median(kWarm));
  }
  sides.print_table("click to boxes, " + platform.toStdString(), "ms", {side(kFirst, platform), side(kWarm, platform)},
                    side(kWarm, platform));
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  melodrin::bench::set_child_environment();
  QApplication app(argc, argv);
  TestServer server;
  if (!server.start()) {
    std::fprintf(stderr, "the loopback server did not start\n");
    return 1;
  }
  g_server = &server;
  server.serve("/yy/index.php", "text/javascript; charset=utf-8",
               R"(jQuery1910({"status":1,"err_code":0,"data":{"hash":"0123456789ABCDEF","timelength":334000,)"
               R"("album_name":"Album","author_name":"Singer","audio_name":"Singer - Title",)"
               R"("img":"http:\/\/imge.example\/cover.jpg","lyrics":"[00:00.78]...",)"
               R"("play_url":"https:\/\/webfs.example\/0123456789abcdef.mp3","bitrate":128}});)");
  g_url =
      server.https_url("/yy/index.php?r=play/getdata&callback=jQuery1910&hash=0123456789ABCDEF&mid=1&signature=0f3c");

  // No web view is needed from capture to boxes.
  melodrin::doubles::AppDoubles doubles({"127.0.0.1", server.https_authority(), ""},
                                        QStringLiteral("/nonexistent/QtWebEngineProcess"));
  doubles.shell.desktop.clear();
  doubles.services.song_fetch = melodrin::winhttp_song_fetch();
  melodrin::MainWindow window(doubles.services);
  g_window = &window;

  melodrin::bench::SideBySide sides;
  sides.add_rounds({{kBare, BM_BareRequest}, {kCapture, BM_CaptureToBoxes}}, 9,
                   [](auto* run) { run->Unit(benchmark::kMillisecond)->MinTime(0.2); });
  sides.run(&argc, argv);
  doubles.workers.wait_idle(std::chrono::seconds(30));
  sides.print_table("one song request", "ms", {kCapture, kBare}, kBare);
  std::printf("goal: at most 10 ms more than the bare request\n");
  std::printf("overhead: %.3f ms\n", sides.median(kCapture) - sides.median(kBare));

  const QString offscreen = QStringLiteral("offscreen");
  if (!measure_first_parses(offscreen, {}, sides)) {
    std::fprintf(stderr, "melodrin_loopback did not parse\n");
    return 1;
  }
  melodrin::test::XServer x;
  if (x.display().isEmpty()) {
    std::fprintf(stderr, "Xvfb did not start\n");
    return 1;
  }
  // As a user's display has it: no engine flags of the benchmark's own.
  const QString xcb = QStringLiteral("xcb");
  if (!measure_first_parses(xcb,
                            {QStringLiteral("QT_QPA_PLATFORM=xcb"), QStringLiteral("DISPLAY=") + x.display(),
                             QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS=")},
                            sides)) {
    std::fprintf(stderr, "melodrin_loopback did not parse on xcb\n");
    return 1;
  }
  std::printf("goal: the first parse at most 1.25 x a warm one\n");
  std::printf("offscreen: first parse: %.1f ms, %.2f x a warm parse\n", sides.median(side(kFirst, offscreen)),
              sides.ratio(side(kFirst, offscreen), side(kWarm, offscreen)));
  std::printf("first parse: %.1f ms, %.2f x a warm parse\n", sides.median(side(kFirst, xcb)),
              sides.ratio(side(kFirst, xcb), side(kWarm, xcb)));
  return 0;
}
