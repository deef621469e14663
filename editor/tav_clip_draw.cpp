// The clip's drawing in the editor: its panel box and outline, its
// picture, the corner buttons, and the information panel around them (the
// control bar, the title with its status line, the disclosure toggle and
// the settings panel with its media and effects pages).
//
// Everything is drawn relative to the current modelview matrix, each part
// lifted a little towards the viewer, so that the controls lie above the
// picture and the picture above the box; the controls record their window
// rectangles as they draw, which is what the mouse finds.
#include <app/tav_glstate.h>
#include <app/tav_text.h>
#include <compositing/tav_layer.h>
#include <compositing/tav_track.h>
#include <compositing/tav_trackmanager.h>
#include <editor/tav_clip.h>
#include <editor/tav_clip_effects.h>
#include <editor/tav_cliplist.h>
#include <media/tav_cached_media.h>
#include <widgets/tav_choice.h>
#include <widgets/tav_dropdown.h>
#include <widgets/tav_iconbuttons.h>
#include <widgets/tav_intcontrol.h>
#include <widgets/tav_panel.h>
#include <widgets/tav_skin.h>
#include <widgets/tav_slider.h>
#include <widgets/tav_spincontrol.h>
#include <widgets/tav_textbutton.h>
#include <widgets/tav_widgetregistry.h>

#include <algorithm>
#include <stdexcept>

namespace {

const float panel_fill[4] = {0.15f, 0.15f, 0.15f, 1.0f};
const float grey_75[4] = {0.75f, 0.75f, 0.75f, 1.0f};
const float grey_35[4] = {0.35f, 0.35f, 0.35f, 1.0f};
const float dark_red[4] = {0.6f, 0.0f, 0.0f, 1.0f};
const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};

// The scalings in these drawing functions leave z at 1.0, so nested lifts add up in full however
// small the panel is drawn.
void lift(double dz) { gl_translate(0.0, 0.0, dz); }

// Turns an empty pointer into a std::runtime_error. The matrix scopes of the callers unwind with
// the exception, so their modelview pushes are popped on the way out.
template <typename T>
T& need(const tav_wptr<T>& pointer) {
  if (!pointer) throw std::runtime_error("Null pointer");
  return *pointer;
}

// Without a text renderer nothing is drawn. The layout does not shift, because the callers move on
// by fixed steps of their own and not by the width of the text.
void draw_text(const std::string& text) {
  if (engine_textrenderer != nullptr) engine_textrenderer->gltext_draw_string(text, 13);
}

// Whether the selected layer of the active track shows this clip.
bool on_selected_layer(tav_clip& clip) {
  // A missing track manager, active track or selected layer counts as not selected, so the outline
  // simply stays grey.
  tav_trackmanager* tm = tav_trackmanager::instance;
  if (tm == nullptr) return false;
  tav_wptr<tav_track> track = tm->active_track();
  if (!track) return false;
  tav_wptr<tav_layer> layer = track->selected_layer();
  return layer && layer->has_clip(tav_wptr<tav_widget>(&clip));
}

// Pops the modelview matrix when a part throws half way.
struct t_matrix_scope {
  // Push and pop act on whichever matrix mode is current, so a block that changes the mode must be
  // back in modelview before its scope ends. Copying is ruled out because a copy would pop a
  // second time.
  t_matrix_scope() { gl_push_matrix(); }
  ~t_matrix_scope() { gl_pop_matrix(); }
  t_matrix_scope(const t_matrix_scope&) = delete;
  t_matrix_scope& operator=(const t_matrix_scope&) = delete;
};

}  // namespace

// ---- the panel's box ----------------------------------------------------------------

void tav_clip::render() {
  // A panel is never left above the editor's visible area.
  tav_cliplist* list = tav_cliplist::instance();
  // With no clip list or no editor the position is left as it is and only the limit on the height
  // is skipped.
  tav_widget* editor = list ? list->editor.get_or_null() : nullptr;
  if (editor != nullptr) {
    float e[4];
    editor->get_window_extents(e);
    const float ew = e[2] - e[0], eh = e[3] - e[1];
    if (ew > 0.0f) {
      // The window's aspect ratio times the editor's width gives the visible height in editor
      // units. An editor 16 units wide in a window of 1600 x 800 shows 8 units, so with bbox.y1 at
      // 0 the limit is 6.5.
      const float top = eh / ew * editor->width() + editor->bbox.y1 - 1.5f;
      // A pressed panel is exempt, so the limit does not pull against the hand that drags it. The
      // target is set along with the position so that the two agree.
      if (pos_y > top && !pressed) pos_y = target_y = top;
    }
  }
  t_matrix_scope matrix;
  // Translating before scaling keeps the position in editor units; only the box itself shrinks.
  gl_translate(pos_x, pos_y, 0.0);
  gl_scale(scale, scale, 1.0);
  gl_color(panel_fill);
  tav_widget::render();
  gl_color(on_selected_layer(*this) ? dark_red : grey_75);
  lift(0.01);
  draw_outline();
}

// ---- the picture and the corner buttons ----------------------------------------------

void tav_clip::draw_fitted(GLuint texture, double u, double v, float area_height) {
  // Besides a missing texture this turns away media without a size, which would make the aspect
  // ratio below divide by zero.
  tav_cached_media* m = media();
  if (m == nullptr || texture == 0 || m->width() <= 0 || m->height() <= 0) return;
  // Fitted into the area over the box's middle, keeping the media's shape.
  const float w = width();
  const float a = static_cast<float>(m->height()) / static_cast<float>(m->width());
  // The tighter of two limits wins, the box's width or the area's height. With w 4 and area_height
  // 3, a 1920 x 1080 media has a = 0.5625 and gets half_w 2 and half_h 1.125; a 1080 x 1920 one is
  // held by the height, at half_w 0.84 and half_h 1.5.
  const float half_w = std::min(w / 2.0f, area_height / 2.0f / a);
  const float half_h = half_w * a;
  const float cx = (bbox.x1 + bbox.x2) / 2.0f, cy = (bbox.y1 + bbox.y2) / 2.0f;
  t_matrix_scope matrix;
  gl_translate(pos_x, pos_y, 0.0);
  gl_scale(scale, scale, 1.0);
  lift(0.01);
  // The state found here is put back at the end, so the array stays enabled only if the caller had
  // it so.
  const GLboolean arrays = glIsEnabled(GL_VERTEX_ARRAY);
  glEnableClientState(GL_VERTEX_ARRAY);
  gl_matrix_mode_texture();
  // An identity texture matrix makes u and v count exactly as passed. The caller's matrix is
  // popped after the drawing, and the mode returns to modelview so that the scope above pops the
  // right stack.
  gl_push_matrix();
  gl_load_identity();
  gl_matrix_mode_modelview();
  gl_draw_texture_colored(cx - half_w, cy - half_h, cx + half_w, cy + half_h, u, v, texture, false, 1.0f,
                          1.0f, 1.0f, 1.0f);
  gl_matrix_mode_texture();
  gl_pop_matrix();
  gl_matrix_mode_modelview();
  if (!arrays) glDisableClientState(GL_VERTEX_ARRAY);
}

void tav_clip::draw_output() {
  bind_output_texture();  // once per frame, however often asked
  t_layer_picture picture;
  // When layer_picture reports no picture, nothing is drawn over the box and its plain fill stays
  // visible.
  if (layer_picture(picture)) draw_fitted(picture.texture, picture.u, picture.v, 0.75f * width());
}

void tav_clip::draw_preview() {
  if (media() == nullptr) return;
  // The preview is rendered on demand and must exist before its texture is asked for in the next
  // step.
  if (!has_preview()) render_preview();
  draw_fitted(get_preview_texture(), 1.0, 1.0, 0.35f * width());
}

void tav_clip::draw_corner_buttons() {
  // Uses the same limit of 0.7 as draw_panel and as the captions in drag_to, so buttons, controls
  // and the full-size caption come and go together.
  if (scale < 0.7f) return;
  t_matrix_scope matrix;
  gl_translate(pos_x, pos_y, 0.0);
  gl_scale(scale, scale, 1.0);
  // Places the row at the upper right corner. After the scaling by 0.2 a step of 1.2 is 0.24 panel
  // units, so the buttons start at x2 - 1.05, x2 - 0.81 and x2 - 0.57, left of the disclosure
  // toggle at x2 - 0.25.
  gl_translate(bbox.x2 - 1.05, bbox.y2 - 0.25, 0.05);
  gl_scale(0.2, 0.2, 1.0);
  for (tav_textbutton* button : {&need(minimize_button), &need(delete_button), &need(add_button)}) {
    gl_color(grey_35);
    button->render();
    gl_translate(1.2, 0.0, 0.0);
  }
}

// Each part called here applies pos_x, pos_y and scale for itself. Only an offset common to them
// all belongs on this matrix; translating to the panel here would move everything twice.
void tav_clip::draw_in_editor() {
  t_matrix_scope matrix;
  // A moving panel is drawn in front of the resting ones, its content with it.
  if (is_moving()) lift(0.2);
  if (attached_layers().empty()) bind_output_texture();
  render();
  draw_output();
  draw_panel();
  draw_corner_buttons();
}

// ---- the information panel ----------------------------------------------------------

void tav_clip::draw_panel() {
  // A small panel leaves here before the title is refreshed too, so its status line stays as it
  // last was.
  if (scale < 0.7f) return;
  t_matrix_scope matrix;
  gl_translate(pos_x, pos_y, 0.0);
  gl_scale(scale, scale, 1.0);
  lift(0.02);
  {
    t_matrix_scope bar;
    gl_translate(0.0, 0.5, 0.0);
    gl_scale(4.0, 0.25, 1.0);
    // A missing mode slider counts as 0. The exact ends, 0 and 1, get the first bar sprite and the
    // values between them the second.
    const float mode = mode_slider ? mode_slider->get_value() : 0.0f;
    if (const tav_skin* skin = tav_skin::current()) {
      if (mode == 0.0f || mode == 1.0f)
        skin->draw_skin_sprite_clip_bar_a();
      else
        skin->draw_skin_sprite_clip_bar_b();
    }
  }
  lift(0.01);
  gl_color(on_selected_layer(*this) ? dark_red : grey_75);
  draw_outline();
  lift(0.01);
  {
    t_matrix_scope row;
    // In this scale a step of 1.0 is a quarter of a panel unit, so the five sliders start at 0,
    // 0.25, 0.5, 0.75 and 1.0 and the play button at 1.25. The speed control then follows at 1.5.
    gl_scale(0.25, 0.5, 1.0);
    for (const tav_wptr<tav_slider>* slider :
         {&keyin_slider, &keyout_slider, &position_view_slider, &speed_slider, &mode_slider}) {
      gl_color(grey_35);
      need(*slider).render();
      gl_translate(1.0, 0.0, 0.0);
    }
    gl_color(grey_35);
    need(play_button).render_framed();
  }
  lift(0.01);
  {
    t_matrix_scope entry;
    gl_translate(1.5, 0.25, 0.0);
    gl_scale(0.5, 0.25, 1.0);
    gl_color(grey_35);
    need(speed_spin).render();
  }
  // The title is optional, unlike the controls fetched through need: without a button or a text
  // the panel is drawn without it.
  if (title_button && !title_button->get_text().empty()) {
    lift(0.01);
    t_matrix_scope title;
    gl_translate(bbox.x1, bbox.y2 - 0.85, 0.0);
    gl_color(grey_35);
    title_button->render();
  }
  {
    t_matrix_scope toggle;
    gl_translate(bbox.x2 - 0.25, bbox.y2 - 0.25, 0.0);
    gl_color(grey_35);
    gl_scale(0.45, 0.45, 1.0);
    // The triangle lies at the depth of the toggle's own face.
    t_gl_enable_guard no_depth(GL_DEPTH_TEST, false);
    need(panel_toggle).render();
  }
  // The toggle can be used directly here, since need has already thrown if it was empty.
  if (panel_toggle->get_value() > 0.5f) draw_settings_panel();
  // Done last, because the hover tests rely on the rectangles the controls recorded while drawing.
  // The title was drawn further up, so a new text shows from the next frame on.
  if (media() != nullptr) set_title(status_line(hovered_control()));
}

// The first match wins. The position, key and mode bars lie on the clip's own panel, so they are
// asked before the clip; otherwise the clip's rectangle would answer for them.
tav_clip::t_hover tav_clip::hovered_control() {
  // The position bar is what the row draws (and so what records where it
  // is); the position slider itself is never drawn.
  if (position_view_slider && position_view_slider->is_mouse_inside()) return t_hover::position;
  if (keyout_slider && keyout_slider->is_mouse_inside()) return t_hover::keyout;
  if (keyin_slider && keyin_slider->is_mouse_inside()) return t_hover::keyin;
  if (mode_slider && mode_slider->is_mouse_inside()) return t_hover::mode;
  if (is_mouse_inside()) return t_hover::clip;
  if (speed_slider && speed_slider->is_mouse_inside()) return t_hover::speed;
  return t_hover::none;
}

void tav_clip::draw_settings_panel() {
  // The panel's widgets are made the first time it is shown, so a clip whose panel stays closed
  // does not pay for them here.
  if (!settings_panel) build_settings_panel();
  tav_panel& panel = need(settings_panel);
  t_matrix_scope beside;
  gl_translate(width(), 0.0, 0.0);
  gl_color(grey_35);
  panel.render();
  t_scissor_guard scissor;
  panel.begin_clip();
  lift(0.01);
  {
    t_matrix_scope content;
    // Starts at the panel's upper edge and moves the content up as it is scrolled: a scroll
    // position of 0.5 raises it by 3 units. This comes before the scaling, so the amounts are in
    // panel units.
    gl_translate(0.05, panel.bbox.y2 + panel.scroll_position() * 6.0, 0.0);
    t_matrix_scope scaled;
    // Offsets and widget sizes from here on count a quarter. A control 13 units wide takes 3.25 of
    // the panel's 3.5, and a step of -1.3 moves down by 0.325.
    gl_scale(0.25, 0.25, 1.0);
    gl_translate(0.0, -1.3, 0.01);
    {
      // The scope keeps the step between the two page buttons from shifting the page drawn below
      // them.
      t_matrix_scope pages;
      lift(0.01);
      gl_color(settings_page == link_media_page ? dark_red : grey_35);
      need(media_page_button).render_framed();
      gl_translate(media_page_button->width() + 0.1, 0.0, 0.0);
      gl_color(settings_page == link_effects_page ? dark_red : grey_35);
      need(effects_page_button).render_framed();
    }
    lift(0.01);
    // Both pages move the matrix downwards as they go and leave it there; the scopes around them
    // undo it.
    if (settings_page == link_effects_page)
      draw_effects_page();
    else
      draw_media_page();
  }
  panel.end_clip();
}

void tav_clip::draw_effects_page() {
  gl_translate(0.0, -1.5, 0.0);
  for (size_t i = 0; i < effect_choosers.size(); ++i) {
    // The number of the place whose parameters are listed below is shown in red.
    gl_color(static_cast<int>(i) == effect_menu_command ? dark_red : grey_35);
    if (i < effect_labels.size()) need(effect_labels[i]).render();
    tav_choice2& chooser = need(effect_choosers[i]);
    {
      t_matrix_scope place;
      gl_translate(1.0, 0.0, 0.0);
      gl_color(grey_35);
      chooser.render();
    }
    // An open list lies over the places and parameters below it.
    if (chooser.open) return;
    gl_translate(0.0, -1.3, 0.0);
  }
  // No place chosen, or one beyond the choosers, means there are no parameters to list.
  if (effect_menu_command < 0 || effect_menu_command >= static_cast<int>(effect_choosers.size())) return;
  const std::string name =
      need(effect_choosers[static_cast<size_t>(effect_menu_command)]).get_selected_text();
  tav_clip_effects* registry = clip_effects();
  if (registry == nullptr || name == no_effect_name) return;
  t_matrix_scope params;
  gl_translate(0.1, 0.0, 0.0);
  const int count = registry->param_count(name);
  for (int i = 0; i < count; ++i) {
    tav_wptr<tav_widget> w = registry->param_widget(name, this, i);
    if (!w) continue;  // a parameter without a widget of its own
    // Steps down by the widget's own height plus a gap before drawing, so tall and low widgets do
    // not overlap. The step lies outside the inner scope and therefore carries over to the next
    // parameter.
    gl_translate(0.0, -(w->height() + 0.3), 0.0);
    t_matrix_scope one;
    gl_color(grey_35);
    w->render();
  }
}

void tav_clip::draw_media_page() {
  gl_color(grey_35);
  gl_translate(0.0, -1.5, 0.0);
  need(open_button).render_framed();
  gl_translate(0.0, -1.4, 0.0);
  // The order must match that of media_lists: movies, live, SWF, pictures, texts.
  static const char* const headings[5] = {"Video Media", "Live Media", "Flash Media", "Pictures", "Text"};
  for (size_t i = 0; i < media_lists.size() && i < 5; ++i) {
    gl_color(dark_red);
    draw_text(headings[i]);
    gl_translate(0.0, -1.1, 0.0);
    tav_choice2& list = need(media_lists[i]);
    gl_color(grey_35);
    list.render();
    // An open list hides all that would follow: the remaining lists, the information lines, the
    // reload button and the audio section are not drawn in this frame.
    if (list.open) return;
    gl_translate(0.0, -1.1, 0.0);
  }
  gl_translate(0.0, -2.1, 0.0);
  // The three parts continue from wherever the matrix was left, so their order is their order on
  // the page. A part that does not apply returns before moving, and the next one closes up.
  draw_media_info();
  draw_reload_button();
  draw_audio_section();
}

void tav_clip::draw_media_info() {
  build_settings_panel();
  tav_cached_media* m = media();
  if (m == nullptr) return;
  // The lines are made into buttons once and then reused. They do not follow a change of media by
  // themselves; destroy_media_buttons has to empty the list first.
  if (media_buttons.empty()) {
    const float right = need(open_button).width();
    for (const std::string& line : media_info_lines()) {
      tav_wptr<tav_textbutton> button(new tav_textbutton());
      button->set_owner(tav_wptr<tav_widget>(this));
      button->set_right(right);
      button->set_text(line);
      media_buttons.push_back(button);
    }
  }
  for (const tav_wptr<tav_textbutton>& button : media_buttons) {
    gl_color(grey_35);
    gl_translate(0.0, -1.1 * need(button).height(), 0.0);
    button->render_framed();
  }
}

void tav_clip::draw_reload_button() {
  tav_cached_media* m = media();
  if (m == nullptr || !m->can_reload()) return;
  gl_translate(0.0, -1.5, 0.0);
  gl_color(grey_35);
  need(reload_button).render_framed();
}

void tav_clip::draw_audio_section() {
  tav_cached_media* m = media();
  if (m == nullptr || !m->uses_decoders()) return;
  gl_translate(0.2, -2.0, 0.0);
  gl_color(white);
  draw_text("ASIO Audio Support");
  gl_translate(0.0, -1.3, 0.0);
  gl_color(white);
  draw_text("Index Channel:");
  gl_translate(0.0, -1.3, 0.0);
  gl_color(grey_35);
  need(channel_control).render_framed();
  gl_translate(0.0, -1.3, 0.0);
  gl_color(white);
  draw_text("Clip Audio Volume:");
  gl_translate(0.0, -1.3, 0.0);
  gl_color(grey_35);
  need(volume_slider).render();
  gl_translate(0.0, -1.3, 0.0);
  gl_color(grey_35);
  need(cascade_toggle).render();
  // Moves the label to the right of the toggle, which is one unit wide.
  gl_translate(1.2, 0.2, 0.0);
  gl_color(white);
  draw_text("Cascading Fade");
}

void tav_clip::destroy_media_buttons() {
  std::vector<tav_wptr<tav_textbutton>> doomed;
  // Emptying the member first means that nobody can reach a button already due for deletion, and
  // the next draw_media_info builds fresh lines.
  doomed.swap(media_buttons);
  if (!tav_widgetregistry::exists()) return;
  for (tav_wptr<tav_textbutton>& button : doomed)
    if (tav_widget* widget = button.get_or_null())
      tav_widgetregistry::queue_deletion(tav_wptr<tav_widget>(widget));
}
