// The whole render pass at 1920x1080: 2 tracks x 8 layers, one effect per
// clip, the tracks' composites, the mix with the final transforms and a
// final effect; beside the limit of this work: a minimal GL program that
// draws the same passes with the same shaders into the same framebuffers
// and nothing else (no widgets, no state cache, no registry).
#include <app/tav_config.h>
#include <app/tav_glstate.h>
#include <app/tav_singleton.h>
#include <bench/compositing/tav_bench_render_setup.h>
#include <bench/support/tav_bench_gl.h>
#include <compositing/tav_effectbase.h>
#include <compositing/tav_effectregistry.h>
#include <compositing/tav_fbo.h>
#include <compositing/tav_layer.h>
#include <compositing/tav_render.h>
#include <compositing/tav_solid_source.h>
#include <compositing/tav_track.h>
#include <compositing/tav_trackmanager.h>
#include <media/tav_globalmediacache.h>
#include <widgets/tav_dropdown.h>
#include <widgets/tav_slider.h>
#include <widgets/tav_widgetregistry.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Times the full compositing pass against a bare GL equivalent and prints both costs with their
// ratio. main builds the scene of effect_clip objects in a track manager, then composes a few
// warm-up frames. Those frames produce the textures and shader programs that minimal_renderer
// borrows, so the baseline can only be built after them. The two renderers are then timed on the
// same source pictures, and the scene is torn down before the scratch configuration goes.
constexpr int render_w = 1920;
constexpr int render_h = 1080;
constexpr int frames = 20;
const char* const clip_effect = "Invert";
const char* const final_effect = "ColourAdjust";

using tav_bench::clock_type;
using tav_bench::ms_since;

// A clip's stand-in: a 1920x1080 picture run through the clip's effect
// every frame, as a clip does before its layer composes.
class effect_clip : public tav_solid_source {
public:
  explicit effect_clip(const uint8_t colour[4]) : tav_solid_source(render_w, render_h, colour) {}
  int type_id() override { return 55; }
  // Keeps both texture names: the untouched picture for the baseline to read, and the effect's
  // output for layer_picture to hand on.
  void prepare_frame() override {
    t_layer_picture plain;
    tav_solid_source::layer_picture(plain);
    source_texture = plain.texture;
    gl_push_identity_2d();
    t_saved_viewport saved;
    const long result = tav_effectregistry::instance->render_effect(
        clip_effect, nullptr, source_texture, tav_wptr<tav_widget>(this), render_w, render_h);
    FramebufferObject::disable();
    gl_pop_identity_2d();
    // Only a positive result counts as a texture name; otherwise the layer shows the plain
    // picture, so it still has something to compose.
    effected = result > 0 ? static_cast<GLuint>(result) : source_texture;
  }
  // The base class fills in the whole description first and only the texture is replaced, so
  // prepare_frame must have run earlier in the frame.
  bool layer_picture(t_layer_picture& picture) override {
    tav_solid_source::layer_picture(picture);
    picture.texture = effected;
    return true;
  }
  GLuint source_texture = 0;
  GLuint effected = 0;
};

void full_quad(int units) { gl_draw_textured_quad(units, 1.0f, 1.0f, -1.0f, 1.0f); }

// The same passes in plain GL: 16 clip-effect passes, 2 track passes with
// 8 textures each, the mix with both tracks, the final effect.
struct minimal_renderer {
  GLuint fbo = 0;
  // Indexed as track * 8 + layer, the order in which main collects its clips.
  GLuint clip_targets[16] = {};
  GLuint track_targets[2] = {};
  GLuint output = 0, final_output = 0;
  GLuint effect_program, track_programs[2], mix_program, final_program;

  // Needs a current GL context. The programs are borrowed from the registry, the tracks and the
  // renderer, which must outlive this object.
  minimal_renderer(GLuint effect, GLuint track0, GLuint track1, GLuint mix, GLuint fin)
      : effect_program(effect), track_programs{track0, track1}, mix_program(mix), final_program(fin) {
    glGenFramebuffersEXT(1, &fbo);
    auto make = [](GLuint& t) {
      glGenTextures(1, &t);
      glBindTexture(GL_TEXTURE_2D, t);
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, render_w, render_h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
      // The default minifying filter expects mipmaps; with only level 0 allocated, the texture
      // would be incomplete and could not be sampled properly.
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    };
    for (GLuint& t : clip_targets) make(t);
    for (GLuint& t : track_targets) make(t);
    make(output);
    make(final_output);
    glBindTexture(GL_TEXTURE_2D, 0);
  }
  // Swaps the colour attachment of the one framebuffer, which must already be bound, instead of
  // keeping a framebuffer per texture.
  void target(GLuint texture) {
    glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, texture, 0);
    glClear(GL_COLOR_BUFFER_BIT);
  }
  // Expects at least 16 pictures. It sets no uniforms itself: uniform values stay with a program
  // object, so the borrowed programs keep those last set on them.
  void frame(const std::vector<GLuint>& pictures) {
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, fbo);
    glViewport(0, 0, render_w, render_h);
    glActiveTexture(GL_TEXTURE0);
    glUseProgram(effect_program);
    for (int i = 0; i < 16; ++i) {
      target(clip_targets[i]);
      glBindTexture(GL_TEXTURE_2D, pictures[i]);
      full_quad(1);
    }
    for (int t = 0; t < 2; ++t) {
      glUseProgram(track_programs[t]);
      // Counts down so that unit 0 is left active for later binds. Layer 3 of track 1, for
      // example, puts clip_targets[11] on unit 3.
      for (int l = 7; l >= 0; --l) {
        glActiveTexture(GL_TEXTURE0 + l);
        glBindTexture(GL_TEXTURE_2D, clip_targets[t * 8 + l]);
      }
      target(track_targets[t]);
      full_quad(8);
    }
    glUseProgram(mix_program);
    // Descending again, because the bind for the final effect below relies on unit 0 being active.
    for (int t = 1; t >= 0; --t) {
      glActiveTexture(GL_TEXTURE0 + t);
      glBindTexture(GL_TEXTURE_2D, track_targets[t]);
    }
    target(output);
    full_quad(2);
    glUseProgram(final_program);
    // The mixed picture replaces track 0's on unit 0. It is still attached to the framebuffer
    // here, so the target must change before the draw, or the pass would read the texture it
    // writes.
    glBindTexture(GL_TEXTURE_2D, output);
    target(final_output);
    full_quad(1);
    glUseProgram(0);
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
  }
};

}  // namespace

int main() {
  if (!tav_bench::make_pbuffer_context()) {
    std::fprintf(stderr, "bench_render: no GLX context (run under an X server, e.g. xvfb-run)\n");
    return 1;
  }
  // Comes after the GL context, which its constructor uses, and before the track manager, since it
  // sets the track count to two.
  const tav_bench::scoped_render_setup setup("render", TAV_BENCH_RESOURCES_DIR, render_w, render_h);
  tav_effectbase::set_texture_folder(setup.folder() + "/textures");

  auto* registry = new tav_effectregistry(std::string(TAV_BENCH_RESOURCES_DIR) + "/effects/");
  auto* manager = new tav_trackmanager();
  manager->track(1)->set_fader(0.5f);
  std::vector<effect_clip*> clips;
  for (int t = 0; t < 2; ++t) {
    for (int l = 0; l < 8; ++l) {
      // Gives each clip its own colour: layer 3 of track 1 gets 60, 101, 60.
      const uint8_t colour[4] = {static_cast<uint8_t>(20 * l), static_cast<uint8_t>(100 + t), 60, 255};
      auto* clip = new effect_clip(colour);
      clips.push_back(clip);
      tav_layer& layer = *manager->track(t)->place_clip(tav_wptr<tav_widget>(clip), l);
      // Steps through the blend modes across both tracks and wraps at the end of the list; with 10
      // modes, index 11 would select mode 1.
      layer.mode->select((t * 8 + l) % static_cast<int>(tav_layer::mode_names().GetCount()));
      layer.command({static_cast<float>(tav_layer::link_mode), 0, 0, 1});
      layer.opacity_slider->set_value(0.5f);
    }
  }
  auto* render = new tav_render();
  render->refresh_effect_names();
  if (!render->set_final_effect(final_effect))
    std::fprintf(stderr, "bench_render: no effect %s\n", final_effect);
  render->rotation->set_value(0.01f);

  for (int i = 0; i < 3; ++i) render->compose();  // programs built, pool warm
  std::vector<GLuint> pictures;
  // Read after the warm-up because source_texture stays 0 until prepare_frame has run.
  for (effect_clip* clip : clips) pictures.push_back(clip->source_texture);
  minimal_renderer baseline(registry->effect(clip_effect)->program(), manager->track(0)->program(),
                            manager->track(1)->program(), render->mix_program(),
                            registry->effect(final_effect)->program());
  for (int i = 0; i < 3; ++i) baseline.frame(pictures);
  // Waits for the queued warm-up work, which would otherwise run into the first timed frame.
  glFinish();

  // The first callable is reported as ours and the second as theirs, so their order decides which
  // way the ratio reads.
  const tav_bench::t_frame_times times = tav_bench::interleave_frames(
      frames,
      [&] {
        render->compose();
        tav_globalmediacache::sort_textures(texture_per_frame);
      },
      [&] { baseline.frame(pictures); });
  std::printf(
      "render pass, 2 tracks x 8 layers, an effect per clip and a final effect, %dx%d: %.2f ms per frame\n",
      render_w, render_h, times.ours_ms);
  std::printf("minimal GL program, same passes, shaders and framebuffers: %.2f ms per frame\n",
              times.theirs_ms);
  std::printf("ratio (target at most 1.15): %.3f\n", times.ratio());

  // Deleted by hand so that these objects are gone before setup's destructor takes down the widget
  // registry and configuration on return.
  delete render;
  delete manager;
  delete registry;
  return 0;
}
