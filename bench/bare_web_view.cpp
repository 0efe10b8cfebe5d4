// What a browser costs: a bare QWebEngineView, set up as Qt's documentation
// says, showing about:blank or the address given:
//   bare_web_view [address]
// Says "shown" once the page has loaded in the window on screen.
#include <cstdio>

#include <QApplication>
#include <QTest>
#include <QWebEngineView>

int main(int argc, char** argv) {
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);
  QWebEngineView view;
  view.resize(412, 272);
  bool loaded = false;
  QObject::connect(&view, &QWebEngineView::loadFinished, [&] { loaded = true; });
  view.load(QUrl(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("about:blank")));
  view.show();
  if (!QTest::qWaitForWindowExposed(&view) || !QTest::qWaitFor([&] { return loaded; }, 60000)) return 1;
  std::printf("shown\n");
  std::fflush(stdout);
  return app.exec();
}
