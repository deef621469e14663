#include <media/tav_heapmanager.h>

#include <app/tav_glstate.h>

#include <cstdlib>

tav_heapmanager::~tav_heapmanager() {
  // Every released block goes back, also those obtained in the current
  // frame (which purge(0) would keep, and nobody could free later).
  tav_region_guard guard(lock_);
  for (auto& list : free_lists_)
    for (void* block : list.second)
      if (block_sizes_.count(block) != 0) std::free(block);
  free_lists_.clear();
  block_sizes_.clear();
  block_stamps_.clear();
}

void* tav_heapmanager::acquire(int64_t bytes) {
  if (bytes < 0) return nullptr;
  const int64_t size = rounded_size(bytes);
  tav_region_guard guard(lock_);
  for (auto it = free_lists_.lower_bound(size); it != free_lists_.end(); ++it) {
    if (it->second.empty()) continue;
    if (it->first > 2 * size) break;
    void* block = it->second.back();
    it->second.pop_back();
    return block;
  }
  // malloc(0) may hand back null or a unique pointer; a zero-byte block
  // must still be a block, so ask for one byte.
  void* block = std::malloc(size > 0 ? static_cast<size_t>(size) : 1);
  if (block == nullptr) return nullptr;
  block_sizes_[block] = size;
  block_stamps_[block] = gl_frame_clock_ms();
  return block;
}

void tav_heapmanager::release(void* block) {
  if (block == nullptr) return;
  tav_region_guard guard(lock_);
  const auto known = block_sizes_.find(block);
  const int64_t size = known == block_sizes_.end() ? 0 : known->second;
  free_lists_[size].push_back(block);
}

void tav_heapmanager::purge(int64_t age_ms) {
  tav_region_guard guard(lock_);
  const int64_t threshold = gl_frame_clock_ms() - age_ms;
  for (auto& [size, blocks] : free_lists_) {
    std::vector<void*> kept;
    kept.reserve(blocks.size());
    for (void* block : blocks) {
      const auto stamp = block_stamps_.find(block);
      if (stamp != block_stamps_.end() && stamp->second >= threshold) {
        kept.push_back(block);
        continue;
      }
      // Foreign pointers (never in the size map) are dropped from the list
      // without being freed; everything the heap obtained goes back.
      const auto known = block_sizes_.find(block);
      if (known != block_sizes_.end()) {
        std::free(block);
        block_sizes_.erase(known);
      }
      if (stamp != block_stamps_.end()) block_stamps_.erase(stamp);
    }
    blocks.swap(kept);
  }
}

int64_t tav_heapmanager::block_size(const void* block) const {
  tav_region_guard guard(lock_);
  const auto known = block_sizes_.find(const_cast<void*>(block));
  return known == block_sizes_.end() ? -1 : known->second;
}

size_t tav_heapmanager::free_block_count() const {
  tav_region_guard guard(lock_);
  size_t count = 0;
  for (const auto& list : free_lists_) count += list.second.size();
  return count;
}

int64_t tav_heapmanager::free_bytes() const {
  tav_region_guard guard(lock_);
  int64_t total = 0;
  for (const auto& [size, blocks] : free_lists_) total += size * static_cast<int64_t>(blocks.size());
  return total;
}
