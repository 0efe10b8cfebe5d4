// The program as main builds it, with the service's hosts on a loopback
// server that a benchmark runs:
//   melodrin_loopback <web host> <API host> <retry host>
// Says "shown" once the main window is on screen. Then, for each line
// "parse <address>" on its input, pastes the address into the address box,
// clicks the parse button a moment later, as a hand would, and says
// "parsed <ms>", the time from the click to the filled boxes. Ends at the
// end of its input.
#include <cstdio>
#include <iostream>
#include <string>

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QSocketNotifier>
#include <QTest>
#include <QTimer>

#include "app/ui/application.h"
#include "app/ui/main_window.h"

namespace {

// From the pasted address to the button.
constexpr int kHandMs = 300;

void say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

// Works from the event loop, never from a nested one: the web engine does
// its work there.
class Hand : public QObject {
 public:
  explicit Hand(melodrin::MainWindow& window) : m_window(window) {
    QObject::connect(m_window.编辑框_下载地址(), &QLineEdit::textChanged, this, [this](const QString& text) {
      if (!m_clock.isValid() || text.isEmpty()) return;
      say("parsed " + std::to_string(m_clock.nsecsElapsed() / 1e6));
      m_clock.invalidate();
    });
  }

  void parse(const QString& address) {
    m_window.编辑框_下载地址()->clear();
    QGuiApplication::clipboard()->setText(address);
    m_window.编辑框1()->setFocus();
    m_window.编辑框1()->selectAll();
    QTest::keySequence(m_window.编辑框1(), QKeySequence::Paste);
    QTimer::singleShot(kHandMs, this, [this] {
      m_clock.start();
      QTest::mouseClick(m_window.按钮_开始解析(), Qt::LeftButton);
    });
  }

 private:
  melodrin::MainWindow& m_window;
  QElapsedTimer m_clock;
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("melodrin"));
  if (argc != 4) {
    std::fprintf(stderr, "usage: melodrin_loopback <web host> <API host> <retry host>\n");
    return 2;
  }
  melodrin::Endpoints endpoints;
  endpoints.web_host = argv[1];
  endpoints.api_host = argv[2];
  endpoints.api_retry_host = argv[3];

  melodrin::Application melodrin(std::move(endpoints));
  melodrin.show();
  if (!QTest::qWaitForWindowExposed(&melodrin.main_window())) return 1;
  say("shown");

  Hand hand(melodrin.main_window());
  QSocketNotifier input(0, QSocketNotifier::Read);
  QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
    std::string line;
    if (!std::getline(std::cin, line)) {
      input.setEnabled(false);
      QCoreApplication::quit();
      return;
    }
    if (line.rfind("parse ", 0) == 0) hand.parse(QString::fromStdString(line.substr(6)));
  });
  return melodrin.finish(app.exec());
}
