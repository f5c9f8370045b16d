#include "provider/core/mutexkv.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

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
  started.get_future().wait();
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
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 1000; ++i) {
        MutexKVLock l(*kv, "c");
        int v = counter;
        counter = v + 1;
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(counter, 8000);
}

TEST(MutexKVTest, SharedTableIsUsable) {
  { MutexKVLock l(mutexKV, "iam-project-p"); }
  MutexKVLock again(mutexKV, "iam-project-p");
}

}  // namespace
}  // namespace provider::core
