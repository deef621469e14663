// Live frames on the screen: a synthetic camera's frame travels through the
// grab thread and the ring stream texture into a texture that is drawn and
// read back; and the live device settings dialog.
#include <app/tav_dialog_seam.h>
#include <app/tav_glstate.h>
#include <gtest/gtest.h>
#include <media/tav_dialog_livedevice_settings.h>
#include <media/tav_globalmediacache.h>
#include <media/tav_livecapture.h>
#include <media/tav_streamtexture.h>
#include <platform/v4l2/tav_synthetic_device.h>
#include <tests/support/tav_gl_fixture.h>
#include <wx/choice.h>
#include <wx/frame.h>
#include <wx/spinctrl.h>

#include <chrono>
#include <thread>

#include "media_test_support.h"

namespace {

std::vector<uint8_t> texture_bytes(GLuint texture, int w, int h) {
  std::vector<uint8_t> bytes(static_cast<size_t>(w) * h * 4);
  glBindTexture(GL_TEXTURE_2D, texture);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
  return bytes;
}

class GLLiveCapture : public tav_gl_test {
protected:
  void SetUp() override {
    tav_gl_test::SetUp();
    media_test::set_frame_clock(1000);
    tav_globalmediacache::init_texture_pool();
  }
  void TearDown() override {
    tav_capture::unregister_all_synthetic_devices();
    tav_globalmediacache::delete_all_textures();
    tav_gl_test::TearDown();
  }
  media_test::config_scope config;
};

TEST_F(GLLiveCapture, AGrabbedFrameIsDrawnFromItsTexture) {
  tav_capture::t_synthetic_config device;
  device.name = "GL Camera";
  device.width = 64;
  device.height = 16;
  device.manual = true;
  tav_capture::register_synthetic_device(device);
  tav_livecapture media;
  ASSERT_TRUE(media.open("GL Camera"));

  int texture = 0;
  media.get_frame_texture(texture, nullptr, 0);
  EXPECT_EQ(static_cast<GLuint>(texture), tav_globalmediacache::placeholder_texture);  // nothing grabbed yet

  double speed = 1.0;
  media.set_speed(nullptr, speed);
  dynamic_cast<tav_capture::tav_synthetic_device*>(media.device())->queue_frames(1);
  for (int i = 0; i < 5000 && media.grab_thread().frame_counter < 1; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_EQ(media.grab_thread().frame_counter, 1);
  // The hand-over may still be copying; the ring returns frame 1 once taken.
  GLuint frame_texture = 0;
  for (int i = 0; i < 5000; ++i) {
    texture = 1;
    media.get_frame_texture(texture, nullptr, 0);
    frame_texture = static_cast<GLuint>(texture);
    if (frame_texture != tav_globalmediacache::placeholder_texture) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_NE(frame_texture, tav_globalmediacache::placeholder_texture);

  // The A R G B bytes went in as B G R A texels, as the bridges' frames do
  // ("sys_jitter" turns them around): R G B A channels hold G R A B.
  const std::vector<uint8_t> texels = texture_bytes(frame_texture, 64, 16);
  const uint8_t first[4] = {0, 0, 255, 1};  // frame number 1 in the first pixel's blue byte
  for (int c = 0; c < 4; ++c) EXPECT_EQ(texels[c], first[c]);
  const struct {
    int x;
    uint8_t rgba[4];
  } stripes[] = {
      {8, {0, 255, 255, 0}}, {24, {255, 0, 255, 0}}, {40, {0, 0, 255, 255}}, {56, {255, 255, 255, 255}}};
  for (const auto& s : stripes)
    for (int c = 0; c < 4; ++c) EXPECT_EQ(texels[(5 * 64 + s.x) * 4 + c], s.rgba[c]) << s.x << " " << c;

  // Drawn over the canvas, its stripes show where they belong.
  start_interface_drawing();
  glEnableClientState(GL_VERTEX_ARRAY);
  gl_push_identity_2d();
  gl_draw_texture(-1, -1, 1, 1, 1.0, 1.0, frame_texture);
  gl_pop_identity_2d();
  const uint32_t green_stripe = pixel(width() * 3 / 8, height() / 2) >> 8;
  EXPECT_EQ(green_stripe, 0xFF00FFu);  // G=255 R=0 A=255 (B=0 in the alpha channel)
}

TEST_F(GLLiveCapture, RingStoresArgbFramesAsTheBridgesDo) {
  tav_ringstreamtexture ring;
  ring.init(2, 1, true, false);
  const uint8_t argb[8] = {255, 10, 20, 30, 128, 200, 100, 50};
  ASSERT_TRUE(ring.upload(argb, 0, 5));
  const GLuint texture = ring.get_frame_texture(5, 0);
  const std::vector<uint8_t> texels = texture_bytes(texture, 2, 1);
  const uint8_t expected[8] = {20, 10, 255, 30, 100, 200, 128, 50};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(texels[i], expected[i]) << i;
}

TEST_F(GLLiveCapture, RingKeepsPastFrames) {
  tav_ringstreamtexture ring;
  ring.init(1, 1, true, false);
  EXPECT_EQ(ring.get_frame_texture(1, -2), tav_globalmediacache::placeholder_texture);
  EXPECT_EQ(ring.ring_size(), 3);
  GLuint textures[4] = {};
  for (int f = 1; f <= 3; ++f) {
    // Entries age by their creation time: one apart each.
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    const uint8_t argb[4] = {255, static_cast<uint8_t>(f), 0, 0};
    ASSERT_TRUE(ring.upload(argb, 0, f));
    textures[f] = ring.get_frame_texture(f, -2);
  }
  EXPECT_NE(textures[1], textures[2]);
  EXPECT_NE(textures[2], textures[3]);
  EXPECT_EQ(ring.get_frame_texture(1, -2), textures[1]);  // still held
  EXPECT_EQ(texture_bytes(ring.get_frame_texture(2, -2), 1, 1)[1], 2);
  std::this_thread::sleep_for(std::chrono::milliseconds(3));
  const uint8_t argb[4] = {255, 4, 0, 0};
  ASSERT_TRUE(ring.upload(argb, 0, 4));
  EXPECT_EQ(texture_bytes(ring.get_frame_texture(4, -2), 1, 1)[1], 4);
  // Frame 1 has left the ring: the last texture returned stands in.
  EXPECT_EQ(texture_bytes(ring.get_frame_texture(1, -2), 1, 1)[1], 4);
}

// With past frames kept, a producer waits for the main thread to take its
// previous frame, then drops the new one.
TEST_F(GLLiveCapture, ARingProducerWaitsForTheMainThreadThenDrops) {
  tav_ringstreamtexture ring;
  ring.init(4, 2, true, false);
  EXPECT_EQ(ring.get_frame_texture(0, -1), tav_globalmediacache::placeholder_texture);
  const std::vector<uint8_t> frame(32, 7);
  EXPECT_TRUE(ring.upload(frame.data(), 0, 1));
  EXPECT_FALSE(ring.upload(frame.data(), 0, 2));  // frame 1 was never taken
  EXPECT_EQ(ring.frames_uploaded(), 1);
  EXPECT_NE(ring.get_frame_texture(1, -1), tav_globalmediacache::placeholder_texture);
  EXPECT_TRUE(ring.upload(frame.data(), 0, 3));
}

class GLLiveDeviceDialog : public tav_gl_test {
protected:
  void SetUp() override {
    tav_gl_test::SetUp();
    set_dialog_seam(&dialogs);
  }
  void TearDown() override {
    set_dialog_seam(nullptr);
    tav_gl_test::TearDown();
  }
  tav_scripted_dialogs dialogs;
  media_test::config_scope config;
};

void choose(tav_dialog_livedevice_settings& dialog, int selection) {
  dialog.state_choice->SetSelection(selection);
  wxCommandEvent event(wxEVT_CHOICE, dialog.state_choice->GetId());
  event.SetEventObject(dialog.state_choice);
  event.SetInt(selection);
  dialog.state_choice->GetEventHandler()->ProcessEvent(event);
}

TEST_F(GLLiveDeviceDialog, FailSnapsToUnknown) {
  tav_dialog_livedevice_settings dialog(frame(), wxID_ANY, "ignored");
  EXPECT_EQ(dialog.GetTitle(), "Live Devices");
  EXPECT_EQ(dialog.GetName(), "dialog");
  EXPECT_EQ(dialog.state_choice->GetStringSelection(), "known");
  choose(dialog, 2);
  EXPECT_EQ(dialog.state_choice->GetStringSelection(), "unknown");
  choose(dialog, 0);
  EXPECT_EQ(dialog.state_choice->GetStringSelection(), "known");
  choose(dialog, 1);
  EXPECT_EQ(dialog.state_choice->GetStringSelection(), "unknown");

  const struct {
    wxSpinCtrl* control;
    int max;
  } spins[] = {
      {dialog.width_control, 5000}, {dialog.height_control, 5000}, {dialog.frame_rate_control, 1000}};
  for (const auto& s : spins) {
    s.control->SetValue(s.max + 1);
    EXPECT_EQ(s.control->GetValue(), s.max);
    s.control->SetValue(-1);
    EXPECT_EQ(s.control->GetValue(), 0);
  }
}

TEST_F(GLLiveDeviceDialog, OkStoresTheValuesOfTheDevice) {
  t_live_device_row row;
  row.device = "USB Camera (video0)";
  row.state = "fail";
  row.width = 720;
  row.height = 576;
  row.frames_per_second = 25;
  dialogs.push(wxID_OK);
  ASSERT_TRUE(edit_live_device_settings(frame(), row));
  ASSERT_EQ(dialogs.asked().size(), 1u);
  EXPECT_EQ(dialogs.asked()[0].title, "Live Devices");
  EXPECT_EQ(row.state, "fail");  // set by the program, kept while the operator does not change it
  const std::string section = "/media/live/usb_camera__video0_";
  EXPECT_EQ(config->get_int(section, "size_w", 0), 720);
  EXPECT_EQ(config->get_int(section, "size_h", 0), 576);
  EXPECT_EQ(config->get_int(section, "fps", 0), 25);

  row.width = 1;
  dialogs.push(wxID_CANCEL);
  EXPECT_FALSE(edit_live_device_settings(frame(), row));
  EXPECT_EQ(config->get_int(section, "size_w", 0), 720);
}

TEST_F(GLLiveDeviceDialog, OpeningCanAskForTheCaptureSettings) {
  tav_capture::t_synthetic_config device;
  device.name = "Asking Camera";
  tav_capture::register_synthetic_device(device);
  config->set_int("/media/live", "show_settings_dialog", 1);
  dialogs.push(wxID_OK);
  tav_livecapture media;
  EXPECT_TRUE(media.open("Asking Camera"));
  config->set_int("/media/live", "show_settings_dialog", 0);
  ASSERT_EQ(dialogs.asked().size(), 1u);
  EXPECT_EQ(dialogs.asked()[0].message, "Asking Camera");
  EXPECT_EQ(dialogs.unexpected(), 0);
  tav_capture::unregister_all_synthetic_devices();
}

}  // namespace
