// Small blocks without a header: the store behind the programs' operator new
// for sizes up to 128 bytes (platform/memory/operator_new.cc).
//
// A loaded document is mostly map members of 80 bytes, texts of 32 and maps
// of 48, which the C library's allocator holds in 96, 48 and 64 bytes (a
// header of 8 bytes before each, rounded up to 16). Here a block takes its
// size rounded up to 16 and nothing more: blocks of one size share a slab of
// 64 KiB, and a table at the start of the region says which size each slab
// holds, so that a block is freed without its size.
//
//   SmallBlocks blocks;                // reserves the region's addresses
//   SmallBlocks::Cache cache;          // one per thread
//   void* p = cache.Allocate(blocks, 80);
//   cache.Free(blocks, p);
//   cache.Flush(blocks);               // before the thread ends
//
// The region is address space reserved at construction and made usable as
// it fills, 2 MiB at a time; past `huge_after` bytes it asks the kernel for
// huge pages (one page fault in place of 512). Reserved addresses count
// against the process's address-space limit (RLIMIT_AS, `ulimit -v`), so
// under a limit the region takes at most half of what the limit leaves: the
// rest of the program keeps the other half, and blocks past the region come
// from malloc. Memory is never given back to the system, not even a slab
// whose blocks are all free: a freed block serves the next allocation of
// its size. Each
// thread takes and frees blocks through its own Cache, without a lock; a
// cache that holds many free blocks of a size hands some to the shared
// lists, from which the other caches refill, so blocks freed by one thread
// serve the others.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>

namespace platform::memory {

class SmallBlocks {
 public:
  static constexpr std::size_t kMaxSize = 128;
  static constexpr std::size_t kSlab = 64 << 10;

  // Reserves `reserve` bytes of addresses (rounded to slabs), or what
  // ReservationUnder allows. A region that cannot be reserved leaves the
  // store empty: Allocate then always returns null and the caller takes its
  // memory elsewhere.
  explicit SmallBlocks(std::size_t reserve = std::size_t{4} << 30, std::size_t huge_after = 4 << 20);
  ~SmallBlocks();
  SmallBlocks(const SmallBlocks&) = delete;
  SmallBlocks& operator=(const SmallBlocks&) = delete;

  // Whether p is a block of this store.
  bool Owns(const void* p) const {
    return static_cast<std::uintptr_t>(reinterpret_cast<const char*>(p) - base_) < size_;
  }
  // The size a block of the store holds (its request rounded up to 16).
  std::size_t BlockSize(const void* p) const;
  // Bytes of the region in slabs handed out so far.
  std::size_t SlabBytes() const;

  // A thread's blocks: free lists and the slab being cut, per size.
  class Cache {
   public:
    Cache() = default;
    Cache(const Cache&) = delete;
    Cache& operator=(const Cache&) = delete;

    // A block of at least `size` bytes (at most kMaxSize), aligned to 16;
    // null when the store is full or empty.
    void* Allocate(SmallBlocks& blocks, std::size_t size) {
      const unsigned c = ClassOf(size);
      List& list = free_[c];
      if (void* p = list.head) {
        list.head = *static_cast<void**>(p);
        --list.count;
        return p;
      }
      if (cut_[c] != cut_end_[c]) {
        void* p = cut_[c];
        cut_[c] += c * 16;
        return p;
      }
      return blocks.Refill(*this, c);
    }
    // Frees a block that `blocks` owns.
    void Free(SmallBlocks& blocks, void* p) {
      const unsigned c = blocks.ClassAt(p);
      List& list = free_[c];
      *static_cast<void**>(p) = list.head;
      list.head = p;
      if (++list.count > kCacheMost) blocks.Spill(*this, c);
    }
    // Hands every free block and the rest of the slab being cut to the
    // shared lists.
    void Flush(SmallBlocks& blocks);

   private:
    friend class SmallBlocks;
    struct List {
      void* head = nullptr;
      std::size_t count = 0;
    };
    List free_[kMaxSize / 16 + 1];
    char* cut_[kMaxSize / 16 + 1] = {};
    char* cut_end_[kMaxSize / 16 + 1] = {};
  };

  // A block freed without a thread's cache (after it ended).
  void FreeShared(void* p);

  // The fork handlers of a process that uses the store from several threads
  // (pthread_atfork: LockForFork to prepare, UnlockAfterFork in the parent
  // and in the child): the shared lists' lock is held across the fork, so
  // that no child starts with it held by a thread the child does not have.
  void LockForFork() { mu_.lock(); }
  void UnlockAfterFork() { mu_.unlock(); }

  // Of `wanted` bytes of addresses, what a store reserves under an
  // address-space limit of `limit` bytes (none: all of it) in a process that
  // holds `held` bytes of addresses now: half of what the limit leaves.
  static std::size_t ReservationUnder(std::size_t wanted, std::uint64_t limit, std::uint64_t held);
  // The bytes of addresses the process holds (the first field of
  // /proc/self/statm, in pages), or 0 when that cannot be read; read without
  // allocating, as the process's first allocation needs.
  static std::uint64_t HeldAddresses();

 private:
  // A cache keeps at most this many free blocks of a size; beyond, half go
  // to the shared list. A refill takes at most kBatch from it.
  static constexpr std::size_t kCacheMost = 512;
  static constexpr std::size_t kBatch = 64;
  static constexpr std::size_t kChunk = 2 << 20;
  static constexpr unsigned kClasses = kMaxSize / 16 + 1;

  static unsigned ClassOf(std::size_t size) { return size == 0 ? 1 : static_cast<unsigned>((size + 15) >> 4); }
  unsigned ClassAt(const void* p) const {
    return table_[static_cast<std::size_t>(reinterpret_cast<const char*>(p) - base_) / kSlab];
  }

  void* Refill(Cache& cache, unsigned c);
  void Spill(Cache& cache, unsigned c);
  // A new slab for size class c, or null when the region is full.
  char* NewSlab(unsigned c);

  char* base_ = nullptr;
  std::size_t size_ = 0;  // 0 for a store that holds nothing
  std::size_t huge_after_;
  // Slab i holds blocks of 16 * table_[i] bytes; the table takes the first
  // slabs of the region.
  std::uint8_t* table_ = nullptr;

  mutable std::mutex mu_;
  std::size_t next_slab_ = 0;  // index of the next slab to hand out
  std::size_t usable_ = 0;     // bytes of the region made usable
  struct Shared {
    void* head = nullptr;
    std::size_t count = 0;
    // The uncut rest of a slab a flushed cache left.
    char* cut = nullptr;
    char* cut_end = nullptr;
  };
  Shared shared_[kClasses];
};

// The store behind the programs' operator new; defined in operator_new.cc,
// so only the programs that link that have it.
SmallBlocks& ProgramStore();

}  // namespace platform::memory
