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

void tav_render::render() {
  record_window_extents();
  {
    // Plain fills: a texture left enabled would paint them with its
    // picture. The panel lies above whatever depth the widgets before it
    // left; its parts cover one another in the order drawn.
    t_gl_enable_guard no_texture(GL_TEXTURE_2D, false);
    t_gl_enable_guard no_depth(GL_DEPTH_TEST, false);
    draw_panel();
  }
  compose();
  {
    t_gl_enable_guard no_texture(GL_TEXTURE_2D, false);
    t_gl_enable_guard no_depth(GL_DEPTH_TEST, false);
    draw_output_preview(preview_final_fx->get_value() > 0.5f ? output_texture_ : pre_effect_texture_);
    // The open section covers the preview.
    draw_open_section();
  }
  tav_singleton_hold<tav_config> config;
  // Screenshots are served even while the virtual output is switched off.
  if (config->get_bool("/media/virtual/", "open", true) || screenshot_requested_) update_virtual_output();
}
