// The render output's panel drawn and read back (the preview, the open
// section covering it, the section's scrolling), its commands and OSC
// handling with a recording reply sink in place of the OSC subsystem, and
// the clock texts.
#include <compositing/tav_render.h>
#include <gtest/gtest.h>
#include <media/tav_media_hooks.h>
#include <oscpack/osc/OscOutboundPacketStream.h>
#include <oscpack/osc/OscReceivedElements.h>
#include <widgets/tav_choice.h>
#include <widgets/tav_panel.h>
#include <widgets/tav_scrollbar.h>
#include <widgets/tav_slider.h>
#include <widgets/tav_textbutton.h>
#include <widgets/tav_widgetpass.h>
#include <widgets/tav_zoompanctrl.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "tav_gl_compositing_fixture.h"

// After wx.
#include <FreeImage.h>

namespace {

using rgb = std::array<int, 3>;

struct osc_message {
  char buffer[1024];
  osc::OutboundPacketStream stream{buffer, sizeof buffer};
  explicit osc_message(const std::function<void(osc::OutboundPacketStream&)>& args = {}) {
    stream << osc::BeginMessage("/tav/render");
    if (args) args(stream);
    stream << osc::EndMessage;
  }
  osc::ReceivedMessage received() const {
    return osc::ReceivedMessage(osc::ReceivedPacket(stream.Data(), stream.Size()));
  }
};

// What the OSC subsystem will install: here it only keeps the packets.
struct recording_sink : tav_osc_reply_sink {
  std::vector<std::vector<char>> packets;
  void send_reply(const char* packet, size_t size) override { packets.emplace_back(packet, packet + size); }
};

class GLRenderPanel : public tav_gl_compositing_test {
protected:
  void SetUp() override {
    tav_gl_compositing_test::SetUp();
    env->make_managers();
    render = std::make_unique<tav_render>();
    render->set_bbox(0.0f, 0.0f, 8.0f, 6.0f);
    // The clipping of the preview and the sections uses measured extents.
    set_widget_extents_pass_active(true);
    const uint8_t red[4] = {255, 0, 0, 255};
    env->track(0)->place_clip(tav_wptr<tav_widget>(new tav_solid_source(16, 16, red)), 0);
  }
  void TearDown() override {
    set_widget_extents_pass_active(false);
    set_osc_reply_sink(nullptr);
    render.reset();
    tav_gl_compositing_test::TearDown();
  }
  // The whole render widget drawn on a cleared canvas, one pixel read at
  // (ux, uy) units.
  rgb drawn_at(double ux, double uy) {
    set_interface_projection();
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    capture_view_state();
    set_widget_extents_pass_active(true);
    render->render();
    glFinish();
    const double unit = gl_canvas_width() / 17.0;
    const std::vector<uint8_t> p =
        read_pixels(static_cast<int>(ux * unit), static_cast<int>(uy * unit), 1, 1);
    return {p[0], p[1], p[2]};
  }
  static bool near(const rgb& c, int r, int g, int b, int tolerance = 10) {
    return std::abs(c[0] - r) <= tolerance && std::abs(c[1] - g) <= tolerance &&
           std::abs(c[2] - b) <= tolerance;
  }
  static std::string text(const rgb& c) {
    return std::to_string(c[0]) + "," + std::to_string(c[1]) + "," + std::to_string(c[2]);
  }

  std::unique_ptr<tav_render> render;
};

}  // namespace

TEST_F(GLRenderPanel, PreviewShowsTheOutputUntilAnOpenSectionCoversItAndTheSectionScrolls) {
  // The preview lies inside a margin of 5 % of the width; the square render
  // size fits it into the middle 5.2 x 5.2 units.
  rgb c = drawn_at(4.0, 3.0);
  EXPECT_TRUE(near(c, 255, 0, 0)) << text(c);
  c = drawn_at(0.2, 3.0);
  EXPECT_TRUE(near(c, 38, 38, 38)) << "background " << text(c);
  c = drawn_at(1.0, 3.0);
  EXPECT_TRUE(near(c, 0, 0, 0)) << "backdrop " << text(c);

  // The transforms open over the preview (beside the toggles, above the
  // clock row): an empty part of the panel below its Reset button.
  render->final_transforms_section->set_value(1.0f);
  c = drawn_at(4.0, 2.0);
  EXPECT_TRUE(near(c, 64, 64, 64)) << "panel " << text(c);
  // The first slider (ScaleXY) fills the row just below the panel's top;
  // scrolled to the end, the rows move up by 1.3 x 6 quarter units and the
  // narrow Reset button takes that row, leaving the panel showing there.
  const rgb first_row = drawn_at(2.5, 5.8);
  EXPECT_FALSE(near(first_row, 64, 64, 64, 4)) << text(first_row);
  render->transforms_panel->scrollbar()->set_value(0.0f);
  EXPECT_FLOAT_EQ(render->transforms_panel->scroll_position(), 1.0f);
  c = drawn_at(2.5, 5.8);
  EXPECT_TRUE(near(c, 64, 64, 64)) << "scrolled " << text(c);

  // Transforms win over effects; with transforms closed the effects panel
  // shows in the same place; both closed, the preview again.
  render->final_effects_section->set_value(1.0f);
  c = drawn_at(4.0, 2.0);
  EXPECT_TRUE(near(c, 64, 64, 64)) << text(c);
  render->final_transforms_section->set_value(0.0f);
  c = drawn_at(4.0, 2.0);
  EXPECT_TRUE(near(c, 64, 64, 64)) << "effects panel " << text(c);
  render->final_effects_section->set_value(0.0f);
  c = drawn_at(4.0, 2.0);
  EXPECT_TRUE(near(c, 255, 0, 0)) << text(c);

  // Zoomed twice about the preview's centre, a point near the picture's
  // edge falls outside it... while the centre stays red.
  c = drawn_at(6.8, 3.0);
  EXPECT_TRUE(near(c, 0, 0, 0)) << "beside the picture " << text(c);
  render->zoom_pan->zoom_x = render->zoom_pan->zoom_y = 2.0;
  c = drawn_at(6.8, 3.0);
  EXPECT_TRUE(near(c, 255, 0, 0)) << "zoomed " << text(c);
}

TEST_F(GLRenderPanel, ModeToggleNamesWhatThePreviewShows) {
  EXPECT_EQ(render->mode_toggle->get_text(), "Normal");
  render->mode_toggle->tav_widget::set_value(1.0f);
  render->command({static_cast<float>(tav_render::link_mode), 1.0f, 0.0f, 0.0f});  // a press: nothing
  EXPECT_EQ(render->mode_toggle->get_text(), "Normal");
  render->command({static_cast<float>(tav_render::link_mode), 1.0f, 0.0f, 1.0f});
  EXPECT_EQ(render->mode_toggle->get_text(), "Keystone");
  render->mode_toggle->tav_widget::set_value(0.0f);
  render->command({static_cast<float>(tav_render::link_mode), 0.0f, 0.0f, 1.0f});
  EXPECT_EQ(render->mode_toggle->get_text(), "Normal");
}

TEST_F(GLRenderPanel, OscSetsTheMasterOpacityAndAnswersPreviewThroughTheReplySink) {
  recording_sink sink;
  set_osc_reply_sink(&sink);
  render->compose();
  struct osc_case {
    const char* what;
    std::function<void(osc::OutboundPacketStream&)> args;
    const char* message_id;
    float opacity;
    size_t replies;
  };
  const osc_case cases[] = {
      {"a number", [](osc::OutboundPacketStream& s) { s << 0.25f; }, "", 0.25f, 0},
      {"no argument", {}, "", 1.0f, 0},
      {"an int", [](osc::OutboundPacketStream& s) { s << 0; }, "", 0.0f, 0},
      {"preview", [](osc::OutboundPacketStream& s) { s << "preview"; }, "", 0.0f, 1},
      {"preview after a message id",
       [](osc::OutboundPacketStream& s) {
         s << "MSGID7"
           << "preview";
       },
       "MSGID7", 0.0f, 1},
      {"a number after a message id", [](osc::OutboundPacketStream& s) { s << "MSGID8" << 0.5f; }, "MSGID8",
       0.5f, 0},
  };
  for (const osc_case& c : cases) {
    const size_t before = sink.packets.size();
    EXPECT_TRUE(render->on_osc_message(osc_message(c.args).received(), c.message_id)) << c.what;
    EXPECT_FLOAT_EQ(render->opacity(), c.opacity) << c.what;
    EXPECT_EQ(sink.packets.size() - before, c.replies) << c.what;
  }
  // The reply is a bundle that carries the thumbnail as a JPEG.
  ASSERT_EQ(sink.packets.size(), 2u);
  const std::vector<char>& packet = sink.packets[1];
  ASSERT_GT(packet.size(), 16u);
  EXPECT_EQ(std::string(packet.data(), 7), "#bundle");
  const std::string bytes(packet.begin(), packet.end());
  EXPECT_NE(bytes.find("/tav/reply"), std::string::npos);
  EXPECT_NE(bytes.find("MSGID7"), std::string::npos);
  // ... a thumbnail of the output: the red track.
  const size_t jpeg = bytes.find("\xFF\xD8\xFF");
  ASSERT_NE(jpeg, std::string::npos);
  FIMEMORY* memory = FreeImage_OpenMemory(reinterpret_cast<BYTE*>(const_cast<char*>(packet.data() + jpeg)),
                                          static_cast<DWORD>(packet.size() - jpeg));
  FIBITMAP* thumbnail = FreeImage_LoadFromMemory(FIF_JPEG, memory, 0);
  ASSERT_NE(thumbnail, nullptr);
  RGBQUAD centre;
  ASSERT_TRUE(FreeImage_GetPixelColor(thumbnail, FreeImage_GetWidth(thumbnail) / 2,
                                      FreeImage_GetHeight(thumbnail) / 2, &centre));
  EXPECT_GT(centre.rgbRed, 200);
  EXPECT_LT(centre.rgbGreen, 60);
  EXPECT_LT(centre.rgbBlue, 60);
  FreeImage_Unload(thumbnail);
  FreeImage_CloseMemory(memory);

  // Without a sink (OSC not running) "preview" is still handled, silently.
  set_osc_reply_sink(nullptr);
  EXPECT_TRUE(render->on_osc_message(
      osc_message([](osc::OutboundPacketStream& s) { s << "preview"; }).received(), ""));
}

TEST_F(GLRenderPanel, ClockFieldsRefreshEvery25Frames) {
  const std::time_t now = std::time(nullptr);
  render->update_clocks(50, now, 3723004);
  EXPECT_EQ(render->engine_clock->get_text(), "01:02:03");
  EXPECT_EQ(render->wall_clock->get_text(), tav_render::wall_clock_text(now));
  render->update_clocks(51, now, 7200000);
  EXPECT_EQ(render->engine_clock->get_text(), "01:02:03");
  render->update_clocks(75, now, 7200000);
  EXPECT_EQ(render->engine_clock->get_text(), "02:00:00");
}

TEST(RenderClocks, EngineTimeIsASpanPastTwentyFourHours) {
  EXPECT_EQ(tav_render::engine_clock_text(0), "00:00:00");
  EXPECT_EQ(tav_render::engine_clock_text(3723004), "01:02:03");
  EXPECT_EQ(tav_render::engine_clock_text(90000000), "25:00:00");
  EXPECT_EQ(tav_render::engine_clock_text(-5), "00:00:00");
  const std::string wall = tav_render::wall_clock_text(std::time(nullptr));
  ASSERT_EQ(wall.size(), 8u) << wall;
  EXPECT_EQ(wall[2], ':');
  EXPECT_EQ(wall[5], ':');
}
