// The render output's panel: the section toggles with their shared label,
// the two clocks, the mode toggle and the zoom/pan control along the lower
// edge, the open section's panel, and the preview of the output with one
// gain slider per audio output channel.
#include <app/tav_glstate.h>
#include <app/tav_singleton.h>
#include <compositing/tav_compositing_hooks.h>
#include <compositing/tav_effectregistry.h>
#include <compositing/tav_render.h>
#include <media/tav_audiomanager.h>
#include <widgets/tav_choice.h>
#include <widgets/tav_dropdown.h>
#include <widgets/tav_panel.h>
#include <widgets/tav_scrollbar.h>
#include <widgets/tav_slider.h>
#include <widgets/tav_textbutton.h>
#include <widgets/tav_zoompanctrl.h>

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>

namespace {

// Draws the render output's panel and preview from the widgets its constructor made. In a frame,
// draw_panel paints the background, clocks and toggles first; after the tracks are composed,
// draw_output_preview shows the picture with the channel sliders, and draw_open_section covers it
// with the chosen section. Much of the layout is computed in quarter units, where the box is
// width() * 4 wide. Drawing also has an effect beyond the screen: the slider gains are handed to
// the audio manager while the preview is drawn.
const float background[4] = {0.15f, 0.15f, 0.15f, 1.0f};
const float control[4] = {0.35f, 0.35f, 0.35f, 1.0f};
const float backdrop[4] = {0.0f, 0.0f, 0.0f, 1.0f};
const float slider_outline[4] = {0.25f, 0.25f, 0.25f, 1.0f};

// The toggles, clocks and zoom/pan control are drawn at a quarter unit.
constexpr float quarter = 0.25f;
// Row height in quarter units. It sets the drawing step, the number of visible rows and the scroll
// distance alike.
constexpr float slider_step = 1.3f;
// The clock fields refresh every this many frames.
constexpr long clock_interval = 25;

std::string translated(const std::string& text) {
  return widget_host().translate ? widget_host().translate(text) : text;
}

}  // namespace

// ---- Clocks ------------------------------------------------------------------------

std::string tav_render::wall_clock_text(std::time_t now) {
  std::tm local{};
  // The _r form writes into the caller's structure instead of a static buffer shared by the whole
  // process.
  localtime_r(&now, &local);
  char text[16];
  std::strftime(text, sizeof text, "%H:%M:%S", &local);
  return text;
}

std::string tav_render::engine_clock_text(int64_t engine_ms) {
  // A span, not a time of day: the hours go on past 24.
  const int64_t seconds = std::max<int64_t>(engine_ms, 0) / 1000;
  char text[32];
  std::snprintf(text, sizeof text, "%02" PRId64 ":%02d:%02d", seconds / 3600,
                static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60));
  return text;
}

void tav_render::update_clocks(long frame_number, std::time_t now, int64_t engine_ms) {
  // Frame 0 passes, so the fields can have text from the start. Without a frame counter draw_panel
  // passes 0 on each call, and the clocks then refresh every time.
  if (frame_number % clock_interval != 0) return;
  wall_clock->set_text(wall_clock_text(now));
  engine_clock->set_text(engine_clock_text(engine_ms));
}

// ---- Panel -------------------------------------------------------------------------

void tav_render::draw_section_toggles() {
  // "Final Transforms" at the corner, "Final Effects" one toggle above it.
  tav_openpanelchoice* toggles[2] = {final_transforms_section.get(), final_effects_section.get()};
  gl_push_matrix();
  for (tav_openpanelchoice* toggle : toggles) {
    gl_color(background);
    toggle->render();
    gl_translate(0.0, toggle->height(), 0.0);
  }
  gl_pop_matrix();
}

// Called at the end of draw_open_section so that the label lies over an open section. By then
// draw_panel's matrix is gone, so the corner and the quarter scale are set up again.
void tav_render::draw_section_label() {
  // The shared label names the toggle under the mouse, beside it.
  tav_openpanelchoice* toggles[2] = {final_transforms_section.get(), final_effects_section.get()};
  gl_push_matrix();
  gl_translate(bbox.x1, bbox.y1, 0.05);
  gl_scale(quarter, quarter, 1.0);
  for (tav_openpanelchoice* toggle : toggles) {
    if (toggle->is_mouse_inside()) {
      section_label->set_right(4.0f * (width() - 0.5f));
      section_label->set_text(translated(toggle->get_caption()));
      gl_push_matrix();
      gl_translate(toggle->width(), 0.0, 0.0);
      gl_color(background);
      section_label->render_framed();
      gl_pop_matrix();
    }
    // Has to follow the same order and steps as draw_section_toggles, or the label would appear
    // beside the wrong toggle.
    gl_translate(0.0, toggle->height(), 0.0);
  }
  gl_pop_matrix();
}

void tav_render::draw_clock_row() {
  // Three equal fields beside the toggles, the zoom/pan control at the end.
  const float field_width = (width() * 4.0f - 5.5f) / 3.0f;
  gl_push_matrix();
  gl_translate(final_transforms_section->width(), 0.0, 0.0);
  for (tav_textbutton* field : {wall_clock.get(), engine_clock.get()}) {
    field->set_right(field_width);
    gl_color(background);
    field->render_framed();
    gl_translate(field_width, 0.0, 0.0);
  }
  mode_toggle->set_right(field_width);
  gl_color(background);
  mode_toggle->render_framed();
  gl_pop_matrix();
  gl_push_matrix();
  gl_translate(width() * 4.0f - 4.5f, 0.0, 0.0);
  gl_color(background);
  zoom_pan->render();
  gl_pop_matrix();
}

void tav_render::draw_transforms_panel(const t_rectf& area) {
  tav_panel& panel = *transforms_panel;
  const int rows = static_cast<int>(slider_list.size()) + 1;  // the sliders and Reset
  panel.set_bbox(area.x1, area.y1, area.x2, area.y2);
  panel.render();
  // An area 3.5 high holds 3.5 / 0.25 = 14 quarter units and so 10 whole rows of 1.3. The lower
  // bound keeps the count at 1 in a very low panel.
  const int visible = std::max(1, static_cast<int>((area.y2 - area.y1) / quarter / slider_step));
  if (tav_scrollbar* bar = panel.scrollbar()) bar->set_content_size(visible, rows);
  panel.begin_clip();
  gl_push_matrix();
  // The origin moves to the upper left corner, and the rows go down from there: each step comes
  // before its widget is drawn.
  gl_translate(area.x1, area.y2, 0.02);
  gl_scale(quarter, quarter, 1.0);
  // With six sliders, position 1 lifts the content by 6 * 1.3 = 7.8, which brings the Reset row to
  // where the first slider stood.
  gl_translate(0.0, panel.scroll_position() * slider_step * static_cast<float>(slider_list.size()), 0.0);
  for (tav_slider_ext* slider : slider_list) {
    gl_translate(0.0, -slider_step, 0.0);
    gl_color(control);
    slider->render();
  }
  gl_translate(0.0, -slider_step, 0.0);
  gl_color(control);
  reset_button->render_framed();
  gl_pop_matrix();
  panel.end_clip();
}

void tav_render::draw_effects_panel(const t_rectf& area) {
  tav_panel& panel = *effects_panel;
  panel.set_bbox(area.x1, area.y1, area.x2, area.y2);
  panel.render();
  // The parameter list can be longer than the panel: it scrolls as the
  // transforms do, by its whole length.
  float content = 2.5f;
  std::vector<tav_widget*> params;
  // While the effect list is open, the parameters are neither measured nor drawn, which leaves the
  // room below to the list.
  if (!effect_choice->open) {
    for (int i = 0;; ++i) {
      tav_wptr<tav_widget> param = final_effect_param_widget(i);
      if (!param) break;
      params.push_back(param.get());
      // The same height and gap as in the drawing loop below; if the two differ, the scroll range
      // no longer fits the content. The starting 2.5 covers the two fixed rows of 1.25.
      content += param->height() + 0.25f;
    }
  }
  const float visible_height = (area.y2 - area.y1) / quarter;
  if (tav_scrollbar* bar = panel.scrollbar())
    bar->set_content_size(std::max(1, static_cast<int>(visible_height)),
                          std::max(1, static_cast<int>(std::ceil(content))));
  panel.begin_clip();
  gl_push_matrix();
  gl_translate(area.x1, area.y2, 0.02);
  gl_scale(quarter, quarter, 1.0);
  // Four parameters of height 1 make 2.5 + 4 * 1.25 = 7.5; with 6 visible, position 1 lifts the
  // content by 1.5. Content that fits gets 0 and stays at the top.
  gl_translate(0.0, panel.scroll_position() * std::max(0.0f, content - visible_height), 0.0);
  gl_translate(0.0, -1.25, 0.0);
  gl_push_matrix();
  gl_color(control);
  preview_final_fx_label->render();
  gl_translate(preview_final_fx_label->width() + 0.1f, 0.0, 0.0);
  gl_color(control);
  preview_final_fx->render();
  gl_pop_matrix();
  gl_translate(0.0, -1.25, 0.0);
  gl_color(control);
  effect_choice->render();
  for (tav_widget* param : params) {
    // The same right edge as the effect list has from the constructor.
    param->set_right(20.0f);
    gl_translate(0.0, -(param->height() + 0.25f), 0.0);
    gl_color(control);
    param->render();
  }
  gl_pop_matrix();
  panel.end_clip();
}

void tav_render::draw_panel() {
  gl_color(background);
  tav_widget::render();
  {
    const long frame = compositing_host().frame_number ? compositing_host().frame_number() : 0;
    update_clocks(frame, std::time(nullptr), gl_frame_clock_ms());
  }
  gl_push_matrix();
  // Translation before scaling, so that the corner is given in box units and only what is drawn
  // from there shrinks to a quarter.
  gl_translate(bbox.x1, bbox.y1, 0.01);
  gl_scale(quarter, quarter, 1.0);
  draw_section_toggles();
  draw_clock_row();
  gl_pop_matrix();
}

void tav_render::draw_open_section() {
  // The open section beside the toggles, above the row, up to the second
  // corner; its scrollbar column stays inside the box.
  const float toggle_w = final_transforms_section->width() * quarter;
  // The row is as high as the zoom/pan control or the two stacked toggles, whichever is higher, so
  // the section covers neither.
  const float row_h = std::max(zoom_pan->height(), 2.0f * final_transforms_section->height()) * quarter;
  // The column narrows as the canvas widens: 0.34 units at a width of 1000, 0.17 at 2000. The
  // lower bound of 1 prevents a division by zero.
  const float column = 20.0f * 17.0f / static_cast<float>(std::max(1, gl_canvas_width()));
  const t_rectf area{bbox.x1 + toggle_w, bbox.y1 + row_h, bbox.x2 - column, bbox.y2};
  // In a box too small for a section nothing is drawn here, but the label below still is.
  if (area.x2 > area.x1 && area.y2 > area.y1) {
    gl_push_matrix();
    gl_translate(0.0, 0.0, 0.04);
    if (final_transforms_section->get_value() > 0.5f) {
      draw_transforms_panel(area);
    } else if (final_effects_section->get_value() > 0.5f) {
      draw_effects_panel(area);
    }
    gl_pop_matrix();
  }
  draw_section_label();
}

// ---- Preview -----------------------------------------------------------------------

t_rectf tav_render::preview_rect() const {
  // The margin comes from the width for the vertical sides too: a box of 6 by 4.5 gets 0.3 all
  // round, leaving 5.4 by 3.9.
  const float margin = 0.05f * (bbox.x2 - bbox.x1);
  return t_rectf{bbox.x1 + margin, bbox.y1 + margin, bbox.x2 - margin, bbox.y2 - margin};
}

void tav_render::draw_output_preview(GLuint preview_source) {
  // Keystone mode takes precedence: the caller's choice between the pictures before and after the
  // final effect then has no influence.
  const GLuint picture = mode_toggle->get_value() > 0.5f ? keystone_texture_ : preview_source;
  const t_rectf r = preview_rect();
  gl_push_matrix();
  gl_translate(0.0, 0.0, 0.01);
  gl_color(backdrop);
  draw_rect_filled(r);
  gl_translate(0.0, 0.0, 0.01);
  if (picture != 0) {
    const float inset = 15.0f;
    // Asked before the scissor test is switched on below, because the earlier box limits the
    // picture only if it was in force.
    const bool scissored = gl_scissor_enabled();
    t_scissor_guard clip;
    float box[4];
    gl_get_scissor_bounds(box);
    t_rectf window{window_extents[0] + inset, window_extents[1] + inset, window_extents[2] - inset,
                   window_extents[3] - inset};
    if (scissored) window = window.intersection(t_rectf{box[0], box[1], box[2], box[3]});
    // In a tiny window the inset turns the rectangle inside out: extents from 100 to 120 become
    // 115 to 105, a width of -10. OpenGL rejects negative sizes, hence the lower bound of 0.
    gl_scissor(window.x1, window.y1, std::max(0.0f, window.x2 - window.x1),
               std::max(0.0f, window.y2 - window.y1));
    gl_enable_scissor();
    gl_push_matrix();
    // Zoom and pan about the preview's centre.
    const float cx = (r.x1 + r.x2) * 0.5f, cy = (r.y1 + r.y2) * 0.5f;
    gl_translate(cx, cy, 0.0);
    zoom_pan->apply_gl_transform();
    gl_translate(-cx, -cy, 0.0);
    gl_draw_texture_fitted(picture, 0.0f, 1.0f, 1.0f, r.x1, r.y1, r.x2, r.y2);
    gl_pop_matrix();
  }
  gl_translate(0.0, 0.0, 0.01);
  // Drawn after the zoom matrix is popped and outside the clipped block, so the sliders stay in
  // place while the picture is zoomed or panned.
  draw_channel_sliders(r);
  gl_pop_matrix();
}

void tav_render::resize_channel_sliders(int count) {
  // This runs on each preview drawing, and the early return is what preserves the gains set so
  // far; going on would put them back to 1.
  if (count == static_cast<int>(channel_sliders_.size())) return;
  for (tav_audioslider* slider : channel_sliders_) delete slider;
  channel_sliders_.clear();
  for (int i = 0; i < count; ++i) {
    auto* slider = new tav_audioslider;
    slider->set_bbox(0.0f, 0.0f, 1.0f, 1.0f);
    slider->set_value(1.0f);
    channel_sliders_.push_back(slider);
  }
}

void tav_render::draw_channel_sliders(const t_rectf& preview) {
  // Only the program's own audio manager: none is made here.
  if (Singleton<tav_audiomanager>::holders() == 0) return;
  // Paired with the release at the end of the function; a return added in between would leave a
  // holder behind.
  tav_audiomanager* audio = Singleton<tav_audiomanager>::acquire();
  const std::vector<float> levels = audio->get_channel_levels();
  resize_channel_sliders(static_cast<int>(levels.size()));
  // m pixels (at most 5) of the window rectangle shrunk by 5 % of its width.
  const float window_w = window_extents[2] - window_extents[0];
  const float window_h = window_extents[3] - window_extents[1];
  const float shrunk_h = window_h - 2.0f * 0.05f * window_w;
  // A window of 400 by 300 pixels shrinks to a height of 260, and 260 / 20 = 13 is capped at 5.
  // One of 200 by 100 gives 80 / 20 = 4.
  const float m_px = std::min(std::max(shrunk_h, 0.0f) / 20.0f, 5.0f);
  // Converts window pixels to box units: 4.5 units over 300 pixels are 0.015 each, so 5 pixels
  // make m = 0.075. A window without height gives 0 instead of a division by zero.
  const float units_per_px = window_h > 0.0f ? (bbox.y2 - bbox.y1) / window_h : 0.0f;
  const float m = m_px * units_per_px;
  std::vector<float> gains;
  for (size_t i = 0; i < channel_sliders_.size() && i < levels.size(); ++i) {
    tav_audioslider& slider = *channel_sliders_[i];
    // Each slider is m wide with a gap of 0.2 m to the next, and 10 m high.
    const float x = preview.x1 + m + static_cast<float>(i) * 1.2f * m;
    slider.set_bbox(x, preview.y1 + m, x + m, preview.y1 + 11.0f * m);
    slider.level = levels[i];
    slider.render();
    gl_color(slider_outline);
    slider.draw_outline();
    // The qualified call reads the base widget's value directly, bypassing an override in the
    // slider classes.
    gains.push_back(slider.tav_widget::get_value());
  }
  // The gains are in channel order, one for each slider drawn.
  audio->set_channel_gains(gains);
  Singleton<tav_audiomanager>::release();
}
