/*
 * Cuts a reserved region of addresses into slabs of equal-sized blocks and moves free blocks
 * between the caches and the shared lists. A free block's first bytes point to the next one, so
 * the lists need no memory of their own. A cache that runs dry calls Refill, which tries the
 * shared list, then the rest a flushed cache left, then NewSlab; Spill, Flush and FreeShared carry
 * blocks back. The shared state changes under mu_.
 */
#include "platform/memory/small_blocks.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <limits>

namespace platform::memory {

std::uint64_t SmallBlocks::HeldAddresses() {
  const int fd = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char buf[64];
  const ssize_t n = ::read(fd, buf, sizeof buf);
  ::close(fd);
  // Only the leading digits count: "1234 567" gives 1234 pages, or 5,054,464 bytes with pages of
  // 4096. A failed read makes n negative, so the answer is 0.
  std::uint64_t pages = 0;
  for (ssize_t i = 0; i < n && buf[i] >= '0' && buf[i] <= '9'; ++i) pages = pages * 10 + (buf[i] - '0');
  return pages * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
}

std::size_t SmallBlocks::ReservationUnder(std::size_t wanted, std::uint64_t limit, std::uint64_t held) {
  if (limit == std::numeric_limits<std::uint64_t>::max()) return wanted;
  // A limit at or below held would wrap the unsigned subtraction, so it leaves no room. With a
  // limit of 5 GiB and 1 GiB held, room is 2 GiB.
  const std::uint64_t room = limit > held ? (limit - held) / 2 : 0;
  return static_cast<std::size_t>(std::min<std::uint64_t>(wanted, room));
}

SmallBlocks::SmallBlocks(std::size_t reserve, std::size_t huge_after) : huge_after_(huge_after) {
  rlimit limit{};
  if (::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
    reserve = ReservationUnder(reserve, limit.rlim_cur, HeldAddresses());
  reserve = (reserve + kChunk - 1) / kChunk * kChunk;
  // size_ is still 0 here, so the store stays empty: Owns is false and NewSlab returns null.
  if (reserve < 2 * kChunk) return;
  // Addresses only, aligned to a huge page: nothing is committed until a
  // chunk is made usable.
  void* p = ::mmap(nullptr, reserve + kChunk, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (p == MAP_FAILED) return;
  char* raw = static_cast<char*>(p);
  // The extra chunk leaves space to move the start up. If raw lies 4 KiB past a 2 MiB boundary,
  // aligned is 2 MiB less 4 KiB further on; that head and a 4 KiB tail are unmapped.
  char* aligned = reinterpret_cast<char*>((reinterpret_cast<std::uintptr_t>(raw) + kChunk - 1) & ~(kChunk - 1));
  if (aligned != raw) ::munmap(raw, static_cast<std::size_t>(aligned - raw));
  if (std::size_t tail = static_cast<std::size_t>(raw + reserve + kChunk - (aligned + reserve)))
    ::munmap(aligned + reserve, tail);
  base_ = aligned;
  // The table: a byte per slab, in the first slabs.
  const std::size_t slabs = reserve / kSlab;
  const std::size_t table_slabs = (slabs + kSlab - 1) / kSlab;
  if (::mprotect(base_, kChunk, PROT_READ | PROT_WRITE) != 0) {
    ::munmap(base_, reserve);
    base_ = nullptr;
    return;
  }
  usable_ = kChunk;
  table_ = reinterpret_cast<std::uint8_t*>(base_);
  next_slab_ = table_slabs;
  size_ = reserve;
}

SmallBlocks::~SmallBlocks() {
  if (base_) ::munmap(base_, size_);
}

std::size_t SmallBlocks::BlockSize(const void* p) const { return std::size_t{ClassAt(p)} * 16; }

std::size_t SmallBlocks::SlabBytes() const {
  std::lock_guard lock(mu_);
  return size_ ? next_slab_ * kSlab : 0;
}

char* SmallBlocks::NewSlab(unsigned c) {
  // (Called with mu_ held.)
  const std::size_t end = (next_slab_ + 1) * kSlab;
  if (size_ == 0 || end > size_) return nullptr;
  if (end > usable_) {
    char* chunk = base_ + usable_;
    if (::mprotect(chunk, kChunk, PROT_READ | PROT_WRITE) != 0) return nullptr;
    if (usable_ >= huge_after_) ::madvise(chunk, kChunk, MADV_HUGEPAGE);
    usable_ += kChunk;
  }
  // Written before a block of the slab is handed out and not changed later, so ClassAt reads it
  // without the lock.
  table_[next_slab_] = static_cast<std::uint8_t>(c);
  return base_ + next_slab_++ * kSlab;
}

void* SmallBlocks::Refill(Cache& cache, unsigned c) {
  std::lock_guard lock(mu_);
  Shared& shared = shared_[c];
  if (shared.head) {
    // Up to a batch of the shared blocks: the first is the answer, the rest
    // the cache's list.
    void* first = shared.head;
    void* last = first;
    std::size_t n = 1;
    // With 100 shared blocks n reaches 64: one is returned, 63 replace the cache's list, which is
    // empty whenever Allocate calls Refill, and 36 stay shared.
    while (n < kBatch && *static_cast<void**>(last)) {
      last = *static_cast<void**>(last);
      ++n;
    }
    shared.head = *static_cast<void**>(last);
    shared.count -= n;
    *static_cast<void**>(last) = nullptr;
    Cache::List& list = cache.free_[c];
    list.head = *static_cast<void**>(first);
    list.count = n - 1;
    return first;
  }
  const std::size_t size = std::size_t{c} * 16;
  if (shared.cut != shared.cut_end) {
    cache.cut_[c] = shared.cut;
    cache.cut_end_[c] = shared.cut_end;
    shared.cut = shared.cut_end = nullptr;
  } else {
    char* slab = NewSlab(c);
    if (!slab) return nullptr;
    // For blocks of 80 bytes 819 fit, so cutting ends at 65520 and the last 16 bytes stay unused.
    // The cursor must meet the end exactly, as it is compared with !=.
    cache.cut_[c] = slab;
    // A slab holds whole blocks only.
    cache.cut_end_[c] = slab + kSlab / size * size;
  }
  void* p = cache.cut_[c];
  cache.cut_[c] += size;
  return p;
}

void SmallBlocks::Spill(Cache& cache, unsigned c) {
  // Half of the cache's list goes to the shared one.
  Cache::List& list = cache.free_[c];
  // Free calls this at 513 blocks: 256 stay and 257 go. Both walks touch only this thread's list,
  // so the lock is taken just for the splice.
  const std::size_t keep = list.count / 2;
  void* last_kept = list.head;
  for (std::size_t i = 1; i < keep; ++i) last_kept = *static_cast<void**>(last_kept);
  void* first = *static_cast<void**>(last_kept);
  *static_cast<void**>(last_kept) = nullptr;
  void* last = first;
  while (*static_cast<void**>(last)) last = *static_cast<void**>(last);
  const std::size_t n = list.count - keep;
  list.count = keep;
  std::lock_guard lock(mu_);
  Shared& shared = shared_[c];
  *static_cast<void**>(last) = shared.head;
  shared.head = first;
  shared.count += n;
}

void SmallBlocks::Cache::Flush(SmallBlocks& blocks) {
  std::lock_guard lock(blocks.mu_);
  for (unsigned c = 1; c < kClasses; ++c) {
    Shared& shared = blocks.shared_[c];
    List& list = free_[c];
    if (list.head) {
      void* last = list.head;
      while (*static_cast<void**>(last)) last = *static_cast<void**>(last);
      *static_cast<void**>(last) = shared.head;
      shared.head = list.head;
      shared.count += list.count;
      list = List{};
    }
    if (cut_[c] != cut_end_[c]) {
      if (shared.cut == shared.cut_end) {
        shared.cut = cut_[c];
        shared.cut_end = cut_end_[c];
      } else {
        // The store keeps one uncut rest per size; the rest of this one
        // goes to the list, block by block.
        const std::size_t size = std::size_t{c} * 16;
        for (char* p = cut_[c]; p != cut_end_[c]; p += size) {
          *reinterpret_cast<void**>(p) = shared.head;
          shared.head = p;
          ++shared.count;
        }
      }
    }
    // Left as they were, these would let the cache cut blocks the store now hands to others.
    cut_[c] = cut_end_[c] = nullptr;
  }
}

void SmallBlocks::FreeShared(void* p) {
  const unsigned c = ClassAt(p);
  std::lock_guard lock(mu_);
  Shared& shared = shared_[c];
  *static_cast<void**>(p) = shared.head;
  shared.head = p;
  ++shared.count;
}

}  // namespace platform::memory
