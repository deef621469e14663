/*
 * Sorts dropped files into sets and media and hands them on. OnDropFiles only converts the names
 * to UTF-8; drop_files does the work, sending each set to the function held by drop_set_loader and
 * the other names to the media cache. A timer set up from an environment variable calls the same
 * drop_files.
 */
#include <app/program/tav_droptarget.h>

#include <app/program/tav_engine.h>
#include <app/program/tav_protocol.h>
#include <app/tav_errors.h>
#include <media/tav_globalmediacache.h>

#include <wx/timer.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>

std::function<bool(const std::string& path)>& drop_set_loader() {
  static std::function<bool(const std::string& path)> loader;
  return loader;
}

bool tav_droptarget::OnDropFiles(wxCoord x, wxCoord y, const wxArrayString& file_names) {
  std::vector<std::string> names;
  names.reserve(file_names.size());
  for (const wxString& name : file_names) names.push_back(name.utf8_string());
  drop_files(x, y, names);
  return false;
}

// Sets load in list order during the loop, and media wait for one import after it: a.png, b.tvs,
// c.png loads b.tvs, then imports a.png and c.png together. On a canvas 1080 pixels high, y = 100
// is passed on as 980.
void tav_droptarget::drop_files(int x, int y, const std::vector<std::string>& file_names) {
  std::vector<std::string> media;
  for (const std::string& name : file_names) {
    if (name.find(".tvs") == std::string::npos) {
      media.push_back(name);
      continue;
    }
    log_message("drop: loading %s as the set", name.c_str());
    if (drop_set_loader())
      drop_set_loader()(name);
    else
      report_error(("Could not load the set " + name + ": there is no set to load it into").c_str());
  }
  // The registry's point: y from the bottom of the canvas.
  if (tav_globalmediacache* cache = tav_globalmediacache::instance())
    cache->import_files(media, x, canvas_height - y);
}

namespace {

class test_drop_timer : public wxTimer {
public:
  test_drop_timer(int x, int y, std::vector<std::string> files) : x_(x), y_(y), files_(std::move(files)) {}

  void Notify() override {
    if (shutting_down.load()) {
      Stop();
      return;
    }
    // Returning with the timer still running means another try at the next tick; the Stop below
    // comes before the drop, so that no later tick can repeat it.
    if (starting_up.load() || frame_counter < 25) return;
    Stop();
    log_message("test drop: %d files at %d,%d", static_cast<int>(files_.size()), x_, y_);
    if (protocol_enabled())
      std::fprintf(stderr, "test drop: %d files at %d,%d\n", static_cast<int>(files_.size()), x_, y_);
    tav_droptarget::drop_files(x_, y_, files_);
  }

private:
  int x_, y_;
  std::vector<std::string> files_;
};

}  // namespace

void schedule_test_drop_from_environment() {
  const char* spec = std::getenv("TAVOSCOPE_TEST_DROP");
  if (spec == nullptr || *spec == '\0') return;
  std::stringstream entries(spec);
  std::string point;
  std::getline(entries, point, ';');
  int x = 0, y = 0;
  // Both numbers are needed: "40,60" gives 2, while "40" gives 1 and schedules nothing.
  if (std::sscanf(point.c_str(), "%d,%d", &x, &y) != 2) {
    log_message("test drop: point not understood: %s", point.c_str());
    return;
  }
  std::vector<std::string> files;
  for (std::string file; std::getline(entries, file, ';');)
    if (!file.empty()) files.push_back(file);
  // Lives for the run: the program's last timer event may come at any time.
  static test_drop_timer* timer = nullptr;
  // A second call replaces the pending drop, as deleting a timer also stops it; on the first call
  // the pointer is null and nothing is deleted.
  delete timer;
  timer = new test_drop_timer(x, y, std::move(files));
  timer->Start(100);
}
