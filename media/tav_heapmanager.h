#pragma once
// The pooled heap: large byte buffers (decoded and compressed frames,
// frame-cache blocks, packets with picture data) are handed out and taken
// back for reuse, so a buffer of several megabytes does not travel to and
// from the system allocator every frame. One instance per process, held
// through Singleton<tav_heapmanager>; every operation may be called from
// any thread.
#include <cstdint>
#include <map>
#include <vector>

#include <app/tav_singleton.h>
#include <platform/tav_critical_region.h>

class tav_heapmanager {
public:
  tav_heapmanager() = default;
  // Frees every released block; blocks still handed out are not freed.
  ~tav_heapmanager();
  tav_heapmanager(const tav_heapmanager&) = delete;
  tav_heapmanager& operator=(const tav_heapmanager&) = delete;

  // A block of at least `bytes` (rounded up to a multiple of 4096), or null
  // when the system has no memory left. Reuses the most recently released
  // block of the first non-empty free list that is large enough, unless
  // that list holds blocks of more than twice the rounded size.
  void* acquire(int64_t bytes);
  // Gives a block back for reuse; null is ignored. The memory stays
  // allocated. A pointer the heap never handed out is kept with size 0.
  void release(void* block);
  // Returns to the system every released block obtained from it more than
  // `age_ms` frame-clock milliseconds ago.
  void purge(int64_t age_ms);

  // Bookkeeping for diagnostics and tests.
  int64_t block_size(const void* block) const;
  size_t free_block_count() const;
  int64_t free_bytes() const;

  static int64_t rounded_size(int64_t bytes) { return (bytes + 4095) / 4096 * 4096; }

private:
  mutable tav_critical_region lock_;
  std::map<int64_t, std::vector<void*>> free_lists_;
  std::map<void*, int64_t> block_sizes_;
  std::map<void*, int64_t> block_stamps_;
};

// Holds the pooled heap for a scope.
using tav_heap_hold = tav_singleton_hold<tav_heapmanager>;
