// Live capture media over synthetic capture devices: the whole path from the
// device list through the grab thread to the hand-over, without a camera.
#include <gtest/gtest.h>
#include <media/tav_globalmediacache.h>
#include <media/tav_livecapture.h>
#include <media/tav_livekinds.h>
#include <media/tav_media_hooks.h>
#include <platform/v4l2/tav_synthetic_device.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>

#include "media_test_support.h"

using tav_capture::t_data_rate;
using tav_capture::t_synthetic_config;
using tav_capture::tav_synthetic_device;

namespace {

// Waits for a condition another thread makes true; fails the test after a
// generous bound instead of hanging.
template <typename F>
bool eventually(F condition) {
  // 5000 rounds of a 1 ms sleep make the bound at least about five seconds, and longer where the
  // scheduler stretches each sleep.
  for (int i = 0; i < 5000; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // The last sleep may end just as the condition turns true, so it is asked once more before the
  // wait counts as failed.
  return condition();
}

// A user with nothing to reset. The tests need only distinct objects to register and take off
// again with set_active_user.
class null_user : public tav_media_user {
public:
  void reset_controls() override {}
};

class LiveCapture : public ::testing::Test {
protected:
  // The settings have to be in place before a test opens its media, because open() picks up the
  // input standard. The queue limit of 5 is the number the dropped-frame test counts with.
  void SetUp() override {
    config->set_string("/media/live/", "input_standard", "pal");
    config->set_int("/media/live/", "max_frame_queue", 5);
    tav_livecapture::set_headless_capture(true);
  }
  // Media are locals of the test bodies, so they are destroyed before this runs and no open device
  // loses its registration. Both the headless switch and the device registry are static and would
  // otherwise carry over into the next test.
  void TearDown() override {
    tav_livecapture::set_headless_capture(false);
    tav_capture::unregister_all_synthetic_devices();
  }

  // Registers the device first, since open() finds it by name. A device without a name gets a
  // default one, so a test with two devices must name at least one of them. A failed open is
  // reported, but the media is still returned.
  std::unique_ptr<tav_livecapture> open_synthetic(t_synthetic_config device) {
    if (device.name.empty()) device.name = "Synthetic Camera";
    tav_capture::register_synthetic_device(device);
    auto media = std::make_unique<tav_livecapture>();
    EXPECT_TRUE(media->open(device.name));
    return media;
  }
  // Only for media opened on a synthetic device: the result of the cast is dereferenced at once,
  // and the virtual camera, for one, has no device at all.
  static tav_synthetic_device& synthetic(tav_livecapture& media) {
    return *dynamic_cast<tav_synthetic_device*>(media.device());
  }

  media_test::config_scope config;
};

// The interval is the period divided by two in whole milliseconds, then held between 10 and 100:
// 33 gives 16, 250 gives 125 and so 100, 10 gives 5 and so 10. In the fixed-point row 1638400 /
// 65536 is 25 frames per second, hence 40 ms and an interval of 20.
TEST(LiveCapturePolling, IntervalIsHalfTheFramePeriodBetween10And100) {
  const struct {
    int status;
    t_data_rate rate;
    int stored, interval, ms_per_frame;
  } rows[] = {
      {0, {33, 0, 0}, 0, 16, 33}, {0, {250, 0, 0}, 0, 100, 250},
      {0, {10, 0, 0}, 0, 10, 10}, {0, {0, 1638400, 0}, 0, 20, 40},  // 25.0 as 16.16 fixed point
      {0, {0, 0, 0}, 0, 10, 0},   {-2, {33, 0, 0}, 60, 30, 60},     // a failed query keeps the stored period
  };
  for (const auto& r : rows) {
    // Starts at a value no row expects, so a call that leaves the period unwritten fails, even in
    // the row where the period is 0.
    int ms = -1;
    EXPECT_EQ(tav_livecapture::poll_interval_for(r.status, r.rate, r.stored, ms), r.interval)
        << r.rate.ms_per_frame;
    EXPECT_EQ(ms, r.ms_per_frame);
  }
}

// Case and trailing blanks count, and a name that does not match exactly gives 0 instead of an
// error.
TEST(LiveCapturePolling, InputStandardNamesAreExact) {
  const struct {
    const char* name;
    int number;
  } rows[] = {{"pal", 1}, {"secam", 2}, {"ntsc", 3}, {"SECAM", 0}, {"Pal", 0}, {"", 0}, {"pal ", 0}};
  for (const auto& r : rows) EXPECT_EQ(tav_livecapture::input_standard_number(r.name), r.number) << r.name;
}

TEST_F(LiveCapture, OpenReadsTheDevicePeriodAndStandard) {
  // Upper case is not a known name, so the number is 0, and that is what the device reports after
  // the open below.
  config->set_string("/media/live/", "input_standard", "SECAM");
  t_synthetic_config device;
  device.frames_per_second = 25.0;
  // Without a period in milliseconds the media has to work it out from the rate: 1000 / 25 is 40
  // ms, and half of that is the interval of 20.
  device.report_ms_per_frame = false;  // only the fixed-point rate
  device.width = 32;
  device.height = 16;
  auto media = open_synthetic(device);
  EXPECT_EQ(media->grab_thread().poll_interval, 20);
  EXPECT_FLOAT_EQ(media->frame_duration_ms(), 40.0f);
  EXPECT_EQ(media->width(), 32);
  EXPECT_EQ(media->height(), 16);
  EXPECT_EQ(media->frame_count(), 50u);
  EXPECT_EQ(synthetic(*media).input_standard(), 0);
  EXPECT_EQ(media->get_shader_name(), "sys_jitter");
  EXPECT_EQ(media->get_kind(), 6);
  // open() creates the grab thread but leaves it paused. It starts to poll only when a speed or an
  // active user asks for it.
  EXPECT_TRUE(media->grab_thread().is_created());
  EXPECT_TRUE(media->grab_thread().is_paused());

  // The setting is read again at each open: the second device gets number 2 although the first
  // media is still open.
  config->set_string("/media/live/", "input_standard", "secam");
  t_synthetic_config slow;
  slow.name = "Slow Camera";
  slow.frames_per_second = 4.0;  // 250 ms per frame
  auto second = open_synthetic(slow);
  EXPECT_EQ(second->grab_thread().poll_interval, 100);
  EXPECT_EQ(synthetic(*second).input_standard(), 2);
}

TEST_F(LiveCapture, FramesBeyondTheQueueLimitAreDropped) {
  t_synthetic_config device;
  // A manual device delivers only what queue_frames() hands it, so the frame numbers below are
  // exact.
  device.manual = true;
  auto media = open_synthetic(device);
  // The test calls grab() itself. The grab thread must be parked by then, or both would work on
  // the same state and queue.
  ASSERT_TRUE(media->grab_thread().wait_until_parked(5000));
  tav_synthetic_device& camera = synthetic(*media);
  // Eight frames wait and the limit is 5, so frames 1 to 3 are dropped and frame 4 is
  // decompressed. That releases four buffers and leaves frames 5 to 8 for the next grab.
  camera.queue_frames(8);
  bool got = false;
  EXPECT_EQ(media->grab_thread().grab(*media->grab_thread().state, got), 0);
  EXPECT_TRUE(got);
  EXPECT_EQ(media->grab_thread().dropped_frames, 3);
  EXPECT_EQ(camera.last_decompressed(), 4u);  // the oldest frame within the limit
  EXPECT_EQ(camera.released(), 4);            // dropped buffers go back too
  EXPECT_EQ(camera.outstanding(), 0);
  // The first pixel carries the frame number (A R G B).
  EXPECT_EQ(media->grab_thread().pixel_buffer[3], 4);

  // Cleared so that the second grab has to set it again by itself.
  got = false;
  EXPECT_EQ(media->grab_thread().grab(*media->grab_thread().state, got), 0);
  EXPECT_TRUE(got);
  EXPECT_EQ(media->grab_thread().dropped_frames, 3);  // 4 waited: within the limit
  EXPECT_EQ(camera.last_decompressed(), 5u);
}

TEST_F(LiveCapture, SpeedPausesAndResumesTheGrabThread) {
  t_synthetic_config device;
  device.manual = true;
  auto media = open_synthetic(device);
  tav_synthetic_device& camera = synthetic(*media);
  // The speed is passed by reference and comes back snapped: above 0.5 it becomes 1 and the thread
  // runs, at 0.5 it becomes 0 and the thread pauses. A live source has no other speeds, so 3.0
  // also ends as 1.
  double speed = 0.51;
  media->set_speed(nullptr, speed);
  EXPECT_EQ(speed, 1.0);
  EXPECT_FALSE(media->grab_thread().is_paused());
  camera.queue_frames(1);
  EXPECT_TRUE(eventually([&] { return media->grab_thread().frame_counter == 1; }));

  speed = 0.5;
  media->set_speed(nullptr, speed);
  EXPECT_EQ(speed, 0.0);
  EXPECT_TRUE(media->grab_thread().is_paused());
  // The paused flag is set at once, but the thread may still be in the middle of a poll. Only
  // after it has parked is the poll count steady enough to compare.
  ASSERT_TRUE(media->grab_thread().wait_until_parked(5000));
  const int polls = camera.polls();
  camera.queue_frames(1);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(camera.polls(), polls);  // a paused thread does not poll
  EXPECT_EQ(media->grab_thread().frame_counter, 1);

  speed = 3.0;
  media->set_speed(nullptr, speed);
  EXPECT_EQ(speed, 1.0);
  // No new frame is queued here: the one that waited through the pause is picked up after the
  // thread resumes.
  EXPECT_TRUE(eventually([&] { return media->grab_thread().frame_counter == 2; }));
}

TEST_F(LiveCapture, ClipsPlayingTheDeviceRunTheThread) {
  t_synthetic_config device;
  device.manual = true;
  auto media = open_synthetic(device);
  // The thread runs as long as at least one user is active. Taking off the first of two changes
  // nothing, taking off the last pauses it.
  null_user a, b;
  media->set_active_user(true, &a);
  media->set_active_user(true, &b);
  EXPECT_FALSE(media->grab_thread().is_paused());
  media->set_active_user(false, &a);
  EXPECT_FALSE(media->grab_thread().is_paused());
  media->set_active_user(false, &b);
  EXPECT_TRUE(media->grab_thread().is_paused());
}

TEST_F(LiveCapture, DestructionJoinsARunningThread) {
  // Other threads may already be counted, so the test compares with this number and not with zero.
  const int before = tagVideoWindow::running_threads();
  {
    t_synthetic_config device;
    device.frames_per_second = 200.0;  // frames keep coming while it is torn down
    auto media = open_synthetic(device);
    EXPECT_EQ(tagVideoWindow::running_threads(), before + 1);
    double speed = 1.0;
    media->set_speed(nullptr, speed);
    EXPECT_TRUE(eventually([&] { return media->grab_thread().frame_counter >= 2; }));
  }
  // Checked without waiting: the destructor must have joined the thread by the time the inner
  // scope ends.
  EXPECT_EQ(tagVideoWindow::running_threads(), before);
}

// The virtual camera has a fixed size and period, no device and no grab thread. Its picture is the
// texture the installed source function returns.
TEST_F(LiveCapture, VirtualCameraOpensNoDevice) {
  tav_livecapture media;
  ASSERT_TRUE(media.open("Tavoscope_01"));
  EXPECT_EQ(media.width(), 640);
  EXPECT_EQ(media.height(), 480);
  EXPECT_EQ(media.frame_count(), 50u);
  EXPECT_FLOAT_EQ(media.frame_duration_ms(), 40.0f);
  EXPECT_FALSE(media.grab_thread().is_created());
  EXPECT_EQ(media.device(), nullptr);
  EXPECT_EQ(media.get_shader_name(), "0-No-Effect");
  // The speed is snapped as for a real device, but there is no thread to start and none may be
  // created.
  double speed = 0.7;
  media.set_speed(nullptr, speed);
  EXPECT_EQ(speed, 1.0);
  EXPECT_FALSE(media.grab_thread().is_created());
  tav_livecapture::set_virtual_output_source([]() -> GLuint { return 77; });
  // Goes in as the frame number and comes back as the texture name.
  int texture = 0;
  media.get_frame_texture(texture, nullptr, 0);
  EXPECT_EQ(texture, 77);
  // The source is static, so it is taken out again or later tests would still get texture 77.
  tav_livecapture::set_virtual_output_source(nullptr);
}

// A registered device that is unavailable is left out of the list, and opening it by name fails as
// it does for an unknown name.
TEST_F(LiveCapture, DeviceListSkipsUnavailableDevices) {
  t_synthetic_config busy;
  busy.name = "Busy Camera";
  busy.unavailable = true;
  tav_capture::register_synthetic_device(busy);
  t_synthetic_config free_device;
  free_device.name = "Free Camera";
  tav_capture::register_synthetic_device(free_device);
  // A count of 2 adds the numbered test signals to the list, next to the devices registered by
  // hand.
  config->set_int("/media/live/", "synthetic_devices", 2);
  std::vector<std::string> names;
  ASSERT_TRUE(tav_livecapture::list_devices(names));
  auto has = [&](const std::string& n) { return std::find(names.begin(), names.end(), n) != names.end(); };
  EXPECT_FALSE(has("Busy Camera"));
  EXPECT_TRUE(has("Free Camera"));
  EXPECT_TRUE(has("Tavoscope Test Signal 1"));
  EXPECT_TRUE(has("Tavoscope Test Signal 2"));
  config->set_int("/media/live/", "synthetic_devices", 0);

  tav_livecapture cannot;
  EXPECT_FALSE(cannot.open("Busy Camera"));
  tav_livecapture missing;
  EXPECT_FALSE(missing.open("No Such Camera"));
  EXPECT_FALSE(missing.grab_thread().is_created());
}

// The capture kind in the cache's table: the synthetic devices of the
// setting are listed and opened with the cache, and play like any device.
TEST_F(LiveCapture, SyntheticDevicesOpenThroughTheMediaCacheAsKind6) {
  // Starts from an empty table, so that kinds registered by earlier tests cannot claim the device
  // name.
  tav_globalmediacache::clear_media_kinds();
  tav_register_live_media_kinds();
  config->set_int("/media/live/", "synthetic_devices", 1);
  config->set_bool("/media/live/", "ignoreunknown", false);
  {
    // The settings above must be made first, as the device list and the live names are checked
    // right after construction. The inner scope destroys the cache before the table of kinds is
    // cleared.
    tav_globalmediacache cache(false);
    const std::string device = "Tavoscope Test Signal 1";
    EXPECT_NE(std::find(cache.capture_devices.begin(), cache.capture_devices.end(), device),
              cache.capture_devices.end());
    auto listed = [&](const std::string& n) {
      return std::find(cache.live_names.begin(), cache.live_names.end(), n) != cache.live_names.end();
    };
    EXPECT_TRUE(listed(device));
    EXPECT_TRUE(listed("Tavoscope_01"));  // the virtual camera opens with every cache
    std::string name = device;
    tav_media_handle* handle = cache.get_media(name);
    ASSERT_NE(handle, nullptr);
    auto* live = dynamic_cast<tav_livecapture*>(handle->get());
    ASSERT_NE(live, nullptr);
    EXPECT_EQ(live->get_kind(), media_kind_live);
    EXPECT_EQ(live->width(), 640);
    EXPECT_EQ(live->get_shader_name(), "sys_jitter");
    null_user clip;
    // An active user is enough to make the grab thread run; no speed is set. The clip is taken off
    // again before it goes out of scope, while the cache still holds the media.
    live->set_active_user(true, &clip);
    EXPECT_TRUE(eventually([&] { return live->grab_thread().frame_counter >= 2; }));
    live->set_active_user(false, &clip);
  }
  EXPECT_EQ(tav_globalmediacache::media_kind_of("/show/intro.SWF"), media_file_swf);
  EXPECT_EQ(tav_globalmediacache::media_kind_of("/show/intro.swf"), media_file_swf);
  config->set_int("/media/live/", "synthetic_devices", 0);
  config->set_bool("/media/live/", "ignoreunknown", true);
  tav_globalmediacache::clear_media_kinds();
}

}  // namespace
