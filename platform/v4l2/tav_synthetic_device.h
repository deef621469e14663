#pragma once
// Synthetic capture devices: a device of our own that makes numbered frames
// at a set rate, listed and opened like a camera, so that the whole capture
// path (device list, grab thread, hand-over to the main thread, textures)
// runs on machines without one.
//
// A frame's data is its number (32-bit little endian); decompressed it is a
// picture of four vertical stripes, red, green, blue and white, whose first
// pixel carries the number in its red, green and blue bytes (low byte in
// blue).
#include <platform/v4l2/tav_capture_device.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>

namespace tav_capture {

struct t_synthetic_config {
  std::string name;
  int width = 64;
  int height = 48;
  double frames_per_second = 25.0;
  // Report the period as milliseconds per frame (as most devices do); when
  // false only the fixed-point rate is reported and milliseconds read 0.
  bool report_ms_per_frame = true;
  // Frames come only from queue_frames(), never from the clock: tests that
  // count frames exactly.
  bool manual = false;
  bool unavailable = false;  // listed as busy, cannot be opened
};

// Adds (or replaces, by name) a synthetic device to the device list.
void register_synthetic_device(const t_synthetic_config& config);
void unregister_synthetic_device(const std::string& name);
void unregister_all_synthetic_devices();
std::vector<t_device_entry> list_synthetic_devices();
std::unique_ptr<tav_capture_device> open_synthetic_device(const std::string& name);

// The colour of pixel x of a synthetic picture row, as A R G B bytes.
void synthetic_stripe_argb(int x, int width, uint8_t out[4]);

class tav_synthetic_device : public tav_capture_device {
public:
  explicit tav_synthetic_device(const t_synthetic_config& config);

  const std::string& name() const override { return config_.name; }
  int width() const override { return config_.width; }
  int height() const override { return config_.height; }
  int set_input_standard(int standard) override;
  int get_data_rate(t_data_rate& rate) override;
  int request_frame() override;
  int compress_done(int& queued, const uint8_t*& data, size_t& size) override;
  int decompress(const uint8_t* data, size_t size, uint8_t* argb, size_t argb_bytes) override;
  int release_buffer(const uint8_t* data) override;

  // Lets `count` more frames wait at once (any thread).
  void queue_frames(int count);
  // What the device saw, for tests (any thread).
  int input_standard() const;
  int polls() const;
  int requests() const;
  int released() const;
  int outstanding() const;
  uint32_t last_decompressed() const;

  // Frames waiting at most: older ones are dropped, as a device's ring does.
  static constexpr int ring_size = 32;

private:
  void produce_by_clock();

  const t_synthetic_config config_;
  mutable std::mutex lock_;
  std::deque<uint32_t> waiting_;
  std::map<const uint8_t*, std::unique_ptr<uint8_t[]>> handed_out_;
  uint32_t next_number_ = 1;
  bool started_ = false;
  std::chrono::steady_clock::time_point start_;
  int64_t produced_by_clock_ = 0;
  int standard_ = -1;
  int polls_ = 0;
  int requests_ = 0;
  int released_ = 0;
  uint32_t last_decompressed_ = 0;
};

}  // namespace tav_capture
