/*
 * Keeps cache blocks in pooled heap buffers and points the media's frame records into them. A
 * block is built, filled, given its records through add_record and then handed to attach_frames,
 * after which the process-wide map owns it under its media and first frame. Replacing or dropping
 * a block deletes it, and its destructor empties the records and takes it out of the map. These
 * steps nest on the block-map lock, so they rely on a thread being able to take that region again.
 * The load log is separate and has its own lock.
 */
#include <media/tav_memcachefile.h>

#include <media/tav_cached_media.h>
#include <media/tav_cachedmediaframe.h>
#include <media/tav_framecachefile.h>
#include <media/tav_heapmanager.h>

namespace {

using block_map = std::map<tav_cached_media*, std::map<long, tav_memcachefile*>>;

tav_critical_region& block_map_lock() {
  static tav_critical_region region;
  return region;
}
block_map& blocks() {
  static block_map map;
  return map;
}
tav_critical_region& load_log_lock() {
  static tav_critical_region region;
  return region;
}
std::map<tav_cached_media*, std::vector<tloadproto>>& loaded_blocks() {
  static std::map<tav_cached_media*, std::vector<tloadproto>> log;
  return log;
}

// Lossless is tested first, so a lossless media with alpha still gets the lossless format.
unsigned frame_format_of(const tav_cached_media& media) {
  if (media.is_lossless()) return tav_framecache::frame_lossless;
  return media.has_alpha() ? tav_framecache::frame_dxt5 : tav_framecache::frame_dxt1;
}

}  // namespace

// When the heap has no memory the size stays 0, and attach_frames then returns without
// registering, so the block remains the caller's.
tav_memcachefile::tav_memcachefile(int64_t size, tav_cached_media* media) : media_(media) {
  tav_heap_hold heap;
  buffer_ = static_cast<uint8_t*>(heap->acquire(size));
  size_ = buffer_ != nullptr ? size : 0;
}

// The records must let go before the buffer is released, or they would point into freed memory.
tav_memcachefile::~tav_memcachefile() {
  detach_frames();
  if (buffer_ != nullptr) {
    tav_heap_hold heap;
    heap->release(buffer_);
  }
}

// The three lists run in parallel. The offset counts from the start of the buffer, and the first
// frame added becomes the block's key in the map.
void tav_memcachefile::add_record(int64_t offset, int64_t size, int frame) {
  offsets_.push_back(offset);
  sizes_.push_back(size);
  frames_.push_back(frame);
}

void tav_memcachefile::attach_frames() {
  if (media_ == nullptr || buffer_ == nullptr) return;
  // Pointing the records here and registering is one step: a second read
  // of the same block on another thread must not register in between, or
  // this registration would delete the block the records point into.
  tav_region_guard guard(block_map_lock());
  const unsigned format = frame_format_of(*media_);
  for (size_t i = 0; i < frames_.size(); ++i) {
    tav_cachedmediaframe* record = media_->get_frame(static_cast<unsigned>(frames_[i]));
    if (record != nullptr) record->attach(buffer_ + offsets_[i], sizes_[i], format);
  }
  register_block();
}

// Returns true when another block was replaced. A block without frames has no key and is not
// registered.
bool tav_memcachefile::register_block() {
  if (frames_.empty()) return false;
  tav_memcachefile* replaced = nullptr;
  {
    tav_region_guard guard(block_map_lock());
    // Indexing creates a null slot for a new key, so a first registration finds nothing to
    // replace.
    tav_memcachefile*& slot = blocks()[media_][frames_.front()];
    if (slot != this) replaced = slot;
    slot = this;
    registered_ = true;
    tav_cachedmediaframe::add_to_memory_total(size_);
    if (replaced != nullptr) {
      // The frames were re-pointed here already; the old block only empties
      // the records that still point into it, then frees its buffer.
      replaced->registered_ = false;
      // With its flag cleared, the old block's destructor skips both the map and the total, so its
      // size is taken off here. A 3 MB block replacing one of 2 MB raises the total by 1 MB.
      tav_cachedmediaframe::add_to_memory_total(-replaced->size_);
      delete replaced;
    }
  }
  return replaced != nullptr;
}

void tav_memcachefile::unregister_block() {
  if (!registered_ || frames_.empty()) return;
  tav_region_guard guard(block_map_lock());
  auto media_blocks = blocks().find(media_);
  if (media_blocks != blocks().end()) {
    auto entry = media_blocks->second.find(frames_.front());
    // The entry goes only if it still names this block. An emptied inner map goes too, so no key
    // of a media without blocks stays behind.
    if (entry != media_blocks->second.end() && entry->second == this) media_blocks->second.erase(entry);
    if (media_blocks->second.empty()) blocks().erase(media_blocks);
  }
  registered_ = false;
  tav_cachedmediaframe::add_to_memory_total(-size_);
}

// Asks the media for its records, so the media must still exist; that is why drop_media has to run
// before a media is deleted.
void tav_memcachefile::detach_frames() {
  if (media_ != nullptr && buffer_ != nullptr) {
    for (int frame : frames_) {
      tav_cachedmediaframe* record = media_->get_frame(static_cast<unsigned>(frame));
      if (record != nullptr) record->detach_from(buffer_, buffer_ + size_);
    }
  }
  unregister_block();
}

// The destructor erases the map entry, and perhaps the media's whole inner map, so neither
// iterator may be used after the delete.
void tav_memcachefile::drop_block(tav_cached_media* media, int first_frame) {
  tav_region_guard guard(block_map_lock());
  auto media_blocks = blocks().find(media);
  if (media_blocks == blocks().end()) return;
  auto entry = media_blocks->second.find(first_frame);
  if (entry == media_blocks->second.end()) return;
  delete entry->second;  // unregisters itself
}

void tav_memcachefile::drop_media(tav_cached_media* media) {
  tav_region_guard guard(block_map_lock());
  auto media_blocks = blocks().find(media);
  if (media_blocks == blocks().end()) return;
  // Each delete erases from the inner map, and the last one removes that map itself, so the loop
  // walks a copy.
  const std::map<long, tav_memcachefile*> copy = media_blocks->second;
  for (const auto& entry : copy) delete entry.second;
}

void tav_memcachefile::drop_all() {
  tav_region_guard guard(block_map_lock());
  // Copied for the same reason: the deletes change both map levels.
  const block_map copy = blocks();
  for (const auto& media_blocks : copy)
    for (const auto& entry : media_blocks.second) delete entry.second;
}

// The lock ends with the call, so the pointer holds only until the block is replaced or dropped.
tav_memcachefile* tav_memcachefile::find_block(tav_cached_media* media, int first_frame) {
  tav_region_guard guard(block_map_lock());
  auto media_blocks = blocks().find(media);
  if (media_blocks == blocks().end()) return nullptr;
  auto entry = media_blocks->second.find(first_frame);
  return entry == media_blocks->second.end() ? nullptr : entry->second;
}

size_t tav_memcachefile::block_count() {
  tav_region_guard guard(block_map_lock());
  size_t count = 0;
  for (const auto& media_blocks : blocks()) count += media_blocks.second.size();
  return count;
}

void tav_memcachefile::log_load(const tloadproto& entry) {
  tav_region_guard guard(load_log_lock());
  loaded_blocks()[entry.media].push_back(entry);
}

std::map<tav_cached_media*, std::vector<tloadproto>> tav_memcachefile::load_log() {
  tav_region_guard guard(load_log_lock());
  return loaded_blocks();
}

void tav_memcachefile::clear_load_log() {
  tav_region_guard guard(load_log_lock());
  loaded_blocks().clear();
}

// Moves the entries out and erases the key. A caller that wants to keep some hands them back
// through put_back_load_entry, which starts a new list.
std::vector<tloadproto> tav_memcachefile::take_load_log(tav_cached_media* media) {
  tav_region_guard guard(load_log_lock());
  std::vector<tloadproto> entries;
  const auto found = loaded_blocks().find(media);
  if (found == loaded_blocks().end()) return entries;
  entries.swap(found->second);
  loaded_blocks().erase(found);
  return entries;
}

void tav_memcachefile::put_back_load_entry(const tloadproto& entry) { log_load(entry); }

// Looks up with find, so asking creates no empty list.
bool tav_memcachefile::has_load_log(tav_cached_media* media) {
  tav_region_guard guard(load_log_lock());
  const auto found = loaded_blocks().find(media);
  return found != loaded_blocks().end() && !found->second.empty();
}
