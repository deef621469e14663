#pragma once
// Where compositing tests start: a configuration store and a shader-cache
// folder of their own, the build's resources (for the mode files), a fixed
// render size, the widget registry, and on request the track and layer
// managers.
#include <app/tav_config.h>
#include <app/tav_glstate.h>
#include <app/tav_singleton.h>
#include <compositing/tav_compositing_hooks.h>
#include <compositing/tav_glslproxy.h>
#include <compositing/tav_layer.h>
#include <compositing/tav_layermanager.h>
#include <compositing/tav_solid_source.h>
#include <compositing/tav_track.h>
#include <compositing/tav_trackmanager.h>
#include <tests/support/tav_test_support.h>
#include <widgets/tav_widgetregistry.h>

#include <memory>
#include <string>

struct compositing_env {
  static inline int render_w = 640;
  static inline int render_h = 480;

  compositing_env() : resources_("TAVOSCOPE_RESOURCES", TAV_TEST_RESOURCES_DIR) {
    reset_resource_path_cache();
    tav_config::set_config_folder(config_folder_.path());
    config = Singleton<tav_config>::acquire();
    tav_glslproxy::set_shader_cache_folder(cache_folder_.path());
    previous_hooks_ = gl_get_host_hooks();
    gl_host_hooks hooks = previous_hooks_;
    hooks.query_render_size = [](int& w, int& h) {
      w = render_w;
      h = render_h;
    };
    gl_set_host_hooks(hooks);
    tav_widgetregistry::create();
  }
  ~compositing_env() {
    delete layer_manager;
    delete track_manager;
    tav_widgetregistry::destroy();
    gl_set_host_hooks(previous_hooks_);
    tav_glslproxy::set_shader_cache_folder(std::string());
    Singleton<tav_config>::release();
    tav_config::set_config_folder(std::string());
    reset_resource_path_cache();
  }

  // Settings under "/windows/misc/" must be written before the managers
  // are made.
  void make_managers() {
    track_manager = new tav_trackmanager();
    layer_manager = new tav_layermanager();
  }
  tav_wptr<tav_track> track(int i) { return track_manager->track(i); }

  // A source that needs no OpenGL (its texture id is made up).
  tav_wptr<tav_widget> fake_source(unsigned w = 64, unsigned h = 48) {
    const uint8_t white[4] = {255, 255, 255, 255};
    auto* source = new tav_solid_source(w, h, white);
    source->fixed_texture = 77;
    return tav_wptr<tav_widget>(source);
  }

  tav_test::temp_dir config_folder_;
  tav_test::temp_dir cache_folder_;
  tav_test::scoped_env resources_;
  tav_config* config = nullptr;
  gl_host_hooks previous_hooks_;
  tav_trackmanager* track_manager = nullptr;
  tav_layermanager* layer_manager = nullptr;
};
