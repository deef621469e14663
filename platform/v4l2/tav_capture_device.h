#pragma once
// Video capture devices as the live capture media drives them: a device is
// found by its name in the device list, set to an input standard, asked for
// its frame period, and then delivers frames asynchronously: the caller asks
// for a frame, later polls whether frames are waiting (and how many), turns
// the oldest waiting frame into a 32-bit A R G B picture and gives the
// frame's buffer back.
//
// Two families stand behind this face: V4L2 capture nodes and synthetic
// devices registered by the program (or a test) that make numbered frames at
// a set rate. Both are listed and opened by name alike.
//
// A device object is used by one thread at a time (the grab thread of its
// media); only the list of synthetic devices is shared and locked.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tav_capture {

// Status codes: 0 success; the rest are negative.
enum : int {
  capture_ok = 0,
  capture_error_not_found = -1,
  capture_error_io = -2,
  capture_error_unsupported = -3,
  capture_error_argument = -4,
  capture_error_not_grabbing = -2202,
};

// Input standards by the numbers the live media uses for them.
enum : int { standard_none = 0, standard_pal = 1, standard_secam = 2, standard_ntsc = 3 };

// The device's frame period: milliseconds per frame, and the frame rate as
// 16.16 fixed point; either may be 0 when the device does not know it.
struct t_data_rate {
  int ms_per_frame = 0;
  int32_t frame_rate_fixed = 0;
  int bytes_per_second = 0;
};

struct t_device_entry {
  std::string name;
  bool unavailable = false;  // listed by the system but busy or unusable
};

// What the caller would like; a device may give another size or rate.
struct t_open_request {
  int width = 0;  // 0: the device's choice
  int height = 0;
  int frames_per_second = 0;
};

class tav_capture_device {
public:
  virtual ~tav_capture_device() = default;
  virtual const std::string& name() const = 0;
  // The size of the pictures decompress() writes.
  virtual int width() const = 0;
  virtual int height() const = 0;

  virtual int set_input_standard(int standard) = 0;
  virtual int get_data_rate(t_data_rate& rate) = 0;
  // Asks for the next frame; the first call starts the stream.
  virtual int request_frame() = 0;
  // The oldest waiting frame, if any: `queued` counts the waiting frames
  // including the one returned (0: nothing waited, data is null). A
  // returned frame's buffer stays the caller's until release_buffer.
  virtual int compress_done(int& queued, const uint8_t*& data, size_t& size) = 0;
  // Writes the frame as width x height A R G B pixels, rows without gaps.
  virtual int decompress(const uint8_t* data, size_t size, uint8_t* argb, size_t argb_bytes) = 0;
  virtual int release_buffer(const uint8_t* data) = 0;
};

// Every device the system lists: synthetic devices first, in registration
// order, then the V4L2 capture nodes.
std::vector<t_device_entry> list_devices();
// The device of that name, or null (no such device, or it cannot be opened).
std::unique_ptr<tav_capture_device> open_device(const std::string& name, const t_open_request& request);

}  // namespace tav_capture
