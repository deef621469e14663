// The editor in the real program, driven with xdotool: its tabs answer
// clicks (the outline opens under the active one) and the choice comes back
// at the next start; a double click on the Live Editor asks for the movie
// dialog; kiosk mode covers the editor with its red sheet; files handed to
// the drop handler load a set into the window title and a movie into a
// clip; and a whole show: a movie placed from the preload bank of a packed
// show, stored as a patch, saved with Ctrl+S, recalled after a restart.
//
// xdotool cannot drag files from a desktop, so the drops go through the
// program's drop handler by its test seam (TAVOSCOPE_TEST_DROP), which
// skips only the window system's drag protocol.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "tav_e2e_support.h"

using namespace tav_e2e;
using namespace std::chrono_literals;

namespace {

namespace fs = std::filesystem;

// The canvas with the editor's tabs.
struct surface : canvas_surface {
  // The editor fills the left half above the band; five tabs along its top.
  double tab_middle(int tab) const { return 1.7 * tab + 0.85; }
  double tab_row_bottom() const { return units_high() - band(); }
  // Whether the editor's outline closes off that tab: its grey crosses the
  // tab's middle column near the bottom of the tab row.
  bool tab_closed(int tab) const {
    const int column = x(tab_middle(tab));
    const int row = y(tab_row_bottom());
    const std::string crop = "1x7+" + std::to_string(column) + "+" + std::to_string(row - 3);
    const std::string text =
        run_command("import -window " + window + " -depth 8 -crop " + crop + " txt:- 2>/dev/null");
    size_t at = 0;
    while ((at = text.find(": (", at)) != std::string::npos) {
      pixel_colour c;
      std::sscanf(text.c_str() + at, ": (%d,%d,%d", &c.r, &c.g, &c.b);
      if (c.near(191, 191, 191, 10)) return true;
      at += 3;
    }
    return false;
  }
  // Pixels of the region (sampled every fourth) that are not the editor's
  // grey.
  int pixels_off_grey(double x1, double y1, double x2, double y2) const {
    const std::string crop = std::to_string(x(x2) - x(x1)) + "x" + std::to_string(y(y1) - y(y2)) + "+" +
                             std::to_string(x(x1)) + "+" + std::to_string(y(y2));
    const std::string text =
        run_command("import -window " + window + " png:- 2>/dev/null | convert - -depth 8 -crop " + crop +
                    " +repage -sample 25% txt:- 2>/dev/null");
    int count = 0;
    size_t at = 0;
    while ((at = text.find(": (", at)) != std::string::npos) {
      pixel_colour c;
      std::sscanf(text.c_str() + at, ": (%d,%d,%d", &c.r, &c.g, &c.b);
      if (!c.near(38, 38, 38, 5)) ++count;
      at += 3;
    }
    return count;
  }
};

surface main_surface() { return surface{main_canvas_surface()}; }

bool title_is(const surface& s, const std::string& title, std::chrono::seconds timeout = 30s) {
  return eventually([&] { return window_name(s.window) == title; }, timeout);
}

const std::string kBaseTitle = "Tavoscope Studio 4.6.10 ";

// A 160 x 120 movie of one colour, 4 seconds at 25 frames per second.
std::string make_movie(const installation& setup, const std::string& name, const char* colour) {
  const std::string path = setup.file(name);
  run_command(std::string("ffmpeg -loglevel error -y -f lavfi -i color=c=") + colour +
              ":s=160x120:d=4:r=25 -pix_fmt yuv420p '" + path + "'");
  return path;
}

std::string quoted(const std::string& text) { return "'" + text + "'"; }

}  // namespace

TEST(E2EEditor, TabClicksOpenTheirTabAndADoubleClickOnTheLiveEditorAsksForAMovie) {
  if (getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X server";
  installation setup;
  pid_t pid = setup.start();
  ASSERT_TRUE(setup.wait_for_log("Frame loop: 50 frames drawn")) << setup.log();
  surface s = main_surface();
  ASSERT_GT(s.canvas_height, 0);
  // Nothing loaded yet: the product, edition and version, an empty brand and
  // an empty document name.
  EXPECT_TRUE(title_is(s, kBaseTitle + " ")) << "[" << window_name(s.window) << "]";

  // A fresh start opens the Preload tab, the first.
  EXPECT_TRUE(eventually([&] { return !s.tab_closed(0) && s.tab_closed(3); }));
  // A double click outside the Live Editor opens nothing.
  s.double_click(4.0, 4.0);
  EXPECT_TRUE(window_id("Open Media ?", 3s, true).empty());

  const struct {
    int tab;
    const char* name;
  } clicks[] = {{3, "Live Editor"}, {4, "Capture"}, {1, "Playlist"}, {3, "Live Editor"}};
  for (const auto& c : clicks) {
    s.click(s.tab_middle(c.tab), s.units_high() - s.band() / 2);
    EXPECT_TRUE(eventually([&] {
      for (int tab = 0; tab < 5; ++tab)
        if (s.tab_closed(tab) == (tab == c.tab)) return false;
      return true;
    })) << c.name;
  }

  // On the Live Editor a double click asks for a movie.
  s.double_click(4.0, 4.0);
  const std::string dialog = window_id("Open Media ?", 30s, true);
  ASSERT_FALSE(dialog.empty()) << setup.log();
  run_command("xdotool windowfocus --sync " + dialog + " key Escape");
  EXPECT_TRUE(eventually([&] { return window_id("Open Media ?", 1s, true).empty(); }));

  EXPECT_EQ(setup.stop(pid, SIGTERM), 0) << setup.log();
  // The next start opens the tab the last one ended on.
  pid = setup.start();
  ASSERT_TRUE(setup.wait_for_log("Frame loop: 50 frames drawn")) << setup.log();
  s = main_surface();
  EXPECT_TRUE(eventually([&] { return !s.tab_closed(3) && s.tab_closed(0); }));
  EXPECT_EQ(setup.stop(pid, SIGTERM), 0) << setup.log();
}

TEST(E2EEditor, KioskModeCoversTheEditorWithItsRedSheetAndItsClickOpensTheKioskDialog) {
  if (getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X server";
  installation setup("kiosk_mode=\"1\"");
  const pid_t pid = setup.start();
  ASSERT_TRUE(setup.wait_for_log("Frame loop: 50 frames drawn")) << setup.log();
  surface s = main_surface();
  pixel_colour sheet;
  // The editor's grey under 30 % red.
  EXPECT_TRUE(eventually([&] {
    sheet = s.at(4.0, 4.0);
    return sheet.r > sheet.g + 40 && sheet.r < 160 && std::abs(sheet.g - sheet.b) < 8;
  })) << sheet.text();
  s.click(4.0, 4.0);
  const std::string dialog = window_id("Kiosk Mode", 30s, true);
  ASSERT_FALSE(dialog.empty()) << setup.log();
  run_command("xdotool windowfocus --sync " + dialog + " key Escape");
  EXPECT_EQ(setup.stop(pid, SIGTERM), 0) << setup.log();
}

TEST(E2EEditor, DroppedFilesLoadTheSetIntoTheTitleAndTheMovieIntoAClip) {
  if (getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X server";
  installation setup;
  const std::string movie = make_movie(setup, "green.mp4", "0x20a040");
  ASSERT_TRUE(fs::exists(movie));
  const std::string set = setup.file("evening.tvs");
  tav_test::write_file(set, "<?xml version=\"1.0\" ?>\n<TavoscopeSet_V2_0/>\n");
  // On the editor's content, in pixels from the canvas's top.
  setup.set_env("TAVOSCOPE_TEST_DROP", "200,300;" + movie + ";" + set);
  const pid_t pid = setup.start();
  ASSERT_TRUE(setup.wait_for_log("Frame loop: 50 frames drawn")) << setup.log();
  surface s = main_surface();
  ASSERT_TRUE(setup.wait_for_log("test drop: 2 files")) << setup.log();
  EXPECT_TRUE(title_is(s, kBaseTitle + " " + set)) << "[" << window_name(s.window) << "]";

  // No widget under the drop point takes a file, so the movie became a
  // clip of the Live Editor, drawn over the tab's empty grey.
  s.click(s.tab_middle(3), s.units_high() - s.band() / 2);
  int drawn = 0;
  EXPECT_TRUE(eventually([&] {
    return (drawn = s.pixels_off_grey(0.2, 1.0, 8.2, s.tab_row_bottom() - 1.5)) > 50;
  })) << drawn;
  EXPECT_EQ(setup.stop(pid, SIGTERM), 0) << setup.log();
}

TEST(E2EEditor, AWholeShowSavedAndRecalledAfterARestartShowsItsMovie) {
  if (getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X server";
  // One track, out of the crossfade pair: the stored patch holds it alone.
  installation setup("crossfadeonstart=\"0\"");
  const std::string shows = setup.file("shows");
  fs::create_directories(shows);
  const std::string movie = make_movie(setup, "shows/orange.mp4", "0xd06020");
  ASSERT_TRUE(fs::exists(movie));
  // A packed show of an empty set and a preload bank whose first place
  // holds the movie.
  tav_test::write_file(shows + "/tav_saved.tvs", "<?xml version=\"1.0\" ?>\n<TavoscopeSet_V2_0/>\n");
  tav_test::write_file(shows + "/tav_saved.tavpreload",
                       "<?xml version=\"1.0\" ?>\n<tavoscope_preload_file version=\"2610\"><clipdescription "
                       "place=\"0\"><Clip movie=\"" +
                           movie + "\"/></clipdescription></tavoscope_preload_file>\n");
  const std::string packed = shows + "/evening.tav";
  run_command("cd " + quoted(shows) +
              " && zip -q evening.tav tav_saved.tvs tav_saved.tavpreload && rm tav_saved.*");
  ASSERT_TRUE(fs::exists(packed));

  pid_t pid = setup.start({packed});
  ASSERT_TRUE(setup.wait_for_log("Frame loop: 50 frames drawn")) << setup.log();
  surface s = main_surface();
  const std::string output = window_id("Tavoscope Output Window", 60s, true);
  ASSERT_FALSE(output.empty());
  EXPECT_TRUE(title_is(s, kBaseTitle + " " + packed)) << "[" << window_name(s.window) << "]";
  auto output_shows_movie = [&] { return pixel_at(output, 160, 120).near(0xd0, 0x60, 0x20, 14); };
  EXPECT_FALSE(output_shows_movie());

  // The Preload tab: place 1's "Add" button, the first of the row of
  // buttons along the place's bottom, puts the movie on a layer.
  const double place_left = 0.25, place_bottom = s.tab_row_bottom() - 2.55;
  EXPECT_TRUE(eventually(
      [&] {
        s.click(place_left + 0.05, place_bottom + 0.03);
        std::this_thread::sleep_for(500ms);
        return output_shows_movie();
      },
      60s))
      << pixel_at(output, 160, 120).text() << setup.log();

  // The layer manager dropped on the set stores the active track as a
  // patch; its name dialog takes the default.
  s.drag(15.0 - 1.6, 0.8, 16.0, 6.0);
  const std::string name_dialog = window_id("Enter Patch Name", 30s, true);
  ASSERT_FALSE(name_dialog.empty()) << setup.log();
  std::this_thread::sleep_for(300ms);
  run_command("xdotool windowfocus --sync " + name_dialog + " key Return");
  EXPECT_TRUE(eventually([&] { return window_name(s.window).back() == '*'; }))
      << "[" << window_name(s.window) << "] a changed set marks the title";

  // Ctrl+S writes the packed show back; its set now holds the patch.
  run_command("xdotool mousemove --window " + s.window + " 400 400");
  EXPECT_TRUE(eventually([&] {
    run_command("xdotool key --clearmodifiers ctrl+s");
    std::this_thread::sleep_for(700ms);
    return run_command("unzip -p " + quoted(packed) + " tav_saved.tvs 2>/dev/null")
               .find("TavoscopePatch_V2_0") != std::string::npos;
  })) << setup.log();
  EXPECT_TRUE(eventually([&] { return window_name(s.window).back() == ' '; }))
      << "[" << window_name(s.window) << "] a saved show clears the mark";
  EXPECT_EQ(setup.stop(pid, SIGTERM), 0) << setup.log();

  // The next start with the show on the command line: the movie is not on
  // the output until the patch's tile is clicked.
  pid = setup.start({packed});
  ASSERT_TRUE(setup.wait_for_log("Frame loop: 50 frames drawn")) << setup.log();
  s = main_surface();
  const std::string output2 = window_id("Tavoscope Output Window", 60s, true);
  ASSERT_FALSE(output2.empty());
  auto second_output_shows_movie = [&] { return pixel_at(output2, 160, 120).near(0xd0, 0x60, 0x20, 14); };
  EXPECT_TRUE(title_is(s, kBaseTitle + " " + packed)) << "[" << window_name(s.window) << "]";
  std::this_thread::sleep_for(1s);
  EXPECT_FALSE(second_output_shows_movie());
  // The set's first tile (down the right edge, 2 units wide) and its play
  // button.
  const double a = 2.0 / 8.0, b = 2.0 / 12.0, e = (s.height * 17.0 / s.width - 1.0) / 52.0;
  const double tile_x = 15.0 + b + 8.0 * b * 0.34, tile_y = a * 3.0 + e + 4.0 * e * 0.86;
  // One click: a second one during the fade would start it again.
  s.click(tile_x, tile_y);
  EXPECT_TRUE(eventually(second_output_shows_movie, 30s))
      << pixel_at(output2, 160, 120).text() << setup.log();
  EXPECT_EQ(setup.stop(pid, SIGTERM), 0) << setup.log();
}
