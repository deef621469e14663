// The editor's drawing: background, the active tab's content, the tab row
// with the outline that leaves the active tab open towards its content, and
// the kiosk overlay.
//
// Interface units run upwards, so the tab row along the editor's top edge
// spans y2 - tab height .. y2 and the content area lies below it.
#include <editor/tav_editor.h>

#include <app/tav_glstate.h>
#include <editor/tav_clip.h>
#include <editor/tav_preloadbank.h>
#include <widgets/tav_choice.h>
#include <widgets/tav_compressionprogress.h>
#include <widgets/tav_iconbuttons.h>
#include <widgets/tav_textbutton.h>

#include <GL/glew.h>

#include <stdexcept>

namespace {

const float kBackground[4] = {0.15f, 0.15f, 0.15f, 1.0f};
const float kOutline[4] = {0.75f, 0.75f, 0.75f, 1.0f};
const float kControls[4] = {0.35f, 0.35f, 0.35f, 1.0f};
const float kKiosk[4] = {1.0f, 0.0f, 0.0f, 0.3f};

constexpr double kStep = 0.01;  // one drawing layer nearer the viewer

}  // namespace

void tav_editor::render() {
  // The first layer too is lifted: at the plane itself the fill would lose
  // the depth test against the cleared canvas.
  gl_translate(0.0, 0.0, kStep);
  gl_color(kBackground);
  tav_widget::render();
  gl_translate(0.0, 0.0, kStep);
  gl_push_matrix();
  render_tab_content();
  gl_pop_matrix();
  gl_translate(0.0, 0.0, kStep);
  render_tab_buttons();
  gl_translate(0.0, 0.0, kStep);
  render_active_tab_outline();
  gl_translate(0.0, 0.0, -4 * kStep);
  render_kiosk_label();
}

void tav_editor::begin_tab_content(float a, float b) {
  const float content_height = bbox.y2 - bbox.y1 - lower_panel_height();
  gl_translate(bbox.x1, bbox.y1, 0.0);
  gl_scale((bbox.x2 - bbox.x1) / a, content_height / b, 1.0);
}

void tav_editor::render_tab_content() {
  switch (active_tab_type()) {
    case live_editor: render_live_editor_tab(); break;
    case capture:
      begin_tab_content(30.0f, 30.0f);
      if (compression_progress) compression_progress->render();
      break;
    case preload: {
      t_scissor_guard scissor;
      scissor_intersect();
      begin_tab_content(1.0f, 1.0f);
      if (bank) bank->render();
      break;
    }
    // The keystone editor and the playlist join with their subsystems;
    // until then their tabs show the empty content area.
    case keystone2:
    case playlist: break;
  }
}

void tav_editor::render_live_editor_tab() {
  const double top = bbox.y2 - lower_panel_height() - 0.1;
  const double third = 1.0 / 3.0;
  gl_push_matrix();
  gl_translate(bbox.x1 + 0.1, top - third, 0.0);
  gl_color(kControls);
  gl_push_matrix();
  gl_scale(1.0, third, 1.0);
  active_track_label->render();
  gl_translate(active_track_label->width(), 0.0, 0.0);
  gl_color(kControls);
  active_track_choice->render();
  gl_pop_matrix();
  gl_translate(0.0, -third, 0.0);
  gl_scale(1.0, third, 1.0);
  gl_color(kControls);
  new_clip_button->render();
  gl_pop_matrix();

  // A copy: a clip's drawing may change the list (a click that deletes).
  const std::vector<tav_wptr<tav_clip>> shown = clips.clips();
  int lifted = 0;
  for (const tav_wptr<tav_clip>& entry : shown) {
    tav_clip* clip = entry.get_or_null();
    if (clip == nullptr) throw "Null pointer";
    if (!clip_is_shown(*clip)) continue;
    gl_translate(0.0, 0.0, 0.1);
    ++lifted;
    // Its preview runs even though no layer drives it; the panel, picture
    // and corner buttons come with it.
    clip->draw_in_editor();
  }
  gl_translate(0.0, 0.0, -0.1 * lifted);

  // The edition's picture along the bottom of the left half, 512 : 152.
  if (tav_mousesensitive_texture_button* picture = branding_button.get_or_null()) {
    const float w = (bbox.x2 - bbox.x1 - 0.2f) / 2.0f;
    const float x1 = bbox.x1 + 0.1f, y1 = bbox.y1 + 0.1f;
    picture->set_bbox(x1, y1, x1 + w, y1 + w * 152.0f / 512.0f);
    gl_translate(0.0, 0.0, kStep);
    const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    gl_color(white);
    picture->render();
    gl_translate(0.0, 0.0, -kStep);
  }
}

void tav_editor::render_tab_buttons() {
  const float row = lower_panel_height();
  const float w = tab_width();
  gl_push_matrix();
  gl_translate(bbox.x1, bbox.y2 - row, 0.0);
  for (const tav_wptr<tav_textbutton>& entry : tab_buttons) {
    tav_textbutton* button = entry.get_or_null();
    if (button == nullptr) throw "Null pointer";
    button->set_bbox(0.0f, 0.0f, w, row);
    gl_color(kBackground);
    button->render();
    gl_translate(w, 0.0, 0.0);
  }
  gl_pop_matrix();
}

void tav_editor::render_active_tab_outline() {
  const float t = bbox.y2 - lower_panel_height();
  const float left = tab_left(active_tab), right = tab_right(active_tab);
  gl_color(kOutline);
  glBegin(GL_LINE_STRIP);
  glVertex2f(bbox.x1, t);
  glVertex2f(left, t);
  glVertex2f(left, bbox.y2);
  glVertex2f(right, bbox.y2);
  glVertex2f(right, t);
  glVertex2f(bbox.x2, t);
  glVertex2f(bbox.x2, bbox.y1);
  glEnd();
}

void tav_editor::render_kiosk_label() {
  tav_textbutton* label = kiosk_label.get_or_null();
  if (!kiosk_mode || label == nullptr) return;
  gl_push_matrix();
  gl_translate(0.0, 0.0, 5.0);
  {
    t_gl_enable_guard depth(GL_DEPTH_TEST, false);
    // The sheet covers the editor and the lower-left panel beneath it.
    label->set_bbox(0.0f, 0.0f, 17.0f, bbox.y2);
    gl_color(kKiosk);
    label->render();
  }
  gl_pop_matrix();
}
