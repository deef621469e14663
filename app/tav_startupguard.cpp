#include <app/tav_startupguard.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <app/tav_config.h>
#include <app/tav_singleton.h>
#include <platform/tav_atomic_file.h>

bool previous_run_crashed = false;

namespace {

const char* const marker_name = ".tav_running";
const char* const startup_copy_name = "config_startup_copy.xml";

// Plain storage, so it is valid before any constructor and after every
// destructor of the program's static objects.
char marker_path[1024];
char marker_problem[1400];

bool marker_wanted(tav_config& config) {
  // Kiosk mode is not even read at log level 0.
  return config.get_int("/stability/", "loglevel", 1) >= 1 &&
         !config.get_bool("/windows/misc/", "kiosk_mode", false);
}

void create_marker() {
  char directory[1024];
  if (!getcwd(directory, sizeof directory)) {
    snprintf(marker_problem, sizeof marker_problem,
             "Cannot find the working folder (%s): crash detection is off for this run", strerror(errno));
    fprintf(stderr, "tavoscope: %s\n", marker_problem);
    return;
  }
  char path[sizeof marker_path];
  const int length = snprintf(path, sizeof path, "%s/%s", directory, marker_name);
  if (length < 0 || static_cast<size_t>(length) >= sizeof path) return;

  printf("%s\n", path);
  fflush(stdout);
  previous_run_crashed = access(path, F_OK) == 0;
  const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) {
    // Without the marker the next start cannot tell that this run crashed.
    snprintf(marker_problem, sizeof marker_problem,
             "Cannot create the crash marker %s (%s): crash detection is off for this run", path,
             strerror(errno));
    fprintf(stderr, "tavoscope: %s\n", marker_problem);
    return;
  }
  close(fd);
  memcpy(marker_path, path, static_cast<size_t>(length) + 1);
}

bool copy_stream(FILE* from, FILE* to) {
  char buffer[8192];
  size_t got = 0;
  while ((got = fread(buffer, 1, sizeof buffer, from)) > 0) {
    if (fwrite(buffer, 1, got, to) != got) return false;
  }
  return !ferror(from);
}

}  // namespace

std::string startup_marker_path() { return std::string(marker_path); }

std::string crash_marker_problem() { return std::string(marker_problem); }

void config_copy_file(const char* source, const char* destination) {
  if (!source || !destination) return;
  const std::string folder = tav_config::config_folder();
  const std::string from_path = folder + source;
  const std::string to_path = folder + destination;

  FILE* from = fopen(from_path.c_str(), "rb");
  if (!from) return;
  // Only a complete copy replaces the destination.
  tav_atomic_file to;
  if (to.open(to_path) && !copy_stream(from, to.stream())) to.fail();
  fclose(from);
  to.commit();
}

startup_guard::startup_guard() {
  previous_run_crashed = false;
  marker_path[0] = '\0';
  marker_problem[0] = '\0';
  tav_config* config = nullptr;
  try {
    config = Singleton<tav_config>::acquire();
    if (marker_wanted(*config)) create_marker();
    config_copy_file("config.xml", startup_copy_name);
  } catch (...) {
    // The guard must never keep the program from starting.
  }
  // The store is dropped unsaved: the defaults read above stay out of the file.
  if (config) Singleton<tav_config>::release();
}

startup_guard::~startup_guard() {
  try {
    if (marker_path[0] != '\0') {
      unlink(marker_path);
      marker_path[0] = '\0';
    }
    config_copy_file(startup_copy_name, "config-last-known-good-startup.xml");
    unlink((tav_config::config_folder() + startup_copy_name).c_str());
    config_copy_file("config.xml", "config-last-known-good-shutdown.xml");
  } catch (...) {
  }
}
