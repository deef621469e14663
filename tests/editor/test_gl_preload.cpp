// The preload bank drawn for real: pending entries are applied one per
// drawn frame, a filled place shows its media's thumbnail and an empty
// place its face, an open preview takes the place out of the grid; and the
// load-progress window shows only after its delay.
#include <app/tav_sysutils.h>
#include <editor/tav_preloadloadprogress.h>
#include <gtest/gtest.h>
#include <tests/support/tav_gl_fixture.h>
#include <widgets/tav_widgetpass.h>
#include <wx/frame.h>
#include <wx/gauge.h>
#include <wx/stattext.h>

#include "preload_fixture.h"
#include "solid_colour_media.h"

namespace {

// A picture of one colour in a real 16 x 12 texture.
class coloured_media : public solid_colour_media {
public:
  coloured_media() : solid_colour_media(1, 16, 12, {200, 40, 160}) {}
};

class GLPreloadBank : public tav_gl_test {
protected:
  void SetUp() override {
    tav_gl_test::SetUp();
    start_interface_drawing();
    env = std::make_unique<preload_env>();
    capture_view_state();
    set_widget_extents_pass_active(true);
    gl_scissor(0, 0, static_cast<float>(width()), static_cast<float>(height()));
    gl_disable_scissor();
    bank = &env->bank(5, 3);
    bank->set_bbox(0.5f, 0.5f, 8.0f, 9.5f);
  }
  void TearDown() override {
    set_widget_extents_pass_active(false);
    clear_widget_extents();
    env.reset();
    tav_gl_test::TearDown();
  }
  void draw_frame() {
    clear_widget_extents();
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    bank->render();
    clip_env::now += 40;
    ++clip_env::frame;
  }
  // Fills place i (0-based) with the coloured picture.
  void fill(int i) {
    tav_preloadclip& clip = *bank->preload_clip(i);
    auto media = std::make_shared<coloured_media>();
    handles.push_back(std::make_unique<tav_media_handle>("coloured" + std::to_string(i), media));
    clip.set_media(handles.back().get());
  }
  // The window pixel of a point of place i's own box (0..4 each way), as
  // the bank lays out the first rows.
  uint32_t place_pixel(int i, float px, float py) {
    const float bank_w = bank->bbox.x2 - bank->bbox.x1;
    const float s = (bank_w - 1.1f * 0.02f) / (2 * 0.4f + 3 * 4.4f);
    const float ux = bank->bbox.x1 + s * (0.4f + (i % 3) * 4.4f + px);
    const float uy = bank->bbox.y2 + s * (-4.4f * (i / 3 + 1) + py);
    return pixel(static_cast<int>(ux * width() / 17.0f), static_cast<int>(uy * width() / 17.0f));
  }
  static bool is_picture(uint32_t p) {
    const int r = p >> 24, g = (p >> 16) & 0xFF, b = (p >> 8) & 0xFF;
    return std::abs(r - 200) < 8 && std::abs(g - 40) < 8 && std::abs(b - 160) < 8;
  }

  std::unique_ptr<preload_env> env;
  std::vector<std::unique_ptr<tav_media_handle>> handles;
  tav_preloadbank* bank = nullptr;
};

TEST_F(GLPreloadBank, PendingEntriesFillOnePlacePerDrawnFrameInPlaceOrder) {
  std::string text = "<tavoscope_preload_file version=\"2610\">";
  for (const char* place : {"9", "0", "4"})
    text += std::string("<clipdescription place=\"") + place + "\"><Clip movie=\"" + env->media_file("m") +
            "\"/></clipdescription>";
  const std::string path = env->folder.file("three.tavpreload");
  tav_test::write_file(path, text + "</tavoscope_preload_file>");
  ASSERT_TRUE(bank->load_file(path));
  auto filled = [&] {
    std::vector<int> numbers;
    for (size_t i = 0; i < bank->place_count(); ++i)
      if (bank->preload_clip(i)->holds_media()) numbers.push_back(static_cast<int>(i) + 1);
    return numbers;
  };
  EXPECT_TRUE(filled().empty());
  draw_frame();
  EXPECT_EQ(filled(), (std::vector<int>{1}));
  draw_frame();
  EXPECT_EQ(filled(), (std::vector<int>{1, 5}));
  draw_frame();
  EXPECT_EQ(filled(), (std::vector<int>{1, 5, 10}));
  EXPECT_TRUE(bank->pending().empty());
}

TEST_F(GLPreloadBank, AFilledPlaceShowsItsThumbnailAndAnOpenPreviewLeavesTheGrid) {
  fill(0);
  draw_frame();
  draw_frame();
  const float e = 4.0f / 5.25f;
  EXPECT_TRUE(is_picture(place_pixel(0, 2.0f, 0.5f * (4.0f + e)))) << std::hex << place_pixel(0, 2.0f, 2.38f);
  EXPECT_FALSE(bank->preload_clip(0)->preview_pending);
  // The empty second place shows its face, not a picture.
  EXPECT_FALSE(is_picture(place_pixel(1, 2.0f, 2.0f)));
  EXPECT_NE(place_pixel(1, 2.0f, 2.0f) & 0xFFFFFF00u, 0u);

  // Open: place 1 leaves the grid and place 2 moves into its cell.
  bank->place(0)->command(t_widget_command{0.0f, 0.0f, 0.0f, 1.0f});
  draw_frame();
  EXPECT_FALSE(is_picture(place_pixel(0, 2.0f, 0.5f * (4.0f + e))));
  bank->place(0)->command(t_widget_command{2.0f, 0.0f, 0.0f, 1.0f});
  draw_frame();
  EXPECT_TRUE(is_picture(place_pixel(0, 2.0f, 0.5f * (4.0f + e))));
}

class GLLoadProgress : public tav_gl_test {
protected:
  void SetUp() override {
    tav_gl_test::SetUp();
    env = std::make_unique<preload_env>();
  }
  void TearDown() override {
    env.reset();
    tav_gl_test::TearDown();
  }
  std::unique_ptr<preload_env> env;
};

TEST_F(GLLoadProgress, ShowsOnlyAfterItsDelayAndTakesTheReportsWhileItExists) {
  struct delay_case {
    int delay_ms;
    bool shown;
  };
  for (const delay_case& c : {delay_case{-1, true}, delay_case{1000000, false}}) {
    env->comp.config->set_int("/performance/", "millis_before_progress_dialog_showing_up", c.delay_ms);
    {
      tav_preloadloadprogress dialog(frame(), -1, "placeholder");
      EXPECT_EQ(dialog.GetTitle(), "Load Progress");
      EXPECT_FALSE(dialog.IsShown());
      ASSERT_EQ(tav_preloadloadprogress::current(), &dialog);
      load_progress_set_overall(0.5);
      load_progress_set_item(0.999);
      load_progress_set_overall_text("Preload 3");
      load_progress_set_item_text(wxString('x', 45));
      EXPECT_EQ(dialog.IsShown(), c.shown) << c.delay_ms;
      EXPECT_EQ(dialog.overall_gauge->GetValue(), 50);
      EXPECT_EQ(dialog.item_gauge->GetValue(), 99);
      EXPECT_EQ(dialog.overall_text->GetLabel(), "Preload 3" + wxString(' ', 31));
      EXPECT_EQ(dialog.item_text->GetLabel(), wxString('x', 40));
    }
    EXPECT_EQ(tav_preloadloadprogress::current(), nullptr);
    // Reports after the load reach nothing.
    load_progress_set_overall(0.25);
  }
}

}  // namespace
