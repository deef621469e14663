#pragma once
// The compositing benchmarks' program set-up, beside the GL context and
// timing of bench/support/tav_bench_gl.h.
#include <GL/glew.h>
#include <app/tav_config.h>
#include <app/tav_glstate.h>
#include <app/tav_singleton.h>
#include <compositing/tav_glslproxy.h>
#include <widgets/tav_widgetregistry.h>

#include <cstdlib>
#include <string>

namespace tav_bench {

// The program's configuration (two tracks) and shader cache in a scratch
// folder, the render size fixed, the widget registry up; all of it taken
// down again, folder included, at the end of the scope.
class scoped_render_setup {
public:
  scoped_render_setup(const std::string& name, const std::string& resources, int width, int height) {
    std::string pattern = "/tmp/tav_bench_" + name + "XXXXXX";
    folder_ = mkdtemp(&pattern[0]);
    setenv("TAVOSCOPE_RESOURCES", resources.c_str(), 1);
    tav_config::set_config_folder(folder_);
    tav_glslproxy::set_shader_cache_folder(folder_ + "/cache");
    tav_config* config = Singleton<tav_config>::acquire();
    config->set_int("/windows/misc/", "track_count", 2);
    gl_host_hooks hooks;
    // The hook is a plain function: the size lives in the class.
    render_width_ = width;
    render_height_ = height;
    hooks.query_render_size = [](int& w, int& h) {
      w = render_width_;
      h = render_height_;
    };
    gl_set_host_hooks(hooks);
    tav_widgetregistry::create();
    glEnableClientState(GL_VERTEX_ARRAY);
  }
  ~scoped_render_setup() {
    tav_widgetregistry::destroy();
    Singleton<tav_config>::release();
    std::system(("rm -rf '" + folder_ + "'").c_str());
  }
  scoped_render_setup(const scoped_render_setup&) = delete;
  scoped_render_setup& operator=(const scoped_render_setup&) = delete;

  const std::string& folder() const { return folder_; }

private:
  static inline int render_width_ = 0;
  static inline int render_height_ = 0;
  std::string folder_;
};

}  // namespace tav_bench
