/*
 * A byte ring for one writing and one reading thread without locks. Both counters only grow and
 * are masked when used as positions, so a full ring differs from an empty one. Each side publishes
 * its counter with release after copying, and the other reads it with acquire.
 */
#include <media/tav_audio_ring.h>

#include <algorithm>
#include <cstring>

bool tav_audio_ring::initialize(size_t size_bytes) {
  data_.reset();
  size_ = 0;
  mask_ = 0;
  write_count_.store(0);
  read_count_.store(0);
  // Masking needs a power of two: 8 & 7 is 0, but 6 & 5 is 4 and is refused. Size then stays 0,
  // and read and write return 0.
  if (size_bytes < 2 || (size_bytes & (size_bytes - 1)) != 0) return false;
  data_.reset(new uint8_t[size_bytes]());
  size_ = size_bytes;
  mask_ = size_bytes - 1;
  return true;
}

size_t tav_audio_ring::read_available() const {
  return write_count_.load(std::memory_order_acquire) - read_count_.load(std::memory_order_acquire);
}

size_t tav_audio_ring::write_available() const { return size_ - read_available(); }

size_t tav_audio_ring::write(const void* data, size_t bytes) {
  if (size_ == 0 || data == nullptr) return 0;
  const size_t written = write_count_.load(std::memory_order_relaxed);
  const size_t fill = written - read_count_.load(std::memory_order_acquire);
  const size_t accepted = std::min(bytes, size_ - fill);
  const size_t start = written & mask_;
  // With size 8, written 6 and 5 bytes accepted, 2 go to offset 6 and 3 to the start.
  const size_t first = std::min(accepted, size_ - start);
  const uint8_t* source = static_cast<const uint8_t*>(data);
  std::memcpy(data_.get() + start, source, first);
  std::memcpy(data_.get(), source + first, accepted - first);
  write_count_.store(written + accepted, std::memory_order_release);
  return accepted;
}

size_t tav_audio_ring::read(void* data, size_t bytes) {
  if (size_ == 0 || data == nullptr) return 0;
  const size_t done = read_count_.load(std::memory_order_relaxed);
  const size_t fill = write_count_.load(std::memory_order_acquire) - done;
  const size_t taken = std::min(bytes, fill);
  const size_t start = done & mask_;
  const size_t first = std::min(taken, size_ - start);
  uint8_t* target = static_cast<uint8_t*>(data);
  std::memcpy(target, data_.get() + start, first);
  std::memcpy(target + first, data_.get(), taken - first);
  read_count_.store(done + taken, std::memory_order_release);
  return taken;
}

// Drops unread bytes by moving the reader's counter, so it must not run beside read.
void tav_audio_ring::flush() { read_count_.store(write_count_.load()); }

// Belongs to the writing side: the free area is where write stores next.
void tav_audio_ring::clear_free_area() {
  if (size_ == 0) return;
  const size_t written = write_count_.load(std::memory_order_relaxed);
  const size_t free_bytes = write_available();
  const size_t start = written & mask_;
  const size_t first = std::min(free_bytes, size_ - start);
  std::memset(data_.get() + start, 0, first);
  std::memset(data_.get(), 0, free_bytes - first);
}
