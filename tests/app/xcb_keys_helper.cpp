// The program as main builds it, its service hosts on the loopback fake
// service, for the key test on a real X display:
//   app_xcb_keys_helper <web host> <API host> <retry host>
// Says "ready" once the main window is shown and the address box has the
// keyboard. Commands on its input, one a line:
//   clip <text>   puts text on the clipboard; says "clipped"
//   picker        opens the picker window, as the link does
//   focus         gives the address box the keyboard again; says "focused"
// And by itself: "text <the address box's text>" whenever it changes,
// "parse <the address box's text>" on each parse,
// "boxes <album>|<singer>|<title>|<address>" once the boxes are filled.
#include <cstdio>
#include <functional>
#include <iostream>
#include <string>

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QPushButton>
#include <QSocketNotifier>
#include <QTest>
#include <QTimer>

#include "app/ui/application.h"
#include "app/ui/main_window.h"
#include "app/ui/picker_window.h"

namespace {

void say(const QString& line) {
  std::printf("%s\n", line.toUtf8().constData());
  std::fflush(stdout);
}

// Waits from the event loop, so that the window keeps handling what comes in.
void when_focused(melodrin::MainWindow& window, const std::function<void()>& then) {
  if (window.isActiveWindow() && window.编辑框1()->hasFocus()) {
    then();
    return;
  }
  QTimer::singleShot(20, &window, [&window, then] { when_focused(window, then); });
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("melodrin"));
  if (argc != 4) {
    std::fprintf(stderr, "usage: app_xcb_keys_helper <web host> <API host> <retry host>\n");
    return 2;
  }
  melodrin::Endpoints endpoints;
  endpoints.web_host = argv[1];
  endpoints.api_host = argv[2];
  endpoints.api_retry_host = argv[3];

  melodrin::Application melodrin(std::move(endpoints));
  melodrin::MainWindow& window = melodrin.main_window();
  melodrin.show();

  auto tell_parse = [&window] { say(QStringLiteral("parse ") + window.编辑框1()->text()); };
  QObject::connect(window.按钮_开始解析(), &QPushButton::clicked, &window, tell_parse);
  QObject::connect(window.编辑框1(), &QLineEdit::returnPressed, &window, tell_parse);
  QObject::connect(window.编辑框_下载地址(), &QLineEdit::textChanged, &window, [&window](const QString& text) {
    if (text.isEmpty()) return;
    say(QStringLiteral("boxes %1|%2|%3|%4")
            .arg(window.编辑框_album_name()->text(), window.编辑框_author_name()->text(),
                 window.编辑框_audio_name()->text(), text));
  });

  QObject::connect(window.编辑框1(), &QLineEdit::textChanged, &window,
                   [](const QString& text) { say(QStringLiteral("text ") + text); });

  if (!QTest::qWaitForWindowExposed(&window)) return 1;
  window.activateWindow();
  window.编辑框1()->setFocus();
  when_focused(window, [] { say(QStringLiteral("ready")); });

  QSocketNotifier input(0, QSocketNotifier::Read);
  QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
    std::string line;
    if (!std::getline(std::cin, line)) {
      input.setEnabled(false);
      QCoreApplication::quit();
      return;
    }
    const QString command = QString::fromStdString(line);
    if (command.startsWith(QStringLiteral("clip "))) {
      QGuiApplication::clipboard()->setText(command.mid(5));
      say(QStringLiteral("clipped"));
    } else if (command == QStringLiteral("picker")) {
      window.open_picker();
    } else if (command == QStringLiteral("focus")) {
      window.activateWindow();
      window.编辑框1()->setFocus();
      when_focused(window, [] { say(QStringLiteral("focused")); });
    }
  });
  return melodrin.finish(app.exec());
}
