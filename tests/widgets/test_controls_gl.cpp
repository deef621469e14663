// One panel of every control kind drawn into the GL fixture's back buffer
// (17 interface units across) and read back against the palette, and a real
// file dialog of the document base, opened and cancelled by a timer.
#include "test_route_fixture.h"

#include <app/tav_dialog_seam.h>
#include <app/tav_palette.h>
#include <tests/support/tav_gl_fixture.h>
#include <tests/support/tav_test_support.h>
#include <widgets/tav_button.h>
#include <widgets/tav_choice.h>
#include <widgets/tav_dropdown.h>
#include <widgets/tav_filesaveable.h>
#include <widgets/tav_spincontrol.h>
#include <widgets/tav_textbutton.h>

#include <wx/dialog.h>
#include <wx/filedlg.h>
#include <wx/timer.h>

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
    gl_state_reset();
    gl_viewport(0, 0, width(), height());
    gl_matrix_mode_projection();
    gl_load_identity();
    gl_ortho(0, 17, 0, 17.0 * height() / width(), -10, 10);
    gl_matrix_mode_modelview();
    gl_load_identity();
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  }
  void TearDown() override {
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
  static void draw(tav_widget* w, ui_palette_entry colour) {
    gl_color(colour);
    gl_push_matrix();
    w->render();
    gl_pop_matrix();
  }
  widget_env harness_;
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
  disclosure->set_bbox(0, 0, 1, 1);  // the triangle is drawn at the origin
  draw(disclosure, ui_face);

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
  list->set_bbox(1, 8, 9, 9);
  list->set_elements(&names);
  list->build_rows(4);
  list->handle_event(mouse(widget_event_release, 0, 0, 1, 1, 0, 0));
  ASSERT_TRUE(list->open);
  draw(list, ui_face);

  const rgb face = palette(ui_face);
  const rgb face_top{face.r - static_cast<int>(shade_near_top), face.g - 2, face.b - 2};
  const probe_point points[] = {
      {"button face", 2.0f, 1.95f, face_top},
      {"button face darker at y1", 2.0f, 1.05f, {face.r - 23, face.g - 23, face.b - 23}},
      {"check box face", 4.5f, 1.95f, face_top},
      {"toggle on: red only", 7.0f, 1.95f, {face.r - 2, 0, 0}},
      {"disclosure triangle", 0.35f, 0.5f, palette(ui_symbol)},
      {"disclosure face", 0.9f, 0.9f, face},
      {"focused spin control", 13.0f, 1.5f, palette(ui_red)},
      {"idle spin control", 13.0f, 3.5f, face},
      {"drop-down label", 4.0f, 8.95f, face_top},
      {"drop-down marker, open", 7.5f, 8.6f, palette(ui_symbol)},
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

// Ends whatever modal dialog is up, as an operator pressing Cancel would.
class cancel_timer : public wxTimer {
public:
  void Notify() override {
    for (wxWindow* window : wxTopLevelWindows) {
      auto* dialog = dynamic_cast<wxDialog*>(window);
      if (dialog && dialog->IsModal()) {
        dialog->EndModal(wxID_CANCEL);
        ++cancelled;
      }
    }
  }
  int cancelled = 0;
};

TEST_F(GLControls, RealFileDialogCancelledByTimer) {
  tav_test::temp_dir config_dir;
  tav_config::set_config_folder(config_dir.path());
  set_dialog_seam(nullptr);  // the window system's dialogs
  bool loaded = true;
  int cancelled = 0;
  {
    tav_filesaveable doc("set", "*.tvs", "Please Select a Set File", false);
    cancel_timer timer;
    timer.Start(300);
    loaded = doc.load_with_dialog(false);
    timer.Stop();
    cancelled = timer.cancelled;
    EXPECT_TRUE(doc.needs_dialog());
  }
  set_dialog_seam(&tav_test::dialogs());
  tav_config::set_config_folder("");
  EXPECT_FALSE(loaded);
  EXPECT_GE(cancelled, 1);
}

}  // namespace
