// The tests of the app's widget-free parts: no screen, no web engine, a
// QCoreApplication for the queued calls, and the loopback server.
#include <QCoreApplication>

#include <gtest/gtest.h>

#include "tests/support/test_server_environment.h"

int main(int argc, char** argv) {
  // The tests reach loopback only.
  for (const char* proxy : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
    qunsetenv(proxy);
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new melodrin::test::TestServerEnvironment);
  return RUN_ALL_TESTS();
}
