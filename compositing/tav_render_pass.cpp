// The render output's frame pass: the mix program, the final transforms,
// the final effect, the output history and the luminance measurement.
#include <app/tav_config.h>
#include <app/tav_glstate.h>
#include <app/tav_singleton.h>
#include <compositing/tav_compositing_hooks.h>
#include <compositing/tav_effectregistry.h>
#include <compositing/tav_fbo.h>
#include <compositing/tav_layer.h>
#include <compositing/tav_render.h>
#include <compositing/tav_track.h>
#include <compositing/tav_trackmanager.h>
#include <media/tav_globalmediacache.h>
#include <widgets/tav_choice.h>
#include <widgets/tav_dropdown.h>
#include <widgets/tav_slider.h>

#include <algorithm>
#include <cstdio>
#include <numeric>

namespace {

std::string number(size_t n) {
  char text[24];
  std::snprintf(text, sizeof text, "%u", static_cast<unsigned>(n));
  return text;
}

const std::vector<tav_wptr<tav_track>*>& track_list() {
  static const std::vector<tav_wptr<tav_track>*> none;
  return tav_trackmanager::instance ? tav_trackmanager::instance->tracks : none;
}

// Throws a string literal, so a handler has to catch const char*. Both the list entry and the
// pointer it leads to are checked.
tav_track& track_at(const std::vector<tav_wptr<tav_track>*>& tracks, size_t i) {
  if (!tracks[i] || !*tracks[i]) throw "Null pointer";
  return **tracks[i];
}

}  // namespace

// ---- Mix program -------------------------------------------------------------

std::string tav_render::mix_vertex_source(size_t tracks) {
  std::string text =
      "void main(void)\n{\ngl_Position= gl_ModelViewProjectionMatrix * gl_Vertex;\ngl_FrontColor = "
      "gl_Color;\n";
  for (size_t i = 0; i < tracks; ++i)
    text += "gl_TexCoord[" + number(i) + "] = gl_MultiTexCoord" + number(i) + ";\n";
  text += "} //vertexshader end\n";
  return text;
}

// Writes one sampler and one float per track, under names that update_tracks looks up again, so a
// rename has to be made in both. Two tracks with the wipe Fade give c0 and c1, each sampled
// through coord_Fade and multiplied by color_Fade, then outcol = gl_Color * (c0 + c1). The library
// comes first because GLSL needs functions declared before main calls them.
std::string tav_render::mix_fragment_source(const std::string& wipe_library,
                                            const std::vector<std::string>& wipes) {
  std::string text = wipe_library;
  for (size_t i = 0; i < wipes.size(); ++i)
    text += "uniform sampler2D TSAMP" + number(i) + ";\nuniform float TSTAT" + number(i) + ";\n";
  text += "void main(void)\n{\n";
  for (size_t i = 0; i < wipes.size(); ++i) {
    const std::string n = number(i), c = "c" + n, w = wipes[i];
    text +=
        "\tvec4 " + c + " = texture2D(TSAMP" + n + ",coord_" + w + "(TSTAT" + n + ",gl_TexCoord[0].xy));\n";
    text += "\t" + c + " *= color_" + w + "(TSTAT" + n + ", gl_TexCoord[0].xy," + c + ");\n";
  }
  // Without tracks the sum is empty: the output is the clear colour, and
  // the program still compiles.
  if (wipes.empty()) {
    text += "\tvec4 outcol = gl_Color * vec4(0.0,0.0,0.0,1.0);\n";
  } else {
    text += "\tvec4 outcol = gl_Color * (c0";
    for (size_t i = 1; i < wipes.size(); ++i) text += " + c" + number(i);
    text += ");\n";
  }
  text += "gl_FragColor = outcol;\n}\n";
  return text;
}

std::vector<std::string> tav_render::track_wipes() const {
  const auto& tracks = track_list();
  std::vector<std::string> wipes;
  for (size_t i = 0; i < tracks.size(); ++i) {
    tav_track& track = track_at(tracks, i);
    const int selection = track.wipe_mode ? track.wipe_mode->get_selection() : 0;
    // A selection past the table (no wipe file) falls back to the first wipe.
    if (wipe_names_.empty()) {
      wipes.push_back("Fade");
    } else {
      // With 4 names, -1 gives index 0 and 9 gives index 3, so the lookup stays inside the table.
      const size_t index = selection < 0 ? 0 : std::min<size_t>(selection, wipe_names_.size() - 1);
      wipes.push_back(wipe_names_[index]);
    }
  }
  return wipes;
}

// Builds a program for the current number of tracks and records that count. update_tracks compares
// it with the track list, and final_transforms uses it to draw the quad and to unbind texture
// units, so it has to match the program.
void tav_render::compile() {
  recompile = false;
  const std::vector<std::string> wipes = track_wipes();
  // Without a wipe table the fallback wipe must still be defined.
  std::string library = wipe_library_;
  if (wipe_names_.empty())
    library +=
        "vec2 coord_Fade(float t, vec2 uv) { return uv; }\nfloat color_Fade(float t, vec2 uv, vec4 c) { "
        "return t; }\n";
  program_.compile("tav_render::compile", mix_vertex_source(wipes.size()),
                   mix_fragment_source(library, wipes));
  mixed_tracks_ = static_cast<int>(wipes.size());
}

// Every layer's clip frame is bound first, then the tracks composite, and then their output
// textures go to the mix program. final_transforms draws with what this leaves behind: the program
// in use and track k's texture on unit k.
void tav_render::update_tracks() {
  const auto& tracks = track_list();
  // A track added or removed since the last build changes the program.
  if (recompile || mixed_tracks_ != static_cast<int>(tracks.size())) compile();
  if (tracks.empty()) {
    program_.use(true);
    return;
  }
  for (size_t i = 0; i < tracks.size(); ++i) {
    tav_track& track = track_at(tracks, i);
    for (unsigned slot = 0; slot < track.slot_count(); ++slot)
      if (tav_wptr<tav_layer> layer = track.layer_at(slot)) layer->bind_clip_frame();
  }
  for (size_t i = 0; i < tracks.size(); ++i) track_at(tracks, i).composite();
  program_.use(true);
  for (size_t k = 0; k < tracks.size(); ++k) {
    tav_track& track = track_at(tracks, k);
    gl_api().ActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(k));
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, track.output_texture());
    char name[32];
    std::snprintf(name, sizeof name, "TSAMP%d", static_cast<int>(k));
    const GLint sampler = static_cast<GLint>(program_.uniform_location(name));
    // A sampler uniform takes the unit's index k, not GL_TEXTURE0 + k and not the texture's name.
    if (sampler != -1) glUniform1i(sampler, static_cast<GLint>(k));
    std::snprintf(name, sizeof name, "TSTAT%d", static_cast<int>(k));
    const GLint fader = static_cast<GLint>(program_.uniform_location(name));
    if (fader != -1) glUniform1f(fader, track.fader_value());
  }
  // compose reads the binding of the active unit next and expects track 0's texture there.
  gl_api().ActiveTexture(GL_TEXTURE0);
}

// ---- History -------------------------------------------------------------------

GLuint tav_render::next_output_texture() {
  // With no history asked for, the frame gets a per-frame texture and history_ is left alone.
  // Otherwise the new texture joins the back, and the front is released once the count passes
  // history_length_: with a length of 3, the fourth push releases the first texture.
  int w = 0, h = 0;
  compositing_render_size(w, h);
  if (history_length_ == 0)
    return tav_globalmediacache::get_texture(w, h, texture_per_frame, texture_uncompressed, GL_BGRA);
  history_.push_back(tav_globalmediacache::get_texture(w, h, texture_kept, texture_uncompressed, GL_RGBA));
  if (static_cast<int>(history_.size()) > history_length_) {
    tav_globalmediacache::release_texture(history_.front());
    history_.pop_front();
  }
  return history_.back();
}

// glCopyTexSubImage2D reads from the current read framebuffer, not from output_texture_, so the
// result depends on what is bound at the call.
void tav_render::copy_into_history() {
  if (history_.empty()) return;
  int w = 0, h = 0;
  compositing_render_size(w, h);
  glBindTexture(GL_TEXTURE_2D, history_.back());
  glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, w, h);
  glBindTexture(GL_TEXTURE_2D, 0);
}

// A negative n counts frames back from the newest. Asking also raises history_length_, so later
// passes keep enough textures: n = -2 needs 3. Until then the oldest kept one is returned: with 2
// stored, 2 - 1 - 2 is -1, which becomes index 0. With none stored, the current output is
// returned.
GLuint tav_render::history_texture(int n) {
  if (n >= 0) return output_texture_;
  history_length_ = std::max(history_length_, 1 - n);
  if (history_.empty()) return output_texture_;
  const int size = static_cast<int>(history_.size());
  return history_[static_cast<size_t>(std::max(0, size - 1 + n))];
}

// ---- Luminance ---------------------------------------------------------------------

void tav_render::draw_unit_square(GLuint texture) {
  gl_push_identity_2d();
  gl_matrix_mode_projection();
  gl_ortho(0.0, 1.0, 0.0, 1.0, -1.0, 1.0);
  gl_matrix_mode_modelview();
  gl_draw_texture_colored(0.0f, 0.0f, 1.0f, 1.0f, 1.0, 1.0, texture, false, 1.0f, 1.0f, 1.0f, 1.0f);
  gl_pop_identity_2d();
}

// Draws the mixed picture into a small square texture and averages the bytes read back. Reading
// back makes the CPU wait for the GPU, so it is done once per request. A reader gets the result of
// an earlier pass while its call orders the next one. compose must have bound the framebuffer.
void tav_render::measure_luminance() {
  if (!luminance_requested) return;
  luminance_requested = false;
  if (luminance_texture_ == 0)
    luminance_texture_ = tav_globalmediacache::get_texture(luminance_size, luminance_size, texture_kept,
                                                           texture_uncompressed, GL_RGBA);
  // The target changes before the draw because sampling output_texture_ while it is attached for
  // writing has undefined results.
  framebuffer_->attach_texture(GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, luminance_texture_);
  {
    t_saved_viewport saved;
    gl_viewport(0, 0, luminance_size, luminance_size);
    glClear(GL_COLOR_BUFFER_BIT);
    draw_unit_square(output_texture_);
    GLint read_buffer = 0;
    glGetIntegerv(GL_READ_BUFFER, &read_buffer);
    gl_api().ReadBuffer(GL_COLOR_ATTACHMENT0_EXT);
    unsigned char pixels[luminance_size * luminance_size * 3];
    // Rows in pixels are luminance_size * 3 bytes without padding; GL's default alignment of 4
    // could pad them and write past the array.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, luminance_size, luminance_size, GL_RGB, GL_UNSIGNED_BYTE, pixels);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    gl_api().ReadBuffer(static_cast<GLenum>(read_buffer));
    // All three channels go into one mean, so the measured colour is a grey: bytes of 128
    // throughout give 128 / 256 = 0.5.
    const double sum = std::accumulate(std::begin(pixels), std::end(pixels), 0.0);
    // Divided by 256: full white measures 255/256.
    const float m = static_cast<float>(sum / sizeof pixels / 256.0);
    measured_colour_ = {m, m, m, 1.0f};
  }
  framebuffer_->attach_texture(GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, output_texture_);
}

// Each call adds a sample, so the mean runs over calls, not frames: two calls between passes count
// one measurement twice. At a size of 5, the sixth call drops the first sample.
float tav_render::output_luminance() {
  luminance_requested = true;
  const double y = 0.299 * measured_colour_[0] + 0.587 * measured_colour_[1] + 0.114 * measured_colour_[2];
  luminance_queue_.push_back(static_cast<float>(y));
  tav_singleton_hold<tav_config> config;
  // Below 1 the mean would be taken over no samples.
  const int size =
      std::max(1, config->get_int("/performance/engine/", "output_luminance_averageing_queue", 5));
  if (static_cast<int>(luminance_queue_.size()) > size) luminance_queue_.pop_front();
  double sum = 0.0;
  for (float sample : luminance_queue_) sum += sample;
  return static_cast<float>(sum / static_cast<double>(luminance_queue_.size()));
}

std::array<float, 4> tav_render::output_colour() {
  luminance_requested = true;
  return measured_colour_;
}

// ---- Textures -----------------------------------------------------------------------

GLuint tav_render::output_texture(bool before_keystone) const {
  // keystone_texture_ is set at the end of a pass, after the final effect; earlier in the pass it
  // still names the previous picture.
  return before_keystone ? output_texture_ : keystone_texture_;
}

void tav_render::bind_output_texture(bool before_keystone) {
  glBindTexture(GL_TEXTURE_2D, output_texture(before_keystone));
}

// ---- The pass ------------------------------------------------------------------------

void tav_render::final_transforms(int w, int h) {
  const float o = opacity();
  // Opacity scales red, green and blue but not alpha, so the picture darkens; the mix program
  // multiplies its sum by this colour.
  const float colour[4] = {o, o, o, 1.0f};
  gl_color(colour);
  framebuffer_->attach_texture(GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, output_texture_);
  gl_viewport(0, 0, w, h);
  glClear(GL_COLOR_BUFFER_BIT);
  const float a = static_cast<float>(w) / static_cast<float>(h);
  const float k = scale_ratio(), s = scale_factor();
  gl_push_matrix();
  // GL applies the last matrix call first: the quad is stretched by 1/k and k, scaled by s,
  // widened by a, turned, narrowed by a and moved. At 1920 x 1080, a is about 1.78; without that
  // pair around it, the turn would skew the picture. A k of 2 halves the width and doubles the
  // height.
  gl_load_identity();
  gl_translate(translation_x(), translation_y(), 0.0);
  gl_scale(1.0 / a, 1.0, 1.0);
  gl_rotate(rotation_degrees(), 0.0, 0.0, 1.0);
  gl_scale(a, 1.0, 1.0);
  gl_scale(s, s, 1.0);
  gl_scale(1.0 / k, k, 1.0);
  gl_draw_textured_quad(std::max(mixed_tracks_, 1), 1.0f, 1.0f, -0.5f, 0.5f);
  gl_pop_matrix();
  for (int unit = mixed_tracks_ - 1; unit >= 0; --unit) {
    gl_api().ActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
    glBindTexture(GL_TEXTURE_2D, 0);
    glDisable(GL_TEXTURE_2D);
  }
  gl_reset_texture_units();
  // The luminance draw and the final effect come next and must not run through the mix program.
  program_.use(false);
}

void tav_render::run_final_effect(int w, int h) {
  if (final_effect_name_ == no_effect || !tav_effectregistry::instance) return;
  gl_push_identity_2d();
  const long result = tav_effectregistry::instance->render_effect(
      final_effect_name_, nullptr, output_texture_, tav_wptr<tav_widget>(this), w, h);
  // An unavailable effect (-33) keeps the mixed picture as the output.
  if (result > 0) {
    output_texture_ = static_cast<GLuint>(result);
    // The newest history entry still holds the picture from before the effect, so the copy is
    // needed whenever the output changes.
    copy_into_history();
  }
  gl_pop_identity_2d();
}

void tav_render::keystone_handoff(int, int) {
  // No keystone stage in this program yet: what it would warp is shown as
  // it stands.
  keystone_texture_ = output_texture_;
}

// The order of steps matters: update_tracks leaves the program and textures that final_transforms
// draws with, measure_luminance sees the picture before the effect, and the keystone step takes
// whatever the effect left in output_texture_.
void tav_render::compose() {
  composed_ = true;
  int w = 0, h = 0;
  compositing_render_size(w, h);
  update_tracks();
  // A pool texture made now is left bound on the active unit, where track
  // 0's picture waits for the mix.
  GLint track0 = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &track0);
  output_texture_ = next_output_texture();
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(track0));
  pre_effect_texture_ = output_texture_;

  t_saved_viewport saved;
  // The pass writes every pixel as the programs compute them.
  t_gl_enable_guard no_blend(GL_BLEND, false);
  t_gl_enable_guard no_depth(GL_DEPTH_TEST, false);
  t_gl_enable_guard no_scissor(GL_SCISSOR_TEST, false);
  glEnableClientState(GL_VERTEX_ARRAY);
  gl_push_identity_2d();
  framebuffer_->bind();
  gl_api().DrawBuffer(GL_COLOR_ATTACHMENT0_EXT);
  gl_matrix_mode_projection();
  gl_ortho(-0.5, 0.5, -0.5, 0.5, -1.0, 1.0);
  gl_matrix_mode_modelview();
  final_transforms(w, h);
  measure_luminance();
  run_final_effect(w, h);
  keystone_handoff(w, h);
  FramebufferObject::disable();
  gl_pop_identity_2d();
  glFlush();
}
