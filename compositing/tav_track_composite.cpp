// The track's compositing program and its per-frame pass.
#include <app/tav_glstate.h>
#include <compositing/tav_compositing_hooks.h>
#include <compositing/tav_fbo.h>
#include <compositing/tav_layer.h>
#include <compositing/tav_track.h>
#include <compositing/tav_trackmanager.h>
#include <media/tav_globalmediacache.h>

#include <algorithm>
#include <cstdio>

namespace {

void replace_all(std::string& text, const std::string& from, const std::string& to) {
  size_t at = 0;
  while ((at = text.find(from, at)) != std::string::npos) {
    text.replace(at, from.size(), to);
    at += to.size();
  }
}

std::string number(unsigned n) {
  char text[16];
  std::snprintf(text, sizeof text, "%u", n);
  return text;
}

std::string blend_statement(unsigned slot, int mode, const std::vector<std::string>& snippets) {
  // No table (the mode file failed to load): the layer contributes nothing.
  if (snippets.empty()) return std::string();
  const size_t last = snippets.size() - 1;
  std::string statement = snippets[std::min(static_cast<size_t>(static_cast<unsigned>(mode)), last)];
  const std::string n = number(slot);
  replace_all(statement, "BUFCOL", "c");
  replace_all(statement, "LAYCOL", "texture2D(L" + n + ",gl_TexCoord[" + n + "].xy)");
  replace_all(statement, "OPACITY", "opacityL" + n);
  return statement;
}

}  // namespace

std::string tav_track::fragment_source(const std::vector<int>& slot_modes,
                                       const std::vector<std::string>& snippets) {
  std::string text = "\n";
  for (size_t i = 0; i < slot_modes.size(); ++i) {
    if (slot_modes[i] < 0) continue;
    const std::string n = number(static_cast<unsigned>(i));
    text += "uniform sampler2D L" + n + ";\nuniform float opacityL" + n + ";\n";
  }
  text += "void main()\n{\n\tvec4 c = vec4(0.0,0.0,0.0,1.0);\n";
  for (size_t i = 0; i < slot_modes.size(); ++i) {
    if (slot_modes[i] < 0) continue;
    text += "\t" + blend_statement(static_cast<unsigned>(i), slot_modes[i], snippets) + "\n";
  }
  text += "\tgl_FragColor = c;\n}\n\n";
  return text;
}

std::string tav_track::vertex_source() {
  std::string text =
      "void main(void){\ngl_Position= gl_ModelViewProjectionMatrix * gl_Vertex;\ngl_FrontColor = "
      "gl_Color;\n";
  for (unsigned i = 0; i < slots; ++i) {
    const std::string n = number(i);
    text += "gl_TexCoord[" + n + "] = gl_TextureMatrix[" + n + "] * gl_MultiTexCoord" + n + ";\n";
  }
  text += "} //vertexshader end\n";
  return text;
}

std::vector<int> tav_track::slot_modes() {
  std::vector<int> modes(slots, -1);
  for (unsigned i = 0; i < slots; ++i)
    if (slots_[i]) modes[i] = std::max(slots_[i]->mode_index(), 0);
  return modes;
}

void tav_track::compile() {
  static const std::vector<std::string> no_snippets;
  const std::vector<std::string>& snippets =
      tav_trackmanager::instance ? tav_trackmanager::instance->layer_mode_snippets : no_snippets;
  tav_glslproxy::compile("track::compile", vertex_source(), fragment_source(slot_modes(), snippets));
  recompile = false;
}

namespace {

// Whatever leaves the pass (a layer deleted under it throws), the matrices,
// the viewport, the texture units and the program are as before.
struct t_composite_scope {
  explicit t_composite_scope(tav_glslproxy& program) : program_(program) {
    gl_push_identity_2d();
    vertex_array_was_on_ = glIsEnabled(GL_VERTEX_ARRAY);
    glEnableClientState(GL_VERTEX_ARRAY);
  }
  ~t_composite_scope() {
    FramebufferObject::disable();
    gl_viewport(static_cast<int>(saved_.x), static_cast<int>(saved_.y), static_cast<int>(saved_.w),
                static_cast<int>(saved_.h));
    gl_pop_identity_2d();
    gl_reset_texture_units();
    program_.use(false);
    if (!vertex_array_was_on_) glDisableClientState(GL_VERTEX_ARRAY);
  }
  tav_glslproxy& program_;
  t_saved_viewport saved_;
  // The pass writes every pixel as the program computes it.
  t_gl_enable_guard no_blend_{GL_BLEND, false};
  t_gl_enable_guard no_depth_{GL_DEPTH_TEST, false};
  t_gl_enable_guard no_scissor_{GL_SCISSOR_TEST, false};
  GLboolean vertex_array_was_on_ = GL_TRUE;
};

}  // namespace

void tav_track::composite() {
  if (recompile) compile();
  if (!framebuffer_) framebuffer_ = std::make_unique<FramebufferObject>();
  t_composite_scope scope(*this);
  // Taken before the layers bind their pictures: a new pool texture is left
  // bound on the active unit and would stand in for the layer of slot 0.
  int w = 0, h = 0;
  compositing_render_size(w, h);
  // The track keeps one texture of render size; a new size takes a new one.
  if (output_texture_ == 0 || w != output_w_ || h != output_h_) {
    tav_globalmediacache::release_texture(output_texture_);
    output_texture_ = tav_globalmediacache::get_texture(w, h, texture_kept, texture_uncompressed, GL_RGBA);
    output_w_ = w;
    output_h_ = h;
  }
  use(true);
  for (unsigned i = 0; i < slots; ++i) {
    if (!slots_[i]) continue;
    tav_layer& layer = *slots_[i];
    const std::string n = number(i);
    gl_api().ActiveTexture(GL_TEXTURE0 + i);
    const bool shown = layer.apply_texture_transform();
    if (shown) glEnable(GL_TEXTURE_2D);
    glUniform1iARB(static_cast<GLint>(uniform_location("L" + n)), static_cast<GLint>(i));
    // A layer that shows nothing is still in the program: it composes with
    // opacity 0 instead of sampling whatever its unit holds.
    glUniform1fARB(static_cast<GLint>(uniform_location("opacityL" + n)), shown ? layer.opacity() : 0.0f);
  }
  gl_api().ActiveTexture(GL_TEXTURE0);

  framebuffer_->bind();
  framebuffer_->attach_texture(GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, output_texture_, 0, 0);
  gl_api().DrawBuffer(GL_COLOR_ATTACHMENT0_EXT);
  gl_viewport(0, 0, w, h);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  gl_matrix_mode_projection();
  gl_ortho(-1.0, 1.0, -1.0, 1.0, -1.0, 1.0);
  gl_matrix_mode_modelview();
  static const float black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  gl_color(black);
  gl_draw_textured_quad(static_cast<int>(slots), 1.0f, 1.0f, -1.0f, 1.0f);
}
