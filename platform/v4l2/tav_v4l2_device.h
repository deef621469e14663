#pragma once
// V4L2 capture nodes (/dev/video*) as capture devices. Streaming I/O over
// memory-mapped buffers through libv4l2, which converts MJPEG and the other
// camera formats into RGB24 when asked for it; a device that libv4l2 cannot
// convert but that gives YUYV is converted here.
//
// Devices are listed by their card name and node ("USB Camera (video0)"),
// a name without path separators, so that it is usable as a key.
#include <platform/v4l2/tav_capture_device.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tav_capture {

std::vector<t_device_entry> list_v4l2_devices();
std::unique_ptr<tav_capture_device> open_v4l2_device(const std::string& name, const t_open_request& request);

class tav_v4l2_device : public tav_capture_device {
public:
  tav_v4l2_device(std::string name, std::string node);
  ~tav_v4l2_device() override;

  // Opens the node and sets the format; false when it is no usable capture
  // device.
  bool open(const t_open_request& request);

  const std::string& name() const override { return name_; }
  int width() const override { return width_; }
  int height() const override { return height_; }
  int set_input_standard(int standard) override;
  int get_data_rate(t_data_rate& rate) override;
  int request_frame() override;
  int compress_done(int& queued, const uint8_t*& data, size_t& size) override;
  int decompress(const uint8_t* data, size_t size, uint8_t* argb, size_t argb_bytes) override;
  int release_buffer(const uint8_t* data) override;

private:
  struct t_buffer {
    void* start = nullptr;
    size_t length = 0;
  };
  bool map_buffers();
  int queue_buffer(unsigned index);
  int count_done_buffers();

  std::string name_;
  std::string node_;
  int fd_ = -1;
  int width_ = 0;
  int height_ = 0;
  uint32_t pixel_format_ = 0;
  size_t bytes_per_line_ = 0;
  std::vector<t_buffer> buffers_;
  bool streaming_ = false;
};

}  // namespace tav_capture
