// The clip panel drawn and worked through the whole widget pass: an editor
// stand-in draws the clips of the clip list as the editor's live view does,
// the mouse goes through the toolkit's hit test, and what the panel shows
// is read back from the canvas.
#include <compositing/tav_effectregistry.h>
#include <editor/tav_clip.h>
#include <editor/tav_clip_registry_effects.h>
#include <editor/tav_cliplist.h>
#include <gtest/gtest.h>
#include <media/tav_globalmediacache.h>
#include <tests/compositing/tav_gl_compositing_fixture.h>
#include <tinyxml.h>
#include <widgets/tav_choice.h>
#include <widgets/tav_dropdown.h>
#include <widgets/tav_iconbuttons.h>
#include <widgets/tav_panel.h>
#include <widgets/tav_textbutton.h>
#include <widgets/tav_widgetinput.h>
#include <widgets/tav_widgetpass.h>

#include <array>
#include <cmath>
#include <functional>

#include "clip_fixture.h"
#include "solid_colour_media.h"

namespace {

using rgb = std::array<int, 3>;

// The hooks set in SetUp are lambdas without captures, so what they report has to live in globals.
// SetUp overwrites all four values for each test, as they would otherwise carry over from the test
// before.
int canvas_w = 640, canvas_h = 480;
int mouse_x = -1000, mouse_y = -1000;

// A media of one colour, 64 x 48.
class solid_media : public solid_colour_media {
public:
  // The settings panel test reads these numbers back as text: 25 frames of 64 x 48.
  solid_media() : solid_colour_media(25, 64, 48, {200, 40, 0}) {
    source_file = t_media_path::parse("/shows/take.png");
  }
};

// What the editor's live view does with its clips, over the editor's box.
class editor_standin : public tav_widget {
public:
  explicit editor_standin(tav_cliplist& list) : list_(list) {}
  int type_id() override { return 10; }
  void render() override {
    gl_push_matrix();
    gl_translate(0.0, 0.0, 0.01);
    const float background[4] = {0.15f, 0.15f, 0.15f, 1.0f};
    gl_color(background);
    tav_widget::render();
    // The loop runs over its own copy of the list, so a change to the list during drawing cannot
    // upset it. The pointers are weak, hence the check before each draw.
    const std::vector<tav_wptr<tav_clip>> clips = list_.clips();
    for (const tav_wptr<tav_clip>& clip : clips) {
      // The steps add up: the first clip is drawn at depth 0.11, the second at 0.21. Overlapping
      // panels thus differ in depth when the depth test is on.
      gl_translate(0.0, 0.0, 0.1);
      if (clip) clip->draw_in_editor();
    }
    gl_pop_matrix();
  }

private:
  // Borrowed, not owned: the list must outlive the last render() of this widget.
  tav_cliplist& list_;
};

// A widget of a given type drawn as its box (the deletion area, type 4).
class typed_box : public tav_widget {
public:
  explicit typed_box(int type) : type_(type) {}
  int type_id() override { return type_; }
  void render() override {
    gl_push_matrix();
    gl_translate(0.0, 0.0, 0.01);
    tav_widget::render();
    gl_pop_matrix();
  }

private:
  int type_;
};

// Tests work in units, 17 across the canvas with y up. A test changes the clip or sends mouse
// events, calls pass() to draw a frame, and then reads pixels with at() or widget places with
// middle_of(). Events alone redraw nothing, so what they change on the canvas shows only after the
// next pass().
class GLClipPanel : public tav_gl_compositing_test {
protected:
  void SetUp() override {
    tav_gl_compositing_test::SetUp();
    canvas_w = width();
    canvas_h = height();
    saved_hooks_ = gl_get_host_hooks();
    // A copy of the present hooks with three replaced, so the others keep working; TearDown puts
    // the saved set back.
    gl_host_hooks hooks = saved_hooks_;
    hooks.canvas_width = [] { return canvas_w; };
    hooks.canvas_height = [] { return canvas_h; };
    hooks.frame_clock_ms = [] { return clip_env::now; };
    gl_set_host_hooks(hooks);
    saved_host_ = widget_host();
    tav_widget_host host;
    mouse_x = mouse_y = -1000;
    host.mouse_position_gl = [](int* x, int* y) {
      *x = mouse_x;
      *y = mouse_y;
    };
    host.key_down = [](int) { return false; };
    set_widget_host(host);
    tav_globalmediacache::init_texture_pool();
    clip_env::now = 1000;
    clip_env::frame = 0;
    tav_clip::set_clock([] { return clip_env::now; }, [] { return clip_env::frame; });

    env->make_managers();
    // The layer manager, the editor and the deletion area get boxes that do not overlap, so the
    // point where a drag ends decides which of them receives the clip.
    env->layer_manager->set_bbox(12.0f, 0.1f, 16.9f, 6.0f);
    env->layer_manager->make_top_level();
    list = std::make_unique<tav_cliplist>();
    editor = new editor_standin(*list);
    // Up to the canvas's top, where a dragged panel is smallest.
    editor->set_bbox(0.1f, 0.5f, 7.6f, 12.5f);
    editor->make_top_level();
    list->editor = tav_wptr<tav_widget>(editor);
    list->editor_box = editor->bbox;
    deletion_area = new typed_box(4);
    deletion_area->set_bbox(0.0f, 0.0f, 8.5f, 0.5f);
    deletion_area->make_top_level();

    media = std::make_shared<solid_media>();
    handle = std::make_unique<tav_media_handle>("take", media);
    clip = list->new_clip_for_media(handle.get()).get();
    // The panel is 4 x 4 units at full scale, so from here it reaches to (4.2, 6.0) with its
    // middle at (2.2, 4.0). The sample points in the tests follow from this corner.
    clip->set_editor_position(0.2f, 2.0f);
  }
  void TearDown() override {
    env.reset();  // the clips, before their media and the registry
    // The global pointer is cleared before the effects object it points to is destroyed further
    // down; the registry goes last because the effects object was built on it.
    set_clip_effects(nullptr);
    list.reset();
    handle.reset();
    media.reset();
    effects.reset();
    registry.reset();
    tav_clip::set_clock(nullptr, nullptr);
    tav_globalmediacache::delete_all_textures();
    clear_widget_extents();
    set_widget_host(saved_host_);
    gl_set_host_hooks(saved_hooks_);
    tav_gl_compositing_test::TearDown();
  }

  // Only tests that need effects call this, and they do so before building the settings panel. In
  // the others both pointers stay empty and their reset in TearDown does nothing.
  void use_registry() {
    registry = std::make_unique<tav_effectregistry>();
    effects = std::make_unique<tav_clip_registry_effects>(*registry);
    set_clip_effects(effects.get());
  }

  // One frame: the widget pass over a cleared canvas, with the depth test
  // on as in the program.
  void pass() {
    // Each pass is a new engine frame 40 ms after the last.
    clip_env::now += 40;
    ++clip_env::frame;
    // Old extents go first, so that afterwards the records hold only what this pass drew;
    // drawn_this_pass() relies on that.
    clear_widget_extents();
    set_interface_projection();
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    gl_enable(GL_DEPTH_TEST);
    widget_frame_pass();
    gl_disable(GL_DEPTH_TEST);
    glFinish();
  }
  // Serves both axes, as units are square. On a canvas 640 wide, 2.2 units give 82.8 and so pixel
  // 83.
  static int px(float units) { return static_cast<int>(std::lround(units * canvas_w / 17.0f)); }
  static rgb at(float ux, float uy) {
    // Red sits in the top byte, then green and blue; the lowest byte is dropped.
    const uint32_t p = pixel(px(ux), px(uy));
    return {static_cast<int>(p >> 24), static_cast<int>((p >> 16) & 0xFF), static_cast<int>((p >> 8) & 0xFF)};
  }
  // The tolerance holds for each channel by itself, not for the sum of the differences.
  static bool near(const rgb& a, const rgb& b, int tolerance = 8) {
    for (int i = 0; i < 3; ++i)
      if (std::abs(a[static_cast<size_t>(i)] - b[static_cast<size_t>(i)]) > tolerance) return false;
    return true;
  }
  static std::string text(const rgb& c) {
    return std::to_string(c[0]) + "," + std::to_string(c[1]) + "," + std::to_string(c[2]);
  }
  // A mouse event at a point in units (the canvas's window pixels, y down).
  static void mouse(int kind, float ux, float uy) {
    mouse_x = px(ux);
    mouse_y = px(uy);
    // The position hook answers with y up, while the event carries y down, hence the flip here
    // only. On a 480 high canvas, 2 units up is pixel 75 for the hook and 405 for the event. A
    // move carries button -1, the other kinds button 0.
    widget_mouse_input(kind == widget_event_move ? -1 : 0, kind, px(ux), canvas_h - px(uy));
  }
  // The middle of what a widget covered in the last pass, in units.
  static std::pair<float, float> middle_of(tav_widget& w) {
    // Extents are left, bottom, right and top in pixels. They come from drawing, so the widget
    // must have been drawn by a pass() before this is asked.
    const float* e = w.window_extents;
    const float k = 17.0f / static_cast<float>(canvas_w);
    return {(e[0] + e[2]) / 2.0f * k, (e[1] + e[3]) / 2.0f * k};
  }
  void click_on(tav_widget& w) {
    // The point is taken once, so press and release hit the same spot even if the press moves or
    // hides the widget.
    const auto m = middle_of(w);
    mouse(widget_event_press, m.first, m.second);
    mouse(widget_event_release, m.first, m.second);
  }
  // Press at (x1, y1), drag in steps with a pass between, release at the end.
  void drag(float x1, float y1, float x2, float y2) {
    mouse(widget_event_press, x1, y1);
    // The eighth step lands exactly on the end point, so the release itself moves nothing. The
    // pass after each step lets the panel follow the mouse before the next event.
    for (int i = 1; i <= 8; ++i) {
      mouse(widget_event_drag, x1 + (x2 - x1) * i / 8.0f, y1 + (y2 - y1) * i / 8.0f);
      pass();
    }
    mouse(widget_event_release, x2, y2);
    pass();
  }

  const rgb media_colour{200, 40, 0};
  const rgb fill_colour{38, 38, 38};
  std::unique_ptr<tav_cliplist> list;
  editor_standin* editor = nullptr;
  typed_box* deletion_area = nullptr;
  std::shared_ptr<solid_media> media;
  std::unique_ptr<tav_media_handle> handle;
  std::unique_ptr<tav_effectregistry> registry;
  std::unique_ptr<tav_clip_registry_effects> effects;
  tav_clip* clip = nullptr;

private:
  gl_host_hooks saved_hooks_;
  tav_widget_host saved_host_;
};

}  // namespace

TEST_F(GLClipPanel, ThePictureFillsTheBoxMiddleAndTheOutlineTellsTheSelectedLayer) {
  struct row {
    bool placed;
    rgb outline;
  };
  // The order matters: the clip stays on its layer once placed, so the unplaced case has to run
  // first.
  for (const row& r : {row{false, {191, 191, 191}}, row{true, {153, 0, 0}}}) {
    if (r.placed) {
      ASSERT_TRUE(env->track(0)->place_clip(tav_wptr<tav_widget>(clip), 0));
      env->track(0)->select_layer(0);
    }
    pass();
    // The 4:3 picture spans the box's width, from 0.5 to 3.5 units up.
    EXPECT_TRUE(near(at(2.2f, 4.0f), media_colour)) << text(at(2.2f, 4.0f));
    // The box starts at 2.0, so the picture covers 2.5 to 5.5: 2.7 is just inside its lower left
    // corner, 2.3 is below it, and 5.8 on the edge is clear of it.
    EXPECT_TRUE(near(at(0.6f, 2.7f), media_colour)) << text(at(0.6f, 2.7f));
    EXPECT_FALSE(near(at(2.2f, 2.3f), media_colour)) << "the control row lies below the picture";
    // The outline along the box's left edge, above the picture.
    bool outline = false;
    // Rounding may put the thin line one pixel to either side, so three neighbouring columns are
    // tried.
    for (int dx = -1; dx <= 1 && !outline; ++dx)
      outline = near(rgb(at(0.2f + dx * 17.0f / canvas_w, 5.8f)), r.outline, 12);
    EXPECT_TRUE(outline) << (r.placed ? "on the selected layer" : "shown by no layer") << " "
                         << text(at(0.2f, 5.8f));
  }
}

TEST_F(GLClipPanel, AMinimisedClipShowsItsPictureButNoControls) {
  struct row {
    float scale;
    bool controls;
  };
  for (const row& r : {row{0.3f, false}, row{0.7f, true}}) {
    // Both values are set, so the panel is drawn at this scale with no difference left to close.
    clip->scale = clip->target_scale = r.scale;
    pass();
    // The key-in slider's place, the first of the control row.
    const rgb c = at(0.2f + 0.12f * r.scale, 2.0f + 0.25f * r.scale);
    // With no control there, the bare fill shows. The narrow tolerance of 3 lets even a faint
    // control count as drawn.
    EXPECT_EQ(!near(c, fill_colour, 3), r.controls) << r.scale << ": " << text(c);
    EXPECT_TRUE(near(at(0.2f + 2.0f * r.scale, 2.0f + 2.0f * r.scale), media_colour)) << r.scale;
  }
}

TEST_F(GLClipPanel, ThePlayButtonPausesAndResumesTheModeItWasIn) {
  clip->set_play_mode_by_name("bounce");
  pass();
  click_on(*clip->play_button);
  EXPECT_EQ(clip->play_mode_name(), "stop");
  EXPECT_FALSE(clip->play_button->running);
  pass();
  click_on(*clip->play_button);
  EXPECT_EQ(clip->play_mode_name(), "bounce");
}

TEST_F(GLClipPanel, TheToggleOpensTheSettingsPanelBesideTheClipWithTheMediaLines) {
  pass();
  click_on(*clip->panel_toggle);
  ASSERT_TRUE(clip->settings_panel);
  pass();
  pass();
  // One build for two passes: drawing an open panel does not build it again. The same count at the
  // end shows that closing does not either.
  EXPECT_EQ(clip->settings_panel_builds, 1);
  // The panel lies right of the clip's box, 3.5 units wide.
  const auto panel = middle_of(*clip->settings_panel);
  EXPECT_NEAR(panel.first, 0.2f + 4.0f + 1.75f, 0.1f);
  ASSERT_GE(clip->media_buttons.size(), 3u);
  EXPECT_EQ(clip->media_buttons[0]->get_text(), "/shows/take.png");
  EXPECT_EQ(clip->media_buttons[1]->get_text(), "Size:64x48");
  EXPECT_EQ(clip->media_buttons[2]->get_text(), "Length:25/25.000000fps");
  // Closed again, nothing of it is hit any more.
  click_on(*clip->panel_toggle);
  // The query has to see a frame drawn with the panel closed, so a pass comes first.
  pass();
  const auto hits = widgets_at_point(px(panel.first), px(panel.second));
  for (int id : hits) EXPECT_NE(id, clip->settings_panel->id);
  EXPECT_EQ(clip->settings_panel_builds, 1);
}

TEST_F(GLClipPanel, DraggedPanelsLandOnLayersGoToTheDeletionAreaOrShrinkAtTheTop) {
  struct row {
    const char* what;
    bool on_layer_before;
    float x, y;  // where the grab point is dropped
    size_t layers_after;
    bool listed_after;
    float scale_after;
    bool springs_back;
  };
  // The last height is 80 % of the canvas: at 640 x 480 that is 10.2 of 12.75 units, still inside
  // the editor, which ends at 12.5.
  const row rows[] = {
      {"onto the layer manager", false, 14.0f, 3.0f, 1, true, 1.0f, true},
      {"onto the deletion area", false, 3.0f, 0.25f, 0, false, 1.0f, false},
      {"onto the deletion area while shown", true, 3.0f, 0.25f, 1, true, 1.0f, true},
      {"high up in the editor", false, 3.0f, 0.8f * canvas_h * 17.0f / canvas_w, 0, true, 0.3f, false},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    tav_wptr<tav_clip> c = list->new_clip_for_media(handle.get());
    c->set_editor_position(0.2f, 2.0f);
    if (r.on_layer_before) ASSERT_TRUE(env->track(1)->place_clip(tav_wptr<tav_widget>(c.get()), 0));
    pass();
    drag(2.2f, 3.0f, r.x, r.y);
    const bool listed = std::find(list->clips().begin(), list->clips().end(), c) != list->clips().end();
    EXPECT_EQ(listed, r.listed_after);
    // The checks below go through the pointer, so a clip that was deleted ends its row here.
    if (!listed) continue;
    EXPECT_EQ(c->attached_layers().size(), r.layers_after);
    EXPECT_FLOAT_EQ(c->scale, r.scale_after);
    // The target is compared, not the position, which may still be on its way there.
    EXPECT_EQ(c->target_x == 0.2f && c->target_y == 2.0f, r.springs_back)
        << c->target_x << "," << c->target_y;
    if (r.scale_after < 0.7f) EXPECT_EQ(c->caption, "take.png / layer: ");
    // Every row grabs the same point, so its clip must be gone before the next one is made.
    list->remove_clip(c);
    pass();
  }
}

TEST_F(GLClipPanel, ADoubleClickParksTheClipSmallBesideItsLayer) {
  ASSERT_TRUE(env->track(0)->place_clip(tav_wptr<tav_widget>(clip), 2));
  pass();
  mouse(widget_event_double_click, 2.2f, 3.0f);
  EXPECT_FLOAT_EQ(clip->scale, 0.3f);
  // No pass lies between the event and these checks: the scale jumps at once instead of gliding to
  // its target.
  EXPECT_FLOAT_EQ(clip->target_scale, 0.3f);
  const auto place = list->clip_position_for_layer(clip->ordered_layers().front(),
                                                   clip->ordered_layers().front()->track().get());
  EXPECT_FLOAT_EQ(clip->pos_x, static_cast<float>(place.first));
  // Captions count layers from 1, so layer index 2 reads as 3.
  EXPECT_EQ(clip->caption, "take.png / layer: 3 ");
}

TEST_F(GLClipPanel, TheEffectsPageShowsTheChosenEffectsParametersAndTheyWorkThePicture) {
  use_registry();
  clip->effects = {"Invert"};
  // The qualified call skips any override in the toggle's own class and only sets the value; the
  // panel is then built by the explicit call below.
  clip->panel_toggle->tav_widget::set_value(1.0f);
  clip->build_settings_panel();
  pass();
  click_on(*clip->effects_page_button);
  EXPECT_EQ(clip->settings_page, tav_clip::link_effects_page);
  EXPECT_EQ(clip->effect_choosers[0]->get_selected_text(), "Invert");
  pass();
  tav_wptr<tav_widget> amount = clip->effect_param_widget(0, 0);
  ASSERT_TRUE(amount);
  EXPECT_EQ(amount->caption, "Amount");
  // Inverted at the default amount of 1.
  const rgb inverted{55, 215, 255};
  EXPECT_TRUE(near(at(2.2f, 4.0f), inverted)) << text(at(2.2f, 4.0f));
  // The slider lies in the settings panel; its left end is amount 0.
  const float* e = amount->window_extents;
  const float k = 17.0f / static_cast<float>(canvas_w);
  // The settings panel starts at the clip's right edge, 0.2 + 4.0 = 4.2, and is 3.5 wide, so it
  // ends at 7.7.
  EXPECT_GT(e[0] * k, 4.2f);
  EXPECT_LT(e[2] * k, 7.7f);
  // One pixel inside the left end, so the amount may stay slightly above 0. That is why the value
  // is only checked to be below 0.05 and the colour gets the wider tolerance of 14.
  mouse(widget_event_press, (e[0] + 1.0f) * k, (e[1] + e[3]) / 2.0f * k);
  mouse(widget_event_release, (e[0] + 1.0f) * k, (e[1] + e[3]) / 2.0f * k);
  EXPECT_LT(amount->get_value(), 0.05f);
  pass();
  pass();
  EXPECT_TRUE(near(at(2.2f, 4.0f), media_colour, 14)) << text(at(2.2f, 4.0f));

  // The value travels with the clip's "fx" element.
  TiXmlElement parent("Parent");
  clip->save_xml(&parent);
  tav_wptr<tav_clip> copy = list->make_clip();
  copy->load_xml(parent.FirstChildElement("Clip"), 0);
  // Nothing here builds a settings panel for the copy, so loading alone must have made the
  // parameter's widget.
  ASSERT_TRUE(copy->effect_param_widget(0, 0));
  EXPECT_NEAR(copy->effect_param_widget(0, 0)->get_value(), amount->get_value(), 1e-3);
  std::map<std::string, float> values;
  copy->store_values("P", values);
  // The key counts effects from 1 but parameters from 0: widget (0, 0) is stored as 1/0.
  EXPECT_NEAR(values["P/effect/1/0"], amount->get_value(), 1e-3);
}

namespace {

bool drawn_this_pass(const tav_widget& w) {
  for (const auto& record : widget_extents())
    if (record.id == w.id) return true;
  return false;
}

}  // namespace

TEST_F(GLClipPanel, AnUnfoldedListHidesWhatLiesBelowItOnItsPage) {
  use_registry();
  clip->effects = {"Invert"};
  clip->panel_toggle->tav_widget::set_value(1.0f);
  clip->build_settings_panel();
  pass();
  struct row {
    int page;
    size_t list;  // the list unfolded
    // Functions, not pointers, so the widgets are looked up when the row is checked, after its
    // page was switched to and drawn.
    std::function<std::vector<tav_widget*>()> hidden, shown;
  };
  const row rows[] = {
      {tav_clip::link_media_page, 1,
       [&] {
         return std::vector<tav_widget*>{clip->media_lists[2].get(), clip->media_lists[4].get(),
                                         clip->media_buttons.at(0).get()};
       },
       [&] {
         return std::vector<tav_widget*>{clip->media_lists[0].get(), clip->open_button.get()};
       }},
      {tav_clip::link_effects_page, 1,
       [&] {
         return std::vector<tav_widget*>{clip->effect_choosers[2].get(), clip->effect_labels[3].get(),
                                         clip->effect_param_widget(0, 0).get()};
       },
       [&] {
         return std::vector<tav_widget*>{clip->effect_choosers[0].get(), clip->effect_labels[1].get()};
       }},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.page);
    clip->settings_page = r.page;
    pass();
    // Without this check, a widget that is never drawn would pass as hidden later on.
    for (tav_widget* w : r.hidden()) EXPECT_TRUE(drawn_this_pass(*w)) << "folded, all is drawn";
    tav_choice2& list =
        r.page == tav_clip::link_media_page ? *clip->media_lists[r.list] : *clip->effect_choosers[r.list];
    // Its triangle at the right end opens it (the label covers the rest).
    const float mx = list.window_extents[2] * 17.0f / static_cast<float>(canvas_w) - 0.15f;
    const float my = middle_of(list).second;
    mouse(widget_event_press, mx, my);
    mouse(widget_event_release, mx, my);
    ASSERT_TRUE(list.open);
    pass();
    for (tav_widget* w : r.hidden()) EXPECT_FALSE(drawn_this_pass(*w));
    for (tav_widget* w : r.shown()) EXPECT_TRUE(drawn_this_pass(*w));
    // The same point folds the list again, which also leaves the page as the next row expects it.
    mouse(widget_event_press, mx, my);
    mouse(widget_event_release, mx, my);
    EXPECT_FALSE(list.open);
  }
}

TEST_F(GLClipPanel, APanelAboveTheEditorsVisibleTopIsPulledBackUnlessItIsHeld) {
  // The editor reaches 12.5 units up: a panel may rest 1.5 below that.
  const float top = 12.5f - 1.5f;
  for (const bool held : {true, false}) {
    // 20 lies above the limit of 11 and above the editor itself. It is set anew for each case, as
    // the pull back changes it.
    clip->set_editor_position(0.2f, 20.0f);
    clip->pressed = held;
    pass();
    EXPECT_FLOAT_EQ(clip->pos_y, held ? 20.0f : top) << held;
    EXPECT_FLOAT_EQ(clip->target_y, held ? 20.0f : top) << held;
  }
  clip->pressed = false;
}

TEST_F(GLClipPanel, ThePreviewIsDrawnSmallerOverTheBoxMiddle) {
  set_interface_projection();
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  ++clip_env::frame;
  clip->draw_preview();
  glFinish();
  EXPECT_TRUE(clip->has_preview());
  // 0.35 of the box's width high: 1.4 units, 1.87 wide, around (2.2, 4.0).
  EXPECT_TRUE(near(at(2.2f, 4.0f), media_colour)) << text(at(2.2f, 4.0f));
  // The preview spans about 1.27 to 3.13 across and 3.3 to 4.7 up. This point is just inside; the
  // two below are outside it, yet within the picture at its full panel size.
  EXPECT_TRUE(near(at(1.4f, 4.5f), media_colour)) << text(at(1.4f, 4.5f));
  EXPECT_TRUE(near(at(0.6f, 4.0f), rgb{0, 0, 0})) << text(at(0.6f, 4.0f));
  EXPECT_TRUE(near(at(2.2f, 4.9f), rgb{0, 0, 0})) << text(at(2.2f, 4.9f));
}
