/*
 * Checks the keyed lock table from several threads: holders of one key exclude each other, other
 * keys do not matter, and the guard releases its key. The log lines around each lock serve as a
 * record of the order in which locking, work and unlocking happen.
 */
#include "provider/core/mutexkv.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "platform/env.h"
#include "provider/core/logging.h"
#include "provider/core/request.h"
#include "testing/log_capture.h"

namespace provider::core {
namespace {

// A generous bound that only a broken table reaches (a deadlock).
constexpr auto kBound = std::chrono::seconds(30);

TEST(MutexKVTest, OneKeyWaitsOnlyForThatKey) {
  auto kv = NewMutexKV();
  kv->Lock("a");
  kv->Lock("b");
  std::atomic<bool> b_released{false};
  std::promise<void> started;
  auto other = std::async(std::launch::async, [&] {
    started.set_value();
    kv->Lock("b");
    bool after_release = b_released.load();
    kv->Unlock("b");
    return after_release;
  });
  // Waits until the other thread runs, so that it is likely to be blocked on "b" before the
  // release; the result does not depend on that.
  started.get_future().wait();
  // Set before Unlock: whoever gets "b" afterwards must read true. In the reverse order the other
  // thread could take the key and still read false.
  b_released = true;
  kv->Unlock("b");
  // "a" stays locked: the other thread must finish without it.
  ASSERT_EQ(other.wait_for(kBound), std::future_status::ready);
  EXPECT_TRUE(other.get());
  kv->Unlock("a");
}

TEST(MutexKVTest, SerialisesOneKey) {
  auto kv = NewMutexKV();
  int counter = 0;  // guarded by key "c" only
  std::atomic<int> inside{0}, overlaps{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 1000; ++i) {
        MutexKVLock l(*kv, "c");
        if (inside.fetch_add(1) != 0) overlaps.fetch_add(1);
        int v = counter;
        std::this_thread::yield();  // widens the window another holder would fall into
        // The read and the write are separate steps, so two holders at once could lose an
        // increment; 8 threads of 1000 rounds reach 8000 only if none is lost.
        counter = v + 1;
        inside.fetch_sub(1);
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(overlaps.load(), 0);
  EXPECT_EQ(counter, 8000);
}

// The guard and lockedCall hold the key around the work, and say so.
TEST(MutexKVTest, LockLinesAroundTheHeldWork) {
  ASSERT_TRUE(platform::Setenv("VZ_LOG", "DEBUG"));
  std::vector<std::string> lines;
  {
    torvane_testing::LogCapture log;
    {
      MutexKVLock l(mutexKV, "router/r1/a");
      logPrintf("[DEBUG] holding");
    }
    auto st = lockedCall("router/r1/b", [] {
      logPrintf("[DEBUG] called");
      return platform::Status(platform::Fail("from the call"));
    });
    // The failure must come back unchanged, and the unlock lines expected below show that the key
    // is released on this path too.
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().Message(), "from the call");
    for (const std::string& line : log.Lines()) {
      std::size_t at = line.find("[DEBUG]");
      // Drops what the log puts before the tag and the newlines at the end. For "P [DEBUG]
      // called\n", at is 2 and the last kept index is 15, so the length is 15 + 1 - 2 = 14.
      if (at != std::string::npos) lines.push_back(line.substr(at, line.find_last_not_of('\n') + 1 - at));
    }
  }
  ASSERT_TRUE(platform::Unsetenv("VZ_LOG"));
  EXPECT_EQ(lines, (std::vector<std::string>{
                       R"([DEBUG] Locking "router/r1/a")", R"([DEBUG] Locked "router/r1/a")", "[DEBUG] holding",
                       R"([DEBUG] Unlocking "router/r1/a")", R"([DEBUG] Unlocked "router/r1/a")",
                       R"([DEBUG] Locking "router/r1/b")", R"([DEBUG] Locked "router/r1/b")", "[DEBUG] called",
                       R"([DEBUG] Unlocking "router/r1/b")", R"([DEBUG] Unlocked "router/r1/b")"}));
}

TEST(MutexKVTest, SharedTableIsUsable) {
  { MutexKVLock l(mutexKV, "iam-project-p"); }
  // The key is not re-entrant, so this would block forever if the guard above had not released it.
  MutexKVLock again(mutexKV, "iam-project-p");
}

}  // namespace
}  // namespace provider::core
