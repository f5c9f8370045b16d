// The programs' operator new and delete: blocks of up to 128 bytes come from
// the small-block store (small_blocks.h), through a cache per thread; the
// rest, and everything once the store is full, from malloc. Linked into the
// release programs only: the sanitizers' builds keep their own.
#include <pthread.h>

#include <cstdlib>
#include <new>

#include "platform/memory/small_blocks.h"

namespace {

using platform::memory::SmallBlocks;

SmallBlocks& Store();

// A child forked while another thread holds the store's lock would wait for
// it at its first refill, forever: the lock is held across every fork.
void LockStoreForFork() { Store().LockForFork(); }
void UnlockStoreAfterFork() { Store().UnlockAfterFork(); }

// Made on the first allocation (which may come before main) and never
// destroyed: blocks are freed until the very end of the process.
SmallBlocks& Store() {
  alignas(SmallBlocks) static unsigned char storage[sizeof(SmallBlocks)];
  static SmallBlocks* store = [] {
    auto* made = new (storage) SmallBlocks();
    (void)::pthread_atfork(LockStoreForFork, UnlockStoreAfterFork, UnlockStoreAfterFork);
    return made;
  }();
  return *store;
}

// The thread's cache, handed to the store when the thread ends; allocations
// after that (in other thread-local objects' destructors) take malloc's
// memory, and frees go to the store directly.
thread_local bool cache_ended = false;
struct ThreadCache {
  SmallBlocks::Cache cache;
  ~ThreadCache() {
    cache.Flush(Store());
    cache_ended = true;
  }
};
thread_local ThreadCache thread_cache;

void* Large(std::size_t size) {
  for (;;) {
    if (void* p = std::malloc(size ? size : 1)) return p;
    std::new_handler handler = std::get_new_handler();
    if (!handler) return nullptr;
    handler();
  }
}

void* Allocate(std::size_t size) {
  if (size <= SmallBlocks::kMaxSize) {
    if (!cache_ended)
      if (void* p = thread_cache.cache.Allocate(Store(), size)) return p;
  }
  return Large(size);
}

void Release(void* p) {
  if (!p) return;
  SmallBlocks& store = Store();
  if (!store.Owns(p)) {
    std::free(p);
    return;
  }
  if (cache_ended) store.FreeShared(p);
  else thread_cache.cache.Free(store, p);
}

}  // namespace

platform::memory::SmallBlocks& platform::memory::ProgramStore() { return Store(); }

void* operator new(std::size_t size) {
  if (void* p = Allocate(size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
  if (void* p = Allocate(size)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return Allocate(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return Allocate(size);
  } catch (...) {
    return nullptr;
  }
}
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, std::size_t) noexcept { Release(p); }
void operator delete[](void* p, std::size_t) noexcept { Release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Release(p); }
