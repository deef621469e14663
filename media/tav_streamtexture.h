#pragma once
// Stream textures: a producer thread (a movie decoder, a capture thread)
// hands over whole frames from memory with upload(); the main thread asks
// for the texture once per frame and does every OpenGL call. Frames travel
// through two pixel-unpack buffers that are orphaned before each mapping,
// with a sync object after every transfer; until the first frame reached
// the texture, and for ever on drivers without sync objects, they go
// through a staging buffer in client memory instead.
//
// tav_ringstreamtexture keeps a few textures keyed by frame index, so a
// movie can show frame N while its decoder already delivers N + 1.
#include <GL/glew.h>
#include <media/tav_heapmanager.h>
#include <platform/tav_critical_region.h>
#include <platform/tav_semaphore.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>

// Where a producer hands its frames: a stream texture, or a test's fake.
class tav_frame_target {
public:
  virtual ~tav_frame_target() = default;
  virtual bool upload(const void* data, int bytes, int frame_index) = 0;
  // The same hand-over with the frame written in place by `write` (which
  // answers false when it could not): a producer that converts anyway
  // saves a copy. The default writes into a buffer of its own.
  virtual bool upload_with(int bytes, int frame_index, const std::function<bool(uint8_t*)>& write);
};

// Byte order of the texels of four-channel frames in memory.
enum class tav_texel_order { bgra = 1, rgba = 2 };

class tav_streamtexture : public tav_frame_target {
public:
  tav_streamtexture();
  virtual ~tav_streamtexture();
  tav_streamtexture(const tav_streamtexture&) = delete;
  tav_streamtexture& operator=(const tav_streamtexture&) = delete;

  // Rows of BGRA texels of the same width that hold a planar 4:2:0 frame
  // of `height` rows with a few spare rows.
  static int stream_texture_aux_rows(int height) { return (height / 16 * 16 / 16 + 1) * 6; }

  // Main thread: (re)creates the texture and the buffers. Frames are BGRA
  // (or BGR) until a producer asks for the driver's order.
  virtual void init(int width, int height, bool four_channels, bool packed_420);
  // Main thread, after init: for a producer that converts its pictures
  // anyway and can write either order. Four-channel frames of plain
  // pictures then come in the order the driver keeps its textures in, so
  // the upload is a copy instead of a swap of every texel (on software
  // drivers that swap costs more than decoding). Answers the order the
  // producer must write.
  tav_texel_order use_driver_order();
  tav_texel_order texel_order() const { return texel_order_; }
  // The order the driver names as its own for RGBA8 textures (BGRA when it
  // cannot say); asked once per process.
  static tav_texel_order driver_texel_order();
  // Any thread: copies one frame; bytes 0 means a whole frame. False when
  // the frame was dropped (no buffer offered within two frame periods).
  bool upload(const void* data, int bytes, int frame_index) override;
  bool upload_with(int bytes, int frame_index, const std::function<bool(uint8_t*)>& write) override;
  // Main thread, once per frame: moves a finished frame into the texture
  // and returns the texture to draw (the placeholder before any frame).
  virtual GLuint update();
  virtual GLuint get_texture();
  // Waits (at most 20 ms) until the GPU finished the previous transfer.
  virtual bool wait_for_upload();

  int width() const { return width_; }
  int height() const { return height_; }
  int channels() const { return channels_; }
  int frame_bytes() const { return frame_bytes_; }
  int frames_uploaded() const { return frames_uploaded_.load(); }
  bool uses_sync() const { return sync_flag_; }
  bool uses_staging() const;
  // For tests: run without any fence, so every frame takes the staging path.
  void disable_sync_for_testing() { sync_flag_ = false; }

protected:
  void release();
  void swap_buffers();
  void upload_into(GLuint texture, const void* pixels);

  tav_heap_hold heap_;
  GLuint texture_ = 0;
  GLuint pixel_buffers_[2] = {0, 0};
  GLuint draw_buffer_ = 0;
  GLuint fill_buffer_ = 0;
  std::atomic<void*> mapped_{nullptr};
  std::atomic<bool> fill_filled_{false};  // the producer wrote the mapped buffer
  tav_semaphore buffer_ready_{0, 1};
  tav_critical_region mapping_lock_;
  void* staging_ = nullptr;
  mutable tav_critical_region staging_lock_;
  bool buffer_index_ = true;
  bool sync_flag_ = false;
  GLsync sync_ = nullptr;
  bool packed_420_ = false;
  tav_texel_order texel_order_ = tav_texel_order::bgra;
  int channels_ = 0;
  int width_ = 0;
  int height_ = 0;
  int frame_bytes_ = 0;
  int wait_ms_ = 80;  // two frame periods
  std::atomic<int> frames_uploaded_{0};
};

class tav_ringstreamtexture : public tav_streamtexture {
public:
  static constexpr long kNone = -33;

  struct tex_object {
    GLuint texture = 0;
    long frame_index = kNone;
    int64_t creation_time = 0;
  };

  tav_ringstreamtexture() = default;
  ~tav_ringstreamtexture() override;

  bool upload(const void* data, int bytes, int frame_index) override;
  bool upload_with(int bytes, int frame_index, const std::function<bool(uint8_t*)>& write) override;
  GLuint update() override;
  GLuint get_texture() override;
  // Main thread: the texture that shows the frame, else the last shown
  // one, else the placeholder. `depth` grows the ring to |depth| + 1.
  GLuint get_frame_texture(long frame_index, int depth);

  int ring_size() const { return ring_size_.load(); }
  size_t entries() const;
  long pending_frame_index() const { return pending_.load(); }

private:
  void trim(int minimum_size);

  std::atomic<long> pending_{kNone};
  // The pending frame is wholly copied: the main thread may take it.
  std::atomic<bool> pending_ready_{false};
  GLuint last_shown_ = 0;
  mutable tav_critical_region ring_lock_;
  std::map<long, tex_object> frame_textures_;
  std::atomic<int> ring_size_{1};
  std::deque<tex_object> released_;
};
