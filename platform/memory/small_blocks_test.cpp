#include "platform/memory/small_blocks.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <mutex>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/context.h"
#include "platform/process/process.h"

namespace platform::memory {
namespace {

using namespace std::chrono_literals;

struct Block {
  unsigned char* p;
  std::size_t size;
  unsigned char mark;
};

void Fill(const Block& b) { std::memset(b.p, b.mark, b.size); }
bool Intact(const Block& b) {
  for (std::size_t i = 0; i < b.size; ++i)
    if (b.p[i] != b.mark) return false;
  return true;
}

TEST(SmallBlocks, EverySizeGetsAnAlignedBlockOfItsOwnThatHoldsIt) {
  SmallBlocks blocks;
  SmallBlocks::Cache cache;
  std::vector<Block> held;
  // Several rounds of every size, so that blocks come from the slab and,
  // after frees, from the free lists.
  for (int round = 0; round < 3; ++round) {
    for (std::size_t size = 0; size <= SmallBlocks::kMaxSize; ++size) {
      void* p = cache.Allocate(blocks, size);
      ASSERT_NE(p, nullptr) << size;
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 16, 0u) << size;
      EXPECT_TRUE(blocks.Owns(p));
      EXPECT_GE(blocks.BlockSize(p), std::max<std::size_t>(size, 1));
      EXPECT_LT(blocks.BlockSize(p), std::max<std::size_t>(size, 1) + 16);
      held.push_back({static_cast<unsigned char*>(p), blocks.BlockSize(p), static_cast<unsigned char>(held.size())});
      Fill(held.back());
    }
    // Free every other one; the next round takes those first.
    for (std::size_t i = 0; i < held.size(); i += 2) {
      ASSERT_TRUE(Intact(held[i]));
      cache.Free(blocks, held[i].p);
    }
    std::vector<Block> kept;
    for (std::size_t i = 1; i < held.size(); i += 2) kept.push_back(held[i]);
    held = std::move(kept);
  }
  for (const Block& b : held) EXPECT_TRUE(Intact(b)) << b.size;
  std::set<unsigned char*> distinct;
  for (const Block& b : held) distinct.insert(b.p);
  EXPECT_EQ(distinct.size(), held.size());
  int outside = 0;
  EXPECT_FALSE(blocks.Owns(&outside));
  cache.Flush(blocks);
}

TEST(SmallBlocks, FreedBlocksServeLaterAllocationsWithoutNewSlabs) {
  SmallBlocks blocks;
  SmallBlocks::Cache cache;
  std::vector<void*> held;
  for (int i = 0; i < 20000; ++i) held.push_back(cache.Allocate(blocks, 80));
  const std::size_t slabs = blocks.SlabBytes();
  for (int round = 0; round < 5; ++round) {
    for (void* p : held) cache.Free(blocks, p);
    for (void*& p : held) p = cache.Allocate(blocks, 80);
  }
  EXPECT_EQ(blocks.SlabBytes(), slabs);
  for (void* p : held) cache.Free(blocks, p);
  cache.Flush(blocks);
}

TEST(SmallBlocks, AFullOrUnreservedStoreAnswersNullAndOwnsNothing) {
  // Two chunks of 2 MiB: the table's slab, then 63 slabs of blocks.
  SmallBlocks small(4 << 20);
  SmallBlocks::Cache cache;
  std::vector<void*> held;
  while (void* p = cache.Allocate(small, 128)) held.push_back(p);
  EXPECT_EQ(held.size(), 63 * (SmallBlocks::kSlab / 128));
  EXPECT_EQ(cache.Allocate(small, 16), nullptr);
  // A freed block is taken again.
  cache.Free(small, held.back());
  EXPECT_EQ(cache.Allocate(small, 128), held.back());
  cache.Flush(small);

  for (std::size_t reserve : {std::size_t{0}, std::size_t{1} << 62}) {
    SmallBlocks none(reserve);
    SmallBlocks::Cache c;
    EXPECT_EQ(c.Allocate(none, 32), nullptr) << reserve;
    EXPECT_FALSE(none.Owns(held.front())) << reserve;
    EXPECT_EQ(none.SlabBytes(), 0u);
  }
}

// Blocks made by one thread and freed by another: the freeing threads'
// surplus goes back to the shared lists and serves the makers, so the store
// stops growing however long the traffic runs.
TEST(SmallBlocks, BlocksPassedBetweenThreadsAreReusedAndStayIntact) {
  SmallBlocks blocks;
  std::mutex mu;
  std::condition_variable ready;
  std::deque<Block> queue;
  std::atomic<bool> damaged = false;
  constexpr int kMakers = 3, kTakers = 3, kEach = 60000;
  std::atomic<int> makers_left = kMakers;

  auto maker = [&](int seed) {
    SmallBlocks::Cache cache;
    std::mt19937 random(seed);
    for (int i = 0; i < kEach; ++i) {
      std::size_t size = random() % (SmallBlocks::kMaxSize + 1);
      void* p = cache.Allocate(blocks, size);
      if (!p) {
        damaged = true;
        break;
      }
      Block b{static_cast<unsigned char*>(p), size, static_cast<unsigned char>(random())};
      Fill(b);
      std::unique_lock l(mu);
      // A bounded queue: what is alive at once stays small.
      ready.wait(l, [&] { return queue.size() < 2000; });
      queue.push_back(b);
      ready.notify_all();
    }
    cache.Flush(blocks);
    if (--makers_left == 0) {
      std::lock_guard l(mu);
      ready.notify_all();
    }
  };
  auto taker = [&] {
    SmallBlocks::Cache cache;
    for (;;) {
      Block b;
      {
        std::unique_lock l(mu);
        ready.wait(l, [&] { return !queue.empty() || makers_left == 0; });
        if (queue.empty()) break;
        b = queue.front();
        queue.pop_front();
        ready.notify_all();
      }
      if (!Intact(b)) damaged = true;
      cache.Free(blocks, b.p);
    }
    cache.Flush(blocks);
  };
  std::vector<std::thread> threads;
  for (int i = 0; i < kMakers; ++i) threads.emplace_back(maker, i + 1);
  for (int i = 0; i < kTakers; ++i) threads.emplace_back(taker);
  for (std::thread& t : threads) t.join();
  EXPECT_FALSE(damaged);
  // 180,000 blocks of up to 128 bytes went through; without reuse they
  // would take some 12 MiB of slabs.
  EXPECT_LT(blocks.SlabBytes(), std::size_t{4} << 20);

  // After every cache is flushed, freeing without one goes to the shared
  // lists, which a new cache takes from.
  SmallBlocks::Cache late;
  void* p = late.Allocate(blocks, 48);
  late.Flush(blocks);
  blocks.FreeShared(p);
  SmallBlocks::Cache next;
  EXPECT_EQ(next.Allocate(blocks, 48), p);
  next.Flush(blocks);
}

// Under an address-space limit the store reserves what the limit leaves
// room for beside the rest of the program.
TEST(SmallBlocks, AReservationLeavesHalfOfWhatTheLimitLeaves) {
  constexpr std::uint64_t kGiB = std::uint64_t{1} << 30, kNone = ~std::uint64_t{0};
  constexpr std::size_t kWanted = std::size_t{4} << 30;
  const struct {
    std::uint64_t limit, held;
    std::size_t want;
  } cases[] = {
      {kNone, 0, kWanted},
      {kNone, 100 * kGiB, kWanted},
      {20 * kGiB, kGiB, kWanted},
      {5 * kGiB, kGiB, 2 * kGiB},
      {kGiB + kGiB / 2, kGiB / 2, kGiB / 2},
      {kGiB, kGiB, 0},
      {kGiB, 2 * kGiB, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(SmallBlocks::ReservationUnder(kWanted, c.limit, c.held), c.want) << c.limit << " " << c.held;
}

// The store as the programs link it, in whole processes (operator_new_cases):
// under an address-space limit it leaves the rest of the program room and
// running out ends in std::bad_alloc; a fork while another thread holds its
// lock leaves the child a lock it can take.
TEST(SmallBlocks, AsTheProgramsLinkItUnderALimitAndAcrossAFork) {
  const char* dir = std::getenv("TORVANE_BINARY_DIR");
  const std::string program = std::string(dir ? dir : "build") + "/operator_new_cases";
  if (::access(program.c_str(), X_OK) != 0)
    GTEST_SKIP() << "the programs link the store only outside the sanitizers' builds";
  for (const char* name : {"above-reservation", "below-reservation", "exhausted", "fork-while-locked"}) {
    // A hang fails the case instead of blocking the test.
    const platform::Context ctx = platform::Context::Background().WithDeadline(platform::SystemClock().Now() + 60s);
    auto ran = platform::process::Run(ctx, {.name = program, .args = {name}});
    if (ran) continue;
    const auto* exited = ran.error().Find<process::ExitError>();
    ADD_FAILURE() << name << ": " << ran.error().Message() << ": " << (exited ? exited->stderr_text : "");
  }
}

}  // namespace
}  // namespace platform::memory
