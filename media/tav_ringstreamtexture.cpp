/*
 * Hands frames from a producer thread to the main thread through one buffer. upload() waits on
 * taken_ until pending_ is clear, then store_pending() fills the buffer and sets it;
 * texture_for_frame() calls take_pending(), which copies the buffer into the next ring slot,
 * clears pending_ and wakes the producer. lock_ guards the buffer, its flags and changes of the
 * ring's length. GL is called only on the main thread's side.
 */
#include <app/tav_config.h>
#include <media/tav_globalmediacache.h>
#include <media/tav_ringstreamtexture.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>

tav_streamtexture::~tav_streamtexture() = default;

void tav_streamtexture::init(int width, int height, bool four_channels, int flags) {
  int framerate = 25;
  {
    tav_singleton_hold<tav_config> config;
    framerate = config->get_int("/performance/", "framerate", 25);
  }
  std::lock_guard<std::mutex> guard(lock_);
  width_ = std::max(0, width);
  height_ = std::max(0, height);
  four_channels_ = four_channels;
  flags_ = flags;
  frame_bytes_ = static_cast<size_t>(width_) * height_ * (four_channels ? 4 : 3);
  buffer_.assign(frame_bytes_, 0);
  pending_ = false;
  // Two frame periods: a rate of 25 gives 80 ms. A rate of 0 or less counts as 1 and gives 2000
  // ms.
  wait_ms_ = 2 * 1000 / std::max(1, framerate);
}

void tav_streamtexture::cancel_waits() {
  std::lock_guard<std::mutex> guard(lock_);
  // Set under the lock, so a producer between its check and its sleep cannot miss it. Nothing here
  // clears the flag again: later uploads are refused too and count as dropped.
  cancelled_ = true;
  taken_.notify_all();
}

int tav_streamtexture::dropped() const {
  std::lock_guard<std::mutex> guard(lock_);
  return dropped_;
}

// The predicate also ends the wait on a cancel, so the flag is checked once more afterwards: a
// cancel wins even when the frame has just been taken.
bool tav_streamtexture::wait_until_taken(std::unique_lock<std::mutex>& lock, int timeout_ms) {
  return taken_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [this] {
    return !pending_ || cancelled_;
  }) && !cancelled_;
}

bool tav_streamtexture::store_pending(std::unique_lock<std::mutex>&, const void* data, size_t length,
                                      int frame_number) {
  // Never more than a frame: a longer length is cut to the buffer.
  const size_t bytes = std::min(length == 0 ? frame_bytes_ : length, frame_bytes_);
  // Refused data leaves pending_ clear and is not counted in dropped_, which counts only timeouts
  // and cancels.
  if (data == nullptr || bytes == 0) return false;
  std::memcpy(buffer_.data(), data, bytes);
  pending_ = true;
  pending_frame_ = frame_number;
  return true;
}

bool tav_streamtexture::upload(const void* data, size_t length, int frame_number) {
  std::unique_lock<std::mutex> lock(lock_);
  if (!wait_until_taken(lock, wait_ms_)) {
    ++dropped_;
    return false;
  }
  return store_pending(lock, data, length, frame_number);
}

GLuint tav_streamtexture::create_texture() const {
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glTexImage2D(GL_TEXTURE_2D, 0, four_channels_ ? GL_RGBA8 : GL_RGB8, width_, height_, 0,
               four_channels_ ? GL_RGBA : GL_RGB, GL_UNSIGNED_BYTE, nullptr);
  return texture;
}

// The lock is held during the copy to GL, so the producer cannot overwrite buffer_ while it is
// being read.
bool tav_streamtexture::take_pending(GLuint texture, int& frame_number) {
  std::lock_guard<std::mutex> guard(lock_);
  if (!pending_) return false;
  glBindTexture(GL_TEXTURE_2D, texture);
  // Rows are packed without padding: 5 RGB pixels take 15 bytes, which the default alignment of 4
  // would read as 16.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  if (!four_channels_)
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width_, height_, GL_RGB, GL_UNSIGNED_BYTE, buffer_.data());
  else if (flags_ & stream_argb_to_rgba)
    // A R G B bytes read as one big-endian word are B G R A from the top.
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width_, height_, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8,
                    buffer_.data());
  else
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, buffer_.data());
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  frame_number = pending_frame_;
  pending_ = false;
  taken_.notify_all();
  return true;
}

tav_ringstreamtexture::~tav_ringstreamtexture() {
  for (t_slot& slot : slots_)
    if (slot.texture != 0) glDeleteTextures(1, &slot.texture);
}

bool tav_ringstreamtexture::upload(const void* data, size_t length, int frame_number) {
  std::unique_lock<std::mutex> lock(lock_);
  // A ring that keeps past frames must see every frame, so it waits longer
  // for the main thread before it drops one.
  const int wait = slots_.size() > 1 ? 2000 : wait_ms_;
  if (!wait_until_taken(lock, wait)) {
    ++dropped_;
    return false;
  }
  return store_pending(lock, data, length, frame_number);
}

GLuint tav_ringstreamtexture::texture_for_frame(int frame_number, int offset) {
  // The sign does not matter and the ring stops at 64 slots: offset -5 asks for 6, offset 100 for
  // 64.
  const size_t wanted = static_cast<size_t>(std::min(std::abs(static_cast<long>(offset)), 63L)) + 1;
  if (slots_.size() != wanted) {
    std::lock_guard<std::mutex> guard(lock_);  // upload() reads the ring's size
    for (size_t i = wanted; i < slots_.size(); ++i)
      if (slots_[i].texture != 0) glDeleteTextures(1, &slots_[i].texture);
    slots_.resize(wanted);
    newest_ = std::min(newest_, wanted - 1);
  }
  if (width_ > 0 && height_ > 0) {
    // Slots are filled in a circle, so in a full ring of steady length the oldest frame is
    // overwritten. With a single slot, next is 0 each time and the same texture is reused.
    const size_t next = (newest_ + 1) % slots_.size();
    if (slots_[next].texture == 0) slots_[next].texture = create_texture();
    int taken = 0;
    if (take_pending(slots_[next].texture, taken)) {
      // The slot gets its number, and newest_ moves on, only when a frame was really copied;
      // otherwise the slot is tried again on the next call.
      slots_[next].frame = taken;
      newest_ = next;
    }
  }
  for (const t_slot& slot : slots_)
    if (slot.frame == frame_number && slot.texture != 0) return last_returned_ = slot.texture;
  if (last_returned_ != 0) return last_returned_;
  if (slots_[newest_].frame >= 0) return last_returned_ = slots_[newest_].texture;
  return tav_globalmediacache::placeholder_texture;
}
