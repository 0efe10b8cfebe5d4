/*
 * Helpers for the app tests: file_bytes reads a whole file, and AppTest points every endpoint at
 * the shared loopback server, swaps in the two fetchers and clears the server's record of
 * requests. The server is shared by all tests, so that clear is what lets each test count only its
 * own requests. Teardown drops the window first, then drains the workers and handles pending
 * events, and only then releases the engine.
 */
#include "tests/app/app_fixture.h"

#include <chrono>
#include <thread>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include "app/core/engine_fetch.h"

namespace melodrin::test {

std::optional<std::string> file_bytes(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  const QByteArray all = file.readAll();
  return std::string(all.constData(), static_cast<std::size_t>(all.size()));
}

namespace {

// The web and API hosts are the server's own authorities. The retry and share hosts name localhost
// with the server's HTTPS and HTTP ports. The announcement host passes through unchanged.
Endpoints loopback_endpoints(const char* announcement_host) {
  TestServer& server = TestServer::shared();
  Endpoints endpoints;
  endpoints.web_host = server.http_authority();
  endpoints.api_host = server.https_authority();
  endpoints.api_retry_host = "localhost:" + std::to_string(server.https_port());
  endpoints.announcement_host = announcement_host;
  endpoints.share_host = "localhost:" + std::to_string(server.http_port());
  return endpoints;
}

}  // namespace

AppTest::AppTest() : m_doubles(loopback_endpoints(kAnnouncementHost)) {
  // These fetchers end up in the window because m_services aliases m_doubles.services, which
  // make_window passes on.
  m_services.song_fetch = winhttp_song_fetch();
  m_services.download_fetch = wininet_download_fetch();
  server().clear_requests();
}

AppTest::~AppTest() {
  m_window.reset();
  // Workers of a test must not outlive its doubles.
  m_workers.wait_idle(std::chrono::seconds(60));
  settle(10);
  m_engine.reset();
}

bool AppTest::wait_for_requests(const std::string& path, std::size_t count, int timeout_ms) {
  // The count is a minimum over everything recorded since the last clear, so earlier requests to
  // the path count too.
  return wait_until([&] { return server().requests_to(path).size() >= count; }, timeout_ms);
}

MainWindow& AppTest::make_window() {
  // Replaces any earlier window. Tests that change m_services must do so before this call.
  m_window = std::make_unique<MainWindow>(m_services);
  m_window->show();
  return *m_window;
}

}  // namespace melodrin::test
