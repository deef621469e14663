#include <app/tav_glstate.h>
#include <compositing/tav_compositing_hooks.h>
#include <compositing/tav_effectregistry.h>
#include <editor/tav_clip.h>
#include <editor/tav_clip_registry_effects.h>
#include <media/tav_ffmpegmedia.h>
#include <media/tav_globalmediacache.h>
#include <media/tav_streamtexture.h>
#include <media/tav_yuv420_shader.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>

namespace {

bool is_packed_yuv_display(const std::string& name) {
  return name == "sys_yuv420bgra" || name == "sys_yuv420bgra_slomo";
}

// Owners are clips; the registry keys its per-owner state by widget.
tav_widget* owner_widget(const void* owner) {
  return const_cast<tav_clip*>(static_cast<const tav_clip*>(owner));
}

}  // namespace

tav_clip_registry_effects::tav_clip_registry_effects(tav_effectregistry& registry) : registry_(registry) {
  // Plug-in effects run at their clip's play time; animations render the
  // frame their clip shows.
  compositing_host().clip_play_state = [](tav_widget& owner, double& position_ms, double& current_frame) {
    auto* clip = dynamic_cast<tav_clip*>(&owner);
    if (clip == nullptr) return false;
    position_ms = clip->play_position_ms();
    current_frame = clip->current_frame();
    return true;
  };
}

tav_clip_registry_effects::~tav_clip_registry_effects() {
  compositing_host().clip_play_state = nullptr;
  if (framebuffer_) glDeleteFramebuffers(1, &framebuffer_);
  if (program_) glDeleteProgram(program_);
  if (shader_) glDeleteShader(shader_);
}

GLuint tav_clip_registry_effects::render_effect(tav_cached_media* source, GLuint input,
                                                const std::string& name, const void* owner, int width,
                                                int height) {
  if (owner == nullptr) return input;
  // Clips render before the tracks compose, under the matrices the last
  // composition left, the layers' texture matrices included: a pass draws
  // its unit quad with plain ones.
  gl_push_identity_2d();
  gl_api().ActiveTexture(GL_TEXTURE0);
  gl_matrix_mode_texture();
  gl_push_matrix();
  gl_load_identity();
  GLuint result = 0;
  if (source != nullptr && is_packed_yuv_display(name) && input != 0) {
    result = unpack_yuv420(*source, input, width, height);
  } else {
    const long texture = registry_.render_effect(name, source, input,
                                                 tav_wptr<tav_widget>(owner_widget(owner)), width, height);
    // A missing effect is skipped, so the show goes on with the picture so far.
    result = texture == tav_effectregistry::unavailable ? input
             : texture > 0                              ? static_cast<GLuint>(texture)
                                                        : 0;
  }
  gl_api().ActiveTexture(GL_TEXTURE0);
  gl_matrix_mode_texture();
  gl_pop_matrix();
  gl_matrix_mode_modelview();
  gl_pop_identity_2d();
  return result;
}

bool tav_clip_registry_effects::uses_extra_samplers(const std::string& name) {
  return registry_.uses_extra_samplers(name);
}

void tav_clip_registry_effects::forget_owner(const void* owner) {
  if (owner) registry_.forget_owner(owner_widget(owner));
}

std::vector<std::string> tav_clip_registry_effects::effect_names() {
  std::vector<std::string> names = registry_.selectable_names();
  names.erase(std::remove(names.begin(), names.end(), std::string(no_effect_name)), names.end());
  names.insert(names.begin(), no_effect_name);
  return names;
}

bool tav_clip_registry_effects::ensure_program() {
  if (program_) return true;
  if (program_failed_) return false;
  shader_ = glCreateShader(GL_FRAGMENT_SHADER);
  const char* text = yuv420_packed_fragment_source().c_str();
  glShaderSource(shader_, 1, &text, nullptr);
  glCompileShader(shader_);
  GLint compiled = 0;
  glGetShaderiv(shader_, GL_COMPILE_STATUS, &compiled);
  if (compiled) {
    program_ = glCreateProgram();
    glAttachShader(program_, shader_);
    glLinkProgram(program_);
    GLint linked = 0;
    glGetProgramiv(program_, GL_LINK_STATUS, &linked);
    if (!linked) {
      glDeleteProgram(program_);
      program_ = 0;
    }
  }
  if (!program_) {
    glDeleteShader(shader_);
    shader_ = 0;
    program_failed_ = true;  // once: no retry every frame
    return false;
  }
  glGenFramebuffers(1, &framebuffer_);
  return true;
}

GLuint tav_clip_registry_effects::unpack_yuv420(tav_cached_media& source, GLuint packed, int width,
                                                int height) {
  if (width <= 0 || height <= 0 || !ensure_program()) return 0;
  const auto* movie = dynamic_cast<const tav_ffmpegmedia*>(&source);
  const GLuint target =
      tav_globalmediacache::get_texture(width, height, texture_per_frame, texture_uncompressed, GL_RGBA);
  GLint previous_framebuffer = 0, previous_program = 0;
  GLint viewport[4] = {0, 0, 0, 0};
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous_framebuffer);
  glGetIntegerv(GL_CURRENT_PROGRAM, &previous_program);
  glGetIntegerv(GL_VIEWPORT, viewport);

  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target, 0);
  glViewport(0, 0, width, height);
  glUseProgram(program_);
  // The ring texture is the picture's width wide, its rows as the stream packs them.
  const int rows = tav_streamtexture::stream_texture_aux_rows(height);
  const int columns = width;
  glUniform1i(glGetUniformLocation(program_, "packed_frame"), 0);
  glUniform2f(glGetUniformLocation(program_, "texels"), float(columns), float(rows));
  glUniform2f(glGetUniformLocation(program_, "picture"), float(width), float(height));
  glUniform1f(glGetUniformLocation(program_, "luma_bytes"), float(yuv420_packed_luma_bytes(width, height)));
  glUniform1f(glGetUniformLocation(program_, "full_range"), movie && movie->is_full_range() ? 1.0f : 0.0f);
  glActiveTexture(GL_TEXTURE0);
  glEnable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, packed);
  // Bytes, not colours: a filtered read would mix neighbouring planes.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glBegin(GL_QUADS);
  glTexCoord2f(0, 0), glVertex2f(-1, -1);
  glTexCoord2f(1, 0), glVertex2f(1, -1);
  glTexCoord2f(1, 1), glVertex2f(1, 1);
  glTexCoord2f(0, 1), glVertex2f(-1, 1);
  glEnd();
  glBindTexture(GL_TEXTURE_2D, 0);
  glUseProgram(static_cast<GLuint>(previous_program));
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
  glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previous_framebuffer));
  glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
  return target;
}
