// The standalone encoder's frame-cache files played by the main program,
// both real binaries in one installation as an operator uses them: a movie
// whose colour names its frame is converted by tav_standaloneencoder from
// the command line into the cache folder both programs share by default,
// then opened on a layer of tavoscope. The program must take the encoder's
// blocks as they are (no compression dialog, no rebuild, files untouched)
// and show the movie's own frames from every block in the output window.
#include <app/tav_config.h>
#include <media/tav_framecachefile.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>

#include "tav_e2e_support.h"

using namespace tav_e2e;
using namespace std::chrono_literals;

namespace {

constexpr int movie_frames = 120;

// Frame n: red steps through n % 8, green through n / 8 % 8, blue through
// n / 64, each 32 (blue 128) levels apart, so DXT1's 5:6:5 steps still name
// the frame.
int channel_level(int step, int spacing, int base) { return step * spacing + base; }

// The frame an output pixel shows; -1 for anything that is not a frame.
int frame_of_pixel(const int rgb[3]) {
  for (int frame = 0; frame < movie_frames; ++frame) {
    const int want[3] = {channel_level(frame % 8, 32, 16), channel_level(frame / 8 % 8, 32, 16),
                         channel_level(frame / 64, 128, 64)};
    bool close = true;
    for (int c = 0; c < 3; ++c) close = close && std::abs(want[c] - rgb[c]) <= 10;
    if (close) return frame;
  }
  return -1;
}

struct t_cache_case {
  const char* name;
  const char* folder;  // the configured absolute cache folder, below the installation; "" for the default
};

void PrintTo(const t_cache_case& c, std::ostream* out) { *out << c.name; }

class E2EEncodedMovie : public ::testing::TestWithParam<t_cache_case> {};

TEST_P(E2EEncodedMovie, TheProgramPlaysTheEncodersBlocksAsTheyAre) {
  if (getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X server";
  installation setup;
  const std::string movie = setup.file("show.mov");
  run_command(
      "ffmpeg -v error -y -f lavfi -i \"color=c=black:s=64x48:r=25,"
      "geq=r='mod(N,8)*32+16':g='mod(trunc(N/8),8)*32+16':b='trunc(N/64)*128+64'\" -frames:v " +
      std::to_string(movie_frames) + " -c:v png -pix_fmt rgb24 '" + movie + "' </dev/null");
  ASSERT_FALSE(tav_test::read_file(movie).empty()) << "ffmpeg could not make the movie";

  // The operator chose the internal codec for this movie once and has run
  // the program before, so a block it did not accept would bring up the
  // compression dialog. The encoder reads the cache folder from the same
  // configuration.
  const t_cache_case cache = GetParam();
  const std::string configured = cache.folder[0] != '\0' ? setup.file(cache.folder) : std::string();
  const std::string filecache =
      configured.empty() ? std::string() : "<filecache usecache=\"2\" abspath=\"" + configured + "\"/>";
  std::string key = movie;
  tav_test::write_file(setup.config_file("config.xml"),
                       "<?xml version=\"1.0\" ?>\n<TavoscopeConfiguration20><Configuration0>"
                       "<stability show_message_during_startup=\"1\" loglevel=\"1\" runcount=\"3\"/>"
                       "<windows><misc showsplash=\"0\"/><out posX=\"1300\" posY=\"100\"/></windows>" +
                           filecache + "<media><mediafilesettings><" + tav_config::sanitize_key(key) +
                           " internal_externalcodec=\"internal\"/></mediafilesettings></media>"
                           "</Configuration0></TavoscopeConfiguration20>\n");

  // A home of the installation's own: the encoder keeps its settings there.
  const std::string home = setup.file("home");
  std::filesystem::create_directories(home);
  setup.set_env("HOME", home);

  // The encoder, without settings of its own, run from the command line.
  const pid_t encoder = setup.start_binary("tav_standaloneencoder", {movie, "--run"});
  ASSERT_TRUE(setup.wait_for_log("tav_standaloneencoder: Ready: " + movie, 180s)) << setup.log();
  EXPECT_EQ(setup.log().find("tav_standaloneencoder: error"), std::string::npos) << setup.log();
  setup.stop(encoder, SIGTERM);

  // The absolute cache folder (by default in the user's data) holds a
  // folder per movie, named after its name and extension.
  const std::string folder =
      (configured.empty() ? setup.file("data") + "/tavoscope/cache" : configured) + "/showmov/";
  const struct {
    const char* name;
    int first;
    size_t frames;
  } blocks[] = {{"__0.tvc", 0, 50}, {"__50.tvc", 50, 50}, {"__100.tvc", 100, 20}};
  std::string encoded[3];
  for (size_t i = 0; i < 3; ++i) {
    encoded[i] = tav_test::read_file(folder + blocks[i].name);
    ASSERT_FALSE(encoded[i].empty()) << "the encoder wrote no " << blocks[i].name << " into " << folder;
    const auto scan = tav_framecache::scan_block(reinterpret_cast<const uint8_t*>(encoded[i].data()),
                                                 encoded[i].size(), blocks[i].first, movie_frames);
    ASSERT_EQ(scan.verdict, tav_framecache::t_verdict::accepted) << blocks[i].name;
    EXPECT_EQ(scan.records.size(), blocks[i].frames) << blocks[i].name;
    EXPECT_EQ(scan.header.version, tav_framecache::version_standalone_encoder) << blocks[i].name;
  }

  // The compression thread works for the compression list.
  const std::string tree = setup.file("tree.xml");
  tav_test::write_file(tree,
                       "<InnerWidget><CompressionProgress><InnerWidget id=\"000020\" bboxx1=\"1\" "
                       "bboxx2=\"4\" bboxy1=\"3\" bboxy2=\"4\"/></CompressionProgress></InnerWidget>\n");
  setup.set_env("TAVOSCOPE_WIDGET_TREE", tree);
  setup.set_env("TAVOSCOPE_TEST_MEDIA_LAYER", movie);
  const pid_t pid = setup.start();
  ASSERT_TRUE(setup.wait_for_log("test media layer: frames from format 0x83f0", 120s))
      << "the frames do not come from DXT1 blocks\n"
      << setup.log();
  EXPECT_TRUE(window_id("Compress To Hardware", 1s, true).empty()) << "the program asks to compress again";
  const std::string output_window = window_id("Tavoscope Output Window", 60s, true);
  ASSERT_FALSE(output_window.empty());

  // The layer steps a frame per drawn frame and loops: sampled long enough,
  // the output shows frames of every block, and nothing but the movie's
  // frames (black while a block is still on its way).
  std::set<int> seen_blocks;
  std::string strays;
  const auto until = std::chrono::steady_clock::now() + 90s;
  while (seen_blocks.size() < 3 && std::chrono::steady_clock::now() < until) {
    int rgb[3] = {-1, -1, -1};
    if (!window_pixel(output_window, 160, 120, rgb)) continue;
    const int frame = frame_of_pixel(rgb);
    if (frame >= 0)
      seen_blocks.insert(tav_framecache::block_first_frame(frame));
    else if (rgb[0] + rgb[1] + rgb[2] > 30)
      strays += std::to_string(rgb[0]) + "," + std::to_string(rgb[1]) + "," + std::to_string(rgb[2]) + " ";
  }
  EXPECT_EQ(seen_blocks, (std::set<int>{0, 50, 100})) << setup.log();
  EXPECT_TRUE(strays.empty()) << "colours of no frame: " << strays;
  EXPECT_EQ(setup.stop(pid, SIGTERM), 0) << setup.log();

  const std::string log = setup.log();
  EXPECT_EQ(log.find("corrupt or missing cache, re-build"), std::string::npos) << log;
  EXPECT_EQ(log.find("blocks of show.mov are missing"), std::string::npos) << log;
  for (size_t i = 0; i < 3; ++i)
    EXPECT_EQ(tav_test::read_file(folder + blocks[i].name), encoded[i])
        << blocks[i].name << " was rewritten by the program";
}

INSTANTIATE_TEST_SUITE_P(E2EEncodedMovieCaches, E2EEncodedMovie,
                         ::testing::Values(t_cache_case{"default", ""},
                                           t_cache_case{"configured", "showcache"}),
                         [](const ::testing::TestParamInfo<t_cache_case>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
