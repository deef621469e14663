/*
 * Moves frames from a producer thread into GL textures through two pixel buffers. upload_with()
 * writes into the mapped fill buffer without calling GL; update(), on the GL thread, swaps the
 * buffers, copies the full one into the texture and leaves the other mapped for the next frame.
 * The first frames go through a staging block instead, which stays in use where sync objects are
 * missing. The ring overrides get_texture() so that frames land in textures of their own, and
 * get_frame_texture() picks among them. init() has to come first: without a size, uploads fail and
 * update() returns 0.
 */
#include <app/tav_config.h>
#include <app/tav_singleton.h>
#include <media/tav_globalmediacache.h>
#include <media/tav_heapmanager.h>
#include <media/tav_movie_hooks.h>
#include <media/tav_streamtexture.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

namespace {

GLenum pool_format(int channels) { return channels == 4 ? GL_BGRA : GL_BGR; }

int64_t stamp_ms() { return movie_clock_ms(); }

}  // namespace

// ---- tav_streamtexture ------------------------------------------------------

tav_streamtexture::tav_streamtexture() {
  // Sync objects only: the fence extensions of other platforms are not
  // offered by the drivers this runs on.
  sync_flag_ = glewIsSupported("GL_ARB_sync") || GLEW_VERSION_3_2;
}

tav_streamtexture::~tav_streamtexture() { release(); }

// True from init() until update() has shown a first frame and given the block back; without sync
// objects it stays true until release().
bool tav_streamtexture::uses_staging() const {
  tav_region_guard guard(staging_lock_);
  return staging_ != nullptr;
}

void tav_streamtexture::release() {
  if (pixel_buffers_[0] || pixel_buffers_[1]) {
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    // Deleting a mapped buffer also unmaps it, so the pointer in mapped_ is dead from here on. No
    // upload may be running during release().
    glDeleteBuffers(2, pixel_buffers_);
  }
  if (sync_) glDeleteSync(sync_);
  sync_ = nullptr;
  {
    tav_region_guard guard(staging_lock_);
    if (staging_) {
      heap_->release(staging_);
      staging_ = nullptr;
    }
  }
  if (texture_) tav_globalmediacache::release_texture(texture_);
  texture_ = 0;
  pixel_buffers_[0] = pixel_buffers_[1] = 0;
  draw_buffer_ = fill_buffer_ = 0;
  mapped_ = nullptr;
  fill_filled_ = false;
  // Drains leftover posts, which would otherwise end a wait after the next init() too early.
  while (buffer_ready_.try_wait()) {
  }
  buffer_index_ = true;
  packed_420_ = false;
  texel_order_ = tav_texel_order::bgra;
  channels_ = width_ = height_ = frame_bytes_ = 0;
  frames_uploaded_ = 0;
}

void tav_streamtexture::init(int width, int height, bool four_channels, bool packed_420) {
  // Released first, so init() can be called again for a new size; a size of 0 or less leaves the
  // object empty.
  release();
  if (width <= 0 || height <= 0) return;
  width_ = width;
  packed_420_ = packed_420;
  height_ = packed_420 ? stream_texture_aux_rows(height) : height;
  channels_ = four_channels ? 4 : 3;
  frame_bytes_ = width_ * height_ * channels_;
  {
    tav_singleton_hold<tav_config> config;
    const int rate = config->get_int("/performance/", "framerate", 25);
    // Two frame periods: 25 gives 80 ms and 50 gives 40 ms. A rate of 0 or less falls back to 80.
    wait_ms_ = rate > 0 ? int(1000.0 / rate * 2) : 80;
  }
  {
    tav_region_guard guard(staging_lock_);
    staging_ = heap_->acquire(frame_bytes_);
  }
  glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
  texture_ = tav_globalmediacache::get_texture(width_, height_, texture_kept, texture_uncompressed,
                                               pool_format(channels_));
  glGenBuffers(2, pixel_buffers_);
  buffer_index_ = true;
  glBindBuffer(GL_PIXEL_UNPACK_BUFFER, pixel_buffers_[0]);
  glBufferData(GL_PIXEL_UNPACK_BUFFER, frame_bytes_, nullptr, GL_STREAM_DRAW);
  glBindBuffer(GL_PIXEL_UNPACK_BUFFER, pixel_buffers_[1]);
  glBufferData(GL_PIXEL_UNPACK_BUFFER, frame_bytes_, nullptr, GL_STREAM_DRAW);
  {
    tav_region_guard guard(mapping_lock_);
    // This maps buffer 1, which is still bound. The swap_buffers() below turns buffer_index_ to
    // false, so buffer 1 becomes the draw buffer and is unmapped, and buffer 0 is mapped for the
    // producer.
    mapped_ = glMapBuffer(GL_PIXEL_UNPACK_BUFFER, GL_WRITE_ONLY);
  }
  glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
  swap_buffers();
}

tav_texel_order tav_streamtexture::driver_texel_order() {
  // Asked once and kept for the whole process, so the first call needs a current GL context.
  static const tav_texel_order order = [] {
    if (!glewIsSupported("GL_ARB_internalformat_query2")) return tav_texel_order::bgra;
    GLint format = 0;
    glGetInternalformativ(GL_TEXTURE_2D, GL_RGBA8, GL_TEXTURE_IMAGE_FORMAT, 1, &format);
    return format == GL_RGBA ? tav_texel_order::rgba : tav_texel_order::bgra;
  }();
  return order;
}

tav_texel_order tav_streamtexture::use_driver_order() {
  // Packed 4:2:0 frames are bytes the shader reads in BGRA order.
  if (channels_ == 4 && !packed_420_) texel_order_ = driver_texel_order();
  return texel_order_;
}

void tav_streamtexture::swap_buffers() {
  try {
    buffer_index_ = !buffer_index_;
    draw_buffer_ = pixel_buffers_[buffer_index_ ? 0 : 1];
    fill_buffer_ = pixel_buffers_[buffer_index_ ? 1 : 0];
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, draw_buffer_);
    GLint mapped = 0;
    glGetBufferParameteriv(GL_PIXEL_UNPACK_BUFFER, GL_BUFFER_MAPPED, &mapped);
    // GL may not read from a buffer that is still mapped, so the filled one is unmapped before
    // update() copies from it.
    if (mapped) glUnmapBuffer(GL_PIXEL_UNPACK_BUFFER);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, fill_buffer_);
    // Passing null gives the buffer new storage, so mapping it need not wait for a copy that still
    // reads the old contents.
    glBufferData(GL_PIXEL_UNPACK_BUFFER, frame_bytes_, nullptr, GL_STREAM_DRAW);
    {
      tav_region_guard guard(mapping_lock_);
      // Cleared before the pointer is published: a producer that sees the new mapping must not
      // meet the flag of the last frame and refuse.
      fill_filled_ = false;
      mapped_ = glMapBuffer(GL_PIXEL_UNPACK_BUFFER, GL_WRITE_ONLY);
    }
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    if (mapped_.load()) buffer_ready_.post();
  } catch (...) {
  }
}

// For targets that have no memory of their own to offer: the frame is written to a temporary block
// and then goes through upload(). A size of 0 or less fails before write is called.
bool tav_frame_target::upload_with(int bytes, int frame_index, const std::function<bool(uint8_t*)>& write) {
  std::vector<uint8_t> frame(size_t(bytes > 0 ? bytes : 0));
  return !frame.empty() && write(frame.data()) && upload(frame.data(), bytes, frame_index);
}

bool tav_streamtexture::upload(const void* data, int bytes, int frame_index) {
  if (!data || frame_bytes_ == 0) return false;
  // A short record fills what it has; a longer one never writes past the frame.
  const size_t size = size_t(bytes <= 0 || bytes > frame_bytes_ ? frame_bytes_ : bytes);
  // The qualified name bypasses the virtual call, so the ring's own upload_with() and its wait are
  // not entered from here.
  return tav_streamtexture::upload_with(int(size), frame_index, [&](uint8_t* target) {
    std::memcpy(target, data, size);
    return true;
  });
}

bool tav_streamtexture::upload_with(int bytes, int, const std::function<bool(uint8_t*)>& write) {
  if (frame_bytes_ == 0 || bytes > frame_bytes_) return false;
  // The result is not needed: after a timeout the null target below refuses the frame, and the
  // staging path does without a mapped buffer.
  if (!mapped_.load()) buffer_ready_.wait_for_ms(wait_ms_);
  {
    // Held while write runs, so update() cannot release the block in the middle of a copy.
    tav_region_guard guard(staging_lock_);
    if (staging_) {
      if (!write(static_cast<uint8_t*>(staging_))) return false;
      ++frames_uploaded_;
      return true;
    }
  }
  void* target = mapped_.load();
  if (!target || fill_filled_.load()) return false;
  // A failed write leaves the flags alone, so the same mapped buffer serves the next try.
  if (!write(static_cast<uint8_t*>(target))) return false;
  ++frames_uploaded_;
  {
    tav_region_guard guard(mapping_lock_);
    // Filled is set before the pointer is cleared, as update() takes the pair "not mapped, but
    // filled" as its sign that a frame is ready.
    fill_filled_ = true;
    mapped_ = nullptr;
  }
  // Uses up the post of swap_buffers() when the buffer was already mapped and no wait consumed it.
  buffer_ready_.try_wait();
  return true;
}

// With a pixel buffer bound, pixels is an offset into it, so null means its start; with none bound
// it is a plain memory address, as for the staging block.
void tav_streamtexture::upload_into(GLuint texture, const void* pixels) {
  glBindTexture(GL_TEXTURE_2D, texture);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  if (channels_ == 4 && texel_order_ == tav_texel_order::rgba)
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
  else if (channels_ == 4)
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width_, height_, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, pixels);
  else
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width_, height_, GL_BGR, GL_UNSIGNED_BYTE, pixels);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
}

GLuint tav_streamtexture::update() {
  if (width_ == 0 || height_ == 0) return 0;
  if (wait_for_upload() && !mapped_.load() && fill_filled_.load()) {
    // Swapped first, so the buffer just filled becomes draw_buffer_. get_texture() is virtual: in
    // a ring it makes or finds the texture of the pending frame.
    swap_buffers();
    const GLuint target = get_texture();
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, draw_buffer_);
    upload_into(target, nullptr);
    if (sync_flag_) sync_ = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
  }
  if (frames_uploaded_.load() == 0) return tav_globalmediacache::placeholder_texture;
  {
    tav_region_guard guard(staging_lock_);
    if (staging_) {
      upload_into(get_texture(), staging_);
      // Once the block is gone, uploads go straight to the mapped buffer. Without sync objects it
      // stays, and each later update() copies it again.
      if (sync_flag_) {
        heap_->release(staging_);
        staging_ = nullptr;
      }
    }
  }
  return get_texture();
}

GLuint tav_streamtexture::get_texture() { return texture_; }

bool tav_streamtexture::wait_for_upload() {
  if (sync_flag_ && sync_ && glIsSync(sync_)) {
    // Waits at most 20 ms (the value is in nanoseconds) for the last copy. The fence is deleted
    // even after a timeout, so update() can store a new one without leaking it.
    glClientWaitSync(sync_, 0, 20000000);
    glDeleteSync(sync_);
    sync_ = nullptr;
  }
  return true;
}

// ---- tav_ringstreamtexture --------------------------------------------------

tav_ringstreamtexture::~tav_ringstreamtexture() {
  tav_region_guard guard(ring_lock_);
  for (auto& entry : frame_textures_)
    if (entry.second.texture) tav_globalmediacache::release_texture(entry.second.texture);
  for (tex_object& object : released_)
    if (object.texture) tav_globalmediacache::release_texture(object.texture);
  frame_textures_.clear();
  released_.clear();
}

size_t tav_ringstreamtexture::entries() const {
  tav_region_guard guard(ring_lock_);
  return frame_textures_.size();
}

bool tav_ringstreamtexture::upload(const void* data, int bytes, int frame_index) {
  if (!data) return false;
  if (ring_size_ == 1) return tav_streamtexture::upload(data, bytes, frame_index);
  const size_t size = size_t(bytes <= 0 || bytes > frame_bytes_ ? frame_bytes_ : bytes);
  // Unlike the base class, this goes through the ring's upload_with(), which records the frame
  // number.
  return upload_with(int(size), frame_index, [&](uint8_t* target) {
    std::memcpy(target, data, size);
    return true;
  });
}

bool tav_ringstreamtexture::upload_with(int bytes, int frame_index,
                                        const std::function<bool(uint8_t*)>& write) {
  if (ring_size_ == 1) return tav_streamtexture::upload_with(bytes, frame_index, write);
  // One frame is in flight at a time. The producer polls in steps of 1 ms and gives up after 2000
  // of them, so after two seconds or a little more.
  for (int tries = 0; pending_.load() != kNone; ++tries) {
    if (tries >= 2000) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  pending_ = frame_index;
  if (!tav_streamtexture::upload_with(bytes, frame_index, write)) {
    pending_ = kNone;
    return false;
  }
  // Raised only after the data is complete: get_frame_texture() looks at pending_ only once this
  // is set.
  pending_ready_ = true;
  return true;
}

GLuint tav_ringstreamtexture::update() {
  {
    tav_region_guard guard(ring_lock_);
    // Trimmed textures go back here, before the base update() asks for the texture of a new frame.
    for (tex_object& object : released_)
      if (object.texture) tav_globalmediacache::release_texture(object.texture);
    released_.clear();
  }
  return tav_streamtexture::update();
}

GLuint tav_ringstreamtexture::get_texture() {
  if (ring_size_ == 1) return tav_streamtexture::get_texture();
  tav_region_guard guard(ring_lock_);
  const long pending = pending_.load();
  if (pending == kNone) return 0;
  // The index creates an empty entry when there is none. A frame number uploaded again finds its
  // old entry and keeps that texture and creation time.
  tex_object& entry = frame_textures_[pending];
  if (!entry.texture) {
    entry.texture = tav_globalmediacache::get_texture(width_, height_, texture_kept, texture_uncompressed,
                                                      pool_format(channels_));
    entry.frame_index = pending;
    entry.creation_time = stamp_ms();
  }
  return entry.texture;
}

// Lets the ring grow but never shrink, and drops at most one entry per call: with a ring size of 4
// and 5 entries one goes, with 4 entries none.
void tav_ringstreamtexture::trim(int minimum_size) {
  tav_region_guard guard(ring_lock_);
  if (minimum_size > ring_size_) ring_size_ = minimum_size;
  if (frame_textures_.size() <= 1 || frame_textures_.size() <= size_t(ring_size_)) return;
  auto oldest = frame_textures_.begin();
  for (auto it = frame_textures_.begin(); it != frame_textures_.end(); ++it) {
    const bool earlier = it->second.creation_time < oldest->second.creation_time;
    // Among entries made in the same millisecond the highest frame number goes first: of 40 and
    // 41, it is 41.
    const bool tie_higher =
        it->second.creation_time == oldest->second.creation_time && it->first > oldest->first;
    if (earlier || tie_higher) oldest = it;
  }
  const tex_object doomed = oldest->second;
  frame_textures_.erase(oldest);
  // last_shown_ must not name a texture that is about to be released, so it moves to the oldest
  // entry left, or to 0 when there is none.
  if (doomed.texture == last_shown_) {
    auto next = frame_textures_.end();
    for (auto it = frame_textures_.begin(); it != frame_textures_.end(); ++it)
      if (next == frame_textures_.end() || it->second.creation_time < next->second.creation_time) next = it;
    last_shown_ = next != frame_textures_.end() ? next->second.texture : 0;
  }
  released_.push_back(doomed);
}

GLuint tav_ringstreamtexture::get_frame_texture(long frame_index, int depth) {
  // A depth of 3 or -3 asks for 4 entries: the current frame and three others.
  trim((depth < 0 ? -depth : depth) + 1);
  if (ring_size_ == 1) {
    const GLuint texture = update();
    if (texture && texture != tav_globalmediacache::placeholder_texture) last_shown_ = texture;
    return texture;
  }
  tav_region_guard guard(ring_lock_);
  if (pending_ready_.load()) {
    const long pending = pending_.load();
    // Called with ring_lock_ held, while update() and get_texture() take it again, so the lock has
    // to be re-entrant.
    const GLuint texture = update();
    auto it = frame_textures_.find(pending);
    if (it != frame_textures_.end() && texture != it->second.texture) {
      // Nothing reached the texture this time: the entry is not a frame yet.
      tav_globalmediacache::release_texture(it->second.texture);
      frame_textures_.erase(it);
    }
    // The ready flag has to fall before pending_ is freed: the other way round, a producer could
    // store its next frame in between and have its flag wiped.
    pending_ready_ = false;
    pending_ = kNone;
  }
  auto found = frame_textures_.find(frame_index);
  if (found != frame_textures_.end() && found->second.texture) {
    last_shown_ = found->second.texture;
    return last_shown_;
  }
  // A frame the ring does not hold is answered with the last texture shown, and with the
  // placeholder before there has been one.
  return last_shown_ ? last_shown_ : tav_globalmediacache::placeholder_texture;
}
