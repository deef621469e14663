// Movies that play from the frame cache, in the real program: a movie with
// a known red-green-blue picture opened through the media cache, compressed
// into frame-cache files after the operator's "Import" (or decoded straight
// away), and shown on the first track; the output window must show each
// colour where the movie has it, on every path. And the lower-left panel as
// one of the program's top-level widgets.
#include <app/tav_config.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tav_e2e_support.h"

using namespace tav_e2e;
using namespace std::chrono_literals;

namespace {

// DXT keeps a solid block's colour to its 5:6:5 step.
bool near(const int rgb[3], int r, int g, int b) {
  return std::abs(rgb[0] - r) <= 12 && std::abs(rgb[1] - g) <= 12 && std::abs(rgb[2] - b) <= 12;
}

void write_config(installation& setup, const std::string& sections) {
  tav_test::write_file(setup.config_file("config.xml"),
                       "<?xml version=\"1.0\" ?>\n<TavoscopeConfiguration20><Configuration0>"
                       "<windows><misc showsplash=\"0\"/><out posX=\"1300\" posY=\"100\"/></windows>" +
                           sections + "</Configuration0></TavoscopeConfiguration20>\n");
}

struct t_path {
  const char* name;
  const char* sections;
  bool asks;           // the compression dialog comes up
  const char* format;  // where the shown frames come from
};

class E2ECachedMovie : public ::testing::TestWithParam<t_path> {};

TEST_P(E2ECachedMovie, RedGreenBlueShowsWhereTheMovieHasIt) {
  if (getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X server";
  const t_path path = GetParam();
  installation setup;
  const std::string movie = setup.file("rgb.mov");
  run_command(
      "ffmpeg -v error -y -f lavfi -i \"color=blue:s=64x64:r=25:d=4,"
      "drawbox=x=0:y=0:w=32:h=32:color=red:t=fill,drawbox=x=32:y=0:w=32:h=32:color=lime:t=fill\" "
      "-c:v png -pix_fmt rgb24 " +
      movie);
  ASSERT_FALSE(tav_test::read_file(movie).empty()) << "ffmpeg could not make the movie";
  // The movie plays through the frame-cache kind, not through FFmpeg: the
  // operator chose the internal codec for this file once.
  std::string key = movie;
  const std::string choice = "<mediafilesettings><" + tav_config::sanitize_key(key) +
                             " internal_externalcodec=\"internal\"/></mediafilesettings>";
  std::string sections = path.sections;
  const size_t media = sections.find("<media>");
  if (media != std::string::npos)
    sections.insert(media + 7, choice);
  else
    sections += "<media>" + choice + "</media>";
  write_config(setup, std::string("<stability show_message_during_startup=\"1\" loglevel=\"1\" ") + sections);
  // The compression thread works for the compression list.
  const std::string tree = setup.file("tree.xml");
  tav_test::write_file(tree,
                       "<InnerWidget><CompressionProgress><InnerWidget id=\"000020\" bboxx1=\"1\" "
                       "bboxx2=\"4\" bboxy1=\"3\" bboxy2=\"4\"/></CompressionProgress></InnerWidget>\n");
  setup.set_env("TAVOSCOPE_WIDGET_TREE", tree);
  setup.set_env("TAVOSCOPE_TEST_MEDIA_LAYER", movie);
  const pid_t pid = setup.start();
  if (path.asks) {
    const std::string dialog = window_id("Compress To Hardware", 120s, true);
    ASSERT_FALSE(dialog.empty()) << setup.log();
    const auto until = std::chrono::steady_clock::now() + 60s;
    while (!window_id("Compress To Hardware", 1s, true).empty() && std::chrono::steady_clock::now() < until) {
      run_command("xdotool mousemove --window " + dialog + " 20 20 key Return");
      std::this_thread::sleep_for(500ms);
    }
  }
  ASSERT_TRUE(setup.wait_for_log(std::string("test media layer: frames from format ") + path.format, 120s))
      << setup.log();
  const std::string output_window = window_id("Tavoscope Output Window", 60s, true);
  ASSERT_FALSE(output_window.empty());
  std::string seen;
  bool shown = false;
  const auto until = std::chrono::steady_clock::now() + 60s;
  while (!shown && std::chrono::steady_clock::now() < until) {
    struct t_point {
      int x, y, r, g, b;
    };
    // Window rows count from the top: red top left, green top right, blue below.
    const t_point points[] = {{30, 30, 255, 0, 0}, {290, 30, 0, 255, 0}, {160, 210, 0, 0, 255}};
    shown = true;
    seen.clear();
    for (const t_point& p : points) {
      int rgb[3] = {-1, -1, -1};
      const bool read = window_pixel(output_window, p.x, p.y, rgb);
      seen += std::to_string(rgb[0]) + "," + std::to_string(rgb[1]) + "," + std::to_string(rgb[2]) + " ";
      shown = shown && read && near(rgb, p.r, p.g, p.b);
    }
    if (!shown) std::this_thread::sleep_for(200ms);
  }
  EXPECT_TRUE(shown) << path.name << ": " << seen << "\n" << setup.log();
  EXPECT_EQ(setup.stop(pid, SIGTERM), 0) << setup.log();
  if (path.asks) {
    const std::vector<std::string> blocks = tav_test::folder_entries(setup.file("cache"));
    EXPECT_FALSE(blocks.empty()) << "no frame-cache files beside the movie";
  }
}

INSTANTIATE_TEST_SUITE_P(
    E2ECachedMoviePaths, E2ECachedMovie,
    ::testing::Values(
        t_path{"raw", "runcount=\"0\"/><media><avi loadbehaviour=\"1\"/></media>", false, "0x80e1"},
        t_path{"lossless",
               "runcount=\"3\"/><compression quality=\"3\"/><filecache usecache=\"1\" relpath=\"cache\"/>",
               true, "0xffff"},
        t_path{"dxt",
               "runcount=\"3\"/><compression quality=\"0\"/><filecache usecache=\"1\" relpath=\"cache\"/>",
               true, "0x83f0"}),
    [](const ::testing::TestParamInfo<t_path>& info) { return std::string(info.param.name); });

TEST(E2ELowerPanel, IsATopLevelWidgetOfTheRunningProgram) {
  if (getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X server";
  installation setup;
  const pid_t pid = setup.start();
  ASSERT_TRUE(setup.wait_for_log("Frame loop: 50 frames drawn")) << setup.log();
  const std::string log = setup.log();
  const size_t panel = log.find("lower-left panel: top-level with 16 bands");
  EXPECT_NE(panel, std::string::npos) << log;
  EXPECT_EQ(setup.stop(pid, SIGTERM), 0) << setup.log();
  // The damping slider's value is kept for the next start.
  const std::string config = tav_test::read_file(setup.config_file("config.xml"));
  EXPECT_NE(config.find("dampvalue=\"0.5"), std::string::npos) << config;
}

}  // namespace
