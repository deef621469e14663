// One frame of compositing: 2 tracks x 8 layers of 1920x1080 pictures,
// each track composed in one pass into its 1920x1080 texture, beside the
// renderer's own limit: a minimal GL program that draws the same 16
// textured quads into the same framebuffer with one trivial shader.
// Then a cached program fetch against a cold compile and link.
#include <GL/glew.h>
#include <GL/glx.h>
#include <app/tav_config.h>
#include <app/tav_glstate.h>
#include <app/tav_singleton.h>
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

using clock_type = std::chrono::steady_clock;

double ms_since(clock_type::time_point start) {
  return std::chrono::duration<double, std::milli>(clock_type::now() - start).count();
}

bool make_context() {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return false;
  const int attributes[] = {GLX_DRAWABLE_TYPE,
                            GLX_PBUFFER_BIT,
                            GLX_RENDER_TYPE,
                            GLX_RGBA_BIT,
                            GLX_RED_SIZE,
                            8,
                            GLX_GREEN_SIZE,
                            8,
                            GLX_BLUE_SIZE,
                            8,
                            GLX_ALPHA_SIZE,
                            8,
                            None};
  int count = 0;
  GLXFBConfig* configs = glXChooseFBConfig(display, DefaultScreen(display), attributes, &count);
  if (configs == nullptr || count == 0) return false;
  const int pbuffer_attributes[] = {GLX_PBUFFER_WIDTH, 16, GLX_PBUFFER_HEIGHT, 16, None};
  GLXPbuffer pbuffer = glXCreatePbuffer(display, configs[0], pbuffer_attributes);
  GLXContext context = glXCreateNewContext(display, configs[0], GLX_RGBA_TYPE, nullptr, True);
  if (!context || !glXMakeContextCurrent(display, pbuffer, pbuffer, context)) return false;
  glewExperimental = GL_TRUE;
  return glewInit() == GLEW_OK;
}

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
  if (!make_context()) {
    std::fprintf(stderr, "bench_compositing: no GLX context (run under an X server, e.g. xvfb-run)\n");
    return 1;
  }
  char config_template[] = "/tmp/tav_bench_compositingXXXXXX";
  const std::string folder = mkdtemp(config_template);
  setenv("TAVOSCOPE_RESOURCES", TAV_BENCH_RESOURCES_DIR, 1);
  tav_config::set_config_folder(folder);
  tav_glslproxy::set_shader_cache_folder(folder + "/cache");
  tav_config* config = Singleton<tav_config>::acquire();
  config->set_int("/windows/misc/", "track_count", 2);
  gl_host_hooks hooks;
  hooks.query_render_size = [](int& w, int& h) {
    w = render_w;
    h = render_h;
  };
  gl_set_host_hooks(hooks);
  tav_widgetregistry::create();
  glEnableClientState(GL_VERTEX_ARRAY);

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
  // Interleaved runs, so a busy machine slows both alike.
  double ours = 0.0, theirs = 0.0;
  for (int i = 0; i < frames; ++i) {
    auto start = clock_type::now();
    manager->compose_tracks();
    glFinish();
    ours += ms_since(start);
    start = clock_type::now();
    baseline.frame(pictures);
    glFinish();
    theirs += ms_since(start);
  }
  std::printf("compose 2 tracks x 8 layers at %dx%d: %.2f ms per frame\n", render_w, render_h, ours / frames);
  std::printf("minimal GL program, same 16 quads, same framebuffer: %.2f ms per frame\n", theirs / frames);
  std::printf("ratio (target at most 1.1): %.3f\n", ours / theirs);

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
  tav_widgetregistry::destroy();
  Singleton<tav_config>::release();
  std::system(("rm -rf '" + folder + "'").c_str());
  return 0;
}
