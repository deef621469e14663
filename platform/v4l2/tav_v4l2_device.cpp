/*
 * Lists the video capture nodes and streams frames from one of them through driver buffers mapped
 * into memory. open() settles the format and maps the buffers, and the first request_frame()
 * queues them and starts the stream. After that compress_done() takes one filled buffer from the
 * driver, decompress() converts it to A R G B, and release_buffer() queues it again. The data
 * pointer points straight into the mapping, so it must not be read after its release or after the
 * device is destroyed. The class takes no lock of its own.
 */
#include <dirent.h>
#include <fcntl.h>
#include <libv4l2.h>
#include <linux/videodev2.h>
#include <platform/v4l2/tav_pixel_convert.h>
#include <platform/v4l2/tav_v4l2_device.h>
#include <sys/ioctl.h>
#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace tav_capture {
namespace {
constexpr unsigned buffer_count = 4;

// Repeats a call that a signal interrupted. Other failures return with errno untouched, which
// compress_done() relies on.
int xioctl(int fd, unsigned long request, void* arg) {
  int r;
  do r = v4l2_ioctl(fd, request, arg);
  while (r == -1 && errno == EINTR);
  return r;
}

// Every /dev/videoN, in number order.
std::vector<std::string> video_nodes() {
  // Sorting on the number puts video2 before video10; sorting on the text would not.
  std::vector<std::pair<int, std::string>> nodes;
  if (DIR* dir = opendir("/dev")) {
    while (dirent* entry = readdir(dir)) {
      const char* n = entry->d_name;
      if (std::strncmp(n, "video", 5) != 0 || n[5] < '0' || n[5] > '9') continue;
      nodes.emplace_back(std::atoi(n + 5), n);
    }
    closedir(dir);
  }
  std::sort(nodes.begin(), nodes.end());
  std::vector<std::string> names;
  for (auto& node : nodes) names.push_back(node.second);
  return names;
}

// A capture node's listed name, or empty when the node captures no video
// (metadata nodes, output devices). `busy` when it exists but cannot be
// opened now.
std::string describe_node(const std::string& node, bool& busy) {
  busy = false;
  const std::string path = "/dev/" + node;
  const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK);
  if (fd < 0) {
    // Without an open node the card name is unknown, so the node name stands in for it: "video0
    // (video0)". Other errors give an empty name, which keeps the node off the list.
    busy = errno == EBUSY || errno == EACCES;
    return busy ? node + " (" + node + ")" : std::string();
  }
  v4l2_capability caps{};
  std::string name;
  if (ioctl(fd, VIDIOC_QUERYCAP, &caps) == 0) {
    // capabilities describes the whole physical device, device_caps just this node. Without the
    // distinction, a camera's metadata node would pass as a capture node.
    const uint32_t device_caps =
        (caps.capabilities & V4L2_CAP_DEVICE_CAPS) ? caps.device_caps : caps.capabilities;
    if ((device_caps & V4L2_CAP_VIDEO_CAPTURE) && (device_caps & V4L2_CAP_STREAMING)) {
      // The card field has a fixed size, so the length is bounded by it rather than by a
      // terminator.
      std::string card(reinterpret_cast<const char*>(caps.card),
                       strnlen(reinterpret_cast<const char*>(caps.card), sizeof caps.card));
      std::replace(card.begin(), card.end(), '/', '_');
      name = card + " (" + node + ")";
    }
  }
  ::close(fd);
  return name;
}

// Returns 0 for an unknown standard, which set_input_standard() reports as an argument error.
v4l2_std_id standard_bits(int standard) {
  switch (standard) {
    case standard_pal: return V4L2_STD_PAL;
    case standard_secam: return V4L2_STD_SECAM;
    case standard_ntsc: return V4L2_STD_NTSC;
    default: return 0;
  }
}
}  // namespace

std::vector<t_device_entry> list_v4l2_devices() {
  std::vector<t_device_entry> entries;
  for (const std::string& node : video_nodes()) {
    bool busy = false;
    std::string name = describe_node(node, busy);
    if (!name.empty()) entries.push_back({name, busy});
  }
  return entries;
}

std::unique_ptr<tav_capture_device> open_v4l2_device(const std::string& name, const t_open_request& request) {
  for (const std::string& node : video_nodes()) {
    bool busy = false;
    if (describe_node(node, busy) != name || busy) continue;
    // The node is part of the name, so no other node can match and a failed open ends the search.
    // The destructor then cleans up whatever open() had set up.
    auto device = std::make_unique<tav_v4l2_device>(name, "/dev/" + node);
    if (device->open(request)) return device;
    return nullptr;
  }
  return nullptr;
}

tav_v4l2_device::tav_v4l2_device(std::string name, std::string node)
    : name_(std::move(name)), node_(std::move(node)) {}

// Also cleans up after an open() that failed half way: buffers never mapped still have a null
// start and are skipped.
tav_v4l2_device::~tav_v4l2_device() {
  if (fd_ < 0) return;
  if (streaming_) {
    v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    xioctl(fd_, VIDIOC_STREAMOFF, &type);
  }
  for (auto& buffer : buffers_)
    if (buffer.start != nullptr) v4l2_munmap(buffer.start, buffer.length);
  v4l2_close(fd_);
}

bool tav_v4l2_device::open(const t_open_request& request) {
  fd_ = v4l2_open(node_.c_str(), O_RDWR | O_NONBLOCK);
  if (fd_ < 0) return false;
  // Starts from the current format, so the device keeps its size unless the request gives both a
  // width and a height.
  v4l2_format format{};
  format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  if (xioctl(fd_, VIDIOC_G_FMT, &format) != 0) return false;
  if (request.width > 0 && request.height > 0) {
    format.fmt.pix.width = static_cast<uint32_t>(request.width);
    format.fmt.pix.height = static_cast<uint32_t>(request.height);
  }
  format.fmt.pix.field = V4L2_FIELD_ANY;
  // RGB24 first: libv4l2 decodes MJPEG (and most YUV layouts) into it.
  format.fmt.pix.pixelformat = V4L2_PIX_FMT_RGB24;
  // A driver may accept the call yet put in another pixel format, so the returned value is checked
  // as well as the result.
  if (xioctl(fd_, VIDIOC_S_FMT, &format) != 0 || format.fmt.pix.pixelformat != V4L2_PIX_FMT_RGB24) {
    format.fmt.pix.pixelformat = V4L2_PIX_FMT_YUYV;
    if (xioctl(fd_, VIDIOC_S_FMT, &format) != 0) return false;
  }
  pixel_format_ = format.fmt.pix.pixelformat;
  // The second attempt may also come back changed; whatever decompress() can convert is accepted.
  if (pixel_format_ != V4L2_PIX_FMT_RGB24 && pixel_format_ != V4L2_PIX_FMT_BGR24 &&
      pixel_format_ != V4L2_PIX_FMT_YUYV)
    return false;
  // The size comes from the driver's answer and may differ from the one requested.
  width_ = static_cast<int>(format.fmt.pix.width);
  height_ = static_cast<int>(format.fmt.pix.height);
  const size_t min_line = static_cast<size_t>(width_) * (pixel_format_ == V4L2_PIX_FMT_YUYV ? 2 : 3);
  // A reported line length that is zero or too short is raised to the packed width: 640 pixels
  // need 1280 bytes in YUYV and 1920 in RGB24.
  bytes_per_line_ = std::max<size_t>(format.fmt.pix.bytesperline, min_line);
  if (width_ <= 0 || height_ <= 0 || width_ > 8192 || height_ > 8192) return false;
  if (request.frames_per_second > 0) {
    v4l2_streamparm parm{};
    parm.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    parm.parm.capture.timeperframe.numerator = 1;
    parm.parm.capture.timeperframe.denominator = static_cast<uint32_t>(request.frames_per_second);
    xioctl(fd_, VIDIOC_S_PARM, &parm);  // a device with a fixed rate keeps it
  }
  return map_buffers();
}

bool tav_v4l2_device::map_buffers() {
  v4l2_requestbuffers req{};
  req.count = buffer_count;
  req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  req.memory = V4L2_MEMORY_MMAP;
  // The driver may grant another count than asked for. With a single buffer it would have nothing
  // to fill while the caller holds a frame.
  if (xioctl(fd_, VIDIOC_REQBUFS, &req) != 0 || req.count < 2) return false;
  buffers_.resize(req.count);
  for (unsigned i = 0; i < req.count; ++i) {
    v4l2_buffer buf{};
    buf.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    buf.memory = V4L2_MEMORY_MMAP;
    buf.index = i;
    if (xioctl(fd_, VIDIOC_QUERYBUF, &buf) != 0) return false;
    void* start = v4l2_mmap(nullptr, buf.length, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, buf.m.offset);
    // MAP_FAILED is not null. Returning before it is stored keeps start null, so the destructor
    // does not unmap it.
    if (start == MAP_FAILED) return false;
    buffers_[i] = {start, buf.length};
  }
  return true;
}

int tav_v4l2_device::set_input_standard(int standard) {
  v4l2_std_id id = standard_bits(standard);
  if (id == 0) return capture_error_argument;
  return xioctl(fd_, VIDIOC_S_STD, &id) == 0 ? capture_ok : capture_error_unsupported;
}

int tav_v4l2_device::get_data_rate(t_data_rate& rate) {
  v4l2_streamparm parm{};
  parm.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  if (xioctl(fd_, VIDIOC_G_PARM, &parm) != 0) return capture_error_io;
  const v4l2_fract& t = parm.parm.capture.timeperframe;
  // Either zero means the rate is unknown, and would end in a division by zero below.
  if (t.numerator == 0 || t.denominator == 0) {
    rate = {};
    return capture_ok;
  }
  // A period of 1001/30000 s gives 33 ms, cut down from 33.37, and 1964115 in 16.16 fixed point,
  // about 29.97 per second. The sums are done in 64 bits to hold the products.
  rate.ms_per_frame = static_cast<int>(1000ull * t.numerator / t.denominator);
  rate.frame_rate_fixed =
      static_cast<int32_t>(std::min<uint64_t>(0x7fffffff, 65536ull * t.denominator / t.numerator));
  rate.bytes_per_second = 0;
  return capture_ok;
}

int tav_v4l2_device::queue_buffer(unsigned index) {
  v4l2_buffer buf{};
  buf.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  buf.memory = V4L2_MEMORY_MMAP;
  buf.index = index;
  return xioctl(fd_, VIDIOC_QBUF, &buf) == 0 ? capture_ok : capture_error_io;
}

// The stream runs on its own once started: the first request queues every
// buffer and starts it; later requests have nothing to do, since each
// released buffer goes back to the driver.
int tav_v4l2_device::request_frame() {
  if (streaming_) return capture_ok;
  for (unsigned i = 0; i < buffers_.size(); ++i)
    if (queue_buffer(i) != capture_ok) return capture_error_io;
  v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  if (xioctl(fd_, VIDIOC_STREAMON, &type) != 0) return capture_error_io;
  // Set only once the stream is on, as compress_done() and the destructor depend on it.
  streaming_ = true;
  return capture_ok;
}

// Querying leaves the buffers with the driver; the flag marks those filled but not yet dequeued.
int tav_v4l2_device::count_done_buffers() {
  int done = 0;
  for (unsigned i = 0; i < buffers_.size(); ++i) {
    v4l2_buffer buf{};
    buf.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    buf.memory = V4L2_MEMORY_MMAP;
    buf.index = i;
    if (xioctl(fd_, VIDIOC_QUERYBUF, &buf) == 0 && (buf.flags & V4L2_BUF_FLAG_DONE)) ++done;
  }
  return done;
}

int tav_v4l2_device::compress_done(int& queued, const uint8_t*& data, size_t& size) {
  queued = 0;
  data = nullptr;
  size = 0;
  if (!streaming_) return capture_error_not_grabbing;
  // Counted before the dequeue, which clears the flag on the buffer taken and would leave the
  // count one short.
  const int waiting = count_done_buffers();
  v4l2_buffer buf{};
  buf.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  buf.memory = V4L2_MEMORY_MMAP;
  // The node is open in non-blocking mode, so EAGAIN just means no frame is ready: success with
  // null data.
  if (xioctl(fd_, VIDIOC_DQBUF, &buf) != 0) return errno == EAGAIN ? capture_ok : capture_error_io;
  if (buf.index >= buffers_.size()) return capture_error_io;
  // A frame can finish between the count and the dequeue, giving a count of 0 with one in hand.
  queued = std::max(1, waiting);
  data = static_cast<const uint8_t*>(buffers_[buf.index].start);
  size = std::min<size_t>(buf.bytesused, buffers_[buf.index].length);
  return capture_ok;
}

int tav_v4l2_device::decompress(const uint8_t* data, size_t size, uint8_t* argb, size_t argb_bytes) {
  if (data == nullptr || argb == nullptr || argb_bytes < static_cast<size_t>(width_) * height_ * 4)
    return capture_error_argument;
  // A short frame (a device that delivered less than its format says) is
  // refused rather than read past.
  const size_t row = static_cast<size_t>(width_) * (pixel_format_ == V4L2_PIX_FMT_YUYV ? 2 : 3);
  // The last row may lack its padding: 640 x 480 in RGB24 with 2048-byte lines needs 2048 x 479 +
  // 1920 = 982912 bytes.
  if (size < bytes_per_line_ * (height_ - 1) + row) return capture_error_io;
  switch (pixel_format_) {
    case V4L2_PIX_FMT_RGB24: rgb24_to_argb(data, bytes_per_line_, width_, height_, argb); break;
    case V4L2_PIX_FMT_BGR24: bgr24_to_argb(data, bytes_per_line_, width_, height_, argb); break;
    case V4L2_PIX_FMT_YUYV: yuyv_to_argb(data, bytes_per_line_, width_, height_, argb); break;
    default: return capture_error_unsupported;
  }
  return capture_ok;
}

// Finds the buffer by its start address, so the caller must pass back exactly the pointer that
// compress_done() gave.
int tav_v4l2_device::release_buffer(const uint8_t* data) {
  for (unsigned i = 0; i < buffers_.size(); ++i)
    if (buffers_[i].start == data) return queue_buffer(i);
  return capture_error_argument;
}

}  // namespace tav_capture
