/*
 * Plays a capture device as a media: a grab thread fetches and decodes frames, and the render side
 * picks up the matching texture. open() prepares device, buffer and frame target, then creates the
 * thread paused; users_changed() and set_speed() let it run or park it. Each pass polls the
 * device, decodes into pixel_buffer and uploads to the frame target, while frame_counter tells
 * get_frame_texture() which frame is newest. The thread has to be joined before the device or the
 * target is replaced or destroyed. The virtual camera has neither device nor thread and shows the
 * texture of a registered source.
 */
#include <app/tav_config.h>
#include <media/tav_dialog_livedevice_settings.h>
#include <media/tav_globalmediacache.h>
#include <media/tav_livecapture.h>
#include <platform/v4l2/tav_synthetic_device.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace {
const char* const virtual_camera = "Tavoscope_01";
std::atomic<tav_livecapture::virtual_output_source> virtual_output{nullptr};
std::atomic<bool> headless_capture{false};

// Frames of headless captures go nowhere.
class discarding_target : public tav_frame_target {
public:
  // Accepts whatever has data, so the grab loop runs the same with or without a texture.
  bool upload(const void* data, int, int) override { return data != nullptr; }
};
discarding_target discard_frames;
std::atomic<int> live_grab_threads{0};

// The console lines of capture problems go to standard output, not to the
// operator's log window: a device that fails every poll would flood it.
template <typename... A>
void console(const char* format, A... args) {
  std::printf(format, args...);
  std::fflush(stdout);
}
// Chosen over the template when there are no arguments: the text is written as it stands, with no
// format parsing and no added newline.
void console(const char* text) {
  std::fputs(text, stdout);
  std::fflush(stdout);
}

int config_int(const std::string& section, const std::string& key, int fallback) {
  tav_singleton_hold<tav_config> config;
  return config->get_int(section, key, fallback);
}

// The capture size and rate the operator stored for the device.
void read_capture_request(const std::string& device, t_live_device_row& row) {
  // Each device has its own section, named by its sanitized name; values that were not stored come
  // back as 0.
  tav_singleton_hold<tav_config> config;
  std::string key = device;
  const std::string section = "/media/live/" + tav_config::sanitize_key(key);
  row.width = config->get_int(section, "size_w", 0);
  row.height = config->get_int(section, "size_h", 0);
  row.frames_per_second = config->get_int(section, "fps", 0);
}
}  // namespace

// ---------------------------------------------------------------------------
// The grab thread.

tagVideoWindow::~tagVideoWindow() { delete_and_wait(); }

int tagVideoWindow::running_threads() { return live_grab_threads; }

// Does nothing while a thread exists. After delete_and_wait() it can start a new one, for which
// exit_ must be cleared first, or the loop would end at once.
void tagVideoWindow::create_paused() {
  if (thread_.joinable()) return;
  {
    std::lock_guard<std::mutex> guard(control_lock_);
    paused_ = true;
    exit_ = false;
  }
  // Counted before the thread starts, so that the decrement at the end of entry() cannot come
  // first.
  ++live_grab_threads;
  thread_ = std::thread([this] { entry(); });
}

// Only sets the flag. The thread finishes its current pass, sleep included, and parks at the next
// test_destroy(); wait_until_parked() tells when it has done so.
void tagVideoWindow::pause() {
  std::lock_guard<std::mutex> guard(control_lock_);
  paused_ = true;
}

void tagVideoWindow::resume() {
  std::lock_guard<std::mutex> guard(control_lock_);
  paused_ = false;
  control_changed_.notify_all();
}

bool tagVideoWindow::is_paused() const {
  std::lock_guard<std::mutex> guard(control_lock_);
  return paused_;
}

// Returns false if the thread has not parked within the time given.
bool tagVideoWindow::wait_until_parked(int timeout_ms) const {
  std::unique_lock<std::mutex> lock(control_lock_);
  return control_changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [this] { return parked_; });
}

// May be called repeatedly or without a thread, as open_device() and both destructors do. It must
// not be called with control_lock_ held, which the thread needs in order to see exit_.
void tagVideoWindow::delete_and_wait() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard<std::mutex> guard(control_lock_);
    exit_ = true;
    control_changed_.notify_all();
  }
  // A thread inside an upload waits a bounded time for the main thread
  // (this one) to take its frame, then drops it and sees the request.
  thread_.join();
}

// Loop condition of entry(): parks the thread while it is paused and returns false once it is to
// end. The wait also watches exit_, so a parked thread can be ended without being resumed first.
bool tagVideoWindow::test_destroy() {
  std::unique_lock<std::mutex> lock(control_lock_);
  if (paused_ && !exit_) {
    parked_ = true;
    control_changed_.notify_all();
    control_changed_.wait(lock, [this] { return !paused_ || exit_; });
    parked_ = false;
  }
  return !exit_;
}

void tagVideoWindow::entry() {
  // Paused from the start: nothing is grabbed before a clip plays the device.
  while (test_destroy()) {
    // Held for the whole pass, including the sleep, and given up before the thread can park.
    // control_lock_ is taken inside it, so code holding control_lock_ must not wait for this one.
    std::unique_lock<std::mutex> grab_guard(grab_lock_);
    bool got = false;
    if (state != nullptr) grab(*state, got);
    if (got && frame_target != nullptr) {
      // The counter is raised before the upload, and the frame goes to the target under that new
      // number.
      const int number = ++frame_counter;
      frame_target->upload(pixel_buffer.data(), 0, number);
    }
    // The sleep ends early when the thread is asked to end.
    std::unique_lock<std::mutex> lock(control_lock_);
    // Only exit_ cuts the sleep short; the notification from resume() wakes the thread, but it
    // goes back to sleep for the rest of the interval.
    control_changed_.wait_for(lock, std::chrono::milliseconds(poll_interval.load()),
                              [this] { return exit_; });
  }
  --live_grab_threads;
}

// Asks for a finished frame without waiting for one: queued 0 with result 0 means that none is
// ready. The data stays in the device's buffer, so the caller has to hand it back with
// release_buffer().
int tagVideoWindow::poll(t_digitizer_state& s, int& queued, const uint8_t*& data, size_t& size) {
  queued = 0;
  if (s.grabbing == 0 || s.digitizer == nullptr) {
    console("vdgGetFrame error: not grabbing");
    return tav_capture::capture_error_not_grabbing;
  }
  int result = s.digitizer->compress_done(queued, data, size);
  if (result != 0) {
    console("vdgGetFrame error: not grabbing");
    return result;
  }
  // Each frame received asks for the next one, which keeps the device capturing while this one is
  // decoded. The first request comes from open_device().
  if (queued >= 1) {
    result = s.digitizer->request_frame();
    if (result != 0) {
      console("VDCompressOneFrameAsync err=%d\n", result);
      return result;
    }
  }
  return 0;
}

int tagVideoWindow::grab(t_digitizer_state& s, bool& got) {
  got = false;
  int queued = 0;
  const uint8_t* data = nullptr;
  size_t size = 0;
  int result = poll(s, queued, data, size);
  if (result != 0) {
    console("vdgPoll err=%d\n", result);
    return result;
  }
  if (queued == 0) return 0;
  const int max_queue = config_int("/media/live/", "max_frame_queue", 5);
  // Catches up when decoding falls behind, by dropping the oldest frames. With the limit at 5 and
  // counts of 7, 6 and 5 from successive polls, two frames are dropped and the third is decoded.
  while (queued > max_queue) {
    // The dropped frame's buffer goes back to the device, or a device with
    // a few buffers would run dry.
    s.digitizer->release_buffer(data);
    ++dropped_frames;
    result = poll(s, queued, data, size);
    console(" %d \n", queued);
    if (result != 0) return result;
    // The queue ran empty while dropping, so this pass yields no picture and the next poll tries
    // again.
    if (queued == 0) return 0;
  }
  got = true;
  result = s.digitizer->decompress(data, size, pixel_buffer.data(), pixel_buffer.size());
  if (result != 0) {
    console("DecompressSequenceFrameWhen err=%d\n", result);
    s.digitizer->release_buffer(data);
    return result;
  }
  result = s.digitizer->release_buffer(data);
  if (result != 0) {
    console("VDReleaseCompressBuffer err=%d\n", result);
    return result;
  }
  return 0;
}

// ---------------------------------------------------------------------------
// The media.

tav_livecapture::tav_livecapture() { stored_kind = media_kind_live; }

tav_livecapture::~tav_livecapture() {
  // The thread uses the digitizer, the pixel buffer and the frame target, so it has to be gone
  // before they are released.
  grab_thread_.delete_and_wait();
  digitizer_state_.grabbing = 0;
  if (digitizer_state_.digitizer != nullptr)
    console("close component %s %li\n", source_file.full_name().c_str(), 0L);
  digitizer_state_.digitizer.reset();
  grab_thread_.frame_target = nullptr;
  ring_texture_.reset();
}

tav_cached_media* tav_create_livecapture() { return new tav_livecapture(); }

void tav_livecapture::set_virtual_output_source(virtual_output_source source) { virtual_output = source; }

void tav_livecapture::set_headless_capture(bool headless) { headless_capture = headless; }

bool tav_livecapture::is_virtual_camera() const { return source_file.full_path() == virtual_camera; }

// Names must match exactly in lower case; others select no standard.
int tav_livecapture::input_standard_number(const std::string& name) {
  if (name == "pal") return tav_capture::standard_pal;
  if (name == "secam") return tav_capture::standard_secam;
  if (name == "ntsc") return tav_capture::standard_ntsc;
  return tav_capture::standard_none;
}

// Polls twice per frame period, within 10 to 100 ms. If the device gives no period, it is derived
// from the 16.16 fixed-point rate: 25 fps is 1638400, which gives 40 ms and a 20 ms interval. A
// failed query falls back to stored_ms. ms_per_frame receives the full period and stays 0 if none
// is known, in which case the interval is 10 ms.
int tav_livecapture::poll_interval_for(int status, const tav_capture::t_data_rate& rate, int stored_ms,
                                       int& ms_per_frame) {
  int m = stored_ms;
  if (status == 0) {
    m = rate.ms_per_frame;
    if (m == 0 && rate.frame_rate_fixed != 0) m = static_cast<int>((1000LL * 65536) / rate.frame_rate_fixed);
  }
  ms_per_frame = m;
  return std::clamp(m / 2, 10, 100);
}

bool tav_livecapture::open(const std::string& device_name) {
  // A device name is no file: the media keeps it as its source without
  // making a cache folder for it (which a name with slashes would place
  // anywhere).
  source_file = t_media_path::parse(device_name);
  cache_folder.clear();
  if (is_virtual_camera()) return set_format(640, 480, 50, 40.0f, false, false);
  return open_device(device_name);
}

bool tav_livecapture::open_device(const std::string& name) {
  // Reopening replaces the digitizer and resizes the pixel buffer, both of which a running thread
  // would still be using.
  grab_thread_.delete_and_wait();
  digitizer_state_.initialised = 0;
  digitizer_state_.grabbing = 0;
  digitizer_state_.digitizer.reset();
  bool show_dialog = false;
  {
    tav_singleton_hold<tav_config> config;
    show_dialog = config->get_bool("/media/live", "show_settings_dialog", false);
  }
  // V4L2 has no settings dialog of its own: the operator sets the capture
  // size and rate in ours, whose values this open then asks for.
  if (show_dialog) {
    t_live_device_row row;
    row.device = name;
    read_capture_request(name, row);
    edit_live_device_settings(nullptr, row);
  }
  // Read again from the configuration, after the dialog, so that values stored there are the ones
  // requested.
  t_live_device_row stored;
  read_capture_request(name, stored);
  tav_capture::t_open_request request;
  request.width = stored.width;
  request.height = stored.height;
  request.frames_per_second = stored.frames_per_second;
  digitizer_state_.digitizer = tav_capture::open_device(name, request);
  if (digitizer_state_.digitizer == nullptr) {
    console("Error setting device. (1)");
    return false;
  }
  configure_digitizer();
  tav_capture::tav_capture_device& device = *digitizer_state_.digitizer;
  // The size comes from the opened device, which need not have granted the request. At 640 by 480
  // the buffer takes 1228800 bytes.
  const int w = device.width(), h = device.height();
  grab_thread_.frame_bytes = w * h * 4;
  grab_thread_.pixel_buffer.assign(static_cast<size_t>(grab_thread_.frame_bytes), 0);
  // poll() requests a new frame only after receiving one, so without this first request no frame
  // would ever arrive.
  const int first = device.request_frame();
  if (first != 0) {
    console("VDCompressOneFrameAsync err=%d\n", first);
    return false;
  }
  digitizer_state_.grabbing = 1;
  grab_thread_.state = &digitizer_state_;
  int ms_per_frame = 0;
  tav_capture::t_data_rate rate;
  const int status = device.get_data_rate(rate);
  if (status != 0) console("vdgGetDataRate err=%d\n", status);
  grab_thread_.poll_interval =
      poll_interval_for(status, rate, grab_thread_.data_rate.ms_per_frame, ms_per_frame);
  // Kept only after a successful query, and after the call above has used the previous value as
  // its fallback.
  if (status == 0) grab_thread_.data_rate = rate;
  if (headless_capture) {
    grab_thread_.frame_target = &discard_frames;
  } else {
    // The A R G B bytes go in as they come; "sys_jitter" turns them around.
    ring_texture_ = std::make_unique<tav_ringstreamtexture>();
    ring_texture_->init(w, h, true, false);
    grab_thread_.frame_target = ring_texture_.get();
  }
  // Comes last because the thread reads state, buffer and target without a lock; they must be
  // complete before it starts.
  grab_thread_.create_paused();
  // A device that names no period gets the engine's usual one as its frame
  // duration: clips divide by it.
  return set_format(w, h, 50, ms_per_frame > 0 ? static_cast<float>(ms_per_frame) : 40.0f, false, false);
}

void tav_livecapture::configure_digitizer() {
  std::string standard_name;
  {
    tav_singleton_hold<tav_config> config;
    standard_name = config->get_string("/media/live/", "input_standard", "pal");
  }
  digitizer_state_.input_standard = input_standard_number(standard_name);
  // A refused standard is only logged, and opening goes on with what the device has.
  if (digitizer_state_.digitizer->set_input_standard(digitizer_state_.input_standard) != 0)
    console("VDSetInputStandard: cannot set iinput_standard");
  digitizer_state_.initialised = 1;
}

// Nothing is requested per rendered frame; the grab thread sets its own pace.
void tav_livecapture::request_frame(int, int) {}
void tav_livecapture::end_frame() {}
void tav_livecapture::notify_mouse(float, float, int) {}

void tav_livecapture::get_frame_texture(int& frame_in_texture_out, tav_media_user*, int offset) {
  GLuint texture = tav_globalmediacache::placeholder_texture;
  if (is_virtual_camera()) {
    // Loaded once, so the null test and the calls use the same pointer even if the source is
    // changed meanwhile. A missing source or texture 0 leaves the placeholder.
    const virtual_output_source source = virtual_output;
    if (source != nullptr && source() != 0) texture = source();
  } else if (ring_texture_ != nullptr) {
    texture = ring_texture_->get_frame_texture(grab_thread_.frame_counter, offset);
  }
  frame_in_texture_out = static_cast<int>(texture);
}

// Shares one pause flag with set_speed(), so the later of the two calls decides whether the thread
// runs.
void tav_livecapture::users_changed(int active_users) {
  if (!grab_thread_.is_created()) return;
  if (active_users <= 0)
    grab_thread_.pause();
  else
    grab_thread_.resume();
}

void tav_livecapture::set_speed(const void*, double& speed) {
  // A live picture either runs or stands: 0.5 becomes 0 and 0.6 becomes 1, and the caller gets the
  // changed value back.
  speed = speed > 0.5 ? 1.0 : 0.0;
  if (is_virtual_camera() || !grab_thread_.is_created()) return;
  if (speed == 1.0)
    grab_thread_.resume();
  else
    grab_thread_.pause();
}

std::string tav_livecapture::get_shader_name() const {
  return is_virtual_camera() ? tav_cached_media::get_shader_name() : std::string("sys_jitter");
}

bool tav_livecapture::list_devices(std::vector<std::string>& names) {
  // Synthetic devices are registered before the listing below, so they appear in it like real
  // ones; a setting of 2 adds test signals 1 and 2.
  const int synthetic = std::clamp(config_int("/media/live/", "synthetic_devices", 0), 0, 16);
  for (int i = 1; i <= synthetic; ++i) {
    tav_capture::t_synthetic_config device;
    device.name = "Tavoscope Test Signal " + std::to_string(i);
    device.width = 640;
    device.height = 480;
    device.frames_per_second = 25.0;
    tav_capture::register_synthetic_device(device);
  }
  // Names are appended to what the caller passed in, and unavailable devices are left out. The
  // result is true even if no device was found.
  for (const auto& entry : tav_capture::list_devices())
    if (!entry.unavailable) names.push_back(entry.name);
  return true;
}
