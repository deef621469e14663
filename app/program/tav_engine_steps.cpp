// The engine's ordered steps. Each subsystem owns the lines of its objects:
// it fills the create, frame and teardown lines marked with its name. A
// line that is still a comment is an object not built yet; the program runs
// without it.
#include <app/program/tav_engine.h>

#include <app/program/tav_app.h>
#include <app/program/tav_editor_startup.h>
#include <app/program/tav_lower_panel_startup.h>
#include <app/program/tav_media_startup.h>
#include <app/program/tav_movies.h>
#include <app/program/tav_protocol.h>
#include <app/program/tav_set_startup.h>
#include <app/program/tav_show_startup.h>
#include <app/program/tav_test_layers_seam.h>
#include <app/program/tav_widget_tree.h>
#include <app/tav_config.h>
#include <app/tav_glstate.h>
#include <app/tav_logwindow.h>
#include <app/tav_singleton.h>
#include <app/tav_text.h>
#include <compositing/tav_compositing_hooks.h>
#include <compositing/tav_effectregistry.h>
#include <compositing/tav_layermanager.h>
#include <compositing/tav_render.h>
#include <compositing/tav_track.h>
#include <compositing/tav_trackmanager.h>
#include <editor/tav_clip.h>
#include <editor/tav_clip_registry_effects.h>
#include <editor/tav_cliplist.h>
#include <media/tav_audiomanager.h>
#include <media/tav_globalmediacache.h>
#include <media/tav_heapmanager.h>
#include <media/tav_movie_audio.h>
#include <platform/tav_paths.h>
#include <widgets/tav_eventdispatcher.h>
#include <widgets/tav_skin.h>
#include <widgets/tav_spincontrol.h>
#include <widgets/tav_widgetinput.h>
#include <widgets/tav_widgetpass.h>
#include <widgets/tav_widgetregistry.h>

#include <wx/event.h>

#include <cstdio>
#include <stdexcept>

std::string audio_clock_protocol_text(tav_audiomanager& audio) {
  if (!audio.has_stream()) return "audio clock: stopwatch";
  char text[96];
  std::snprintf(text, sizeof text, "audio clock: stream %g Hz, %d channels%s", audio.get_sample_rate(),
                audio.get_channel_count(), audio.get_device(1) < 0 ? ", output only" : "");
  return text;
}

tav_cliplist* engine_cliplist = nullptr;

namespace {

// The clips' way to the effect registry, alive exactly as long as it.
tav_clip_registry_effects* engine_clip_effects = nullptr;

// The output window's picture. It is drawn in the output window's own
// context (sharing textures with the main one), while the GL state cache
// speaks for the main context only: everything the draw depends on is set
// here with plain GL calls.
bool bind_render_output_texture() {
  return bind_output_window_texture(engine_render ? engine_render->output_texture(false) : 0);
}

}  // namespace

bool bind_output_window_texture(unsigned texture) {
  static GLuint black = 0;
  if (texture == 0) {
    if (black == 0) {
      const unsigned char pixel[4] = {0, 0, 0, 255};
      glGenTextures(1, &black);
      glBindTexture(GL_TEXTURE_2D, black);
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    }
    texture = black;
  }
  glUseProgram(0);
  glActiveTexture(GL_TEXTURE0);
  glDisable(GL_BLEND);
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_LIGHTING);
  glEnable(GL_TEXTURE_2D);
  glMatrixMode(GL_TEXTURE);
  glLoadIdentity();
  glMatrixMode(GL_MODELVIEW);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
  return texture != black;
}

const std::vector<t_engine_step>& engine_creation_steps() {
  static const std::vector<t_engine_step> steps = {
      {"heap manager", [] { engine_heapmanager = Singleton<tav_heapmanager>::acquire(); }},
      {"configuration", [] { engine_config = Singleton<tav_config>::acquire(); }},
      {"text renderer", [] { engine_textrenderer = new tav_textrenderer(); }},
      {"media cache", [] { create_media_cache(); }},
      {"audio manager",
       [] {
         tav_audiomanager::set_shutdown_flag(&shutting_down);
         engine_audiomanager = Singleton<tav_audiomanager>::acquire();
         install_movie_audio(engine_audiomanager);
         startup_protocol_line(audio_clock_protocol_text(*engine_audiomanager).c_str());
       }},
      // After the media cache and the audio manager, whose services they use.
      {"movie decoders",
       [] {
         install_movie_services();
         open_environment_media();
       }},
      {"effect registry",
       [] {
         engine_effectregistry = new tav_effectregistry();
         engine_clip_effects = new tav_clip_registry_effects(*engine_effectregistry);
         set_clip_effects(engine_clip_effects);
       }},
      {"event dispatcher", [] { engine_eventdispatcher = Singleton<tav_eventdispatcher>::acquire(); }},
      {"widget resolver", [] { /* engine_widgetresolver = Singleton<tav_widgetresolver>::acquire(); */ }},
      {"osc", [] { /* engine_osc = new tav_osc(); */ }},
      {"dmx", [] { /* engine_iodmx = new tav_iodmx(); */ }},
      {"midi", [] { /* engine_iomidi = new tav_iomidi(); */ }},
      {"timer device", [] { /* engine_iotimer = new tav_iotimer(); */ }},
      {"keyboard", [] { /* engine_iokeyboard = new tav_iokeyboard(); */ }},
      {"tuio", [] { /* engine_iotuio = new tav_iotuio(); */ }},
      {"widget registry",
       [] {
         tav_widgetregistry::create();
         engine_widgetregistry = tav_widgetregistry::current_instance();
         install_widget_host();
       }},
      // Top-level drawing order: layer manager, track manager, render output,
      // set, lower-left panel, editor.
      {"track and layer managers",
       [] {
         compositing_host().shutting_down = [] { return shutting_down.load(); };
         engine_trackmanager = new tav_trackmanager();
         engine_layermanager = new tav_layermanager();
         // Boxes until the canvas layout places them: the layer column at
         // the set's left edge, the tracks beside it.
         engine_layermanager->set_bbox(10.0f, 0.1f, 14.9f, 6.0f);
         engine_trackmanager->set_bbox(5.9f, 0.1f, 9.9f, 2.1f);
         engine_layermanager->make_top_level();
         engine_trackmanager->make_top_level();
         place_test_layers_from_environment();
       }},
      {"render output",
       [] {
         engine_render = new tav_render();
         // Above the track manager until the canvas layout places it, clear
         // of loaded widget trees at the left.
         engine_render->set_bbox(5.9f, 2.3f, 9.9f, 6.0f);
         engine_render->make_top_level();
         input_hooks().bind_output_texture = bind_render_output_texture;
         engine_render->record_before_keystone = [] {
           tavApp* app = tav_app();
           return !app || app->record_before_keystone();
         };
         // Screenshots go to a folder of the user data.
         engine_render->screenshot_folder = tav_paths::user_data_dir() + "/screenshots/";
         tav_paths::make_dirs(engine_render->screenshot_folder, 0700);
         compositing_host().frame_number = [] { return static_cast<long>(frame_counter); };
       }},
      {"set", [] { create_set(); }},
      {"editor", [] { create_editor(); }},
      {"show documents", [] { install_show_documents(); }},
      {"lower-left panel",
       [] {
         create_lower_panel();
         place_editor();
       }},
      {"skin",
       [] {
         engine_skin = new tav_skin();
         engine_skin->init();
       }},
      // Last, so that a loaded tree is drawn above the program's own widgets.
      {"widget tree from the environment", [] { load_widget_tree_from_environment(); }},
  };
  return steps;
}

const std::vector<t_engine_step>& engine_frame_steps() {
  static const std::vector<t_engine_step> steps = {
      {"widget pass",
       [] {
         if (tav_widgetregistry::exists()) widget_frame_pass();
       }},
      // The render output composes in its draw; a frame whose widget pass
      // did not reach it is composed here, so the output never stalls.
      {"render output",
       [] {
         if (engine_render && !engine_render->take_composed()) engine_render->compose();
       }},
      // A key press is seen by exactly one widget pass.
      {"key event",
       [] {
         if (tavApp* app = tav_app()) app->last_key_event.m_keyCode = 0;
       }},
      {"osc", [] { /* if (engine_osc) engine_osc->process(); */ }},
      // Retired decoders are deleted here, their ring textures given back.
      {"movie decoders", [] { movie_frame_work(); }},
      {"media cache",
       [] {
         // The frame's pooled textures (render output, effect passes) go
         // back to the pool, to be reused by the next frame.
         tav_globalmediacache::sort_textures(texture_per_frame);
         media_cache_frame();
       }},
      {"io devices", [] { /* tav_iobase::process_all_devices(); */ }},
      {"log window",
       [] {
         if (tav_logwindow* window = tav_logwindow::instance()) window->flush_pending();
       }},
  };
  return steps;
}

namespace {

template <typename T>
void delete_owned(T*& object) {
  T* doomed = object;
  object = nullptr;
  delete doomed;
}

}  // namespace

const std::vector<t_engine_step>& engine_teardown_steps() {
  static const std::vector<t_engine_step> steps = {
      {"osc", [] { /* delete_owned(engine_osc); */ }},
      {"midi", [] { /* delete_owned(engine_iomidi); */ }},
      {"dmx", [] { /* delete_owned(engine_iodmx); */ }},
      {"keyboard", [] { /* delete_owned(engine_iokeyboard); */ }},
      {"tuio", [] { /* delete_owned(engine_iotuio); */ }},
      {"timer device", [] { /* delete_owned(engine_iotimer); */ }},
      {"widget resolver", [] { /* if (engine_widgetresolver) Singleton<tav_widgetresolver>::release(); */ }},
      {"lower-left panel", [] { delete_lower_panel(); }},
      // The editor's clips go at once (nothing is deferred while shutting
      // down), before the layers that show them.
      {"show documents", [] { remove_show_documents(); }},
      {"editor", [] { delete_editor(); }},
      {"set", [] { delete_set(); }},
      {"render output",
       [] {
         input_hooks().bind_output_texture = nullptr;
         if (engine_render && tav_widgetregistry::exists())
           tav_widgetregistry::remove_top_level(tav_wptr<tav_widget>(engine_render));
         delete_owned(engine_render);
       }},
      {"track and layer managers",
       [] {
         // Taken off the top-level list first: the registry would delete
         // them again when it goes.
         for (tav_widget* manager : {static_cast<tav_widget*>(engine_layermanager),
                                     static_cast<tav_widget*>(engine_trackmanager)}) {
           if (manager && tav_widgetregistry::exists())
             tav_widgetregistry::remove_top_level(tav_wptr<tav_widget>(manager));
         }
         delete_owned(engine_layermanager);
         delete_owned(engine_trackmanager);
       }},
      {"widget registry",
       [] {
         spin_focus = tav_wptr<tav_spinctrl>();
         engine_widgetregistry = nullptr;
         if (tav_widgetregistry::exists()) tav_widgetregistry::destroy();
       }},
      {"effect registry",
       [] {
         set_clip_effects(nullptr);
         delete_owned(engine_clip_effects);
         delete_owned(engine_effectregistry);
       }},
      // Before the media cache: the last decoders end while GL still works.
      {"movie decoders", [] { shut_down_movies(); }},
      {"media cache", [] { release_media_cache(); }},
      {"skin", [] { delete_owned(engine_skin); }},
      {"text renderer", [] { delete_owned(engine_textrenderer); }},
      {"audio manager",
       [] {
         install_movie_audio(nullptr);
         if (engine_audiomanager) Singleton<tav_audiomanager>::release();
         engine_audiomanager = nullptr;
       }},
      {"event dispatcher",
       [] {
         if (engine_eventdispatcher) Singleton<tav_eventdispatcher>::release();
         engine_eventdispatcher = nullptr;
       }},
      {"save configuration",
       [] {
         // A failed save must not pass for a saved configuration: the
         // teardown names it, and the previous file stays whole.
         if (engine_config && !engine_config->save()) {
           configuration_unsaved.store(true);
           throw std::runtime_error("cannot write " + engine_config->file_path());
         }
       }},
      {"release configuration",
       [] {
         if (engine_config) Singleton<tav_config>::release();
         engine_config = nullptr;
       }},
      {"heap manager",
       [] {
         if (engine_heapmanager) Singleton<tav_heapmanager>::release();
         engine_heapmanager = nullptr;
       }},
  };
  return steps;
}

t_input_hooks& input_hooks() {
  static t_input_hooks hooks = [] {
    t_input_hooks h;
    h.dispatch_raw_mouse = [](wxMouseEvent& e) {
      if (engine_eventdispatcher) engine_eventdispatcher->dispatch_mouse_event(e);
    };
    h.widget_mouse_input = [](int b, int k, int x, int y) {
      if (tav_widgetregistry::exists()) widget_mouse_input(b, k, x, y);
    };
    // h.nudge_wheel_target = [](const std::string& address, double step) {
    //   if (auto w = tav_widgetresolver::resolve(engine_widgetresolver, address))
    //     w->set_value(w->get_value() + step); };
    // Every press takes the keyboard from the number field; the field the
    // press lands on takes it back in its own press handling.
    h.clear_focused_entry = [] { spin_focus = tav_wptr<tav_spinctrl>(); };
    h.focused_entry_key = [](wxKeyEvent& e) {
      if (!spin_focus) return false;
      spin_focus->handle_key(e);
      return true;
    };
    // h.keyboard_key = [](wxKeyEvent& e, int pressed) { engine_iokeyboard->handle_key(e, pressed); };
    h.clear_widget_extents = [] { clear_widget_extents(); };
    // read_layout / write_layout: installed with the editor (place_editor).
    return h;
  }();
  return hooks;
}
