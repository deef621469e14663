#include <app/program/tav_app.h>
#include <app/program/tav_canvas_layout.h>
#include <app/program/tav_engine.h>
#include <app/program/tav_menu_model.h>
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
  // While a dialog of the set is open, no frame runs beside it.
  // Whoever else holds the frames back keeps them held when it closes.
  tav_set::host().set_modal_dialog_open = [](bool open) {
    static bool held_before = false;
    if (open) {
      held_before = frames_suspended.exchange(true);
    } else {
      frames_suspended = held_before;
    }
  };
  engine_set = new tav_set();
  // The full canvas height until the canvas layout places it.
  const int width = gl_canvas_width();
  const int height = gl_canvas_height();
  engine_set->bbox.y1 = 0.0f;
  engine_set->bbox.y2 = width > 0 && height > 0 ? 17.0f * height / width : 9.5f;
  // The canvas gives the set the full height on every resize; its width is
  // its own, and a change of it lays the canvas out again.
  input_hooks().read_layout = [](t_top_level_layout& layout) {
    if (engine_set)
      layout.set = {engine_set->bbox.x1, engine_set->bbox.y1, engine_set->bbox.x2, engine_set->bbox.y2};
  };
  input_hooks().write_layout = [](const t_top_level_layout& layout) {
    if (!engine_set) return;
    engine_set->bbox.y1 = layout.set.y1;
    engine_set->bbox.y2 = layout.set.y2;
  };
  // The layout pass of a canvas resize, without its buffer clearing and
  // texture flush: an edge drag runs this on every motion.
  tav_set::host().relayout_canvas = [] {
    t_input_hooks& hooks = input_hooks();
    if (!hooks.read_layout || !hooks.write_layout) return;
    t_top_level_layout layout;
    hooks.read_layout(layout);
    layout_top_level(gl_canvas_width(), gl_canvas_height(), layout);
    hooks.write_layout(layout);
  };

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
  input_hooks().read_layout = nullptr;
  input_hooks().write_layout = nullptr;
  if (tav_widgetregistry::exists())
    tav_widgetregistry::remove_top_level(tav_wptr<tav_widget>(static_cast<tav_widget*>(engine_set)));
  tav_set* doomed = engine_set;
  engine_set = nullptr;
  delete doomed;
  tav_set::host() = tav_set::t_host();
}

bool run_set_command(int id) {
  switch (id) {
    case id_load_set:
      if (engine_set) engine_set->open_file_replace();
      return true;
    case id_import_set:
      if (engine_set) engine_set->open_file_append();
      return true;
    case id_clear_set:
      if (engine_set) engine_set->clear_patches();
      return true;
    case id_save_set:
      if (engine_set) engine_set->save(true);
      return true;
    case id_save_set_as:
      if (engine_set) engine_set->save_as();
      return true;
    default: return false;
  }
}
