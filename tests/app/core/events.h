// Waiting in tests on a thread that handles Qt events.
#pragma once

#include <functional>

namespace melodrin::test {

// Waits, handling events, until done() holds or timeout_ms passed.
bool wait_until(const std::function<bool()>& done, int timeout_ms = 30000);
// Handles the events that are due now.
void settle(int ms = 50);

}  // namespace melodrin::test
