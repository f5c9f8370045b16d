#include "platform/vz/mutex_kv.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

namespace platform::vz {
namespace {

TEST(MutexKVTest, OneHolderOfAKeyAtATime) {
  MutexKV kv;
  std::atomic<int> inside{0}, overlaps{0}, entries{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 1000; ++i) {
        kv.Lock("router/r1/a");
        if (inside.fetch_add(1) != 0) overlaps.fetch_add(1);
        std::this_thread::yield();  // widens the window another holder would fall into
        inside.fetch_sub(1);
        entries.fetch_add(1);
        kv.Unlock("router/r1/a");
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(overlaps.load(), 0);
  EXPECT_EQ(entries.load(), 8000);
}

TEST(MutexKVTest, AHeldKeyBlocksNoOtherKey) {
  MutexKV kv;
  kv.Lock("router/r1/a");
  // Takes and gives back another key while "a" stays held; a table that made
  // it wait for "a" would never finish (the bound only ends a broken run).
  auto other = std::async(std::launch::async, [&] {
    kv.Lock("router/r1/b");
    kv.Unlock("router/r1/b");
  });
  EXPECT_EQ(other.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  kv.Unlock("router/r1/a");
  // Given back, "a" can be taken again.
  auto again = std::async(std::launch::async, [&] {
    kv.Lock("router/r1/a");
    kv.Unlock("router/r1/a");
  });
  EXPECT_EQ(again.wait_for(std::chrono::seconds(30)), std::future_status::ready);
}

}  // namespace
}  // namespace platform::vz
