/*
 * Keeps a process-wide list of device configurations and opens devices from it that invent
 * numbered frames. The first request_frame() starts a device's clock; each compress_done() poll
 * then turns elapsed time into frame numbers in waiting_ and hands out the oldest as a four-byte
 * buffer. decompress() paints the picture for that number, and release_buffer() frees the buffer.
 * The list has its own mutex, while a device works on a copy of its configuration under lock_, so
 * later changes to the list don't reach devices already open.
 */
#include <platform/v4l2/tav_synthetic_device.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tav_capture {
namespace {
std::mutex registry_lock;
// Takes no lock itself: callers hold registry_lock for as long as they use the reference.
std::vector<t_synthetic_config>& registry() {
  static std::vector<t_synthetic_config> devices;
  return devices;
}
}  // namespace

void register_synthetic_device(const t_synthetic_config& config) {
  std::lock_guard<std::mutex> guard(registry_lock);
  auto& devices = registry();
  for (auto& device : devices)
    if (device.name == config.name) {
      device = config;
      return;
    }
  devices.push_back(config);
}

void unregister_synthetic_device(const std::string& name) {
  std::lock_guard<std::mutex> guard(registry_lock);
  auto& devices = registry();
  devices.erase(std::remove_if(devices.begin(), devices.end(),
                               [&](const t_synthetic_config& c) { return c.name == name; }),
                devices.end());
}

void unregister_all_synthetic_devices() {
  std::lock_guard<std::mutex> guard(registry_lock);
  registry().clear();
}

std::vector<t_device_entry> list_synthetic_devices() {
  std::lock_guard<std::mutex> guard(registry_lock);
  std::vector<t_device_entry> entries;
  for (const auto& device : registry()) entries.push_back({device.name, device.unavailable});
  return entries;
}

std::unique_ptr<tav_capture_device> open_synthetic_device(const std::string& name) {
  std::lock_guard<std::mutex> guard(registry_lock);
  for (const auto& device : registry())
    if (device.name == name) {
      // A picture the hand-over cannot hold is refused here rather than
      // overflowing a buffer later.
      if (device.unavailable || device.width <= 0 || device.height <= 0 || device.width > 8192 ||
          device.height > 8192)
        return nullptr;
      return std::make_unique<tav_synthetic_device>(device);
    }
  return nullptr;
}

void synthetic_stripe_argb(int x, int width, uint8_t out[4]) {
  static const uint8_t stripes[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
  // With width 64, x = 15 gives 60 / 64 = 0 (red) and x = 16 gives 1 (green). The cap at 3 keeps
  // an x beyond the width inside the table.
  const int stripe = std::min(3, width > 0 ? x * 4 / width : 0);
  out[0] = 255;
  out[1] = stripes[stripe][0];
  out[2] = stripes[stripe][1];
  out[3] = stripes[stripe][2];
}

tav_synthetic_device::tav_synthetic_device(const t_synthetic_config& config) : config_(config) {}

int tav_synthetic_device::set_input_standard(int standard) {
  std::lock_guard<std::mutex> guard(lock_);
  standard_ = standard;
  return capture_ok;
}

int tav_synthetic_device::get_data_rate(t_data_rate& rate) {
  const double fps = config_.frames_per_second;
  // 25 frames per second give 40 ms and 25 x 65536 = 1638400 in 16.16 fixed point.
  rate.ms_per_frame =
      config_.report_ms_per_frame && fps > 0 ? static_cast<int>(std::lround(1000.0 / fps)) : 0;
  rate.frame_rate_fixed = fps > 0 ? static_cast<int32_t>(std::lround(fps * 65536.0)) : 0;
  // The limit is applied while the value is still a double, because converting one too large for
  // an int is undefined.
  rate.bytes_per_second =
      static_cast<int>(std::min(2147483647.0, fps * config_.width * config_.height * 4.0));
  return capture_ok;
}

int tav_synthetic_device::request_frame() {
  std::lock_guard<std::mutex> guard(lock_);
  ++requests_;
  // Only the first request sets the start time. Moving it later would shrink the elapsed time
  // while produced_by_clock_ kept its count, and frames would stall.
  if (!started_) {
    started_ = true;
    start_ = std::chrono::steady_clock::now();
  }
  return capture_ok;
}

// The caller holds lock_.
void tav_synthetic_device::produce_by_clock() {
  if (config_.manual || !started_ || config_.frames_per_second <= 0) return;
  const double elapsed_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  // The total due since the start, not since the last poll, so a late poll catches up: at 25 per
  // second, one second in with 20 made, five more are added.
  const auto due = static_cast<int64_t>(elapsed_s * config_.frames_per_second);
  for (; produced_by_clock_ < due; ++produced_by_clock_) {
    waiting_.push_back(next_number_++);
    // Numbers go on counting when frames are dropped, so a loss shows as a gap: after 40 unpolled
    // frames, 9 to 40 are waiting.
    if (waiting_.size() > static_cast<size_t>(ring_size)) waiting_.pop_front();
  }
}

void tav_synthetic_device::queue_frames(int count) {
  std::lock_guard<std::mutex> guard(lock_);
  for (int i = 0; i < count; ++i) {
    waiting_.push_back(next_number_++);
    if (waiting_.size() > static_cast<size_t>(ring_size)) waiting_.pop_front();
  }
}

int tav_synthetic_device::compress_done(int& queued, const uint8_t*& data, size_t& size) {
  std::lock_guard<std::mutex> guard(lock_);
  ++polls_;
  produce_by_clock();
  // Counted before the pop, so the frame handed out now is included. With nothing waiting the call
  // still succeeds, with null data.
  queued = static_cast<int>(waiting_.size());
  data = nullptr;
  size = 0;
  if (waiting_.empty()) return capture_ok;
  const uint32_t number = waiting_.front();
  waiting_.pop_front();
  auto buffer = std::make_unique<uint8_t[]>(4);
  for (int i = 0; i < 4; ++i) buffer[i] = static_cast<uint8_t>(number >> (8 * i));
  data = buffer.get();
  size = 4;
  // Moving the unique_ptr leaves the bytes where they are, so data stays valid until
  // release_buffer() erases this entry.
  handed_out_[data] = std::move(buffer);
  return capture_ok;
}

int tav_synthetic_device::decompress(const uint8_t* data, size_t size, uint8_t* argb, size_t argb_bytes) {
  const size_t row_bytes = static_cast<size_t>(config_.width) * 4;
  if (data == nullptr || size < 4 || argb == nullptr || argb_bytes < row_bytes * config_.height)
    return capture_error_argument;
  const uint32_t number = data[0] | (data[1] << 8) | (data[2] << 16) | (static_cast<uint32_t>(data[3]) << 24);
  for (int x = 0; x < config_.width; ++x) synthetic_stripe_argb(x, config_.width, argb + x * 4);
  for (int y = 1; y < config_.height; ++y) std::memcpy(argb + y * row_bytes, argb, row_bytes);
  // Written after the rows are copied, or every row would start with the number. Only the low 24
  // bits fit: 0x01020304 is stored as 02 03 04.
  argb[1] = static_cast<uint8_t>(number >> 16);
  argb[2] = static_cast<uint8_t>(number >> 8);
  argb[3] = static_cast<uint8_t>(number);
  std::lock_guard<std::mutex> guard(lock_);
  last_decompressed_ = number;
  return capture_ok;
}

int tav_synthetic_device::release_buffer(const uint8_t* data) {
  std::lock_guard<std::mutex> guard(lock_);
  // Erasing frees the buffer. A pointer that is not handed out, or was already released, matches
  // nothing and is not counted.
  if (handed_out_.erase(data) == 0) return capture_error_argument;
  ++released_;
  return capture_ok;
}

int tav_synthetic_device::input_standard() const {
  std::lock_guard<std::mutex> guard(lock_);
  return standard_;
}
int tav_synthetic_device::polls() const {
  std::lock_guard<std::mutex> guard(lock_);
  return polls_;
}
int tav_synthetic_device::requests() const {
  std::lock_guard<std::mutex> guard(lock_);
  return requests_;
}
int tav_synthetic_device::released() const {
  std::lock_guard<std::mutex> guard(lock_);
  return released_;
}
int tav_synthetic_device::outstanding() const {
  std::lock_guard<std::mutex> guard(lock_);
  return static_cast<int>(handed_out_.size());
}
uint32_t tav_synthetic_device::last_decompressed() const {
  std::lock_guard<std::mutex> guard(lock_);
  return last_decompressed_;
}

}  // namespace tav_capture
