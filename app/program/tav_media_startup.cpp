#include <app/program/tav_cachedmovie_startup.h>
#include <app/program/tav_engine.h>
#include <app/program/tav_media_startup.h>
#include <app/program/tav_protocol.h>
#include <app/tav_errors.h>
#include <media/tav_cached_media.h>
#include <media/tav_globalmediacache.h>
#include <media/tav_stillkinds.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace {
struct t_shown {
  std::string name;
  tav_media_handle* handle = nullptr;
  bool reported = false;
};
std::vector<t_shown>& environment_media() {
  static std::vector<t_shown> media;
  return media;
}

void protocol(const std::string& line) {
  log_message("%s", line.c_str());
  if (protocol_enabled()) std::fprintf(stderr, "%s\n", line.c_str());
}

void open_media_from_environment() {
  const char* list = std::getenv("TAVOSCOPE_MEDIA_OPEN");
  if (list == nullptr || *list == '\0') return;
  std::stringstream names(list);
  std::string name;
  while (std::getline(names, name, ';')) {
    if (name.empty()) continue;
    std::string opened = name;
    tav_media_handle* handle = engine_mediacache->get_media(opened);
    if (handle == nullptr) {
      protocol("media cache: not opened " + name);
      continue;
    }
    protocol("media cache: opened " + opened + " as kind " + std::to_string(handle->get()->get_kind()));
    environment_media().push_back({opened, handle, false});
  }
}

// Asks each media for its picture, as a layer would, and reports the first
// real one.
void show_environment_media() {
  for (t_shown& shown : environment_media()) {
    tav_cached_media* media = shown.handle->get();
    int texture = 0;
    media->get_frame_texture(texture, nullptr, 0);
    if (shown.reported || texture == 0 ||
        static_cast<GLuint>(texture) == tav_globalmediacache::placeholder_texture)
      continue;
    shown.reported = true;
    protocol("media cache: " + shown.name + " shown in a " + std::to_string(media->width()) + " x " +
             std::to_string(media->height()) + " texture");
  }
}
}  // namespace

void create_media_cache() {
  tav_register_still_media_kinds();
  register_cached_movie_kind();
  engine_mediacache = new tav_globalmediacache();
  protocol("media cache: created");
  open_media_from_environment();
}

void media_cache_frame() {
  if (engine_mediacache == nullptr) return;
  show_environment_media();
  tav_globalmediacache::end_frame();
  tav_globalmediacache::housekeeping();
}

void release_media_cache() {
  if (engine_mediacache == nullptr) return;
  environment_media().clear();
  const size_t count = engine_mediacache->media_count();
  const int64_t runs = tav_globalmediacache::housekeeping_runs();
  tav_globalmediacache* doomed = engine_mediacache;
  engine_mediacache = nullptr;
  delete doomed;
  protocol("media cache: released " + std::to_string(count) + " media after " + std::to_string(runs) +
           " housekeeping passes");
}
