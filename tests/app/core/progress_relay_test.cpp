/*
 * Checks ProgressRelay, which carries (received, total) figures from report, called on any thread,
 * to a callback run while Qt events are handled. Many reports must fold into few shows that end on
 * the last figures, a show must not be entered again from inside itself, and a relay that is gone
 * shows nothing.
 */
#include <thread>
#include <vector>

#include <QCoreApplication>

#include <gtest/gtest.h>

#include "app/core/progress_relay.h"
#include "tests/app/core/events.h"

namespace melodrin::test {
namespace {

using Figures = std::pair<std::uint64_t, std::int64_t>;

TEST(ProgressRelayTest, ManyReportsFromAThreadArriveAsFewWithTheLastOneShown) {
  std::vector<Figures> shown;
  ProgressRelay relay([&](std::uint64_t received, std::int64_t total) { shown.emplace_back(received, total); });
  std::thread worker([&] {
    for (std::uint64_t i = 1; i <= 100000; ++i) relay.report(i, 100000);
  });
  worker.join();
  // The reports come from another thread, so nothing is shown until the events are handled here.
  settle(50);
  ASSERT_FALSE(shown.empty());
  EXPECT_LT(shown.size(), 1000u);
  EXPECT_EQ(shown.back(), Figures(100000, 100000));
  // Folding may drop figures but must not reorder them.
  for (std::size_t i = 1; i < shown.size(); ++i) EXPECT_LE(shown[i - 1].first, shown[i].first);
}

TEST(ProgressRelayTest, AReportDuringAShowIsShownByThatShowBeforeItReturns) {
  std::vector<Figures> shown;
  int depth = 0;
  int deepest = 0;
  // The callback reaches the relay through this pointer, set once the relay is built.
  ProgressRelay* relay_of_show = nullptr;
  ProgressRelay relay([&](std::uint64_t received, std::int64_t total) {
    ++depth;
    deepest = std::max(deepest, depth);
    shown.emplace_back(received, total);
    // The first show handles events, as a modal dialog does, while new figures come.
    if (shown.size() == 1) {
      // Joining makes sure the new figures are reported before the events are handled.
      std::thread([&] { relay_of_show->report(2, 10); }).join();
      QCoreApplication::processEvents();
    }
    --depth;
  });
  relay_of_show = &relay;
  relay.report(1, 10);
  settle(50);
  // A depth of 1 means processEvents did not run the callback inside itself, yet {2, 10} still
  // arrives once the first show ends.
  EXPECT_EQ(deepest, 1);
  EXPECT_EQ(shown, (std::vector<Figures>{{1, 10}, {2, 10}}));
}

TEST(ProgressRelayTest, NothingIsShownAfterTheRelayIsGone) {
  int shown = 0;
  {
    ProgressRelay relay([&](std::uint64_t, std::int64_t) { ++shown; });
    // The relay is destroyed before any event is handled, so the pending show must be dropped.
    relay.report(1, -1);
  }
  settle(50);
  EXPECT_EQ(shown, 0);
}

}  // namespace
}  // namespace melodrin::test
