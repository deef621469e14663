#pragma once
// Guards the start of the process. The program keeps one static instance:
// its constructor runs during static initialisation, its destructor at a
// normal process exit. Between them:
//   - the crash marker ".tav_running" in the working directory exists from
//     start-up until a normal exit (not at log level 0, not in kiosk mode);
//     a run that ends abnormally leaves it behind, and the next start sees it
//     (previous_run_crashed);
//   - "config.xml" (in the configuration folder) is copied to "config_startup_copy.xml" at start; at a
//     normal exit that copy becomes "config-last-known-good-startup.xml" and
//     "config.xml" as the run left it "config-last-known-good-shutdown.xml".
// A file operation that fails never keeps the program from starting or
// ending; only a crash marker that cannot be created is said, since crash
// detection is then off.
#include <string>

class startup_guard {
public:
  startup_guard();
  ~startup_guard();
  startup_guard(const startup_guard&) = delete;
  startup_guard& operator=(const startup_guard&) = delete;
};

// True when the marker this run wanted was already there before it created
// its own: the previous run did not end normally. False when no marker is
// wanted. Read by the splash window.
extern bool previous_run_crashed;

// The full path of the marker created in this run; empty when none was.
std::string startup_marker_path();

// Why a marker this run wanted could not be created (said on standard
// error at once, and in the log at start-up); empty when there was none.
std::string crash_marker_problem();

// Copies one file of the configuration folder to another file of the same
// folder (bare file names). The copy goes to a temporary file that is renamed
// over the destination only when complete, so a failed copy never leaves a
// truncated file. Reports nothing.
void config_copy_file(const char* source, const char* destination);
