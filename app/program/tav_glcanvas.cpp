/*
 * Runs the main OpenGL window, from engine start-up through each frame and the user's input to
 * teardown. A timer thread calls frame_tick, which decides whether a frame is due, updates the
 * canvas clock and posts an event; the main thread answers in on_frame and does the GL work there.
 * The two threads meet in a few atomics and the canvas clock, so the timer must run only while the
 * engine objects and settings it reads exist. Each frame first shows the picture drawn by the
 * frame before, then draws the next into the cleared back buffer.
 */
#include <app/program/tav_glcanvas.h>
#include <compositing/tav_effectregistry.h>
#include <compositing/tav_render.h>

#include <app/program/tav_app.h>
#include <app/program/tav_canvas_layout.h>
#include <app/program/tav_engine.h>
#include <app/program/tav_frame_timer.h>
#include <app/program/tav_gl_extensions.h>
#include <app/program/tav_protocol.h>
#include <app/program/tav_set_startup.h>
#include <app/program/tav_slaveframe.h>
#include <app/tav_config.h>
#include <app/tav_errors.h>
#include <app/tav_gldebug.h>
#include <app/tav_glstate.h>
#include <app/tav_singleton.h>
#include <app/tav_sysutils.h>
#include <app/tav_sysutils_gui.h>
#include <media/tav_audiomanager.h>
#include <media/tav_globalmediacache.h>
#include <platform/tav_host_clock.h>

#include <wx/dcclient.h>
#include <wx/dialog.h>
#include <wx/utils.h>

#include <cstdio>

wxDEFINE_EVENT(frame_event_type, wxCommandEvent);

namespace {

// The hooks below are plain functions without captured state and reach the canvas through this
// pointer. The constructor sets it and the destructor clears it, so each user has to cope with
// null.
tavGLCanvas* the_main_canvas = nullptr;
// A frame event is on its way to the main thread; no second one is posted
// until it has begun, so a busy main thread never builds a backlog. An event
// the toolkit dropped (event handling switched off) is given up after a
// second, so pacing never stops for good.
std::atomic<bool> frame_pending{false};
int64_t frame_pending_tick = 0;  // timer thread only
constexpr int64_t frame_pending_limit_ticks = 1000;

// The configuration is held just for the length of the call; the value is returned as a copy and
// needs no hold afterwards.
int config_int(const char* section, const char* key, int fallback) {
  tav_singleton_hold<tav_config> config;
  return config->get_int(section, key, fallback);
}

bool config_bool(const char* section, const char* key, bool fallback) {
  tav_singleton_hold<tav_config> config;
  return config->get_bool(section, key, fallback);
}

// The result of make_current is dropped, so a caller of this hook is not told when the window
// could not take the context.
void make_main_current_hook() {
  if (the_main_canvas) the_main_canvas->make_current();
}

// Gives the GL helpers and the canvas source a way to ask for the present size, clock, frame
// number and window. The lambdas read the globals when they are called, so a resize needs no new
// registration. Without an app, query_render_size leaves width and height as the caller set them.
void install_gl_hooks() {
  gl_host_hooks hooks;
  hooks.canvas_width = [] { return canvas_width; };
  hooks.canvas_height = [] { return canvas_height; };
  hooks.frame_clock_ms = [] { return static_cast<int64_t>(frame_clock_ms); };
  hooks.make_main_context_current = make_main_current_hook;
  hooks.query_render_size = [](int& width, int& height) {
    if (tavApp* app = tav_app()) app->query_render_size(&width, &height);
  };
  hooks.main_window = []() -> wxWindow* { return the_main_canvas ? the_main_canvas->GetParent() : nullptr; };
  gl_set_host_hooks(hooks);

  t_canvas_source source;
  source.width = [] { return canvas_width; };
  source.height = [] { return canvas_height; };
  source.frame = [] { return static_cast<long long>(frame_counter); };
  source.window = []() -> wxWindow* { return the_main_canvas; };
  set_canvas_source(source);
}

// A focused modal dialog follows the mouse while Shift and Control are held.
void move_modal_dialog_to_mouse() {
  wxDialog* dialog = find_modal_dialog();
  if (dialog && wxGetKeyState(WXK_SHIFT) && wxGetKeyState(WXK_CONTROL)) dialog->Move(wxGetMousePosition());
}

void copy_key_event(wxKeyEvent& event) {
  if (tavApp* app = tav_app()) app->last_key_event = event;
}

}  // namespace

wxGLAttributes tav_canvas_attributes() {
  // RGBA8 with a 24-bit depth buffer, double buffered. No auxiliary buffer
  // and no "accelerated only": Mesa's visuals offer neither.
  wxGLAttributes attributes;
  attributes.PlatformDefaults().RGBA().MinRGBA(8, 8, 8, 8).Depth(24).DoubleBuffer().EndList();
  return attributes;
}

// Frame events arrive here through the ordinary event queue, whatever their window id. The empty
// erase handler keeps the toolkit from painting a background over the GL picture, which would
// flicker.
wxBEGIN_EVENT_TABLE(tavGLCanvas, wxGLCanvas)
  EVT_KEY_DOWN(tavGLCanvas::on_key_down)
  EVT_KEY_UP(tavGLCanvas::on_key_up)
  EVT_PAINT(tavGLCanvas::on_paint)
  EVT_SIZE(tavGLCanvas::on_size)
  EVT_MOUSE_EVENTS(tavGLCanvas::on_mouse)
  EVT_ERASE_BACKGROUND(tavGLCanvas::on_erase)
  EVT_COMMAND(wxID_ANY, frame_event_type, tavGLCanvas::on_frame)
  EVT_IDLE(tavGLCanvas::on_idle)
  EVT_MOUSE_CAPTURE_LOST(tavGLCanvas::on_capture_lost)
wxEND_EVENT_TABLE()

tavGLCanvas::tavGLCanvas(wxWindow* parent, const wxGLAttributes& attributes, wxWindowID id,
                         const wxPoint& position, const wxSize& size, long style, const wxString& name)
    : wxGLCanvas(parent, attributes, id, position, size, style, name) {
  // The compatibility profile is required: the drawing code uses matrix modes, client-side vertex
  // arrays and other fixed-function state that a core profile no longer has.
  wxGLContextAttrs context_attributes;
  context_attributes.PlatformDefaults().CompatibilityProfile().EndList();
  context_ = std::make_unique<wxGLContext>(this, nullptr, &context_attributes);
  the_main_canvas = this;
  install_gl_hooks();
}

// The timer thread calls frame_tick on this object, so it has to stop before any member goes.
// After shutdown_engine this is a second stop.
tavGLCanvas::~tavGLCanvas() {
  stop_timer();
  if (the_main_canvas == this) the_main_canvas = nullptr;
}

// Returns false, without touching the context, while the window cannot take one. The debug
// callback is tried again on each later call until its installation succeeds, since the flag keeps
// the result of the attempt.
bool tavGLCanvas::make_current() {
  // An X window that is not mapped yet cannot take a context.
  if (!context_ || !context_->IsOK() || !IsShownOnScreen()) return false;
  if (!context_->SetCurrent(*this)) return false;
  // GLEW is ready once the extension check ran; each context gets its own
  // callback.
  if (!debug_installed_ && glDebugMessageCallback != nullptr && gl_debug_wanted())
    debug_installed_ = gl_debug_install();
  return true;
}

// Needs a current context, because GLEW looks up the entry points through it. The returned text
// comes from comparing the context's extensions with the required ones, together with GLEW's own
// error if it had one.
std::string tavGLCanvas::check_gl_extensions() {
  // Makes GLEW resolve entry points even when the driver's extension string does not announce
  // them.
  glewExperimental = GL_TRUE;
  const GLenum status = glewInit();
  std::string init_error;
  if (status != GLEW_OK) init_error = reinterpret_cast<const char*>(glewGetErrorString(status));
  // glewInit can leave errors queued in GL; they are drained here so that a later glGetError does
  // not blame them on other code.
  while (glGetError() != GL_NO_ERROR) {
  }
  return missing_gl_extensions_text(current_gl_extensions(), init_error);
}

// The order matters: the clock starts at 0, the engine steps create the objects a frame uses, and
// only then does the timer begin to ask for frames.
void tavGLCanvas::init_engine() {
  t_main_context_scope context_scope;
  tav_singleton_hold<tav_config> config;
  frame_clock_ms = 0;
  for (const t_engine_step& step : engine_creation_steps()) step.run();

  // The timer thread reads its two settings from atomics the store keeps
  // current, so a save (which holds the disk for an fsync) never delays a
  // frame; the hold keeps them valid until the thread is joined.
  timer_config_ = Singleton<tav_config>::acquire();
  framerate_setting_ = &timer_config_->published_int("/performance/", "framerate", 25);
  perf_mode_setting_ = &timer_config_->published_int("/performance/", "perf_vj_or_mediaserver_mode", 0);
  timer_ = std::make_unique<tav_timer>();
  // Started after both setting pointers are filled in, because frame_tick dereferences them
  // without a null check.
  timer_->start([this] { frame_tick(); }, &shutting_down);
  set_gl_defaults();
}

// Sets the state that drawing code may take for granted. With this blend function a source alpha
// of 0.25 gives a quarter of the new colour and three quarters of the old one.
void tavGLCanvas::set_gl_defaults() {
  gl_enable(GL_BLEND);
  gl_enable(GL_DEPTH_TEST);
  gl_disable(GL_LIGHTING);
  gl_disable(GL_POLYGON_SMOOTH);
  gl_disable(GL_TEXTURE_2D);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glHint(GL_LINE_SMOOTH_HINT, GL_NICEST);
  glHint(GL_POLYGON_SMOOTH_HINT, GL_NICEST);
  glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
  glEnableClientState(GL_VERTEX_ARRAY);
}

// Runs on the timer thread and makes no GL calls. The pacer turns timer ticks into due frames at
// the configured rate; a due frame is still dropped when should_post decides against it.
void tavGLCanvas::frame_tick() {
  const t_pace_result pace = pacer_.tick(framerate_setting_->load(std::memory_order_relaxed));
  if (!pace.fire) return;
  if (pace.overdue) {
    std::printf("ci remainder: %lli \n", static_cast<long long>(pace.elapsed));
    std::fflush(stdout);
  }
  // Relaxed loads are enough for both settings: each is a single number, and no other data is
  // handed over with it.
  const int perf_mode = perf_mode_setting_->load(std::memory_order_relaxed);
  // For example, an event posted at tick 5000 counts as waiting up to tick 5999; at tick 6000 the
  // difference is 1000, no longer below the limit, and a new event may go out.
  const bool pending =
      frame_pending.load() && pacer_.ticks() - frame_pending_tick < frame_pending_limit_ticks;
  if (!tav_frame_pacer::should_post(frame_in_progress.load() || pending, perf_mode)) return;
  // The clock is brought up to date before the event is posted, so the frame sees the time of the
  // tick that asked for it.
  update_clock();
  // The flag must be set before the event is queued. The main thread may begin the frame at once
  // and clear it; setting it afterwards would mark a finished event as waiting and hold frames
  // back until the limit ran out.
  frame_pending.store(true);
  frame_pending_tick = pacer_.ticks();
  // wxQueueEvent may be called from another thread and takes ownership of the event, so it is not
  // deleted here.
  wxQueueEvent(this, new wxCommandEvent(frame_event_type, wxID_ANY));
}

void tavGLCanvas::update_clock() {
  // The audio manager's clock (the sound card's, or its stopwatch without a
  // stream); the host clock only for a canvas that runs without the engine.
  // The manager exists from before the timer starts until after it stops.
  if (engine_audiomanager != nullptr) {
    clock_.update(engine_audiomanager->get_time_ms());
    return;
  }
  const int64_t start_us = timer_ ? timer_->start_time_us() : 0;
  // Microseconds become milliseconds with their fraction kept: 1234500 us after the start give
  // 1234.5 ms.
  clock_.update(static_cast<double>(tav_host_clock::now_us() - start_us) / 1000.0);
}

void tavGLCanvas::on_frame(wxCommandEvent&) {
  frame_pending.store(false);
  frame_in_progress.store(true);
  // A destructor clears the flag on each way out, including the early return and an exception.
  // Left set, it would make every later tick see a frame still running.
  struct in_progress_reset {
    ~in_progress_reset() { frame_in_progress.store(false); }
  } reset;
  // A width of 0 would give begin_frame_gl an aspect of 0, by which it then divides.
  if (shutting_down.load() || frames_suspended.load() || canvas_width == 0) return;
  run_frame();
}

// Settles the frame's time first, then serves the output window, shows the finished picture and
// draws the next. The clock and counter are fixed before any step runs, so all steps of a frame
// work with the same values.
void tavGLCanvas::run_frame() {
  move_modal_dialog_to_mouse();
  tavApp* app = tav_app();
  // In real time the frame takes the canvas clock. Otherwise its time is worked out from the
  // previous frame's time and the framerate setting, so a slow frame does not leave a gap in a
  // recording.
  if (app == nullptr || app->record_realtime()) {
    frame_clock_ms = clock_.value_ms();
  } else {
    frame_clock_ms =
        tav_canvas_clock::fixed_step(frame_clock_ms, config_int("/performance/", "framerate", 25));
  }
  frame_clock_ms_double = frame_clock_ms;
  ++frame_counter;

  t_main_context_scope context_scope;
  if (app) {
    // The setting is read anew for each frame, so a change shows without a restart.
    app->show_output_window(config_bool("/windows/out/", "showoutwin", true));
    tavSlaveframe* output = app->output_frame;
    if (output && output->IsShown() && output->canvas) output->canvas->render_output();
    // The output window has its own canvas, so the main context is made current again before the
    // swap and the drawing that follows.
    make_current();
  }
  set_vsync();
  // Shows what the previous frame's steps drew. The back buffer's content is undefined after a
  // swap, hence the clear in begin_frame_gl.
  SwapBuffers();
  if (input_hooks().clear_widget_extents) input_hooks().clear_widget_extents();
  begin_frame_gl();

  run_guarded_steps(engine_frame_steps(),
                    [this](const char* step, const std::string& what) { frame_step_failed(step, what); });
  frame_loop_milestone(++frames_drawn_);
}

// The count and the last logged frame are shared by all steps. Once five lines are out, a failure
// logged in frame 1000 silences every step until frame 1250; if two steps fail in each frame, the
// line names the earlier one.
void tavGLCanvas::frame_step_failed(const char* step, const std::string& what) {
  // A failing step fails every frame: log its first few failures, then one
  // line every 250 frames.
  if (frame_errors_logged_ < 5 || frame_counter - last_error_frame_ >= 250) {
    ++frame_errors_logged_;
    last_error_frame_ = frame_counter;
    log_message("frame %i: %s failed: %s", frame_counter, step, what.c_str());
  }
}

void tavGLCanvas::begin_frame_gl() {
  // Avoids a division by zero in the aspect; the global itself changes, so later readers see 1 as
  // well.
  if (canvas_height == 0) canvas_height = 1;
  gl_viewport(0, 0, canvas_width, canvas_height);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  gl_matrix_mode_modelview();
  gl_load_identity();
  gl_matrix_mode_projection();
  gl_load_identity();
  const float aspect = static_cast<float>(canvas_width) / static_cast<float>(canvas_height);
  gl_ortho(0.0, 17.0, 0.0, 17.0f / aspect, -10.0, 0.0);
  // What draws next places itself with the modelview matrix.
  gl_matrix_mode_modelview();
  gl_scissor(0.0f, 0.0f, static_cast<float>(canvas_width), static_cast<float>(canvas_height));
}

// The thread stops first because it reads atomics that live in the configuration. Clearing the
// pointer keeps a second call from releasing the hold twice.
void tavGLCanvas::stop_timer() {
  if (timer_) timer_->stop();
  if (timer_config_) Singleton<tav_config>::release();
  timer_config_ = nullptr;
}

// The context is made current for steps that free GL objects, and the timer stops before they run,
// since frame_tick reads the audio manager.
void tavGLCanvas::shutdown_engine() {
  make_current();
  stop_timer();
  const std::string frames = "frame timer stopped after " + std::to_string(frames_drawn_) + " frames";
  shutdown_protocol_line(frames.c_str());
  tav_singleton_hold<tav_config> config;
  // Only a run that gets as far as this point adds to the count.
  config->set_int("/stability/", "runcount", config->get_int("/stability/", "runcount", 0) + 1);
  // The set is saved while the engine objects still exist; the teardown steps come after it.
  autosave_set();
  run_guarded_steps(
      engine_teardown_steps(),
      [](const char* step, const std::string& what) {
        std::fprintf(stderr, "teardown step %s failed: %s\n", step, what.c_str());
      },
      [](const char* step) { shutdown_protocol_line(step); });
}

// ---- Input ------------------------------------------------------------------

void tavGLCanvas::on_size(wxSizeEvent& event) {
  event.Skip();
  apply_size();
}

// Continues with the enforced size, even if the parent has not taken it yet. A hidden window still
// gets its size stored and its widgets laid out; just the GL drawing is left out.
void tavGLCanvas::apply_size() {
  const wxSize client = GetClientSize();
  const t_pixel_size size = enforce_min_client_size({client.GetWidth(), client.GetHeight()});
  if (GetParent() && (size.width != client.GetWidth() || size.height != client.GetHeight()))
    GetParent()->SetClientSize(size.width, size.height);
  // A size event can arrive before the constructor has made the context.
  if (!context_ || !context_->IsOK()) return;
  t_main_context_scope context_scope;
  canvas_height = size.height;
  canvas_width = size.width;
  t_input_hooks& hooks = input_hooks();
  // The hooks work as a pair: the present layout is read, changed for the new size and written
  // back, so one without the other is not used.
  if (hooks.read_layout && hooks.write_layout) {
    t_top_level_layout layout;
    hooks.read_layout(layout);
    layout_top_level(size.width, size.height, layout);
    hooks.write_layout(layout);
  }
  if (!IsShownOnScreen()) return;
  begin_frame_gl();
  // Both buffers are cleared so that no picture of the old size stays visible until the next
  // frame. GL_BACK must be selected last, because the frames draw there.
  glDrawBuffer(GL_FRONT);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glDrawBuffer(GL_BACK);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  // Textures of the old size go back to the system.
  if (engine_mediacache != nullptr) tav_globalmediacache::flush_textures();
}

// Nothing is drawn here; the frame handler does that. The paint DC must still be created, as it
// marks the region as valid and ends the repaint request.
void tavGLCanvas::on_paint(wxPaintEvent&) { wxPaintDC validate(this); }

namespace {

// Reduces a toolkit event to the plain sample the mouse translator works on. Buttons are 1 left, 2
// middle and 3 right; 0 stands for no button, as in a plain motion, and for extra buttons.
t_mouse_sample mouse_sample(const wxMouseEvent& event) {
  t_mouse_sample sample;
  sample.x = event.GetX();
  sample.y = event.GetY();
  sample.any_button_down = event.ButtonIsDown(wxMOUSE_BTN_ANY);
  const int button = event.GetButton();
  sample.button = button == wxMOUSE_BTN_LEFT     ? 1
                  : button == wxMOUSE_BTN_MIDDLE ? 2
                  : button == wxMOUSE_BTN_RIGHT  ? 3
                                                 : 0;
  // Exactly one type is chosen, the first that matches. The toolkit sends a double click in place
  // of the second press, and whatever matches no test counts as motion.
  if (event.ButtonDClick())
    sample.type = tav_mouse_event_type::double_click;
  else if (event.ButtonDown())
    sample.type = tav_mouse_event_type::press;
  else if (event.ButtonUp())
    sample.type = tav_mouse_event_type::release;
  else if (event.GetEventType() == wxEVT_MOUSEWHEEL)
    sample.type = tav_mouse_event_type::wheel;
  else if (event.Entering())
    sample.type = tav_mouse_event_type::enter;
  else if (event.Leaving())
    sample.type = tav_mouse_event_type::leave;
  else
    sample.type = tav_mouse_event_type::motion;
  return sample;
}

}  // namespace

// The raw hook sees each event first, the wheel included. Wheel events end in the wheel branch;
// the others go through the translator, whose answer says what to do about focus, capture and
// delivery.
void tavGLCanvas::on_mouse(wxMouseEvent& event) {
  if (shutting_down.load()) {
    event.Skip();
    return;
  }
  t_main_context_scope context_scope;
  t_input_hooks& hooks = input_hooks();
  if (hooks.dispatch_raw_mouse) hooks.dispatch_raw_mouse(event);
  if (event.GetEventType() == wxEVT_MOUSEWHEEL) {
    const double step =
        wheel_step(event.GetWheelRotation(), config_int("/windows/misc/", "fadersensivity", 50));
    if (step != 0.0 && hooks.nudge_wheel_target) {
      tav_singleton_hold<tav_config> config;
      hooks.nudge_wheel_target(config->get_string("/windows/misc/", "defaulttarget", "---"), step);
    }
    return;
  }
  const t_mouse_input input = mouse_.translate(mouse_sample(event));
  if (input.record_drag) last_drag_frame_ = frame_counter;
  if (input.clear_focus && hooks.clear_focused_entry) hooks.clear_focused_entry();
  // The toolkit asserts on a release without a capture, and the capture may have ended on its own,
  // so HasCapture is asked before both calls.
  if (input.capture && !HasCapture()) CaptureMouse();
  if (input.release_capture && HasCapture()) ReleaseMouse();
  // A drag to the final position goes out before the release itself, so the widget has reached the
  // pointer when the button comes up.
  if (input.deliver && input.drag_to_release && hooks.widget_mouse_input)
    hooks.widget_mouse_input(-1, mouse_drag, input.x, input.y);
  if (input.deliver && hooks.widget_mouse_input)
    hooks.widget_mouse_input(input.button, input.kind, input.x, input.y);
}

// The key is lower-cased before it is copied, so the app and the hooks see the same code. Skip
// comes before the early return, so the toolkit can still make its character events from the key
// during start-up.
void tavGLCanvas::on_key_down(wxKeyEvent& event) {
  key_event_lower_case(event);
  copy_key_event(event);
  event.Skip();
  if (shutting_down.load() || starting_up.load()) return;
  t_input_hooks& hooks = input_hooks();
  if (hooks.focused_entry_key) hooks.focused_entry_key(event);
  if (hooks.keyboard_key) hooks.keyboard_key(event, 1);
}

// Unlike a press, a release is also passed on during start-up. The last argument tells the hook
// which it was: 1 for down, 0 for up.
void tavGLCanvas::on_key_up(wxKeyEvent& event) {
  key_event_lower_case(event);
  copy_key_event(event);
  if (shutting_down.load()) return;
  if (input_hooks().keyboard_key) input_hooks().keyboard_key(event, 0);
}

// Does nothing before the effect registry exists; the render output is optional and is refreshed
// only if it is there.
void reload_shaders() {
  t_main_context_scope context_scope;
  if (!engine_effectregistry) return;
  // The old effects' widgets and textures go with them; the render output
  // finds its final effect again by name.
  engine_effectregistry->scan_effects();
  if (engine_render) engine_render->refresh_effect_names();
}
