/*
 * Tests two concurrency helpers: UiChannel, which runs work posted from any thread on a QObject's
 * thread, and WorkerPool, which starts background workers and counts them. The UiChannel tests
 * post from a plain std::thread. They then check the thread each post ran on, the order of the
 * posts, and that posts made after close() are dropped. The WorkerPool tests hold workers on a
 * shared future to check running() and wait_idle().
 */
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include <QObject>
#include <QThread>

#include <gtest/gtest.h>

#include "app/core/ui_channel.h"
#include "app/core/worker_pool.h"
#include "tests/app/core/events.h"

namespace melodrin::test {
namespace {

using namespace std::chrono_literals;

TEST(UiChannelTest, PostsFromAWorkerRunOnTheTargetsThreadInTheOrderPosted) {
  QObject target;
  UiChannel channel(&target);
  std::vector<int> order;
  bool all_on_target_thread = true;
  std::thread worker([&] {
    for (int i = 0; i < 100; ++i) {
      channel.post([&, i] {
        // The flag is ANDed, so a single post run on another thread keeps it false for good.
        all_on_target_thread = all_on_target_thread && QThread::currentThread() == target.thread();
        order.push_back(i);
      });
    }
  });
  worker.join();
  EXPECT_TRUE(order.empty());  // nothing runs before the target's thread handles events
  ASSERT_TRUE(wait_until([&] { return order.size() == 100; }, 5000));
  for (int i = 0; i < 100; ++i) EXPECT_EQ(order[i], i);
  EXPECT_TRUE(all_on_target_thread);
}

TEST(UiChannelTest, APostAfterCloseIsDropped) {
  int runs = 0;
  {
    QObject target;
    auto channel = std::make_shared<UiChannel>(&target);
    channel->post([&] { ++runs; });
    // Lets the first post run while the channel is open, so the later count of 1 shows that only
    // the post made after close() was lost.
    settle(20);
    ASSERT_EQ(runs, 1);
    channel->close();
    // A late worker still holds the channel after its window went.
    std::thread([channel, &runs] { channel->post([&runs] { ++runs; }); }).join();
  }
  // The channel and the target are both gone by now; settling again gives a dropped post its
  // chance to show up as a second run.
  settle(50);
  EXPECT_EQ(runs, 1);
}

TEST(WorkerPoolTest, CountsRunningWorkersAndWaitIdleJoinsThemOnceDone) {
  WorkerPool pool;
  std::promise<void> release;
  // Each worker gets its own copy of the shared future, so the single set_value() below releases
  // all three at once.
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> done{0};
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(pool.start([released, &done] {
      released.wait();
      ++done;
    }));
  }
  EXPECT_EQ(pool.running(), 3u);
  // wait_idle returns false when workers are still running at the end of its grace, here 20 ms.
  EXPECT_FALSE(pool.wait_idle(20ms));  // still waiting: the grace runs out
  EXPECT_EQ(done.load(), 0);

  release.set_value();
  EXPECT_TRUE(pool.wait_idle(5s));
  EXPECT_EQ(pool.running(), 0u);
  EXPECT_EQ(done.load(), 3);
}

TEST(WorkerPoolTest, AWorkerThatThrowsStillCountsAsDone) {
  WorkerPool pool;
  // The exception leaves the worker; the pool must still drop its running count to 0.
  ASSERT_TRUE(pool.start([] { throw std::runtime_error("no reply"); }));
  EXPECT_TRUE(pool.wait_idle(5s));
  EXPECT_EQ(pool.running(), 0u);
}

TEST(WorkerPoolTest, TheWorksCapturesGoBeforeTheWorkerCountsAsDone) {
  WorkerPool pool;
  auto capture = std::make_shared<int>(0);
  std::weak_ptr<int> watch = capture;
  // The moved-in capture is the lambda's only owner, so an expired watch shows the callable was
  // destroyed before wait_idle saw the pool idle.
  ASSERT_TRUE(pool.start([capture = std::move(capture)] {}));
  EXPECT_TRUE(pool.wait_idle(5s));
  EXPECT_TRUE(watch.expired());
}

}  // namespace
}  // namespace melodrin::test
