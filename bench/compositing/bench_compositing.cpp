// One frame of compositing: 2 tracks x 8 layers of 1920x1080 pictures,
// each track composed in one pass into its 1920x1080 texture, beside the
// renderer's own limit: a minimal GL program that draws the same 16
// textured quads into the same framebuffer with one trivial shader.
// Then a cached program fetch against a cold compile and link.
#include <app/tav_config.h>
#include <app/tav_glstate.h>
#include <app/tav_singleton.h>
#include <bench/compositing/tav_bench_render_setup.h>
#include <bench/support/tav_bench_gl.h>
#include <compositing/tav_fbo.h>
#include <compositing/tav_glslproxy.h>
#include <compositing/tav_layer.h>
#include <compositing/tav_solid_source.h>
#include <compositing/tav_track.h>
#include <compositing/tav_trackmanager.h>
#include <widgets/tav_dropdown.h>
#include <widgets/tav_slider.h>
#include <widgets/tav_widgetregistry.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int render_w = 1920;
constexpr int render_h = 1080;
constexpr int frames = 20;

using tav_bench::clock_type;
using tav_bench::ms_since;

// The baseline: per track, bind the framebuffer, attach the track's texture
// and draw its eight pictures as full-frame quads with one texturing shader,
// blended additively as the simplest stand-in for a blend mode.
struct minimal_renderer {
  GLuint program = 0;
  GLuint targets[2] = {0, 0};
  FramebufferObject fbo;

  minimal_renderer() {
    const char* vs = "void main(){gl_Position = gl_Vertex; gl_TexCoord[0] = gl_MultiTexCoord0;}";
    const char* fs = "uniform sampler2D t; void main(){gl_FragColor = texture2D(t, gl_TexCoord[0].xy);}";
    program = tav_glslproxy::build_program("baseline", vs, fs);
    for (GLuint& target : targets) {
      glGenTextures(1, &target);
      glBindTexture(GL_TEXTURE_2D, target);
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, render_w, render_h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    }
  }
  void frame(const std::vector<GLuint>& pictures) {
    glUseProgram(program);
    glUniform1i(glGetUniformLocation(program, "t"), 0);
    glViewport(0, 0, render_w, render_h);
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE);
    for (int t = 0; t < 2; ++t) {
      fbo.bind();
      fbo.attach_texture(GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, targets[t]);
      glClear(GL_COLOR_BUFFER_BIT);
      for (int l = 0; l < 8; ++l) {
        glBindTexture(GL_TEXTURE_2D, pictures[t * 8 + l]);
        gl_draw_textured_quad(1, 1.0f, 1.0f, -1.0f, 1.0f);
      }
    }
    FramebufferObject::disable();
    glDisable(GL_BLEND);
    glUseProgram(0);
  }
};

}  // namespace

int main() {
  // A cold compile must reach the compiler: no driver-side disk cache.
  setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
  if (!tav_bench::make_pbuffer_context()) {
    std::fprintf(stderr, "bench_compositing: no GLX context (run under an X server, e.g. xvfb-run)\n");
    return 1;
  }
  const tav_bench::scoped_render_setup setup("compositing", TAV_BENCH_RESOURCES_DIR, render_w, render_h);

  auto* manager = new tav_trackmanager();
  std::vector<GLuint> pictures;
  for (int t = 0; t < 2; ++t) {
    for (int l = 0; l < 8; ++l) {
      const uint8_t colour[4] = {static_cast<uint8_t>(20 * l), static_cast<uint8_t>(100 + t), 60, 255};
      auto* source = new tav_solid_source(render_w, render_h, colour);
      tav_layer& layer = *manager->track(t)->place_clip(tav_wptr<tav_widget>(source), l);
      layer.mode->select((t * 8 + l) % static_cast<int>(tav_layer::mode_names().GetCount()));
      layer.command({static_cast<float>(tav_layer::link_mode), 0, 0, 1});
      layer.opacity_slider->set_value(0.5f);
      layer.rotation->set_value(0.52f);
      t_layer_picture picture;
      source->layer_picture(picture);
      pictures.push_back(picture.texture);
    }
  }
  minimal_renderer baseline;

  // Warm-up: programs built, textures allocated, caches filled.
  for (int i = 0; i < 3; ++i) {
    manager->compose_tracks();
    baseline.frame(pictures);
  }
  glFinish();
  const tav_bench::t_frame_times times = tav_bench::interleave_frames(
      frames, [&] { manager->compose_tracks(); }, [&] { baseline.frame(pictures); });
  std::printf("compose 2 tracks x 8 layers at %dx%d: %.2f ms per frame\n", render_w, render_h, times.ours_ms);
  std::printf("minimal GL program, same 16 quads, same framebuffer: %.2f ms per frame\n", times.theirs_ms);
  std::printf("ratio (target at most 1.1): %.3f\n", times.ratio());

  // A cold compile and link against a cached fetch of the same sources.
  const std::string vertex = tav_track::vertex_source();
  const std::vector<int> modes = {0, 1, 2, 3, 4, 5, 6, 7};
  const std::string fragment = tav_track::fragment_source(modes, manager->layer_mode_snippets);
  constexpr int cold_runs = 5;
  double cold = 0.0;
  for (int i = 0; i < cold_runs; ++i) {
    tav_glslproxy holder;
    const std::string unique = fragment + "// cold " + std::to_string(i) + " " +
                               std::to_string(clock_type::now().time_since_epoch().count()) + "\n";
    const auto start = clock_type::now();
    holder.compile("bench cold", vertex, unique);
    cold += ms_since(start);
  }
  cold /= cold_runs;
  tav_glslproxy holder;
  holder.compile("bench warm", vertex, fragment);
  constexpr int warm_runs = 2000;
  const auto start = clock_type::now();
  for (int i = 0; i < warm_runs; ++i) holder.compile("bench warm", vertex, fragment);
  const double warm = ms_since(start) / warm_runs;
  std::printf("cold compile and link: %.3f ms; cached fetch: %.4f ms\n", cold, warm);
  std::printf("cached fetch speed-up (target at least 100): %.0f\n", cold / warm);

  delete manager;
  return 0;
}
