// The media cache inside the real program: built at start-up, media named
// in TAVOSCOPE_MEDIA_OPEN opened through it and shown in a texture,
// housekeeping run from the frame loop, everything released at shutdown.
#include <gtest/gtest.h>

#include <string>

#include "tav_e2e_support.h"

using namespace tav_e2e;
using namespace std::chrono_literals;

TEST(E2EMedia, PictureOpensIntoATextureAndTheCacheShutsDownCleanly) {
  if (getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X server";
  installation setup;
  const std::string picture = setup.file("logo.png");
  run_command("ffmpeg -v error -y -f lavfi -i color=c=red:s=64x32 -frames:v 1 " + picture);
  ASSERT_FALSE(tav_test::read_file(picture).empty()) << "ffmpeg could not make the picture";
  setup.set_env("TAVOSCOPE_MEDIA_OPEN", picture + ";" + setup.file("missing.png") + ";null");
  const pid_t pid = setup.start();
  // The operator sees the missing picture reported; once acknowledged the
  // start goes on.
  const std::string error = window_id("Error", 120s, true);
  ASSERT_FALSE(error.empty()) << setup.log();
  const auto until = std::chrono::steady_clock::now() + 60s;
  while (!window_id("Error", 1s, true).empty() && std::chrono::steady_clock::now() < until) {
    run_command("xdotool mousemove --window " + error + " 20 20 key Return");
    std::this_thread::sleep_for(500ms);
  }
  ASSERT_TRUE(setup.wait_for_log("Frame loop: 50 frames drawn")) << setup.log();
  ASSERT_TRUE(setup.wait_for_log("media cache: " + picture + " shown in a 64 x 32 texture")) << setup.log();
  const std::string log = setup.log();
  EXPECT_NE(log.find("media cache: created"), std::string::npos) << log;
  EXPECT_NE(log.find("media cache: opened " + picture + " as kind 4"), std::string::npos) << log;
  EXPECT_NE(log.find("media cache: not opened " + setup.file("missing.png")), std::string::npos) << log;
  // Housekeeping runs about once a second of the frame clock.
  std::this_thread::sleep_for(2500ms);
  EXPECT_EQ(setup.stop(pid, SIGTERM), 0) << setup.log();
  const std::string config = tav_test::read_file(setup.config_file("config.xml"));
  EXPECT_NE(config.find("not opening " + setup.file("missing.png") + " -- file does not exist"),
            std::string::npos)
      << config;
  const std::vector<std::string> released = lines_after(setup.log(), "media cache: released ");
  ASSERT_EQ(released.size(), 1u) << setup.log();
  // The picture and the program's virtual camera.
  EXPECT_EQ(released[0].rfind("2 media after ", 0), 0u) << released[0];
  EXPECT_EQ(released[0].find("after 0 "), std::string::npos) << released[0];
}

// Capture in the real program without a camera: the synthetic devices of
// the setting are listed and opened with the media cache, and a device
// that is played shows its frames in a texture.
TEST(E2EMedia, ASyntheticCaptureDeviceIsOpenedAndShowsItsFrames) {
  if (getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X server";
  installation setup;
  tav_test::write_file(setup.config_file("config.xml"),
                       "<?xml version=\"1.0\" ?>\n<TavoscopeConfiguration20><Configuration0>"
                       "<stability show_message_during_startup=\"1\" loglevel=\"1\"/>"
                       "<windows><misc showsplash=\"0\"/><out posX=\"1300\" posY=\"100\"/></windows>"
                       "<media><live synthetic_devices=\"1\" ignoreunknown=\"0\"/></media>"
                       "</Configuration0></TavoscopeConfiguration20>\n");
  const std::string device = "Tavoscope Test Signal 1";
  setup.set_env("TAVOSCOPE_MEDIA_OPEN", device);
  const pid_t pid = setup.start();
  ASSERT_TRUE(setup.wait_for_log("media cache: " + device + " shown in a 640 x 480 texture")) << setup.log();
  EXPECT_NE(setup.log().find("media cache: opened " + device + " as kind 6"), std::string::npos)
      << setup.log();
  EXPECT_EQ(setup.stop(pid, SIGTERM), 0) << setup.log();
  // The device and the virtual camera.
  EXPECT_NE(setup.log().find("media cache: released 2 media"), std::string::npos) << setup.log();
}

// A video SWF as FFmpeg writes it, on a layer of the running program: a
// clip of it shows its video in the output window, upright, and the
// picture of the frame the clip stands on (green 12 per picture): the
// first for a standing loop, the last for a oneshot that ran out.
TEST(E2EMedia, AVideoSwfShowsItsVideoOnALayer) {
  if (getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X server";
  struct clip_case {
    const char* mode;
    const char* speed;
    int picture;
  };
  for (const clip_case& c : {clip_case{"loop", "0", 0}, clip_case{"oneshot", "1", 19}}) {
    installation setup;
    const std::string movie = setup.file("video.swf");
    run_command(
        "ffmpeg -v error -y -f lavfi -i \"nullsrc=s=64x48:r=10,format=gbrp,"
        "geq=r='if(lt(Y\\,24)\\,255\\,0)':g='N*12':b='if(lt(Y\\,24)\\,0\\,255)'\" -frames:v 20 "
        "-c:v flv1 -q:v 2 '" +
        movie + "'");
    ASSERT_FALSE(tav_test::read_file(movie).empty()) << "ffmpeg could not make the movie";
    setup.set_env("TAVOSCOPE_TEST_LAYERS", std::string("clip:") + c.mode + ":" + c.speed + ":" + movie);
    const pid_t pid = setup.start();
    ASSERT_TRUE(setup.wait_for_log("Frame loop: 50 frames drawn")) << setup.log();
    const std::string output_window = window_id("Tavoscope Output Window", 60s, true);
    ASSERT_FALSE(output_window.empty());
    auto near = [](const int rgb[3], int r, int g, int b) {
      return std::abs(rgb[0] - r) <= 10 && std::abs(rgb[1] - g) <= 10 && std::abs(rgb[2] - b) <= 10;
    };
    const int green = 12 * c.picture;
    int top[3] = {-1, -1, -1}, bottom[3] = {-1, -1, -1};
    bool shown = false;
    const auto until = std::chrono::steady_clock::now() + 60s;
    while (!shown && std::chrono::steady_clock::now() < until) {
      shown = window_pixel(output_window, 160, 60, top) && window_pixel(output_window, 160, 180, bottom) &&
              near(top, 255, green, 0) && near(bottom, 0, green, 255);
      if (!shown) std::this_thread::sleep_for(200ms);
    }
    EXPECT_TRUE(shown) << c.mode << ": top " << top[0] << "," << top[1] << "," << top[2] << " bottom "
                       << bottom[0] << "," << bottom[1] << "," << bottom[2] << "\n"
                       << setup.log();
    EXPECT_EQ(setup.stop(pid, SIGTERM), 0) << setup.log();
    EXPECT_EQ(setup.log().find("cannot be read"), std::string::npos) << setup.log();
  }
}
