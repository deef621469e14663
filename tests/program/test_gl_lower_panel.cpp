// The lower-left panel as the program makes it: the status line shows the
// frame rate the widget pass measured while the pointer is at the left
// edge, and the row of beat and band sliders waits for the editor's Live
// Editor tab.
#include <app/program/tav_engine.h>
#include <app/program/tav_lower_panel_startup.h>
#include <app/tav_config.h>
#include <app/tav_singleton.h>
#include <media/tav_linksunten.h>
#include <tests/support/tav_gl_fixture.h>
#include <widgets/tav_widgetpass.h>
#include <widgets/tav_widgetregistry.h>

#include <gtest/gtest.h>

#include <cmath>

namespace {

int pointer_x = 0;
void pointer(int* x, int* y) {
  *x = pointer_x;
  *y = 5;
}

bool live_tab = false;
bool live_tab_query() { return live_tab; }

class GLLowerPanelProgram : public tav_gl_test {
protected:
  void SetUp() override {
    tav_gl_test::SetUp();
    config = Singleton<tav_config>::acquire();
    config->set_bool("/generators/", "openaudioanalyzer", true);
    config->set_int("/generators/", "audiocontrols", 4);
    tav_widgetregistry::create();
    saved_host = widget_host();
    tav_widget_host host = saved_host;
    host.mouse_position_gl = pointer;
    set_widget_host(host);
    clear_frame_time_samples();
    live_tab = false;
  }
  void TearDown() override {
    delete_lower_panel();
    set_live_editor_tab_query(nullptr);
    clear_frame_time_samples();
    set_widget_host(saved_host);
    tav_widgetregistry::destroy();
    Singleton<tav_config>::release();
    tav_gl_test::TearDown();
  }
  // Frames every `interval_ms`, as the widget pass records them.
  static void frames(int count, int interval_ms) {
    for (int i = 0; i < count; ++i) record_frame_time_sample(static_cast<int64_t>(i) * interval_ms);
  }
  static void draw() {
    start_interface_drawing();
    engine_lowerpanel->render();
  }

  tav_config* config = nullptr;
  tav_widget_host saved_host;
};

}  // namespace

TEST_F(GLLowerPanelProgram, TheStatusLineShowsTheMeasuredFrameRateAtTheLeftEdge) {
  create_lower_panel();
  ASSERT_NE(engine_lowerpanel, nullptr);
  struct row {
    int interval_ms;
    const char* text;
  };
  // Rounded down to a multiple of 0.05: 1000 / 33 = 30.30 shows 30.30,
  // 1000 / 70 = 14.2857 shows 14.25.
  const row rows[] = {{40, ".tav 25.00fps"}, {33, ".tav 30.30fps"}, {70, ".tav 14.25fps"}};
  pointer_x = 10;
  for (const row& r : rows) {
    clear_frame_time_samples();
    frames(50, r.interval_ms);
    draw();
    EXPECT_EQ(engine_lowerpanel->status_line.get_text(), r.text) << r.interval_ms;
  }
  // Away from the edge the line keeps what other widgets wrote into it.
  engine_lowerpanel->set_status("[ hint ]");
  pointer_x = 300;
  draw();
  EXPECT_EQ(engine_lowerpanel->status_line.get_text(), "[ hint ]");
  delete_lower_panel();
  EXPECT_EQ(tav_linksunten::measured_fps, nullptr);
  EXPECT_EQ(tav_linksunten::live_tab_shown, nullptr);
}

TEST_F(GLLowerPanelProgram, TheSliderRowWaitsForTheLiveEditorTab) {
  create_lower_panel();
  tav_slider* band = engine_lowerpanel->band_slider(1);
  ASSERT_NE(band, nullptr);
  const float unplaced = band->bbox.width();
  ASSERT_GT(std::abs(unplaced - 0.15f), 1e-3f);
  // No editor has asked yet: no live tab, nothing placed, the beat stands.
  draw();
  EXPECT_FALSE(live_editor_tab_shown());
  EXPECT_FLOAT_EQ(band->bbox.width(), unplaced);
  // The editor's question, while it shows another tab and then the live one.
  set_live_editor_tab_query(live_tab_query);
  draw();
  EXPECT_FLOAT_EQ(band->bbox.width(), unplaced);
  live_tab = true;
  draw();
  EXPECT_NEAR(band->bbox.width(), 0.15f, 1e-4f);
  EXPECT_NEAR(engine_lowerpanel->beat_slider.bbox.width(), 0.5f, 1e-4f);
  // Right to left from the panel's right edge: the beat slider first.
  EXPECT_NEAR(engine_lowerpanel->beat_slider.bbox.x2, engine_lowerpanel->bbox.x2 - 0.2f, 1e-4f);
}
