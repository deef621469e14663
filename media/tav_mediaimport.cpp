// Importing media files as clips: the "Open Media" dialog, dropped files
// and the default clip. Main thread.
#include <app/tav_config.h>
#include <app/tav_errors.h>
#include <media/tav_globalmediacache.h>
#include <sys/stat.h>
#include <widgets/tav_widget.h>
#include <widgets/tav_widgetinput.h>
#include <widgets/tav_widgetregistry.h>

namespace {
// The hook sits in a function-local static, so it is built at first use and can be set while other
// static objects are still being constructed.
std::function<void(tav_media_handle*)>& new_clip_hook() {
  static std::function<void(tav_media_handle*)> hook;
  return hook;
}

// Does nothing until a hook is set. A null handle is passed on and stands for a clip without
// media.
void new_clip(tav_media_handle* media) {
  if (new_clip_hook()) new_clip_hook()(media);
}

// The nearest widget under the point takes the path when it wants it.
bool widget_takes(const std::string& path, int x, int y) {
  // Only a point with both coordinates negative means "no point"; (-5, 40) is still looked up.
  if (x < 0 && y < 0) return false;
  const std::deque<int> hits = widgets_at_point(x, y);
  if (hits.empty()) return false;
  try {
    // Only the first hit is asked. If it throws a text, that is reported and the path counts as
    // not taken, so import_files makes a clip of it.
    return tav_widgetregistry::get(hits.front())->open_path(path);
  } catch (const char* text) {
    report_error(text);
    return false;
  }
}
}  // namespace

void tav_globalmediacache::set_new_clip_hook(std::function<void(tav_media_handle*)> hook) {
  new_clip_hook() = std::move(hook);
}

bool tav_globalmediacache::load_files(const std::vector<std::string>& paths) {
  import_files(paths, -1, -1);
  return true;
}

// The cache must accept a path before a widget is offered it.
void tav_globalmediacache::import_files(const std::vector<std::string>& paths, int x, int y) {
  if (paths.empty()) {
    new_clip(nullptr);
    return;
  }
  for (const std::string& path : paths) {
    std::string name = path;
    tav_media_handle* media = get_media(name);
    if (media == nullptr) continue;
    if (widget_takes(path, x, y)) continue;
    new_clip(media);
  }
}

void tav_globalmediacache::load_default_clip() {
  std::string path;
  {
    // The hold ends with this block, so the configuration is released before the import runs.
    tav_singleton_hold<tav_config> config;
    path = config->get_string("/windows/misc/", "defaultclip", "footage/WalkingMan_Outline_Loop_.avi");
  }
  struct stat info {};
  if (stat(path.c_str(), &info) == 0)
    import_files({path}, -1, -1);
  else
    import_files({}, -1, -1);
}
