// The real program with a red clip on the first track: the track and
// layer panels are drawn (the fader's level bar, the layer's picture), the
// layer manager dropped on the set with Shift held stores a patch of both
// tracks whose preview holds one 128-texel strip per track, and the play
// button of the patch's tile recalls the stored picture with a 500 ms fade.
// The set written at shutdown comes back at the next start.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tav_e2e_support.h"

using namespace tav_e2e;
using namespace std::chrono_literals;

namespace {

// The canvas, read for the faders' orange.
struct surface : canvas_surface {
  // Orange pixels of the column at ux between the two heights.
  int orange_run(double ux, double uy1, double uy2) const {
    const std::string crop = "1x" + std::to_string(y(uy1) - y(uy2) + 1) + "+" + std::to_string(x(ux)) + "+" +
                             std::to_string(y(uy2));
    const std::string text =
        run_command("import -window " + window + " -depth 8 -crop " + crop + " txt:- 2>/dev/null");
    int count = 0;
    size_t at = 0;
    while ((at = text.find(": (", at)) != std::string::npos) {
      pixel_colour c;
      std::sscanf(text.c_str() + at, ": (%d,%d,%d", &c.r, &c.g, &c.b);
      if (c.r > 240 && c.g > 145 && c.g < 175 && c.b < 20) ++count;
      at += 5;
    }
    return count;
  }
};

// The set down the right edge, 2 units wide and the canvas high: its first
// tile (collapsed, 1 x 1 in tile units) and points in it.
struct first_tile {
  double x0 = 0, y0 = 0, w = 0, h = 0;
  explicit first_tile(const surface& s) {
    const double a = 2.0 / 8.0, b = 2.0 / 12.0, e = (s.height * 17.0 / s.width - 1.0) / 52.0;
    x0 = 15.0 + b;
    y0 = a * 3.0 + e;
    w = 8.0 * b;
    h = 4.0 * e;
  }
  double x(double f) const { return x0 + w * f; }
  double y(double f) const { return y0 + h * f; }
};

surface main_surface() { return surface{main_canvas_surface()}; }

// Takes the default of the text-entry dialog that names a new patch; with
// shift_held, Shift is let go first.
bool accept_patch_name(bool shift_held) {
  const std::string dialog = window_id("Enter Patch Name", 30s, true);
  if (shift_held) run_command("xdotool keyup shift");
  if (dialog.empty()) return false;
  std::this_thread::sleep_for(300ms);
  run_command("xdotool windowfocus --sync " + dialog + " key Return");
  return true;
}

}  // namespace

TEST(E2EPatches, PanelsDrawAPatchStoresStripsAndRecallFadesBackToTheStoredPicture) {
  if (getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X server";
  // Out of the crossfade pair: two tracks fading in together would move
  // each other's faders back (each step sets the partner to 1 - x).
  installation setup("track_default_fadein=\"500\" crossfadeonstart=\"0\"");
  // A clip of a red picture: patches recall their layers' clips as clips
  // of the editor.
  const std::string folder = setup.file("red");
  std::filesystem::create_directories(folder);
  run_command("convert -size 64x48 xc:red " + folder + "/red_01.png");
  setup.set_env("TAVOSCOPE_TEST_LAYERS", "clip:loop:0:" + folder + "/red_01.png");
  const pid_t pid = setup.start();
  ASSERT_TRUE(setup.wait_for_log("Frame loop: 50 frames drawn")) << setup.log();
  surface s = main_surface();
  const std::string output = window_id("Tavoscope Output Window", 60s, true);
  ASSERT_FALSE(s.window.empty());
  ASSERT_FALSE(output.empty());
  ASSERT_GT(s.width, 0);

  // The canvas layout: the layer manager from 8.5 to the set (at 15) up to
  // half the canvas height, the track manager's 2.5 units above it, two
  // tracks side by side. The first track's fader (value 1) fills 0.9 of
  // its height.
  const double half = s.units_high() / 2.0;
  const double fader_x = 8.5 + (15.0 - 8.5) / 2.0 * 0.95;
  const double fader_y1 = half + 0.02, fader_y2 = half + 2.48, full_bar = 0.85 * 0.9 * 2.5 * s.width / 17.0;
  int run = 0;
  EXPECT_TRUE(eventually([&] { return (run = s.orange_run(fader_x, fader_y1, fader_y2)) > full_bar; }))
      << "fader bar " << run << " px";
  // The layer's preview in the layer manager's slot 1 is the red layer.
  pixel_colour layer_picture;
  EXPECT_TRUE(eventually([&] { return (layer_picture = s.at(15.0 - 0.7, 0.3)).near(255, 0, 0); }))
      << layer_picture.text();

  // The layer manager dropped on the set with Shift held stores both
  // tracks; the patch is named in a dialog.
  run_command("xdotool keydown shift");
  s.drag(15.0 - 1.6, 0.8, 16.0, 6.0);
  // Held until the program has seen the release: the dialog shows it has.
  ASSERT_TRUE(accept_patch_name(true)) << setup.log();
  // The left strip is the active red track, the right strip the empty
  // second track.
  const first_tile tile(s);
  pixel_colour left, right;
  ASSERT_TRUE(eventually([&] {
    left = s.at(tile.x(0.25), tile.y(0.5));
    right = s.at(tile.x(0.75), tile.y(0.5));
    return left.near(255, 0, 0, 20) && right.near(0, 0, 0, 20);
  })) << left.text()
      << " / " << right.text();

  // Deleting the layer: the output turns black.
  auto output_all_red = [&] {
    for (const auto& p : {std::make_pair(10, 10), std::make_pair(160, 120), std::make_pair(300, 220)})
      if (!pixel_at(output, p.first, p.second).near(255, 0, 0, 2)) return false;
    return true;
  };
  ASSERT_TRUE(eventually(output_all_red));
  // The selected layer's delete button: it fades out and goes.
  const layer_panel_geometry panel(s.width, s.canvas_height);
  s.click(panel.delete_x(), panel.delete_y());
  EXPECT_TRUE(eventually([&] { return !output_all_red(); }));

  // The tile's play button: the stored layer comes back, and after the
  // fade the track is at 1.
  s.click(tile.x(0.34), tile.y(0.86));
  EXPECT_TRUE(eventually(output_all_red)) << setup.log();
  std::this_thread::sleep_for(1s);
  EXPECT_TRUE(eventually([&] { return (run = s.orange_run(fader_x, fader_y1, fader_y2)) > full_bar; }))
      << "fader bar " << run << " px";

  EXPECT_EQ(setup.stop(pid, SIGTERM), 0) << setup.log();
  EXPECT_EQ(setup.log().find("track cannot load patch"), std::string::npos) << setup.log();

  // The set was written to the user data folder at shutdown, not beside
  // the program.
  const std::string last_set = setup.file("data") + "/tavoscope/.lastset.tvs";
  ASSERT_TRUE(std::filesystem::exists(last_set));
  EXPECT_FALSE(std::filesystem::exists(setup.work() + "/.lastset.tvs"));
  EXPECT_NE(tav_test::read_file(last_set).find("TavoscopePatch_V2_0"), std::string::npos);

  // The next start, without the test layer, reads it back: the tile shows
  // the stored preview and its play button brings the red layer back.
  installation& again = setup;
  again.set_env("TAVOSCOPE_TEST_LAYERS", "");
  const pid_t second = again.start();
  ASSERT_TRUE(again.wait_for_log("Frame loop: 50 frames drawn")) << again.log();
  s = main_surface();
  const std::string output2 = window_id("Tavoscope Output Window", 60s, true);
  ASSERT_FALSE(output2.empty());
  ASSERT_TRUE(eventually([&] { return s.at(tile.x(0.25), tile.y(0.5)).near(255, 0, 0, 24); }))
      << s.at(tile.x(0.25), tile.y(0.5)).text();
  auto red_output = [&] { return pixel_at(output2, 160, 120).near(255, 0, 0, 2); };
  EXPECT_FALSE(red_output());
  s.click(tile.x(0.34), tile.y(0.86));
  EXPECT_TRUE(eventually(red_output)) << again.log();

  // The set's left edge dragged to the right stops 0.4 units from the right
  // edge, and the collapsed set draws no tiles; its triangle opens it to
  // the full 2 units again.
  auto tile_shown = [&] { return s.at(tile.x(0.25), tile.y(0.5)).near(255, 0, 0, 24); };
  s.move(15.5, 5.0);
  std::this_thread::sleep_for(200ms);
  s.drag(15.03, 5.0, 16.95, 5.0);
  // The frames of the drag's earlier steps show a narrower set whose tiles
  // already left the first tile's place but still cover this point: it is
  // the last step's frame, the collapsed set, that shows only its fill.
  pixel_colour fill;
  EXPECT_TRUE(eventually([&] { return (fill = s.at(16.7, 5.0)).near(38, 38, 38, 6); })) << fill.text();
  EXPECT_FALSE(tile_shown());
  // The canvas layout gives the freed column to the panels beside the set:
  // the tracks widen, and the first one's fader moves right with them.
  const double wide_fader_x = 8.5 + (17.0 - 0.4 - 8.5) / 2.0 * 0.95;
  EXPECT_TRUE(eventually([&] { return (run = s.orange_run(wide_fader_x, fader_y1, fader_y2)) > full_bar; }))
      << "fader bar " << run << " px";
  s.click(16.8, 0.2);
  EXPECT_TRUE(eventually(tile_shown));
  EXPECT_EQ(again.stop(second, SIGTERM), 0) << again.log();
}
