#pragma once
// A single-reader single-writer ring of bytes, the per-emitter store of a
// channel buffer: a decoder thread writes, the audio thread reads, and
// neither ever waits for the other. The size is a power of two so that the
// read and write counters run free and wrap by masking; each side publishes
// its counter with release order and reads the other's with acquire order.
// Flushing and initialising are for times when neither side is active.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

class tav_audio_ring {
public:
  tav_audio_ring() = default;
  tav_audio_ring(const tav_audio_ring&) = delete;
  tav_audio_ring& operator=(const tav_audio_ring&) = delete;

  // Allocates `size_bytes` of storage (cleared); false, and no storage, when
  // the size is not a power of two of at least 2.
  bool initialize(size_t size_bytes);

  size_t size() const { return size_; }
  size_t read_available() const;
  size_t write_available() const;

  // Copies up to `bytes` in; returns how many were accepted (at most the
  // free space, the rest is dropped).
  size_t write(const void* data, size_t bytes);
  // Copies up to `bytes` out; returns how many were there.
  size_t read(void* data, size_t bytes);
  // Forgets what is stored.
  void flush();
  // Zeroes the free area, so that whatever is written later over a partial
  // write is silence.
  void clear_free_area();

private:
  std::unique_ptr<uint8_t[]> data_;
  size_t size_ = 0;
  size_t mask_ = 0;
  // Total bytes ever written / read; the difference is the fill.
  std::atomic<size_t> write_count_{0};
  std::atomic<size_t> read_count_{0};
};
