// The small-block store as the programs link it (operator_new.cc), in the
// cases that only a whole process shows: `operator_new_cases CASE` runs one
// and exits 0 when it holds (small_blocks_test.cpp runs them all).
//
//   above-reservation  an address-space limit that the old 4 GiB reservation
//                      fit under with little to spare: large blocks must
//                      still be had
//   below-reservation  a limit below 4 GiB: the same
//   exhausted          allocating past the limit ends in std::bad_alloc
//   fork-while-locked  a fork while another thread holds the store's lock:
//                      the child's first refill must not wait for ever
//
// Each limit is set before this process's first allocation, as `ulimit -v`
// is, above the addresses it holds then.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <new>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/memory/small_blocks.h"

namespace {

constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;

int Fail(const char* why) {
  (void)!::write(2, why, std::strlen(why));
  (void)!::write(2, "\n", 1);
  return 1;
}

bool LimitAddresses(std::uint64_t bytes) {
  rlimit limit{bytes, bytes};
  return ::setrlimit(RLIMIT_AS, &limit) == 0;
}

// Small blocks, then large ones that malloc gives: what a run holds.
int AllocateAFewHundredMiB() {
  std::vector<void*> small;
  small.reserve(100000);
  for (int i = 0; i < 100000; ++i) small.push_back(::operator new(80));
  std::vector<void*> large;
  for (int i = 0; i < 64; ++i) large.push_back(::operator new(4 * kMiB));
  for (void* p : large) ::operator delete(p);
  for (void* p : small) ::operator delete(p);
  return 0;
}

int Exhausted(std::uint64_t held) {
  if (!LimitAddresses(held + 128 * kMiB)) return Fail("setrlimit failed");
  // Room for more blocks than the limit lets the process have.
  std::vector<void*> blocks;
  blocks.reserve(2 << 20);
  try {
    // Small blocks fill the store, then come from malloc, until nothing is
    // left.
    while (blocks.size() < blocks.capacity()) blocks.push_back(::operator new(128));
  } catch (const std::bad_alloc&) {
    return 0;
  }
  return Fail("the limit was never reached");
}

int ForkWhileLocked() {
  platform::memory::SmallBlocks& store = platform::memory::ProgramStore();
  std::atomic<bool> locked = false;
  std::thread holder([&] {
    store.LockForFork();
    locked = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    store.UnlockAfterFork();
  });
  while (!locked) std::this_thread::yield();
  const pid_t child = ::fork();
  if (child == 0) {
    // More blocks than a cache holds: the child refills from the shared
    // lists.
    for (int i = 0; i < 20000; ++i) (void)::operator new(112);
    ::_exit(0);
  }
  holder.join();
  if (child < 0) return Fail("fork failed");
  for (int waited = 0; waited < 1000; ++waited) {
    int status = 0;
    if (::waitpid(child, &status, WNOHANG) == child)
      return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : Fail("the child failed");
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  return Fail("the child still waits for the store's lock after 10 s");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return Fail("usage: operator_new_cases CASE");
  // Nothing has allocated yet: the store takes its addresses at the first
  // allocation, under the limit set here.
  const std::uint64_t held = platform::memory::SmallBlocks::HeldAddresses();
  if (held >= 4 * kGiB) return Fail("the store was made before main");
  const std::string_view name = argv[1];
  if (name == "above-reservation") {
    // The old reservation (4 GiB and a 2 MiB chunk to align it) fit with
    // 96 MiB to spare, too little for the large blocks.
    if (!LimitAddresses(held + 4 * kGiB + 2 * kMiB + 96 * kMiB)) return Fail("setrlimit failed");
    return AllocateAFewHundredMiB();
  }
  if (name == "below-reservation") {
    if (!LimitAddresses(held + 3 * kGiB)) return Fail("setrlimit failed");
    return AllocateAFewHundredMiB();
  }
  if (name == "exhausted") return Exhausted(held);
  if (name == "fork-while-locked") return ForkWhileLocked();
  return Fail("no such case");
}
