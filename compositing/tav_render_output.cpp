// The render output's virtual output, screenshots, panel and preview.
#include <app/tav_config.h>
#include <app/tav_errors.h>
#include <app/tav_glstate.h>
#include <app/tav_singleton.h>
// After wx: FreeImage's Windows type names would confuse wx's headers.
#include <FreeImage.h>
#include <compositing/tav_compositing_hooks.h>
#include <compositing/tav_fbo.h>
#include <compositing/tav_render.h>
#include <media/tav_audiomanager.h>
#include <media/tav_globalmediacache.h>
#include <widgets/tav_choice.h>
#include <widgets/tav_dropdown.h>
#include <widgets/tav_slider.h>
#include <widgets/tav_textbutton.h>

#include <cstdio>
#include <vector>

namespace {

// A caller's name may not leave the screenshot folder: only its base name
// counts, and it is always a PNG file.
std::string screenshot_base_name(const std::string& name) {
  std::string base =
      name.substr(name.find_last_of('/') == std::string::npos ? 0 : name.find_last_of('/') + 1);
  if (base == "." || base == "..") base.clear();
  if (base.empty()) return base;
  const size_t dot = base.rfind('.');
  if (dot == std::string::npos || base.compare(dot, std::string::npos, ".png") != 0) base += ".png";
  return base;
}

}  // namespace

void tav_render::request_screenshot(const std::string& name) {
  screenshot_name_ = screenshot_base_name(name);
  screenshot_requested_ = true;
}

std::string tav_render::screenshot_path() const {
  if (!screenshot_name_.empty()) return screenshot_folder + screenshot_name_;
  char name[64];
  std::snprintf(name, sizeof name, "Tavoscope_Frame_%ld.png",
                compositing_host().frame_number ? compositing_host().frame_number() : 0L);
  return screenshot_folder + name;
}

void tav_render::update_virtual_output() {
  framebuffer_->bind();
  gl_api().DrawBuffer(GL_COLOR_ATTACHMENT0_EXT);
  gl_api().ReadBuffer(GL_COLOR_ATTACHMENT0_EXT);
  if (virtual_texture_ == 0)
    virtual_texture_ = tav_globalmediacache::get_texture(virtual_width, virtual_height, texture_kept,
                                                         texture_uncompressed, GL_RGBA);
  framebuffer_->attach_texture(GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, virtual_texture_);
  t_saved_viewport saved;
  t_gl_enable_guard no_blend(GL_BLEND, false);
  t_gl_enable_guard no_scissor(GL_SCISSOR_TEST, false);
  gl_viewport(0, 0, virtual_width, virtual_height);
  glClear(GL_COLOR_BUFFER_BIT);
  const bool before = !record_before_keystone || record_before_keystone();
  const GLuint source = output_texture(before);
  draw_unit_square(source);
  FramebufferObject::disable();
  if (screenshot_requested_) write_screenshot(source);
}

void tav_render::write_screenshot(GLuint source) {
  screenshot_requested_ = false;
  last_screenshot_ = screenshot_path();
  last_screenshot_saved_ = false;
  int W = 0, H = 0;
  tav_globalmediacache::get_texture_size(GL_TEXTURE_2D, source, W, H);
  if (source == 0 || W <= 0 || H <= 0) {
    report_error(("screenshot " + last_screenshot_ + " not written: there is no output picture").c_str());
    return;
  }
  // Rows of 24 bits padded to 4 bytes: OpenGL's pack alignment 4 and
  // FreeImage's pitch agree, so odd widths keep every column.
  const unsigned pitch = (3u * static_cast<unsigned>(W) + 3u) & ~3u;
  std::vector<uint8_t> buffer(static_cast<size_t>(pitch) * static_cast<unsigned>(H));
  glBindTexture(GL_TEXTURE_2D, source);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_BGR, GL_UNSIGNED_BYTE, buffer.data());
  glBindTexture(GL_TEXTURE_2D, 0);
  FIBITMAP* bitmap =
      FreeImage_ConvertFromRawBits(buffer.data(), W, H, static_cast<int>(pitch), 24, FI_RGBA_RED_MASK,
                                   FI_RGBA_GREEN_MASK, FI_RGBA_BLUE_MASK, FALSE);
  int w = 0, h = 0;
  compositing_render_size(w, h);
  w = std::min(w, W);
  h = std::min(h, H);
  FIBITMAP* cut = bitmap ? FreeImage_Copy(bitmap, 0, H - h, w, H) : nullptr;
  last_screenshot_saved_ = cut && FreeImage_Save(FIF_PNG, cut, last_screenshot_.c_str(), PNG_DEFAULT);
  if (cut) FreeImage_Unload(cut);
  if (bitmap) FreeImage_Unload(bitmap);
  if (last_screenshot_saved_) {
    log_message("screenshot written: %s", last_screenshot_.c_str());
  } else {
    report_error(("screenshot " + last_screenshot_ + " could not be written").c_str());
  }
}

// ---- Panel and preview -----------------------------------------------------------

void tav_render::draw_panel() {
  static const float background[4] = {0.15f, 0.15f, 0.15f, 1.0f};
  static const float control[4] = {0.35f, 0.35f, 0.35f, 1.0f};
  gl_color(background);
  tav_widget::render();
  // The section toggles at the top left; the open section below them.
  gl_push_matrix();
  gl_translate(bbox.x1, bbox.y2, 0.01);
  gl_scale(0.25, 0.25, 1.0);
  gl_translate(0.0, -1.3, 0.0);
  final_transforms_section->render();
  gl_translate(1.5, 0.0, 0.0);
  final_effects_section->render();
  gl_translate(1.5, 0.0, 0.0);
  mode_toggle->render();
  gl_translate(-3.0, 0.0, 0.0);
  if (final_transforms_section->get_value() > 0.5f) {
    for (tav_slider_ext* slider : slider_list) {
      gl_translate(0.0, -1.3, 0.0);
      gl_color(control);
      slider->render();
    }
    gl_translate(0.0, -1.3, 0.0);
    reset_button->render();
  } else if (final_effects_section->get_value() > 0.5f) {
    gl_translate(0.0, -1.3, 0.0);
    preview_final_fx->render();
    gl_translate(0.0, -1.3, 0.0);
    effect_choice->render();
    // The final effect's parameters while the list is closed.
    for (int i = 0;; ++i) {
      tav_wptr<tav_widget> param = final_effect_param_widget(i);
      if (!param) break;
      gl_translate(0.0, -1.25, 0.0);
      param->set_right(20.0f);
      param->render();
    }
  }
  gl_pop_matrix();
}

void tav_render::draw_output_preview(GLuint preview_source) {
  const GLuint picture = mode_toggle->get_value() > 0.5f ? keystone_texture_ : preview_source;
  if (picture == 0) return;
  // The right half of the panel, inside a 5 % margin, at the output's aspect.
  const float width = bbox.x2 - bbox.x1, height = bbox.y2 - bbox.y1;
  const float margin = 0.05f * width;
  int w = 1, h = 1;
  compositing_render_size(w, h);
  const float x1 = bbox.x1 + width * 0.5f, x2 = bbox.x2 - margin;
  float box_h = (x2 - x1) * static_cast<float>(h) / static_cast<float>(w);
  box_h = std::min(box_h, height - 2.0f * margin);
  const float y1 = bbox.y1 + margin;
  static const float backdrop[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  gl_translate(0.0, 0.0, 0.02);
  gl_color(backdrop);
  gl_draw_texture_colored(x1, y1, x2, y1 + box_h, 1.0, 1.0, picture, true, 1.0f, 1.0f, 1.0f, 1.0f);
  gl_translate(0.0, 0.0, 0.01);
  draw_channel_sliders(x1, y1, box_h);
  gl_translate(0.0, 0.0, -0.03);
}

void tav_render::resize_channel_sliders(int count) {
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

void tav_render::draw_channel_sliders(float x1, float y1, float height) {
  // Only the program's own audio manager: none is made here.
  if (Singleton<tav_audiomanager>::holders() == 0) return;
  tav_audiomanager* audio = Singleton<tav_audiomanager>::acquire();
  const std::vector<float> levels = audio->get_channel_levels();
  resize_channel_sliders(static_cast<int>(levels.size()));
  const float m = std::min(height / 12.0f, 0.3f);
  static const float outline[4] = {0.25f, 0.25f, 0.25f, 1.0f};
  std::vector<float> gains;
  for (size_t i = 0; i < channel_sliders_.size(); ++i) {
    tav_audioslider& slider = *channel_sliders_[i];
    const float x = x1 + m + static_cast<float>(i) * 1.2f * m;
    slider.set_bbox(x, y1 + m, x + m, y1 + 11.0f * m);
    slider.level = levels[i];
    slider.render();
    gl_color(outline);
    slider.draw_outline();
    gains.push_back(slider.tav_widget::get_value());
  }
  audio->set_channel_gains(gains);
  Singleton<tav_audiomanager>::release();
}

void tav_render::render() {
  record_window_extents();
  draw_panel();
  compose();
  draw_output_preview(preview_final_fx->get_value() > 0.5f ? output_texture_ : pre_effect_texture_);
  tav_singleton_hold<tav_config> config;
  // Screenshots are served even while the virtual output is switched off.
  if (config->get_bool("/media/virtual/", "open", true) || screenshot_requested_) update_virtual_output();
}
