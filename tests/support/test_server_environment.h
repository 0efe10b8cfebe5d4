// Starts the shared loopback server before a test program's first test and
// stops it after the last: ::testing::AddGlobalTestEnvironment(new
// melodrin::test::TestServerEnvironment).
#pragma once

#include <gtest/gtest.h>

#include "tests/support/test_server.h"

namespace melodrin::test {

class TestServerEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { ASSERT_TRUE(TestServer::shared().start()) << "the loopback test server did not start"; }
  void TearDown() override { TestServer::shared().stop(); }
};

}  // namespace melodrin::test
