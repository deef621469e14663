#pragma once
// Textures fed from memory by a producer thread (live capture, bridges).
// The producer copies each frame into the upload buffer and returns; the
// main thread turns the newest frame into a texture when it draws. One
// frame waits at a time: a producer whose previous frame has not been taken
// waits a bounded time for it and then drops its new frame, so neither side
// ever blocks the other for long.
//
// tav_ringstreamtexture also keeps past frames as textures, for users that
// show a frame some frames back.
#include <GL/glew.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

// Upload flags.
enum : int {
  // Four-channel frames arrive as A R G B bytes and are stored as R G B A;
  // without it the bytes are stored as they come (the "sys_jitter" effect
  // turns them around when it draws).
  stream_argb_to_rgba = 1,
};

class tav_streamtexture {
 public:
  tav_streamtexture() = default;
  virtual ~tav_streamtexture();
  tav_streamtexture(const tav_streamtexture&) = delete;
  tav_streamtexture& operator=(const tav_streamtexture&) = delete;

  // Any thread, before the first upload.
  void init(int width, int height, bool four_channels, int flags);
  // Producer thread: copies `length` bytes (0: a whole frame) and returns
  // true, or drops the frame (false) when the previous one was not taken
  // within two engine frame periods.
  virtual bool upload(const void* data, size_t length, int frame_number);
  // Ends every wait of upload() at once (the producer is being stopped).
  void cancel_waits();

  int width() const { return width_; }
  int height() const { return height_; }
  size_t frame_bytes() const { return frame_bytes_; }
  // Frames dropped by upload() so far.
  int dropped() const;

 protected:
  // Waits (lock held) until no frame is pending; false on timeout or cancel.
  bool wait_until_taken(std::unique_lock<std::mutex>& lock, int timeout_ms);
  bool store_pending(std::unique_lock<std::mutex>& lock, const void* data, size_t length, int frame_number);
  // Main thread: uploads the pending frame into `texture` (bound on return);
  // true and its number when there was one.
  bool take_pending(GLuint texture, int& frame_number);
  GLuint create_texture() const;

  mutable std::mutex lock_;
  std::condition_variable taken_;
  std::vector<uint8_t> buffer_;
  bool pending_ = false;
  bool cancelled_ = false;
  int pending_frame_ = 0;
  int dropped_ = 0;
  int width_ = 0;
  int height_ = 0;
  bool four_channels_ = true;
  int flags_ = 0;
  size_t frame_bytes_ = 0;
  int wait_ms_ = 80;
};

class tav_ringstreamtexture : public tav_streamtexture {
 public:
  tav_ringstreamtexture() = default;
  ~tav_ringstreamtexture() override;  // main thread: deletes its textures

  bool upload(const void* data, size_t length, int frame_number) override;
  // Main thread. Keeps |offset| + 1 frames; a frame uploaded since the last
  // call becomes a texture. Returns the texture of `frame_number` while the
  // ring holds it, else the last texture returned, else the placeholder.
  GLuint texture_for_frame(int frame_number, int offset);
  size_t ring_length() const { return slots_.size(); }

 private:
  struct t_slot {
    GLuint texture = 0;
    int frame = -1;
  };
  std::vector<t_slot> slots_ = std::vector<t_slot>(1);
  size_t newest_ = 0;
  GLuint last_returned_ = 0;
};
