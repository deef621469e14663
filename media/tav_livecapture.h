#pragma once
// Live video from a capture device (media kind 6). A grab thread per device
// polls it, decompresses each new frame into a 32-bit A R G B pixel buffer
// and hands it to a ring stream texture; the main thread takes the newest
// frame as a texture when a clip draws the media. The thread runs only while
// a clip plays the device.
//
// "Tavoscope_01" is the program's own virtual camera: it shows the render
// output's virtual output texture and opens no device.
#include <media/tav_pooledmedia.h>
#include <media/tav_streamtexture.h>
#include <platform/v4l2/tav_capture_device.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class tav_livecapture;

// The state of a running capture, zeroed by each device open.
struct t_digitizer_state {
  std::atomic<int> initialised{0};
  std::atomic<int> grabbing{0};
  std::unique_ptr<tav_capture::tav_capture_device> digitizer;
  int input_standard = 0;
  int frame_rate_fixed = 0;
};

// The grab thread of one device.
class tagVideoWindow {
public:
  tagVideoWindow() = default;
  ~tagVideoWindow();  // asks the thread to end and joins it
  tagVideoWindow(const tagVideoWindow&) = delete;
  tagVideoWindow& operator=(const tagVideoWindow&) = delete;

  // Starts the thread paused: it makes no grab step before resume().
  void create_paused();
  void pause();
  void resume();
  void delete_and_wait();
  bool is_created() const { return thread_.joinable(); }
  bool is_paused() const;
  // Waits until the thread sits in its pause (tests); false after the wait.
  bool wait_until_parked(int timeout_ms) const;

  // One grab step: polls, drops frames beyond the queue limit, decompresses
  // the one it keeps into the pixel buffer.
  int grab(t_digitizer_state& state, bool& got);
  int poll(t_digitizer_state& state, int& queued, const uint8_t*& data, size_t& size);

  // Grab threads alive in the process (destruction joins them).
  static int running_threads();

  std::atomic<int> poll_interval{10};  // milliseconds
  std::atomic<int> frame_counter{0};   // frames handed over so far
  std::atomic<int> dropped_frames{0};  // frames dropped for the queue limit
  t_digitizer_state* state = nullptr;
  tav_capture::t_data_rate data_rate;
  int frame_bytes = 0;
  std::vector<uint8_t> pixel_buffer;
  // Where grabbed frames go: the media's ring texture (or, headless, a
  // target that discards them).
  tav_frame_target* frame_target = nullptr;

private:
  void entry();
  // Waits while paused; false when the thread is to end.
  bool test_destroy();

  std::thread thread_;
  std::mutex grab_lock_;
  mutable std::mutex control_lock_;
  mutable std::condition_variable control_changed_;
  bool paused_ = true;
  bool parked_ = false;
  bool exit_ = false;
};

class tav_livecapture : public tav_pooledmedia {
public:
  tav_livecapture();
  ~tav_livecapture() override;

  int get_kind() override { return media_kind_live; }
  bool open(const std::string& device_name) override;
  void request_frame(int frame, int mode) override;
  void get_frame_texture(int& frame_in_texture_out, tav_media_user* user, int offset) override;
  void users_changed(int active_users) override;
  void end_frame() override;
  void set_speed(const void* clip_key, double& speed) override;
  std::string get_shader_name() const override;
  void notify_mouse(float x, float y, int state) override;

  // Appends the names of the capture devices that can be opened now;
  // registers the synthetic devices that "/media/live/" "synthetic_devices"
  // asks for first.
  static bool list_devices(std::vector<std::string>& names);

  // The poll interval for a data rate: half the frame period, between 10 and
  // 100 ms; `ms_per_frame` gets the period itself (0 when unknown).
  static int poll_interval_for(int rate_status, const tav_capture::t_data_rate& rate, int stored_ms_per_frame,
                               int& ms_per_frame);
  // "pal" 1, "secam" 2, "ntsc" 3, anything else 0 (exact, case-sensitive).
  static int input_standard_number(const std::string& name);

  // The render output's virtual output texture, for "Tavoscope_01"; the
  // compositing engine installs it (null: the placeholder).
  using virtual_output_source = GLuint (*)();
  static void set_virtual_output_source(virtual_output_source source);

  // Tests and tools without a GL context: grabbed frames are counted and
  // discarded instead of going to a ring texture.
  static void set_headless_capture(bool headless);

  bool is_virtual_camera() const;
  tagVideoWindow& grab_thread() { return grab_thread_; }
  tav_capture::tav_capture_device* device() { return digitizer_state_.digitizer.get(); }
  tav_ringstreamtexture* ring_texture() { return ring_texture_.get(); }

private:
  bool open_device(const std::string& name);
  void configure_digitizer();

  t_digitizer_state digitizer_state_;
  tagVideoWindow grab_thread_;
  std::unique_ptr<tav_ringstreamtexture> ring_texture_;
};

// The media kind's factory: a new, unopened live capture media.
tav_cached_media* tav_create_livecapture();
