#pragma once
// Process-wide frame state and the engine objects the main canvas owns.
//
// The engine is built, run and torn down from three ordered tables of
// steps (tav_engine_steps.cpp). A subsystem joins the program by filling its
// line in each table: creating its object into its engine_* pointer,
// deleting it at teardown and, where it has per-frame work, running it in
// its frame step. Steps of objects that do not exist are skipped, so the
// frame loop runs with any subset of the engine.
#include <atomic>
#include <functional>
#include <string>
#include <vector>

// Engine object types, owned by their subsystems.
class tav_heapmanager;
class tav_config;
class tav_textrenderer;
class tav_globalmediacache;
class tav_audiomanager;
class tav_effectregistry;
class tav_eventdispatcher;
class tav_widgetresolver;
class tav_osc;
class tav_iodmx;
class tav_iomidi;
class tav_iotimer;
class tav_iokeyboard;
class tav_iotuio;
class tav_widgetregistry;
class tav_trackmanager;
class tav_layermanager;
class tav_render;
class tav_set;
class tav_editor;
class tav_linksunten;
class tav_skin;

// ---- Frame state -----------------------------------------------------------
extern int frame_counter;   // frames begun since start
extern int frame_clock_ms;  // the frame clock, fixed for a whole frame
extern double frame_clock_ms_double;
extern int canvas_width;  // main canvas client size in pixels
extern int canvas_height;
extern std::atomic<bool> starting_up;
extern std::atomic<bool> frames_suspended;
extern std::atomic<bool> shutting_down;
extern std::atomic<bool> frame_in_progress;
// The configuration could not be saved at shutdown: the process exits
// with a non-zero status.
extern std::atomic<bool> configuration_unsaved;

class tav_cliplist;

// ---- Engine objects, in creation order ---------------------------------------
extern tav_heapmanager* engine_heapmanager;
extern tav_config* engine_config;
extern tav_textrenderer* engine_textrenderer;  // defined with the text renderer
extern tav_globalmediacache* engine_mediacache;
extern tav_audiomanager* engine_audiomanager;
extern tav_effectregistry* engine_effectregistry;
extern tav_eventdispatcher* engine_eventdispatcher;
extern tav_widgetresolver* engine_widgetresolver;
extern tav_osc* engine_osc;
extern tav_iodmx* engine_iodmx;
extern tav_iomidi* engine_iomidi;
extern tav_iotimer* engine_iotimer;
extern tav_iokeyboard* engine_iokeyboard;
extern tav_iotuio* engine_iotuio;
extern tav_widgetregistry* engine_widgetregistry;
extern tav_trackmanager* engine_trackmanager;
extern tav_layermanager* engine_layermanager;
extern tav_render* engine_render;
extern tav_set* engine_set;
extern tav_editor* engine_editor;
extern tav_cliplist* engine_cliplist;  // the editor's clip list, until the editor holds it
extern tav_linksunten* engine_lowerpanel;
extern tav_skin* engine_skin;

// ---- Steps -------------------------------------------------------------------
struct t_engine_step {
  const char* name;
  std::function<void()> run;
};

// The start-up protocol's line on the frame clock's source: "audio clock:
// stopwatch" without an audio stream, else the stream's rate and channels.
std::string audio_clock_protocol_text(tav_audiomanager& audio);

// Engine creation, in order (the main context is current).
const std::vector<t_engine_step>& engine_creation_steps();
// The per-frame work after the interface projection is set up, in order.
const std::vector<t_engine_step>& engine_frame_steps();
// Teardown, in order; each step guarded on its own.
const std::vector<t_engine_step>& engine_teardown_steps();

// Runs each step inside its own catch-all; a failing step is reported
// through `on_failure` (step name, what) and the next step runs.
void run_guarded_steps(const std::vector<t_engine_step>& steps,
                       const std::function<void(const char*, const std::string&)>& on_failure,
                       const std::function<void(const char*)>& before_step = nullptr);

// ---- Services the program reaches through hooks ---------------------------
// Runs a comma-separated list of simulated IO events (the IO subsystem fills
// it; until then the command is only logged).
extern std::function<void(const std::string&)> simulate_io_events;
// The timer device's start event.
extern std::function<void()> raise_start_event;
// Loads the show file (empty name: the configured default show file).
extern std::function<void(const std::string&)> load_show_file;

// ---- Input and layout hooks ------------------------------------------------
// Filled, like the steps, by the subsystems that own the receivers; an empty
// hook is skipped.
class wxKeyEvent;
class wxMouseEvent;
struct t_top_level_layout;

struct t_input_hooks {
  // The event dispatcher's copy of every raw mouse event.
  std::function<void(wxMouseEvent&)> dispatch_raw_mouse;
  // The widget registry's mouse input (button, kind, window x, window y).
  std::function<void(int, int, int, int)> widget_mouse_input;
  // Moves the value of the widget the receiver address names by the wheel
  // step (the value setter clamps to 0..1); an address naming no widget
  // ("---") does nothing.
  std::function<void(const std::string&, double)> nudge_wheel_target;
  // The focused entry field: loses the keyboard / takes a key-down.
  std::function<void()> clear_focused_entry;
  std::function<bool(wxKeyEvent&)> focused_entry_key;
  // The keyboard device (pressed 1 or 0).
  std::function<void(wxKeyEvent&, int)> keyboard_key;
  // The per-frame widget extents are cleared before the projection is set.
  std::function<void()> clear_widget_extents;
  // Reads and writes the boxes of the top-level widgets.
  std::function<void(t_top_level_layout&)> read_layout;
  std::function<void(const t_top_level_layout&)> write_layout;
  // Binds the render output's texture after the keystone stage; false when
  // there is none.
  std::function<bool()> bind_output_texture;
};

t_input_hooks& input_hooks();

// The output window's half of the render output hand-off, run in the output
// window's context: binds the texture (0: opaque black) and sets, with
// plain GL calls, every state the output window's draw depends on. True
// unless it bound the black stand-in.
bool bind_output_window_texture(unsigned texture);
