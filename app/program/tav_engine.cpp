/*
 * Defines the shared frame state, the engine object pointers and the default hooks, and runs lists
 * of engine steps. The pointers start null and are filled by the creation steps, so code that uses
 * one has to allow for null. run_guarded_steps walks a list in order and keeps one step's
 * exception from stopping the steps after it.
 */
#include <app/program/tav_engine.h>

#include <app/tav_gldebug.h>

#include <cstdio>
#include <exception>

int frame_counter = 0;
int frame_clock_ms = 0;
double frame_clock_ms_double = 0.0;
int canvas_width = 0;
int canvas_height = 0;
std::atomic<bool> starting_up{false};
std::atomic<bool> frames_suspended{false};
std::atomic<bool> shutting_down{false};
std::atomic<bool> frame_in_progress{false};
std::atomic<bool> configuration_unsaved{false};

tav_heapmanager* engine_heapmanager = nullptr;
tav_config* engine_config = nullptr;
tav_globalmediacache* engine_mediacache = nullptr;
tav_audiomanager* engine_audiomanager = nullptr;
tav_effectregistry* engine_effectregistry = nullptr;
tav_eventdispatcher* engine_eventdispatcher = nullptr;
tav_widgetresolver* engine_widgetresolver = nullptr;
tav_osc* engine_osc = nullptr;
tav_iodmx* engine_iodmx = nullptr;
tav_iomidi* engine_iomidi = nullptr;
tav_iotimer* engine_iotimer = nullptr;
tav_iokeyboard* engine_iokeyboard = nullptr;
tav_iotuio* engine_iotuio = nullptr;
tav_widgetregistry* engine_widgetregistry = nullptr;
tav_trackmanager* engine_trackmanager = nullptr;
tav_layermanager* engine_layermanager = nullptr;
tav_render* engine_render = nullptr;
tav_set* engine_set = nullptr;
tav_editor* engine_editor = nullptr;
tav_linksunten* engine_lowerpanel = nullptr;
tav_skin* engine_skin = nullptr;

// These hooks start out callable, because invoking an empty std::function would throw.
std::function<void(const std::string&)> simulate_io_events = [](const std::string& command) {
  std::fprintf(stderr, "IO command not run (no IO devices): %s\n", command.c_str());
};
std::function<void()> raise_start_event = [] {};
std::function<void(const std::string&)> load_show_file = [](const std::string& name) {
  if (!name.empty()) std::fprintf(stderr, "show file handed over: %s\n", name.c_str());
};

void run_guarded_steps(const std::vector<t_engine_step>& steps,
                       const std::function<void(const char*, const std::string&)>& on_failure,
                       const std::function<void(const char*)>& before_step) {
  for (const t_engine_step& step : steps) {
    try {
      // Inside the try as well: if it throws, the step itself is skipped and the failure is
      // reported under the step's name.
      if (before_step) before_step(step.name);
      // A GL error of the step names it.
      const t_gl_scope scope(gl_debug_active() ? step.name : std::string());
      if (step.run) step.run();
    } catch (const std::exception& error) {
      // The "save configuration" teardown step, for instance, throws when the file cannot be
      // written; that is reported here and "release configuration" still runs. An exception from
      // on_failure itself is not caught and ends the loop.
      if (on_failure) on_failure(step.name, error.what());
    } catch (const char* text) {
      // A null text becomes an empty one, since a std::string must not be built from null.
      if (on_failure) on_failure(step.name, text ? text : "");
    } catch (...) {
      if (on_failure) on_failure(step.name, "unknown exception");
    }
  }
}
