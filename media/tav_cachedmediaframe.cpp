/*
 * Moves frame bytes into and out of one record and keeps the count of owned memory. Pointer, size
 * and format change together under the record's lock, and the format tells whether the bytes are
 * owned. store takes heap memory and enters the record in the process-wide set, release_owned
 * undoes both, and trim_owned_frames walks that set when the total is too high.
 */
#include <media/tav_cachedmediaframe.h>

#include <media/tav_cached_media.h>
#include <media/tav_framecachefile.h>
#include <media/tav_heapmanager.h>
#include <media/tav_media_hooks.h>

#include <cstring>

namespace {

// Process-wide owned-frame bookkeeping. Function-local statics, so they
// exist before any static object of another file stores a frame.
tav_critical_region& owned_lock() {
  static tav_critical_region region;
  return region;
}
std::set<tav_cachedmediaframe*>& owned_frames() {
  static std::set<tav_cachedmediaframe*> frames;
  return frames;
}
std::atomic<int64_t> memory_total_bytes{0};

}  // namespace

tav_cachedmediaframe::tav_cachedmediaframe(tav_cached_media* owner, int index)
    : owner_(owner), index_(index) {}

tav_cachedmediaframe::~tav_cachedmediaframe() { store(nullptr, 0, 0); }

bool tav_cachedmediaframe::is_owned_format(unsigned format) {
  return format != 0 && !tav_framecache::is_packed_format(format);
}

void tav_cachedmediaframe::release_owned() {
  // Leaves data_, size_ and format_ as they are, so each caller has to overwrite them while it
  // still holds the frame lock.
  if (!is_owned_format(format_) || data_ == nullptr) return;
  {
    tav_heap_hold heap;
    heap->release(data_);
  }
  memory_total_bytes -= size_;
  tav_region_guard guard(owned_lock());
  owned_frames().erase(this);
}

bool tav_cachedmediaframe::store(const uint8_t* source, int64_t length, unsigned format) {
  tav_region_guard guard(frame_lock_);
  // Packed formats belong to a block and are never owned by a record.
  if (length <= 0 || source == nullptr || !is_owned_format(format)) {
    release_owned();
    data_ = nullptr;
    size_ = 0;
    format_ = 0;
    locked = false;
    // Only an asked-for emptying counts as success; a null source or a packed format empties the
    // record too but returns false.
    return length <= 0;
  }
  // A buffer of the same length is overwritten in place, so storing frames of one size again costs
  // neither heap calls nor a change of the total.
  if (!(is_owned_format(format_) && data_ != nullptr && size_ == length)) {
    release_owned();
    data_ = nullptr;
    size_ = 0;
    format_ = 0;
    tav_heap_hold heap;
    data_ = static_cast<uint8_t*>(heap->acquire(length));
    if (data_ == nullptr) {
      media_hooks_beep();
      return false;
    }
    memory_total_bytes += length;
  }
  format_ = format;
  std::memcpy(data_, source, static_cast<size_t>(length));
  size_ = length;
  tav_region_guard owned(owned_lock());
  owned_frames().insert(this);
  return true;
}

void tav_cachedmediaframe::attach(const uint8_t* data, int64_t length, unsigned format) {
  tav_region_guard guard(frame_lock_);
  release_owned();
  // The bytes are not written through this pointer: store reuses a buffer only under an owned
  // format. The format passed must therefore be a packed one, or release_owned would give foreign
  // memory to the heap.
  data_ = const_cast<uint8_t*>(data);
  size_ = length;
  format_ = format;
}

void tav_cachedmediaframe::clear() {
  tav_region_guard guard(frame_lock_);
  release_owned();
  data_ = nullptr;
  size_ = 0;
  format_ = 0;
  locked = false;
}

void tav_cachedmediaframe::detach_from(const uint8_t* begin, const uint8_t* end) {
  tav_region_guard guard(frame_lock_);
  if (!tav_framecache::is_packed_format(format_) || data_ < begin || data_ >= end) return;
  data_ = nullptr;
  size_ = 0;
  format_ = 0;
}

bool tav_cachedmediaframe::fetch(uint8_t* destination, int64_t length) {
  if (destination == nullptr || length <= 0) return false;
  tav_region_guard guard(frame_lock_);
  if (format_ == 0 || data_ == nullptr) return false;
  if (tav_framecache::is_packed_format(format_))
    return tav_framecache::unpack_record(data_, size_, destination, length);
  if (length > size_) return false;
  std::memcpy(destination, data_, static_cast<size_t>(length));
  return true;
}

unsigned tav_cachedmediaframe::format() const {
  tav_region_guard guard(frame_lock_);
  return format_;
}

int64_t tav_cachedmediaframe::size() const {
  tav_region_guard guard(frame_lock_);
  return size_;
}

void tav_cachedmediaframe::trim_owned_frames(int64_t limit) {
  std::set<tav_cachedmediaframe*> passed;  // candidates that turned out not to be clearable
  // Registered blocks are part of the total but cannot be freed here, so the loop may run out of
  // victims and return above the limit.
  while (memory_total_bytes >= limit) {
    tav_cachedmediaframe* victim = nullptr;
    {
      tav_region_guard guard(owned_lock());
      for (tav_cachedmediaframe* frame : owned_frames()) {
        if (frame->locked || passed.count(frame) != 0) continue;
        if (frame->owner_ != nullptr && frame->owner_->get_kind() == 6) continue;  // live capture
        victim = frame;
        break;
      }
    }
    if (victim == nullptr) return;
    // Only the main thread trims and deletes media, so the record outlives
    // the gap between the two locks.
    tav_region_guard guard(victim->frame_lock_);
    // Looked at again under the frame lock, as another thread may have locked or emptied the
    // record since it was picked. Without passed, the next search would start from the front and
    // could pick it again.
    if (victim->locked || !is_owned_format(victim->format_)) {
      passed.insert(victim);
      continue;
    }
    victim->release_owned();
    victim->data_ = nullptr;
    victim->size_ = 0;
    victim->format_ = 0;
  }
}

int64_t tav_cachedmediaframe::memory_total() { return memory_total_bytes; }

void tav_cachedmediaframe::add_to_memory_total(int64_t delta) { memory_total_bytes += delta; }

size_t tav_cachedmediaframe::owned_frame_count() {
  tav_region_guard guard(owned_lock());
  return owned_frames().size();
}
