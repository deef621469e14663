// The preload bank in the real program: a default preload file in the user
// data folder names a generated picture; the start fills the first place
// with it (its preview shows in the place), a click on the place's "Add"
// button puts it on a layer and the output window shows it, and SIGTERM
// writes the bank back into the default file.
#include <gtest/gtest.h>
#include <tinyxml.h>

#include <cstdio>
#include <string>

#include "tav_e2e_support.h"

using namespace tav_e2e;
using namespace std::chrono_literals;

namespace {

// Where the editor's Preload tab draws the bank: the editor's width (8.5)
// below its tab row, which ends a band of 30 pixels under the canvas top;
// three places of 4 x 4 with gaps of 0.4 across, scaled into the bank's
// width (less the scrollbar) from its top-left corner.
struct bank_layout {
  bank_layout(int width_px, int canvas_height_px) : y2((canvas_height_px - 30.0) * 17.0 / width_px) {}
  double x1 = 0.0, y2 = 0.0, width = 8.5;
  double scale() const { return (width - 1.1 * 0.02) / (2 * 0.4 + 3 * (4.0 + 0.4)); }
  // A point of the first place, in the place's own units (0..4 each way).
  double ux(double px) const { return x1 + scale() * (0.4 + px); }
  double uy(double py) const { return y2 + scale() * (-4.4 + py); }
};

}  // namespace

TEST(E2EPreload, TheDefaultPreloadFileFillsAPlaceWhoseAddButtonPutsItOnTheOutputAndQuittingSavesIt) {
  if (getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X server";
  installation setup;
  const std::string picture = setup.file("magenta.png");
  run_command("convert -size 64x48 'xc:rgb(200,40,160)' " + picture);
  ASSERT_TRUE(std::filesystem::exists(picture));
  const std::string folder = setup.file("data/tavoscope/preload");
  std::filesystem::create_directories(folder);
  const std::string preload = folder + "/default.tavpreload";
  // Written as an older program would: no layer settings, a title.
  tav_test::write_file(preload,
                       "<?xml version=\"1.0\" ?>\n<tavoscope_preload_file version=\"2600\">"
                       "<clipdescription place=\"0\" track_placement_index=\"0\" "
                       "layer_placement_index=\"0\" comment=\"Opening\"><Clip movie=\"" +
                           picture + "\"/></clipdescription></tavoscope_preload_file>\n");

  const pid_t pid = setup.start();
  ASSERT_TRUE(setup.wait_for_log("Frame loop: 50 frames drawn")) << setup.log();
  EXPECT_NE(setup.log().find("preload bank: 15 places, 1 entries of the default file pending"),
            std::string::npos)
      << setup.log();
  const canvas_surface s = main_canvas_surface();
  const std::string output = window_id("Tavoscope Output Window", 60s, true);
  ASSERT_FALSE(s.window.empty());
  ASSERT_FALSE(output.empty());
  ASSERT_GT(s.width, 0);
  ASSERT_GT(s.canvas_height, 0);

  // The first place shows the picture's thumbnail in its compact view,
  // between its number (above the buttons) and its title along the top.
  const bank_layout bank(s.width, s.canvas_height);
  const double e = 4.0 / 5.25;
  pixel_colour shown;
  EXPECT_TRUE(eventually([&] {
    return (shown = s.at(bank.ux(2.0), bank.uy(0.5 * (4.0 + e)))).near(200, 40, 160);
  })) << shown.text();
  // Nothing is on the output yet.
  auto output_shows_picture = [&] {
    for (const auto& p : {std::make_pair(20, 20), std::make_pair(160, 120), std::make_pair(300, 220)})
      if (!pixel_at(output, p.first, p.second).near(200, 40, 160, 4)) return false;
    return true;
  };
  EXPECT_FALSE(output_shows_picture());

  // "Add", the first of the five buttons along the place's bottom edge.
  s.click(bank.ux(0.02 + 0.5 * e), bank.uy(0.02 + 0.33 * e));
  EXPECT_TRUE(eventually(output_shows_picture)) << pixel_at(output, 160, 120).text() << "\n" << setup.log();

  EXPECT_EQ(setup.stop(pid, SIGTERM), 0) << setup.log();
  // The places' pictures are made inside the interface drawing, which must
  // get its framebuffer and matrices back.
  EXPECT_EQ(setup.log().find("GL error"), std::string::npos) << setup.log();
  TiXmlDocument saved;
  ASSERT_TRUE(saved.LoadFile(preload.c_str())) << tav_test::read_file(preload);
  TiXmlElement* root = saved.RootElement();
  ASSERT_NE(root, nullptr);
  EXPECT_STREQ(root->Value(), "tavoscope_preload_file");
  EXPECT_STREQ(root->Attribute("version"), "2610");
  TiXmlElement* description = root->FirstChildElement("clipdescription");
  ASSERT_NE(description, nullptr) << tav_test::read_file(preload);
  EXPECT_STREQ(description->Attribute("place"), "0");
  EXPECT_STREQ(description->Attribute("comment"), "Opening");
  ASSERT_NE(description->FirstChildElement("Clip"), nullptr);
  EXPECT_EQ(std::string(description->FirstChildElement("Clip")->Attribute("movie")), picture);
  EXPECT_NE(description->FirstChildElement("Layer"), nullptr);
  EXPECT_EQ(description->NextSiblingElement("clipdescription"), nullptr);
}
