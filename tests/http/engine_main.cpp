/*
 * Runs every engine test with one TestServer environment registered for the whole run.
 */
#include <gtest/gtest.h>

#include "tests/support/test_server_environment.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new melodrin::test::TestServerEnvironment);
  return RUN_ALL_TESTS();
}
