#pragma once
// A frame-cache block held in memory: one pooled buffer with the whole
// ".tvc" file, whose records the media's frame records point into, still
// LZF-packed; a frame is unpacked only when it is fetched for upload.
// Registered blocks count towards the process-wide memory total.
#include <cstdint>
#include <map>
#include <vector>

#include <platform/tav_critical_region.h>

class tav_cached_media;

// One entry of the load log: a block that was read back from disk.
struct tloadproto {
  tav_cached_media* media = nullptr;
  int first_frame = 0;
  int last_frame = 0;  // first frame + records read - 1
  int64_t bytes = 0;   // sum of the records' packed lengths
};

class tav_memcachefile {
public:
  // Acquires `size` bytes from the pooled heap (buffer() is null when the
  // heap has none).
  tav_memcachefile(int64_t size, tav_cached_media* media);
  // Detaches the frames still pointing here, unregisters, frees the buffer.
  ~tav_memcachefile();
  tav_memcachefile(const tav_memcachefile&) = delete;
  tav_memcachefile& operator=(const tav_memcachefile&) = delete;

  void add_record(int64_t offset, int64_t size, int frame);

  // Points the media's frame records at the block's records and registers
  // the block, both under the block-map lock. A block already registered
  // for the same media and first frame is deleted: the frames it alone
  // still held are emptied.
  void attach_frames();
  void detach_frames();

  uint8_t* buffer() const { return buffer_; }
  int64_t size() const { return size_; }
  tav_cached_media* media() const { return media_; }
  const std::vector<int>& frames() const { return frames_; }

  // Deletes the media's block of that first frame, when there is one.
  static void drop_block(tav_cached_media* media, int first_frame);
  // Deletes every block of one media (before the media is deleted).
  static void drop_media(tav_cached_media* media);
  // Deletes every block of every media.
  static void drop_all();
  // The registered block, or null (tests, diagnostics).
  static tav_memcachefile* find_block(tav_cached_media* media, int first_frame);
  static size_t block_count();

  // The load log (the media cache reads it when it frees memory).
  static void log_load(const tloadproto& entry);
  static std::map<tav_cached_media*, std::vector<tloadproto>> load_log();
  static void clear_load_log();
  // Takes a media's entries out of the log (the log keeps no array for it).
  static std::vector<tloadproto> take_load_log(tav_cached_media* media);
  static void put_back_load_entry(const tloadproto& entry);
  static bool has_load_log(tav_cached_media* media);

private:
  bool register_block();  // returns the replaced block's fate through the map
  void unregister_block();

  std::vector<int64_t> offsets_;
  std::vector<int64_t> sizes_;
  std::vector<int> frames_;
  tav_cached_media* media_;
  uint8_t* buffer_ = nullptr;
  int64_t size_ = 0;
  bool registered_ = false;
};
