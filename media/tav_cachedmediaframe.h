#pragma once
// The record of one frame of a media, through which decoded and cached
// frame data travels between threads. A record is empty, owns a raw frame
// (a buffer of the pooled heap: formats 0x1907 RGB and 0x80E1 BGRA), or
// points into a frame-cache block held in memory (LZF-packed DXT1 0x83F0,
// DXT5 0x83F3 or raw pixels 0xFFFF), which it never frees.
//
// Owned bytes and registered blocks add up to one process-wide memory
// total that the media cache compares with its budget.
//
// Lock order, everywhere: block-map lock, then a record's frame lock, then
// the owned-frame lock. Trimming looks for candidates under the owned-frame
// lock but clears each with that lock released, so a decoder thread storing
// a frame and the main thread trimming never wait on each other in turn.
#include <atomic>
#include <cstdint>
#include <set>

#include <platform/tav_critical_region.h>

class tav_cached_media;

class tav_cachedmediaframe {
public:
  tav_cachedmediaframe(tav_cached_media* owner, int index);
  ~tav_cachedmediaframe();  // store(nullptr, 0): owned bytes leave the total
  tav_cachedmediaframe(const tav_cachedmediaframe&) = delete;
  tav_cachedmediaframe& operator=(const tav_cachedmediaframe&) = delete;

  // Copies `length` bytes into an owned buffer (reused when it has exactly
  // that size) with a raw format; length 0 empties the record. Returns false
  // when the pooled heap had no memory (the record is then empty).
  bool store(const uint8_t* source, int64_t length, unsigned format);
  // Points the record at data it does not own (a block's record).
  void attach(const uint8_t* data, int64_t length, unsigned format);
  // Empties the record (an owned buffer goes back to the pooled heap).
  void clear();
  // Decodes (packed formats) or copies (raw formats) the frame into
  // `destination`, which holds `length` bytes. True only when exactly
  // `length` bytes came out; an empty record leaves the destination alone.
  bool fetch(uint8_t* destination, int64_t length);
  // Empties the record when it still points into [begin, end): used when
  // a block leaves memory, so records re-pointed at a newer block stay.
  void detach_from(const uint8_t* begin, const uint8_t* end);

  unsigned format() const;
  int64_t size() const;
  bool is_empty() const { return format() == 0; }
  int index() const { return index_; }
  tav_cached_media* owner() const { return owner_; }

  // Set while the compression thread rebuilds the block: trimming skips it.
  std::atomic<bool> locked{false};

  static bool is_owned_format(unsigned format);

  // Clears owned frames, in ascending record address, until the memory
  // total is below `limit`; skips locked records and frames of live captures.
  static void trim_owned_frames(int64_t limit);
  // Bytes of owned frames plus registered blocks.
  static int64_t memory_total();
  static void add_to_memory_total(int64_t delta);
  // Records that own a buffer right now.
  static size_t owned_frame_count();

private:
  void release_owned();  // frame lock held

  tav_cached_media* owner_;
  int index_;
  mutable tav_critical_region frame_lock_;
  uint8_t* data_ = nullptr;
  int64_t size_ = 0;
  unsigned format_ = 0;
};
