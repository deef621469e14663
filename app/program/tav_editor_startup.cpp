#include <app/program/tav_editor_startup.h>

#include <app/program/tav_app.h>
#include <app/program/tav_canvas_layout.h>
#include <app/program/tav_dialog_kioskmode.h>
#include <app/program/tav_droptarget.h>
#include <app/program/tav_engine.h>
#include <app/program/tav_frame.h>
#include <app/program/tav_glcanvas.h>
#include <app/program/tav_layer_clips.h>
#include <app/program/tav_lower_panel_startup.h>
#include <app/program/tav_protocol.h>
#include <app/tav_dialog_seam.h>
#include <compositing/tav_compositing_hooks.h>
#include <compositing/tav_layermanager.h>
#include <compositing/tav_render.h>
#include <compositing/tav_trackmanager.h>
#include <editor/tav_clip.h>
#include <editor/tav_editor.h>
#include <editor/tav_preloadbank.h>
#include <editor/tav_set.h>
#include <media/tav_globalmediacache.h>
#include <media/tav_linksunten.h>
#include <widgets/tav_route.h>
#include <widgets/tav_widget.h>
#include <widgets/tav_widgetregistry.h>

#include <wx/event.h>
#include <wx/intl.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// The set decides its own left edge; the layout gives it the full height.
tav_widget* set_column_widget() { return engine_set; }

void post_menu_command(int id) {
  tavApp* app = tav_app();
  if (app == nullptr || app->main_frame == nullptr) return;
  wxQueueEvent(app->main_frame, new wxCommandEvent(wxEVT_MENU, id));
}

bool show_kiosk_dialog() {
  tavApp* app = tav_app();
  tav_dialog_kioskmode dialog(app ? app->main_frame : nullptr, wxID_ANY, _("Kiosk Mode"));
  t_dialog_request request;
  request.kind = tav_dialog_kind::modal;
  request.title = "Kiosk Mode";
  request.parent = app ? app->main_frame : nullptr;
  dialog_seam().show_modal(dialog, request);
  return dialog.ended;
}

// What the set asks of the main window that only the program can give.
void install_set_hooks() {
  tav_set::host().set_document_saved = [](bool saved) {
    if (tavApp* app = tav_app()) app->set_document_saved(saved);
  };
  tav_set::host().relayout_canvas = [] {
    tavApp* app = tav_app();
    if (app && app->main_frame && app->main_frame->main_canvas) app->main_frame->main_canvas->apply_size();
  };
  drop_set_loader() = [](const std::string& path) {
    return engine_set != nullptr && engine_set->load_file(path);
  };
}

void install_editor_hooks() {
  t_editor_hooks& hooks = tav_editor::hooks();
  hooks.post_menu_command = post_menu_command;
  hooks.show_kiosk_dialog = show_kiosk_dialog;
  hooks.lower_panel_height = [] { return engine_lowerpanel ? engine_lowerpanel->height() : 0.0f; };
  hooks.shutting_down = [] { return shutting_down.load(); };
  // No keyboard device yet: keyboard_exists and keystone_listens stay unset.
}

void render_kiosk_label() {
  if (engine_editor) engine_editor->render_kiosk_label();
}

bool live_editor_tab_active() {
  return engine_editor == nullptr || engine_editor->is_live_editor_tab_active();
}

t_unit_rect box_of(const tav_widget* widget) {
  if (widget == nullptr) return {};
  return {widget->bbox.x1, widget->bbox.y1, widget->bbox.x2, widget->bbox.y2};
}

void set_box(tav_widget* widget, const t_unit_rect& r) {
  if (widget != nullptr) widget->set_bbox(r.x1, r.y1, r.x2, r.y2);
}

// Patches and layers make and let go of their clips as the editor's.
void install_patch_clip_hooks() {
  compositing_hooks& host = compositing_host();
  host.new_clip_for_media = [](tav_media_handle* media) {
    if (engine_editor == nullptr) return tav_wptr<tav_widget>();
    tav_wptr<tav_clip> clip = engine_editor->clip_list().new_clip_for_media(media);
    return tav_wptr<tav_widget>(clip.get_or_null());
  };
  host.duplicate_editor_clip = [](int n) {
    if (engine_editor == nullptr) return tav_wptr<tav_widget>();
    const std::vector<tav_wptr<tav_clip>>& clips = engine_editor->free_clips();
    if (n < 1 || static_cast<size_t>(n) > clips.size() || !clips[static_cast<size_t>(n - 1)])
      return tav_wptr<tav_widget>();
    tav_wptr<tav_clip> copy = engine_editor->clip_list().duplicate_clip(clips[static_cast<size_t>(n - 1)]);
    return tav_wptr<tav_widget>(copy.get_or_null());
  };
  // A preload's embedded layer panel fits to the editor's width.
  host.editor_width = [] { return engine_editor ? engine_editor->bbox.x2 - engine_editor->bbox.x1 : 8.5f; };
  host.remove_clip = [](tav_wptr<tav_widget> widget) {
    if (!widget) return;
    auto* clip = dynamic_cast<tav_clip*>(widget.get_or_null());
    if (clip != nullptr && engine_editor != nullptr &&
        engine_editor->clip_list().remove_clip(tav_wptr<tav_clip>(clip)))
      return;
    // Not one of the editor's: it goes as the registry's.
    tav_widgetregistry::queue_deletion(widget);
  };
}

}  // namespace

void create_editor() {
  install_set_hooks();
  install_editor_hooks();
  engine_editor = new tav_editor();
  engine_cliplist = &engine_editor->clip_list();
  // The bank the last run left in the default preload file.
  if (tav_preloadbank* bank = engine_editor->preload_bank()) {
    const bool loaded = bank->load_default_file();
    if (protocol_enabled())
      std::fprintf(
          stderr, "preload bank: %zu places, %s\n", bank->place_count(),
          loaded ? (std::to_string(bank->pending().size()) + " entries of the default file pending").c_str()
                 : "no default file");
  }
  // Imported media become the editor's clips, and clips no layer shows leave it.
  tav_globalmediacache::set_new_clip_hook([](tav_media_handle* media) {
    if (engine_editor) engine_editor->clip_list().new_clip_for_media(media);
  });
  // A layer brings its clip back from the minimised size and on top.
  compositing_host().bring_clip_to_front = [](tav_widget& widget) {
    if (auto* clip = dynamic_cast<tav_clip*>(&widget)) {
      clip->restore_from_minimized();
      if (engine_editor) engine_editor->clip_list().bring_clip_to_front(tav_wptr<tav_clip>(clip));
    }
  };
  install_patch_clip_hooks();
  // The clips the start-up's test layers already show join the editor.
  adopt_clips_on_layers(engine_editor->clip_list(), 0.2f, 2.0f);
  tav_widget_host host = widget_host();
  host.render_kiosk_label = render_kiosk_label;
  set_widget_host(host);
  tav_route::set_live_editor_query(live_editor_tab_active);
}

void place_editor() {
  if (engine_editor == nullptr) return;
  // A widget tree handed over at start takes the left of the canvas: the
  // editor then stays off the surface, neither drawn nor hit.
  const char* tree = std::getenv("TAVOSCOPE_WIDGET_TREE");
  if (tree == nullptr || *tree == '\0')
    engine_editor->make_top_level();
  else if (protocol_enabled())
    std::fprintf(stderr, "editor: not drawn, a widget tree takes its place\n");
  // Where the canvas layout has not run yet: the left half above the band.
  engine_editor->set_bbox(0.0f, engine_lowerpanel ? engine_lowerpanel->bbox.y2 : 0.5f, 8.5f, 10.0f);
  // The lower-left panel lays out its row of live controls only while the
  // Live Editor is shown.
  set_live_editor_tab_query(
      [] { return engine_editor != nullptr && engine_editor->is_live_editor_tab_active(); });
  input_hooks().read_layout = read_top_level_layout;
  input_hooks().write_layout = write_top_level_layout;
}

void delete_editor() {
  set_live_editor_tab_query(nullptr);
  drop_set_loader() = nullptr;
  input_hooks().read_layout = nullptr;
  input_hooks().write_layout = nullptr;
  tav_route::set_live_editor_query(nullptr);
  tav_widget_host host = widget_host();
  host.render_kiosk_label = nullptr;
  set_widget_host(host);
  tav_globalmediacache::set_new_clip_hook(nullptr);
  compositing_host().bring_clip_to_front = nullptr;
  compositing_host().new_clip_for_media = nullptr;
  compositing_host().duplicate_editor_clip = nullptr;
  compositing_host().remove_clip = nullptr;
  compositing_host().editor_width = nullptr;
  engine_cliplist = nullptr;
  tav_editor* doomed = engine_editor;
  engine_editor = nullptr;
  if (doomed == nullptr) return;
  if (tav_widgetregistry::exists()) tav_widgetregistry::remove_top_level(tav_wptr<tav_widget>(doomed));
  delete doomed;
  tav_editor::hooks() = t_editor_hooks();
}

void read_top_level_layout(t_top_level_layout& layout) {
  layout.set = box_of(set_column_widget());
  if (set_column_widget() == nullptr) layout.set.x1 = layout.set.x2 = 17.0f;
  layout.lower_panel = box_of(engine_lowerpanel);
  layout.layer_manager = box_of(engine_layermanager);
  layout.track_manager = box_of(engine_trackmanager);
  layout.render = box_of(engine_render);
  layout.editor = box_of(engine_editor);
}

void write_top_level_layout(const t_top_level_layout& layout) {
  set_box(set_column_widget(), layout.set);
  set_box(engine_lowerpanel, layout.lower_panel);
  set_box(engine_layermanager, layout.layer_manager);
  set_box(engine_trackmanager, layout.track_manager);
  set_box(engine_render, layout.render);
  set_box(engine_editor, layout.editor);
}
