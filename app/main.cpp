/*
 * Starts the program: names and icon for the desktop, the service's hosts, then the Application
 * window, whose finish receives the Qt event loop's exit code.
 */
#include <QApplication>
#include <QIcon>

#include "app/ui/application.h"

#ifndef MELODRIN_ANNOUNCEMENT_HOST
// Builds that define no announcement host get an empty one.
#define MELODRIN_ANNOUNCEMENT_HOST ""
#endif

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("melodrin"));
  QApplication::setDesktopFileName(QStringLiteral("melodrin"));
  QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("melodrin"), QIcon(QStringLiteral(":/melodrin.png"))));

  melodrin::Endpoints endpoints;
  endpoints.web_host = "www.kugou.com";
  endpoints.api_host = "wwwapi.kugou.com";
  endpoints.api_retry_host = "wwwapiretry.kugou.com";
  endpoints.announcement_host = MELODRIN_ANNOUNCEMENT_HOST;
  endpoints.share_host = "t1.kugou.com";

  melodrin::Application melodrin(std::move(endpoints));
  melodrin.show();
  return melodrin.finish(app.exec());
}
