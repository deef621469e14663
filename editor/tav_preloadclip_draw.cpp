// The preload clip's two views inside its place: the compact one (preview
// picture, trigger buttons, number and title) and the enlarged one of an
// open preview (live picture, placement choosers, settings panels).
#include <app/tav_glstate.h>
#include <app/tav_palette.h>
#include <app/tav_text.h>
#include <compositing/tav_fbo.h>
#include <compositing/tav_layer.h>
#include <editor/tav_editor_questions.h>
#include <editor/tav_preloadclip.h>
#include <media/tav_cached_media.h>
#include <widgets/tav_button.h>
#include <widgets/tav_dropdown.h>
#include <widgets/tav_editablelabel.h>
#include <widgets/tav_iconbuttons.h>
#include <widgets/tav_slider.h>
#include <widgets/tav_textbutton.h>

#include <wx/defs.h>

namespace {

const float button_grey[4] = {0.35f, 0.35f, 0.35f, 1.0f};
const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};

// A texture fitted into the box, keeping the aspect.
void draw_fitted_in_box(GLuint texture, float u, float v, float aspect, float x1, float y1, float x2,
                        float y2) {
  if (texture == 0 || !(aspect > 0.0f)) return;
  const float box_w = x2 - x1, box_h = y2 - y1;
  float w = box_w, h = box_w / aspect;
  if (h > box_h) {
    h = box_h;
    w = box_h * aspect;
  }
  const float cx = 0.5f * (x1 + x2), cy = 0.5f * (y1 + y2);
  gl_color(white);
  // Above the fill of the bank behind it.
  gl_push_matrix();
  gl_translate(0.0, 0.0, 0.005);
  // The textured quad is drawn from a vertex array.
  const GLboolean arrays = glIsEnabled(GL_VERTEX_ARRAY);
  glEnableClientState(GL_VERTEX_ARRAY);
  gl_draw_texture(cx - 0.5f * w, cy - 0.5f * h, cx + 0.5f * w, cy + 0.5f * h, u, v, texture);
  if (!arrays) glDisableClientState(GL_VERTEX_ARRAY);
  gl_pop_matrix();
}

// The caption of a trigger button on its face, its first four letters.
void draw_caption(tav_button& button) {
  if (engine_textrenderer == nullptr) return;
  float w[4];
  button.get_window_extents(w);
  const std::string shown = button.get_caption().substr(0, 4);
  gl_color(ui_text);
  gl_push_matrix();
  gl_translate(button.bbox.x1, button.bbox.y1, 0.01);
  engine_textrenderer->gltext_draw_in_box(shown, 13, w[0], w[1], w[2], w[3], 1);
  gl_pop_matrix();
}

// The clip's live picture fitted into the box.
void draw_picture(tav_clip& clip, float x1, float y1, float x2, float y2) {
  t_layer_picture picture;
  if (!clip.layer_picture(picture) || picture.width == 0 || picture.height == 0) return;
  draw_fitted_in_box(picture.texture, picture.u, picture.v,
                     static_cast<float>(picture.width) / picture.height, x1, y1, x2, y2);
}

// The clip's frame is made outside the composition: its effect passes
// bind their framebuffer, viewport and projection, which the interface
// drawing around it must get back.
class t_clip_frame_scope {
public:
  t_clip_frame_scope() { gl_push_identity_2d(); }
  ~t_clip_frame_scope() {
    FramebufferObject::disable();
    gl_viewport(static_cast<int>(saved_.x), static_cast<int>(saved_.y), static_cast<int>(saved_.w),
                static_cast<int>(saved_.h));
    gl_pop_identity_2d();
    gl_reset_texture_units();
  }
  t_clip_frame_scope(const t_clip_frame_scope&) = delete;
  t_clip_frame_scope& operator=(const t_clip_frame_scope&) = delete;

private:
  t_saved_viewport saved_;
  t_gl_enable_guard no_blend_{GL_BLEND, false};
  t_gl_enable_guard no_depth_{GL_DEPTH_TEST, false};
  t_gl_enable_guard no_scissor_{GL_SCISSOR_TEST, false};
};

}  // namespace

void tav_preloadclip::prepare_picture(bool live) {
  t_clip_frame_scope scope;
  if (preview_pending) render_preview();
  if (live) bind_output_texture();
}

void tav_preloadclip::open_preview() {
  rewind_to_key_in();
  preview_open = true;
}

void tav_preloadclip::close_preview() {
  preview_open = false;
  preview_pending = true;
  tav_cached_media* m = media();
  if (m == nullptr) return;
  m->release_clip(static_cast<tav_media_user*>(this));
  position_slider->set_value(keyin_slider->get_value());
  if (play_mode_name() == "oneshot" && m->frame_count() <= 124 && speed() == 0.0f &&
      editor_ask_yes_no(
          "This clip is stopped (oneshot mode?). It will not play. Do you want to reset the speed?",
          "Reset Speed"))
    set_speed(static_cast<float>(oneshot_stop_speed));
}

void tav_preloadclip::draw_compact_view() {
  rewind_to_key_in();
  // The thumbnail, not the live picture: once it is made the media may let
  // go of this clip's decoder.
  prepare_picture(false);
  const float w = bbox.x2 - bbox.x1, h = bbox.y2 - bbox.y1;
  const float e = w / 5.25f;
  tav_cached_media* m = media();
  if (has_preview() && m != nullptr && m->width() > 0 && m->height() > 0)
    draw_fitted_in_box(get_preview_texture(), 1.0f, 1.0f, static_cast<float>(m->width()) / m->height(),
                       bbox.x1, bbox.y1 + 2.0f * e + 0.05f, bbox.x2, bbox.y1 + h - e - 0.05f);
  draw_controls(true);
}

void tav_preloadclip::draw_controls(bool compact) {
  const float x1 = bbox.x1, y1 = bbox.y1, x2 = bbox.x2;
  const float w = x2 - x1, h = bbox.y2 - bbox.y1;
  gl_push_matrix();
  if (!compact) {
    gl_translate(0.0, 0.0, 1.0);
    const float bw = close_preview_button->width(), bh = close_preview_button->height();
    gl_translate(2.0 * w - bw - 0.25, h + bh, 0.0);
    gl_color(button_grey);
    close_preview_button->render_framed();
    gl_pop_matrix();
    return;
  }
  gl_translate(0.0, 0.0, 0.005);
  // The clip's own hit-test record, above the bank's: a click on it opens
  // the preview.
  record_window_extents();
  gl_translate(0.0, 0.0, 0.005);
  const float e = w / 5.25f;
  tav_button* row[] = {mode_add_button.get(), mode_once_button.get(), mode_trigger_button.get(),
                       mode_flipflop_button.get(), clear_button.get()};
  gl_push_matrix();
  gl_translate(x1 + 0.02, y1 + 0.02, 0.0);
  for (int i = 0; i < 5; ++i) {
    row[i]->set_bbox(0.0f, 0.0f, e, 0.66f * e);
    gl_color(button_grey);
    row[i]->render_framed();
    if (i < 3) draw_caption(*row[i]);
    gl_translate((w - 5.0f * e) / 5.0f + e, 0.0, 0.0);
  }
  gl_pop_matrix();
  number_label->set_bbox(x1, y1, x2, y1 + e);
  gl_push_matrix();
  gl_translate(0.0, e, 0.0);
  gl_color(button_grey);
  number_label->render();
  gl_pop_matrix();
  name_button->set_bbox(x1, y1, x2, y1 + e);
  gl_push_matrix();
  gl_translate(0.0, h - e, 0.0);
  gl_color(button_grey);
  name_button->render();
  gl_pop_matrix();
  gl_pop_matrix();
}

void tav_preloadclip::draw_full_preview() {
  const float w = bbox.x2 - bbox.x1, h = bbox.y2 - bbox.y1;
  if (holds_media()) {
    prepare_picture(true);
    draw_picture(*this, bbox.x1, bbox.y1, bbox.x2, bbox.y1 + 0.75f * w);
  }
  draw_controls(false);
  gl_push_matrix();
  gl_translate(0.0, 0.0, 0.01);
  // The placement choosers below the picture, at the small scale of the
  // media information.
  gl_scale(0.3, 0.3, 1.0);
  gl_push_matrix();
  gl_translate(0.0, -(track_choice->height() + 0.1), 0.0);
  gl_color(button_grey);
  track_choice->render();
  gl_translate(track_choice->width() + 0.1, 0.0, 0.0);
  layer_choice->render();
  gl_pop_matrix();
  gl_pop_matrix();
  if (holds_media()) {
    gl_push_matrix();
    gl_translate(w + 0.05, h, 0.0);
    draw_layer_settings();
    gl_pop_matrix();
  }
}

void tav_preloadclip::draw_layer_settings() { layer_settings->render(); }
