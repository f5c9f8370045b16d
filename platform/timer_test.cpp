/*
 * Exercises the process-wide timers in real time: a due function runs on another thread, and a
 * stopped one can't be stopped twice.
 */
#include "platform/timer.h"

#include <future>
#include <thread>

#include <gtest/gtest.h>

namespace platform {
namespace {

using namespace std::chrono_literals;

TEST(SystemTimers, RunsDueFunctionsOnTheirOwnThreadAndNeverStoppedOnes) {
  // Shared with the callback, which may still be running on its detached thread after a timeout
  // ends the test.
  auto ran = std::make_shared<std::promise<std::thread::id>>();
  auto due = SystemTimers().AfterFunc(0s, [ran] { ran->set_value(std::this_thread::get_id()); });
  auto later = SystemTimers().AfterFunc(1h, [] { ADD_FAILURE() << "a stopped timer ran"; });

  auto f = ran->get_future();
  ASSERT_EQ(f.wait_for(30s), std::future_status::ready);
  EXPECT_NE(f.get(), std::this_thread::get_id());
  EXPECT_FALSE(due->Stop());  // it has run
  EXPECT_TRUE(later->Stop());
  EXPECT_FALSE(later->Stop());
}

}  // namespace
}  // namespace platform
