// One panel of every control kind drawn into the GL fixture's back buffer
// (17 interface units across) and read back against the palette, and a real
// file dialog of the document base, opened and cancelled by a timer.
#include "test_route_fixture.h"

#include <app/tav_config.h>
#include <app/tav_dialog_seam.h>
#include <app/tav_palette.h>
#include <app/tav_text.h>
#include <tests/support/tav_gl_fixture.h>
#include <tests/support/tav_test_support.h>
#include <widgets/tav_button.h>
#include <widgets/tav_choice.h>
#include <widgets/tav_dropdown.h>
#include <widgets/tav_filesaveable.h>
#include <widgets/tav_spincontrol.h>
#include <widgets/tav_textbutton.h>
#include <widgets/tav_widgetpass.h>

#include <wx/dialog.h>
#include <wx/filedlg.h>
#include <wx/modalhook.h>
#include <wx/timer.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

using namespace tav_widget_test;

namespace {

struct rgb {
  int r, g, b;
};

int channel(float c) { return static_cast<int>(std::lround(c * 255.0f)); }

rgb palette(ui_palette_entry entry, float scale = 1.0f) {
  const float* c = ui_color(entry);
  return rgb{channel(c[0] * scale), channel(c[1] * scale), channel(c[2] * scale)};
}

class GLControls : public tav_gl_test {
protected:
  void SetUp() override {
    tav_gl_test::SetUp();
    harness_.start();
    start_interface_drawing();
    // Extents measured as in a frame, with the pointer parked off the panel
    // so no control draws its hover brightening.
    saved_host_ = widget_host();
    tav_widget_host host = saved_host_;
    host.mouse_position_gl = [](int* x, int* y) { *x = *y = 5000; };
    set_widget_host(host);
    capture_view_state();
    set_widget_extents_pass_active(true);
    // The frame's scissor box spans the canvas; controls narrow it.
    gl_scissor(0, 0, static_cast<float>(width()), static_cast<float>(height()));
    gl_disable_scissor();
  }
  void TearDown() override {
    set_widget_extents_pass_active(false);
    clear_widget_extents();
    set_widget_host(saved_host_);
    spin_focus.reset();
    harness_.stop();
    tav_gl_test::TearDown();
  }
  int px(float units) const { return static_cast<int>(std::lround(units * width() / 17.0f)); }
  rgb at(float x_units, float y_units) const {
    const uint32_t p = pixel(px(x_units), px(y_units));
    return rgb{static_cast<int>(p >> 24), static_cast<int>((p >> 16) & 0xFF),
               static_cast<int>((p >> 8) & 0xFF)};
  }
  // Draws one control from the given palette colour, model-view restored.
  // Owners draw a control at their own origin: the control's box starts at
  // (0, 0) and the owner translates to where it goes.
  static void draw(tav_widget* w, ui_palette_entry colour, float at_x = 0, float at_y = 0) {
    gl_color(colour);
    gl_push_matrix();
    gl_translate(at_x, at_y, 0);
    w->render();
    gl_pop_matrix();
  }
  widget_env harness_;
  tav_widget_host saved_host_;

public:
  static std::vector<uint8_t> read_pixels_of(int x, int y, int w, int h) { return read_pixels(x, y, w, h); }
};

struct probe_point {
  const char* what;
  float x, y;
  rgb expected;
};

TEST_F(GLControls, PanelOfEveryControlKind) {
  // The face darkens by 25/255 towards y1: sample near the y2 edge.
  const float shade_near_top = 25.0f / 255.0f * 0.1f * 255.0f;

  auto* button = new tav_button;
  button->set_bbox(1, 1, 3, 2);
  draw(button, ui_face);

  auto* check = new tav_choice;
  check->set_bbox(4, 1, 5, 2);
  check->set_value(1.0f);
  draw(check, ui_face);

  auto* toggle = new tav_toggleabletextbutton;
  toggle->set_bbox(6, 1, 8, 2);
  toggle->set_value(1.0f);
  draw(toggle, ui_face);

  auto* disclosure = new tav_openpanelchoice;
  disclosure->set_bbox(0, 0, 1, 1);
  draw(disclosure, ui_face, 9, 1);

  auto* open_disclosure = new tav_openpanelchoice;
  open_disclosure->set_value(1.0f);
  draw(open_disclosure, ui_face, 9, 3);

  auto* spin = new tav_spinctrl;
  spin->set_bbox(11, 1, 15, 2);
  spin_focus = tav_wptr<tav_spinctrl>(spin);
  draw(spin, ui_face);

  auto* idle_spin = new tav_spinctrl;
  idle_spin->set_bbox(11, 3, 15, 4);
  draw(idle_spin, ui_face);

  wxArrayString names;
  for (int i = 0; i < 10; ++i) names.Add(wxString::Format("clip %d", i));
  auto* list = new tav_choice2;
  list->set_bbox(0, 0, 8, 1);
  list->set_elements(&names);
  list->build_rows(4);
  list->handle_event(mouse(widget_event_release, 0, 0, 1, 1, 0, 0));
  ASSERT_TRUE(list->open);
  draw(list, ui_face, 1, 8);

  const rgb face = palette(ui_face);
  const rgb face_top{face.r - static_cast<int>(shade_near_top), face.g - 2, face.b - 2};
  const probe_point points[] = {
      {"button face", 2.0f, 1.95f, face_top},
      {"button face darker at y1", 2.0f, 1.05f, {face.r - 23, face.g - 23, face.b - 23}},
      {"check box face", 4.5f, 1.95f, face_top},
      {"toggle on: red only", 7.0f, 1.95f, {face.r - 2, 0, 0}},
      {"disclosure triangle", 9.35f, 1.5f, palette(ui_symbol)},
      {"disclosure face", 9.9f, 1.9f, face},
      {"closed triangle reaches low on the left", 9.35f, 1.3f, palette(ui_symbol)},
      {"open triangle points down", 9.5f, 3.3f, palette(ui_symbol)},
      {"open triangle leaves the lower left", 9.35f, 3.3f, face},
      {"focused spin control", 13.0f, 1.5f, palette(ui_red)},
      {"idle spin control", 13.0f, 3.5f, face},
      {"drop-down label", 4.0f, 8.95f, face_top},
      {"drop-down marker, open", 8.5f, 8.6f, palette(ui_symbol)},
      {"drop-down scrollbar beside the rows", 8.55f, 6.0f, palette(ui_face)},
      {"first row: darker", 3.0f, 7.95f, palette(ui_face, 0.95f)},
      {"second row", 3.0f, 6.95f, face},
      {"nothing drawn", 16.5f, 6.0f, {0, 0, 0}},
  };
  for (const probe_point& p : points) {
    SCOPED_TRACE(p.what);
    const rgb got = at(p.x, p.y);
    EXPECT_NEAR(got.r, p.expected.r, 4);
    EXPECT_NEAR(got.g, p.expected.g, 4);
    EXPECT_NEAR(got.b, p.expected.b, 4);
  }
}

TEST_F(GLControls, FaceLeavesTheColourClearAndTheFrameStartsFromTheOwnersColour) {
  auto* button = new tav_button;
  button->set_bbox(1, 1, 3, 2);
  gl_color(ui_orange);
  button->render();
  float c[4];
  gl_get_color(c);
  EXPECT_EQ(c[0] + c[1] + c[2] + c[3], 0.0f);
  gl_color(ui_orange);
  button->render_framed();
  gl_get_color(c);
  for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(c[i], ui_color(ui_orange)[i]);
  // Held with highlight, the face brightens by a quarter.
  button->mouse_down = true;
  glClear(GL_COLOR_BUFFER_BIT);
  gl_color(ui_face);
  button->render();
  EXPECT_NEAR(at(2.0f, 1.95f).r, channel(0.35f + 0.25f) - 2, 4);
}

TEST_F(GLControls, OpenListCoversTheBoxAndItsRows) {
  wxArrayString names;
  for (int i = 0; i < 3; ++i) names.Add(wxString::Format("clip %d", i));
  auto* list = new tav_choice2;
  list->set_elements(&names);
  list->build_rows(4);  // the fourth row stays empty and is skipped
  list->handle_event(mouse(widget_event_release, 0, 0, 1, 1, 0, 0));
  draw(list, ui_face, 1, 8);
  const t_rectf r = list->list_rect;
  EXPECT_NEAR(std::min(r.y1, r.y2), px(5.0f), 1.5f) << "three rows below the box";
  EXPECT_NEAR(std::max(r.y1, r.y2), px(9.0f), 1.5f);
  EXPECT_NEAR(std::max(r.x1, r.x2), px(9.0f), 1.5f);
  EXPECT_EQ(at(3.0f, 4.5f).r, 0) << "the empty fourth row is not drawn";
  // A press elsewhere inside the list keeps it open; outside closes it.
  list->handle_event(mouse(widget_event_pressed_elsewhere, 0, 0, 1, 1, px(3.0f), px(6.0f)));
  EXPECT_TRUE(list->open);
  list->handle_event(mouse(widget_event_pressed_elsewhere, 0, 0, 1, 1, px(12.0f), px(6.0f)));
  EXPECT_FALSE(list->open);
}

// The selection's ends are measured from the box's left edge, so a control
// placed away from the origin shows its selection inside its own box.
TEST_F(GLControls, SpinSelectionIsDrawnInsideItsBox) {
  auto* spin = new tav_spinctrl;
  spin->set_bbox(11, 5, 15, 6);
  spin_focus = tav_wptr<tav_spinctrl>(spin);
  spin->sel_end = 0;
  spin->sel_start = 3;
  spin->sel_end_x = 1.0f;
  spin->sel_start_x = 3.0f;
  draw(spin, ui_face);
  const rgb selection = palette(ui_background);
  const rgb focused = palette(ui_red);
  const rgb inside = at(13.0f, 5.5f);
  EXPECT_EQ(inside.r, selection.r) << "selected part of the box";
  EXPECT_EQ(inside.g, selection.g);
  EXPECT_EQ(at(11.5f, 5.5f).r, focused.r) << "before the selection the box stays red";
  EXPECT_EQ(at(2.0f, 5.5f).r, 0) << "nothing drawn at the origin";
}

// Pixels of the region (window pixels) brighter than the face: label ink.
int bright_pixels(int x, int y, int w, int h) {
  const std::vector<uint8_t> rgba = GLControls::read_pixels_of(x, y, w, h);
  int count = 0;
  for (size_t i = 0; i + 3 < rgba.size(); i += 4)
    if (rgba[i] > 160 && rgba[i + 1] > 160 && rgba[i + 2] > 160) ++count;
  return count;
}

TEST_F(GLControls, CheckBoxShowsItsLabelOnlyWhileOn) {
  tav_textrenderer renderer(std::string(TAV_TEST_RESOURCES_DIR) + "/skin/font/DejaVuSans-Bold.ttf");
  ASSERT_TRUE(renderer.font_loaded());
  tav_textrenderer* saved = engine_textrenderer;
  engine_textrenderer = &renderer;
  // The engine's defaults for text: vertex arrays on, glyphs blended.
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  auto* check = new tav_choice;
  check->set_bbox(0, 0, 2, 1);
  const struct {
    float value;
    bool label_drawn;
  } cases[] = {{1.0f, true}, {0.6f, true}, {0.3f, false}, {0.0f, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    glClear(GL_COLOR_BUFFER_BIT);
    check->set_value(c.value);
    draw(check, ui_face, 4, 4);  // twice: the first measures the extents
    draw(check, ui_face, 4, 4);
    const int ink = bright_pixels(px(4), px(4), px(2), px(1));
    if (c.label_drawn)
      EXPECT_GT(ink, 5);
    else
      EXPECT_EQ(ink, 0);
  }
  glDisable(GL_BLEND);
  glDisableClientState(GL_VERTEX_ARRAY);
  engine_textrenderer = saved;
}

// Notes every modal dialog as it is shown (and lets it show).
class dialog_watch : public wxModalDialogHook {
public:
  int Enter(wxDialog* dialog) override {
    shown = dialog;
    return wxID_NONE;
  }
  void Exit(wxDialog*) override { shown = nullptr; }
  wxDialog* shown = nullptr;
};

// Ends the dialog that is up, as an operator pressing Cancel would.
class cancel_timer : public wxTimer {
public:
  explicit cancel_timer(dialog_watch& watch) : watch_(watch) {}
  void Notify() override {
    if (watch_.shown && watch_.shown->IsModal()) {
      watch_.shown->EndModal(wxID_CANCEL);
      ++cancelled;
    }
  }
  int cancelled = 0;

private:
  dialog_watch& watch_;
};

TEST_F(GLControls, RealFileDialogCancelledByTimer) {
  tav_test::temp_dir config_dir;
  tav_config::set_config_folder(config_dir.path());
  set_dialog_seam(nullptr);  // the window system's dialogs
  bool loaded = true;
  int cancelled = 0;
  {
    tav_filesaveable doc("set", "*.tvs", "Please Select a Set File", false);
    dialog_watch watch;
    watch.Register();
    cancel_timer timer(watch);
    timer.Start(300);
    loaded = doc.load_with_dialog(false);
    timer.Stop();
    watch.Unregister();
    cancelled = timer.cancelled;
    EXPECT_TRUE(doc.needs_dialog());
  }
  set_dialog_seam(&tav_test::dialogs());
  tav_config::set_config_folder("");
  EXPECT_FALSE(loaded);
  EXPECT_GE(cancelled, 1);
}

}  // namespace
