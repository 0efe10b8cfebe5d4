// The reference for the program's idle memory: a bare Qt Widgets window of
// the main window's compact size. Says "shown" once it is on screen.
#include <cstdio>

#include <QApplication>
#include <QTest>
#include <QWidget>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QWidget window;
  window.resize(412, 272);
  window.show();
  if (!QTest::qWaitForWindowExposed(&window)) return 1;
  std::printf("shown\n");
  std::fflush(stdout);
  return app.exec();
}
