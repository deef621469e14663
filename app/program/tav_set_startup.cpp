#include <app/program/tav_app.h>
#include <app/program/tav_engine.h>
#include <app/program/tav_set_startup.h>
#include <app/tav_glstate.h>
#include <compositing/tav_compositing_hooks.h>
#include <compositing/tav_solid_source.h>
#include <editor/tav_set.h>
#include <widgets/tav_widgetregistry.h>

void create_set() {
  tav_set::host().set_document_name = [](const std::string& path) {
    if (tavApp* app = tav_app()) app->set_document_name(path);
  };
  engine_set = new tav_set();
  // The full canvas height until the canvas layout places it.
  const int width = gl_canvas_width();
  const int height = gl_canvas_height();
  engine_set->bbox.y1 = 0.0f;
  engine_set->bbox.y2 = width > 0 && height > 0 ? 17.0f * height / width : 9.5f;
  engine_set->install_compositing_hooks();
  engine_set->make_top_level();
  // Until the editor makes the clips of loaded patches, they are
  // solid-colour media that their "Clip" element fills.
  compositing_hooks& host = compositing_host();
  if (!host.new_clip_for_media) {
    host.new_clip_for_media = [](tav_media_handle*) {
      const uint8_t black[4] = {0, 0, 0, 255};
      return tav_wptr<tav_widget>(new tav_solid_source(16, 16, black));
    };
  }
  if (!host.remove_clip) {
    host.remove_clip = [](tav_wptr<tav_widget> clip) {
      if (clip) tav_widgetregistry::queue_deletion(clip);
    };
  }
  engine_set->load_startup_set();
}

void autosave_set() {
  if (engine_set) engine_set->autosave_last_set();
}

void delete_set() {
  if (engine_set == nullptr) return;
  if (tav_widgetregistry::exists())
    tav_widgetregistry::remove_top_level(tav_wptr<tav_widget>(static_cast<tav_widget*>(engine_set)));
  tav_set* doomed = engine_set;
  engine_set = nullptr;
  delete doomed;
  tav_set::host() = tav_set::t_host();
}
