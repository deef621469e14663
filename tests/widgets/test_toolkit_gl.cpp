// What the operator sees of the skin, the panel and the spline curve, read
// back from the GL fixture's back buffer (17 interface units across); the
// number dialogs and "Set pivot values" driven through the dialog seam.
#include <app/tav_config.h>
#include <app/tav_dialog_seam.h>
#include <app/tav_numberdialogs.h>
#include <app/tav_palette.h>
#include <app/tav_singleton.h>
#include <app/tav_sysutils.h>
#include <tests/support/tav_gl_fixture.h>
#include <tests/support/tav_test_support.h>
#include <tinyxml.h>
#include <widgets/tav_colorpicker.h>
#include <widgets/tav_iconbuttons.h>
#include <widgets/tav_intcontrol.h>
#include <widgets/tav_panel.h>
#include <widgets/tav_pivot.h>
#include <widgets/tav_route.h>
#include <widgets/tav_routedialog.h>
#include <widgets/tav_skin.h>
#include <widgets/tav_slider.h>
#include <widgets/tav_splinecontrol.h>
#include <widgets/tav_widgetpass.h>
#include <wx/checkbox.h>
#include <wx/colordlg.h>
#include <wx/combobox.h>
#include <wx/radiobox.h>
#include <wx/slider.h>
#include <wx/spinctrl.h>
#include <wx/textctrl.h>

#include <clocale>
#include <cmath>
#include <functional>

#include "test_route_fixture.h"

using namespace tav_widget_test;

namespace {

// One pixel's colour as integers from 0 to 255, without alpha.
struct rgb {
  int r, g, b;
};

// Base fixture for tests that draw and read pixels back. Positions are given in interface units,
// and px() and at() turn them into pixels, so the checks do not depend on the surface's size.
class GLToolkit : public tav_gl_test {
protected:
  void SetUp() override {
    tav_gl_test::SetUp();
    harness_.start();
    start_interface_drawing();
    capture_view_state();
    set_widget_extents_pass_active(true);
    // Leaves a known scissor box covering the whole surface, with clipping off, so a test that
    // clips starts from a defined state.
    gl_scissor(0, 0, static_cast<float>(width()), static_cast<float>(height()));
    gl_disable_scissor();
    glEnableClientState(GL_VERTEX_ARRAY);  // as the engine's defaults have it
  }
  // Undoes SetUp() in reverse order; the GL calls have to run before the base class tears down.
  void TearDown() override {
    glDisableClientState(GL_VERTEX_ARRAY);
    set_widget_extents_pass_active(false);
    clear_widget_extents();
    harness_.stop();
    tav_gl_test::TearDown();
  }
  // The width spans 17 units and the same scale serves both axes. With a width of 850 a unit is 50
  // pixels, so 2.5 becomes 125.
  int px(float units) const { return static_cast<int>(std::lround(units * width() / 17.0f)); }
  // Red sits in the top byte of the packed pixel and the lowest byte is ignored: 0x00A0A0FF reads
  // as 0, 160, 160.
  rgb at(float x, float y) const {
    const uint32_t p = pixel(px(x), px(y));
    return rgb{static_cast<int>(p >> 24), static_cast<int>((p >> 16) & 0xFF),
               static_cast<int>((p >> 8) & 0xFF)};
  }
  // Compares channel by channel with the tolerance included, so 152 still passes for 160 at the
  // default of 8.
  static bool near(const rgb& c, int r, int g, int b, int tolerance = 8) {
    return std::abs(c.r - r) <= tolerance && std::abs(c.g - g) <= tolerance && std::abs(c.b - b) <= tolerance;
  }
  widget_env harness_;
};

std::string skin_dir() { return std::string(TAV_TEST_RESOURCES_DIR) + "/skin"; }

TEST_F(GLToolkit, SkinIconAtItsAtlasRegion) {
  tav_skin skin;
  ASSERT_TRUE(skin.load_skin_atlas_from(skin_dir() + "/default.png"));
  EXPECT_EQ(skin.atlas_size(), 512.0f);
  gl_push_matrix();
  // Places a unit square at x 2 to 6 and y 2 to 6. The sample at (2.6, 5.4) is then 0.15 across
  // and 0.85 up, and (7, 4) lies beside the icon.
  gl_translate(2, 2, 0);
  gl_scale(4, 4, 1);
  skin.draw_skin_sprite(tav_skin::curve_catmull_icon);
  gl_pop_matrix();
  // The icon's teal ground in its upper left, its white curve through the
  // middle, nothing outside it.
  const rgb ground = at(2.6f, 5.4f);
  EXPECT_TRUE(near(ground, 0, 160, 160, 12)) << ground.r << "," << ground.g << "," << ground.b;
  const rgb outside = at(7.0f, 4.0f);
  EXPECT_TRUE(near(outside, 0, 0, 0)) << outside.r;
  gl_push_matrix();
  // The same placement moved 6 units right, so the sample at 8.6 falls on the same spot of the
  // second icon.
  gl_translate(8, 2, 0);
  gl_scale(4, 4, 1);
  skin.draw_skin_sprite(tav_skin::curve_flat_icon);
  gl_pop_matrix();
  const rgb flat = at(8.6f, 5.4f);
  EXPECT_TRUE(near(flat, 160, 160, 0, 12)) << flat.r << "," << flat.g << "," << flat.b;
}

TEST_F(GLToolkit, SkinPicturesOpenOnceAndRefuseEscapes) {
  // Empties the cache first, so that the next request really is the first one for this picture.
  clear_skin_pictures();
  // The first request already knows the size but has no texture yet. The second returns a texture
  // and the same media object, which shows that the picture was not opened again.
  const t_skinmedia first = get_skin_picture({"keystone", "grid", "square"});
  EXPECT_EQ(first.texture, 0u);
  EXPECT_EQ(first.width, 32.0);
  const t_skinmedia second = get_skin_picture({"keystone", "grid", "square"});
  EXPECT_NE(second.texture, 0u);
  EXPECT_EQ(second.media, first.media);
  // The second round covers a repeated request for a name that has already failed.
  for (int i = 0; i < 2; ++i) {
    const t_skinmedia missing = get_skin_picture({"keystone", "nothing"});
    EXPECT_EQ(missing.width, 0.0);
    EXPECT_EQ(missing.media, nullptr);
  }
  // A parent folder step and a slash inside a part are both refused, which keeps the lookup within
  // the skin folder.
  EXPECT_EQ(get_skin_picture({"..", "config"}).media, nullptr);
  EXPECT_EQ(get_skin_picture({"keystone/grid", "square"}).media, nullptr);
  EXPECT_EQ(skin_picture_name({"a", "b"}), "./skin/a/b.png");
  // An empty part ends the path: "c" is dropped and "a" becomes the file name.
  EXPECT_EQ(skin_picture_name({"a", "", "c"}), "./skin/a.png");
  clear_skin_pictures();
}

TEST_F(GLToolkit, PanelClipsItsContent) {
  auto* panel = new tav_panel;
  // The box runs from (1, 1) to (8, 6), so the samples at x = 12 and y = 8 lie outside it.
  panel->set_bbox(1, 1, 8, 6);
  panel->render();
  EXPECT_TRUE(near(at(4, 3), 64, 64, 64)) << "background";
  panel->begin_clip();
  // Lifts the content slightly in front of the panel's background; the opposite translation below
  // takes the shift back before the clip ends.
  gl_translate(0, 0, 0.1);
  const float red[4] = {1, 0, 0, 1};
  gl_color(red);
  // Deliberately larger than the panel on every side, so black at the outer samples can come from
  // clipping alone.
  draw_rect_filled(t_rectf{0, 0, 17, 10});
  gl_translate(0, 0, -0.1);
  panel->end_clip();
  EXPECT_FALSE(gl_scissor_enabled());
  EXPECT_TRUE(near(at(4, 3), 255, 0, 0)) << "content inside";
  EXPECT_TRUE(near(at(12, 3), 0, 0, 0)) << "content clipped right of the panel";
  EXPECT_TRUE(near(at(4, 8), 0, 0, 0)) << "content clipped above the panel";
  // Inside an area that clips already, the area's box comes back.
  gl_scissor(10, 20, 30, 40);
  gl_enable_scissor();
  // Nothing is drawn between the two calls; what counts is the state that end_clip() leaves. The
  // outer box and the enabled flag must both return, where the earlier case had to end with
  // clipping off.
  panel->begin_clip();
  panel->end_clip();
  float box[4];
  gl_get_scissor(box);
  EXPECT_EQ(box[0], 10);
  EXPECT_EQ(box[3], 40);
  EXPECT_TRUE(gl_scissor_enabled());
  gl_disable_scissor();
}

TEST_F(GLToolkit, SplineCurveDrawsItsLine) {
  // Two points at the same height give a flat curve. With a box of 8 by 4 moved by (2, 2), it
  // spans x 2 to 10 at y = 4.
  auto* curve = new tav_splinecontrol(std::vector<std::pair<double, double>>{{0, 0.5}, {1, 0.5}});
  curve->set_curve_type(tav_splinecontrol::curve_linear);
  curve->set_bbox(0, 0, 8, 4);
  gl_push_matrix();
  gl_translate(2, 2, 0);
  const float ground[4] = {0.1f, 0.1f, 0.1f, 1};
  gl_color(ground);
  curve->render_curve(false);
  gl_pop_matrix();
  // A flat line at half height: yellow at y = 4 across the box.
  for (float x : {3.0f, 6.0f, 9.0f}) {
    // Joins three neighbouring rows so that a line shifted by one pixel through rounding is still
    // found. The ground is about 26 in each channel, and joining 26 with itself stays 26, so the
    // ground alone cannot exceed 150.
    const uint32_t p = pixel(px(x), px(4.0f)) | pixel(px(x), px(4.0f) + 1) | pixel(px(x), px(4.0f) - 1);
    EXPECT_GT(static_cast<int>(p >> 24), 150) << x;
    EXPECT_GT(static_cast<int>((p >> 16) & 0xFF), 150) << x;
  }
  EXPECT_TRUE(near(at(5, 3), 26, 26, 26)) << "ground below the line";
  // Rendering has to clear the dirty flag.
  EXPECT_FALSE(curve->is_dirty());
}

// ---------------------------------------------------------------------------
// Dialogs through the seam

class filling_seam : public tav_dialog_seam {
public:
  // Plain questions get a default answer; the tests using this seam work through show_modal().
  t_dialog_answer ask(const t_dialog_request&) override { return t_dialog_answer(); }
  // Takes the place of the modal loop. The real dialog object goes to fill, which edits its
  // controls as a user would, and the value fill returns becomes the dialog's result. Without a
  // callback the dialog counts as cancelled.
  int show_modal(wxDialog& dialog, const t_dialog_request& request) override {
    titles.push_back(request.title);
    return fill ? fill(dialog) : wxID_CANCEL;
  }
  // Replaced by a test before each opening that needs different input.
  std::function<int(wxDialog&)> fill;
  // Titles in the order of opening; the size tells how many dialogs were shown.
  std::vector<std::string> titles;
};

// Adds a scripted dialog seam to the GL fixture, so dialogs can be filled in and closed without an
// operator.
class GLNumberDialogs : public GLToolkit {
protected:
  void SetUp() override {
    GLToolkit::SetUp();
    set_dialog_seam(&seam);
  }
  void TearDown() override {
    // The seam is a member of this fixture, so the global pointer to it must be gone before the
    // fixture is destroyed.
    set_dialog_seam(nullptr);
    GLToolkit::TearDown();
  }
  filling_seam seam;
};

// Opens the same control three times, because each opening has to start from what the previous one
// stored: first the number 12, then 77, then the pool 2x9.
TEST_F(GLNumberDialogs, IntegerSettingsSetTheNumberOrAPool) {
  auto* n = new tav_intcontrol(tav_intcontrol::entry_pool);
  n->set_range(0, 100, 1);
  n->set_value(12);
  seam.fill = [](wxDialog& d) {
    // The reference cast throws if another kind of dialog was opened, so a wrong dialog cannot
    // pass unnoticed.
    auto& dialog = dynamic_cast<tav_dialog_intcontrol&>(d);
    EXPECT_EQ(dialog.type_choice->GetSelection(), 0);  // a plain number: the number type
    EXPECT_EQ(dialog.number_spin->GetValue(), 12);
    dialog.number_spin->SetValue(77);
    return wxID_OK;
  };
  n->handle_event(mouse(widget_event_double_click, 0, 0, 10, 10, 5, 5));
  EXPECT_EQ(n->get_int_value(), 77);
  ASSERT_EQ(seam.titles.size(), 1u);

  seam.fill = [](wxDialog& d) {
    auto& dialog = dynamic_cast<tav_dialog_intcontrol&>(d);
    dialog.is_pool = true;
    // is_pool is set directly, without an event from the type choice, so the controls have to be
    // brought in line by hand before the field is filled.
    dialog.update_controls();
    dialog.pool_field->ChangeValue("2x9");
    return wxID_OK;
  };
  n->open_settings_dialog();
  // The pool text 2x9 also gives the control its integer value, the 9 after the x.
  EXPECT_EQ(n->get_int_value(), 9);
  EXPECT_EQ(n->pool(), "2x9");
  // Reopened: the pool type with its text; switching to a number and back
  // brings the pool text back.
  seam.fill = [](wxDialog& d) {
    auto& dialog = dynamic_cast<tav_dialog_intcontrol&>(d);
    EXPECT_EQ(dialog.type_choice->GetSelection(), 1);
    EXPECT_EQ(dialog.pool_field->GetValue(), "2x9");
    EXPECT_FALSE(dialog.number_spin->IsEnabled());
    // Leaving the pool type empties the visible field, so the dialog itself must remember the text
    // for the way back.
    dialog.is_pool = false;
    dialog.update_controls();
    EXPECT_EQ(dialog.pool_field->GetValue(), "");
    dialog.is_pool = true;
    dialog.update_controls();
    EXPECT_EQ(dialog.pool_field->GetValue(), "2x9");
    return wxID_CANCEL;
  };
  n->open_settings_dialog();
  EXPECT_EQ(n->get_int_value(), 9);  // cancel changes nothing
}

// Values are in milliseconds: 61000 is 61 seconds, shown as one minute and one second, and the
// typed two seconds come back as 2000.
TEST_F(GLNumberDialogs, TimeEntryShowsAndReadsTimeCode) {
  auto* n = new tav_intcontrol(tav_intcontrol::entry_time);
  n->set_range(0, 10000000, 1);
  n->set_value(61000);
  seam.fill = [](wxDialog& d) {
    auto& dialog = dynamic_cast<tav_dialog_intcontrol&>(d);
    EXPECT_EQ(dialog.time_field->GetValue(), "61000");
    // SetSelection() sends no event, so the handler is called by hand with one built for it.
    dialog.format_choice->SetSelection(2);
    wxCommandEvent event(wxEVT_RADIOBOX, tav_dialog_intcontrol::id_format_choice);
    dialog.on_format(event);
    EXPECT_EQ(dialog.time_field->GetValue(), "00:01:01:00");
    dialog.time_field->ChangeValue("00:00:02:00");
    return wxID_OK;
  };
  n->open_settings_dialog();
  EXPECT_EQ(n->get_int_value(), 2000);
  // The format chosen in the dialog stays with the control after OK.
  EXPECT_EQ(n->display_mode, 2);
}

// The dialog shows the mean of the selected pivots and moves them together. Pivots at x = 0.25 and
// 0.5 have the mean 0.375; entering 0.875 adds 0.5 to both, giving 0.75 and 1.0, so their distance
// is kept.
TEST_F(GLNumberDialogs, SetPivotValuesMovesTheSelectionUnderACommaLocale) {
  auto* s = new tav_splinecontrol;
  tav_pivot::drag_group = {s->pivot(1), s->pivot(2)};
  const char* saved = std::setlocale(LC_NUMERIC, nullptr);
  // Copied into a string because the next setlocale() call may overwrite the text behind the
  // returned pointer.
  const std::string saved_locale = saved ? saved : "C";
  const bool comma = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
  seam.fill = [](wxDialog& d) {
    auto& dialog = dynamic_cast<tav_dialog_enterrealvalue&>(d);
    // The fields must show a decimal point even while the C locale writes a comma.
    EXPECT_EQ(dialog.x_field->GetValue(), "0.375000");
    EXPECT_EQ(dialog.y_field->GetValue(), "0.375000");
    dialog.x_field->ChangeValue("0.875");
    dialog.y_field->ChangeValue("not a number");
    return wxID_OK;
  };
  wxCommandEvent none;
  s->on_set_pivot_values(none);
  // The locale belongs to the whole process, so it is put back before the remaining checks.
  std::setlocale(LC_NUMERIC, saved_locale.c_str());
  EXPECT_FLOAT_EQ(s->pivot(1)->x, 0.75f);
  EXPECT_FLOAT_EQ(s->pivot(2)->x, 1.0f);
  EXPECT_FLOAT_EQ(s->pivot(1)->y, 0.25f);  // an unreadable text keeps the mean
  seam.fill = [](wxDialog&) { return wxID_CANCEL; };
  s->on_set_pivot_values(none);
  EXPECT_FLOAT_EQ(s->pivot(1)->x, 0.75f);
  // A machine without the German locale still runs the test, and the log tells that the comma case
  // was not exercised.
  if (!comma) GTEST_LOG_(INFO) << "no decimal-comma locale installed";
  // drag_group is static and outlives the test, so the pivots must not stay in it.
  tav_pivot::drag_group.clear();
}

}  // namespace

namespace {

using GLColourPicker = GLToolkit;

TEST_F(GLColourPicker, ConversionsSlidersAndBrightness) {
  auto* picker = new tav_colorpicker;
  auto* owner = new probe_widget;
  picker->set_link(ptr(owner), 9);
  picker->set_rgba(1, 0, 0, 1);
  // One colour change sends one command, although several sliders move with it.
  EXPECT_EQ(owner->commands.size(), 1u);
  EXPECT_NEAR(picker->hue()->get_value(), 0.0f, 1e-5);
  EXPECT_NEAR(picker->saturation()->get_value(), 1.0f, 1e-5);
  EXPECT_NEAR(picker->value_slider()->get_value(), 1.0f, 1e-5);
  picker->value_slider()->set_value(0.5f);  // its command comes back to the picker
  EXPECT_NEAR(picker->colour[0], 0.5f, 1e-5);
  EXPECT_NEAR(picker->base_colour[0], 0.5f, 1e-5);
  // The qualified call stores the value through the base class, not through a slider override. The
  // command that a moved slider would send is then delivered by hand, so the picker reacts exactly
  // once.
  auto brightness_to = [&](float b) {
    picker->brightness()->tav_widget::set_value(b);
    t_widget_command c;
    c.command = 4;
    c.kind = -1;
    picker->command(c);
  };
  brightness_to(0.5f);
  // The base red is 0.5, so a brightness of 0.5 gives 0.25. The next step to 0.8 gives 0.5 * 0.8 =
  // 0.4; scaling the displayed 0.25 instead would give 0.2.
  EXPECT_NEAR(picker->colour[0], 0.25f, 1e-5);
  brightness_to(0.8f);
  EXPECT_NEAR(picker->colour[0], 0.4f, 1e-5);  // always the same base
  picker->set_rgba(0.2f, 0.4f, 0.6f, 0.5f);
  float rgb[4];
  picker->get_rgb(rgb);
  EXPECT_FLOAT_EQ(rgb[2], 0.6f);
  // get_rgb() fills four floats and reports full alpha, although the colour was set with 0.5.
  EXPECT_FLOAT_EQ(rgb[3], 1.0f);
  double h = 0, s = 0, v = 0;
  rgb_to_hsv(0.2, 0.4, 0.6, &h, &s, &v);
  EXPECT_NEAR(picker->hue()->get_value(), h, 1e-3);
  // Looking up a name that matches no slider gives an empty pointer.
  EXPECT_FALSE(picker->get_slider("Red"));
  EXPECT_EQ(picker->get_slider("hue").get(), static_cast<tav_widget*>(picker->hue()));
  TiXmlElement parent("Effect");
  picker->save_xml(&parent);
  auto* other = new tav_colorpicker;
  // Read before the load, to compare with afterwards: the load restores colour and alpha, but
  // leaves the sliders where they were.
  const float green_before = other->green()->get_value();
  other->load_xml(parent.FirstChildElement("ColorPicker"), 0);
  EXPECT_FLOAT_EQ(other->colour[1], 0.4f);
  EXPECT_FLOAT_EQ(other->colour[3], 0.5f);
  EXPECT_EQ(other->green()->get_value(), green_before);  // sliders do not follow a load
}

TEST_F(GLColourPicker, PickReadsTheFrameAndRestoresTheReadBuffer) {
  const float magenta[4] = {1, 0, 1, 1};
  gl_color(magenta);
  draw_rect_filled(t_rectf{1, 1, 4, 4});
  glFinish();
  // Selects the front buffer on purpose. The magenta was drawn to the back buffer, so the picker
  // has to switch buffers to see it, and a missing restore would show up below.
  glReadBuffer(GL_FRONT);
  auto* picker = new tav_colorpicker;
  // The pointer is at pixel px(2) on both axes, inside the rectangle from 1 to 4 units.
  picker->handle_event(mouse(widget_event_drag, 0, 0, 100, 100, px(2), px(2)));
  EXPECT_NEAR(picker->colour[0], 1.0f, 0.02);
  EXPECT_NEAR(picker->colour[1], 0.0f, 0.02);
  EXPECT_NEAR(picker->colour[2], 1.0f, 0.02);
  GLint read_buffer = 0;
  glGetIntegerv(GL_READ_BUFFER, &read_buffer);
  EXPECT_EQ(read_buffer, GL_FRONT);  // as it was found
  glReadBuffer(GL_BACK);
  // A picked colour starts at full brightness.
  EXPECT_EQ(picker->brightness()->tav_widget::get_value(), 1.0f);
}

TEST_F(GLColourPicker, DrawsItsWheelFromTheSecondFrame) {
  auto* picker = new tav_colorpicker;
  picker->set_rgba(0, 1, 0, 1);
  // Two frames are drawn before sampling, as the wheel is not expected in the first one.
  picker->render();
  picker->render();
  // The wheel's white centre at (s + (H - 2s) / 2) of the 5-unit picker.
  const rgb centre = at(2.5f, 2.5f);
  // White sums to 765 and the chosen green to 255, so a sum above 600 must come from the wheel's
  // pale centre.
  EXPECT_GT(centre.r + centre.g + centre.b, 600) << centre.r << "," << centre.g << "," << centre.b;
}

}  // namespace

namespace {

// Adds two connected widgets and a private configuration store, so formulas can be edited on a
// real route and favourites saved without touching the user's settings.
class GLExpressionEditor : public GLNumberDialogs {
protected:
  void SetUp() override {
    GLNumberDialogs::SetUp();
    // The folder has to be set before the store is held, so that the store works in the temporary
    // directory.
    tav_config::set_config_folder(config_dir.path());
    // The program holds the store for its whole run.
    config = std::make_unique<tav_singleton_hold<tav_config>>();
    source = new probe_widget;
    target = new probe_widget;
    source->connect(ptr(target));
    // A plain pointer to the route that source holds; it is valid while that connection exists.
    route = source->get_route_out(0).get();
  }
  void TearDown() override {
    // The store goes first, while its folder is still configured.
    config.reset();
    tav_config::set_config_folder("");
    GLNumberDialogs::TearDown();
  }
  // Sends a value through the route and returns what arrives. The frame pass is needed in between,
  // because target is read only after the route has carried the value over.
  float step(float v) {
    source->set_value(v);
    frame_pass();
    return target->get_value();
  }
  tav_test::temp_dir config_dir;
  std::unique_ptr<tav_singleton_hold<tav_config>> config;
  probe_widget* source = nullptr;
  probe_widget* target = nullptr;
  tav_route* route = nullptr;
};

// The sliders count in thousandths, so 0.2 + 0.7*x gives 200 and 700. A formula without a base
// term, such as 1.0 * x, shows 500 on both, and in the clamp case the range shows the size 250
// without its minus sign.
TEST_F(GLExpressionEditor, OpensWithTheRoutesFormulaAndItsLinearPart) {
  struct {
    const char* expression;
    int base, range;
  } cases[] = {{"1.0 * x", 500, 500}, {"0.2 + 0.7*x", 200, 700}, {"clamp(0.1 - 0.25*x, 0, 1)", 100, 250}};
  for (const auto& c : cases) {
    route->set_expression(c.expression);
    tav_routedialog dialog(nullptr, wxID_ANY, "Expression Editor", route);
    EXPECT_EQ(dialog.text(), c.expression);
    EXPECT_EQ(dialog.base_slider->GetValue(), c.base) << c.expression;
    EXPECT_EQ(dialog.range_slider->GetValue(), c.range) << c.expression;
  }
}

TEST_F(GLExpressionEditor, LiveUpdatesUseAScratchParserAndCancelRestores) {
  route->set_expression("1.0 * x");
  seam.fill = [this](wxDialog& d) {
    auto& dialog = dynamic_cast<tav_routedialog&>(d);
    dialog.base_slider->SetValue(200);
    dialog.range_slider->SetValue(700);
    wxScrollEvent moved(wxEVT_SCROLL_CHANGED);
    // SetValue() on a slider sends no scroll event, so the handler is called directly.
    dialog.on_slider_changed(moved);
    EXPECT_EQ(dialog.text(), "0.200 + 0.700*x");
    EXPECT_EQ(dialog.status_text->GetValue(), "Syntax Ok.");
    EXPECT_EQ(route->expression(), "0.200 + 0.700*x");  // applied at once
    // 0.2 + 0.7 * 0.5 = 0.55: the edit already works on the route while the dialog is open.
    EXPECT_NEAR(step(0.5f), 0.55f, 1e-5);
    // Setting the text of the box triggers the check. The broken formula changes the status but
    // must not reach the route, which keeps its last good one and still yields 0.2 + 0.7 = 0.9 for
    // 1.
    dialog.expression_box->SetValue("1.0 - (x");  // a syntax error
    EXPECT_NE(dialog.status_text->GetValue(), "Syntax Ok.");
    EXPECT_EQ(route->expression(), "0.200 + 0.700*x");
    EXPECT_NEAR(step(1.0f), 0.9f, 1e-5);  // the route still maps
    return wxID_CANCEL;
  };
  route->open_editor();
  EXPECT_EQ(route->expression(), "1.0 * x");  // cancel puts it back
  EXPECT_EQ(tav_test::dialogs().unexpected(), 0);

  seam.fill = [](wxDialog& d) {
    auto& dialog = dynamic_cast<tav_routedialog&>(d);
    dialog.update_while_typing_box->SetValue(false);
    wxCommandEvent clicked(wxEVT_CHECKBOX);
    // Changing the box from code sends no click, so the handler is told about it here.
    dialog.on_update_while_typing(clicked);
    dialog.expression_box->SetValue("1.0 - x                         // the negative");
    EXPECT_EQ(dialog.status_text->GetValue(), "Syntax OK");  // not checked while off
    return wxID_OK;
  };
  route->open_editor();
  // 1.0 - 0.25 = 0.75, so the text left unchecked during typing was applied on OK.
  EXPECT_NEAR(step(0.25f), 0.75f, 1e-5);  // OK applies, the comment cut
}

TEST_F(GLExpressionEditor, FavouritesAreStoredWithPointDecimalsUnderACommaLocale) {
  const bool comma = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
  route->set_expression("1.0 * x");
  seam.fill = [](wxDialog& d) {
    auto& dialog = dynamic_cast<tav_routedialog&>(d);
    dialog.base_slider->SetValue(250);
    dialog.range_slider->SetValue(500);
    wxScrollEvent moved(wxEVT_SCROLL_CHANGED);
    dialog.on_slider_changed(moved);
    wxCommandEvent clicked(wxEVT_BUTTON, tav_routedialog::id_favourite);
    dialog.on_add_favourite(clicked);
    // Adding a favourite also closes the dialog, so the result is taken from the dialog itself and
    // not chosen by the callback.
    return dialog.GetReturnCode();
  };
  route->open_editor();
  std::setlocale(LC_NUMERIC, "C");
  // The slider values 250 and 500 become 0.250 and 0.500, written with points although the dialog
  // ran under the comma locale.
  EXPECT_EQ(route->expression(), "0.250 + 0.500*x");
  std::unique_ptr<TiXmlElement> stored = config->get()->copy_section("/routeediting/");
  ASSERT_TRUE(stored);
  std::vector<std::string> favourites;
  for (TiXmlElement* f = stored->FirstChildElement("favourite"); f; f = f->NextSiblingElement("favourite"))
    favourites.push_back(f->Attribute("expression"));
  // The new favourite comes last, after two that are already in a fresh store.
  ASSERT_EQ(favourites.size(), 3u);
  EXPECT_EQ(favourites[2], "0.250 + 0.500*x");
  // The next dialog lists them.
  tav_routedialog again(nullptr, wxID_ANY, "Expression Editor", route);
  EXPECT_EQ(again.expression_box->GetCount(), 3u);
  if (!comma) GTEST_LOG_(INFO) << "no decimal-comma locale installed";
}

}  // namespace

namespace {

using GLIconButtons = GLToolkit;

TEST_F(GLIconButtons, TransportStatesAndSymbols) {
  auto* play = new tav_playbutton;
  play->set_fixed_icon(true);
  play->handle_event(mouse(widget_event_release, 0, 0, 10, 10, 5, 5));
  EXPECT_TRUE(play->running);  // still flips
  auto* pause = new tav_pausebutton;
  pause->set_value(1.0f);
  // Two values of 1 in a row must not leave the button paused, and a value just below 1 must not
  // pause it either.
  pause->set_value(1.0f);
  EXPECT_FALSE(pause->paused);
  pause->set_value(0.999f);
  EXPECT_FALSE(pause->paused);
  EXPECT_EQ((new tav_layerpreviewbutton)->type_id(), 16);

  // The play triangle (fixed icon) in the symbol colour at the face's
  // middle, the face around it.
  play->set_bbox(2, 2, 4, 4);
  // The face is drawn in the current colour, so it is set before each render to make the samples
  // predictable.
  gl_color(ui_face);
  play->render();
  const rgb middle = at(3.0f, 3.0f);
  // The box from 2 to 4 has its centre at (3, 3), where the dark symbol lies; the corner sample
  // misses the triangle and shows the lighter face.
  EXPECT_LT(middle.r + middle.g + middle.b, 60) << middle.r;
  const rgb corner = at(2.2f, 3.9f);
  EXPECT_GT(corner.r, 60) << corner.r;
  // An arrow pointing nowhere draws no symbol.
  auto* arrow = new tav_arrowbutton;
  arrow->direction = 7;
  arrow->set_bbox(6, 2, 7, 3);
  gl_color(ui_face);
  arrow->render();
  // With no valid direction the sample inside the button still shows the face.
  EXPECT_GT(at(6.5f, 2.4f).r, 60);
}

}  // namespace

namespace {

using GLColourDialog = GLNumberDialogs;

TEST_F(GLColourDialog, DoubleClickAsksThroughTheSeam) {
  auto* picker = new tav_colorpicker;
  picker->set_rgba(1, 0.5f, 0.25f, 1);
  // Starts away from 1, so the check for 1.0 further down proves that accepting a colour resets
  // the brightness.
  picker->brightness()->tav_widget::set_value(0.3f);
  seam.fill = [](wxDialog& d) {
    auto& dialog = dynamic_cast<wxColourDialog&>(d);
    const wxColour shown = dialog.GetColourData().GetColour();
    EXPECT_EQ(shown.Red(), 255);
    // Channels are cut, not rounded: 0.5 * 255 = 127.5 becomes 127, and 0.25 * 255 = 63.75 becomes
    // 63.
    EXPECT_EQ(shown.Green(), 127);
    EXPECT_EQ(shown.Blue(), 63);
    // GetColourData() returns a reference to the dialog's own data, so this stands for the user's
    // choice of green.
    dialog.GetColourData().SetColour(wxColour(0, 255, 0));
    return wxID_OK;
  };
  picker->handle_event(mouse(widget_event_double_click, 0, 0, 10, 10, 5, 5));
  EXPECT_FLOAT_EQ(picker->colour[1], 1.0f);
  EXPECT_FLOAT_EQ(picker->base_colour[1], 1.0f);
  EXPECT_FLOAT_EQ(picker->brightness()->tav_widget::get_value(), 1.0f);
  ASSERT_EQ(seam.titles.size(), 1u);
  seam.fill = [](wxDialog&) { return wxID_CANCEL; };
  picker->handle_event(mouse(widget_event_double_click, 0, 0, 10, 10, 5, 5));
  // Cancelling the second dialog keeps the green chosen in the first.
  EXPECT_FLOAT_EQ(picker->colour[1], 1.0f);
}

}  // namespace
