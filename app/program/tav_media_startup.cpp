#include <app/program/tav_cachedmovie_startup.h>
#include <app/program/tav_engine.h>
#include <app/program/tav_media_startup.h>
#include <app/program/tav_protocol.h>
#include <app/program/tav_skin_pictures.h>
#include <app/tav_errors.h>
#include <media/tav_bridgekinds.h>
#include <media/tav_cached_media.h>
#include <media/tav_ffmpegmedia.h>
#include <media/tav_globalmediacache.h>
#include <media/tav_livekinds.h>
#include <media/tav_media_hooks.h>
#include <media/tav_stillkinds.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {
// How long the teardown waits for the decoders of the cache's movies.
constexpr int kDecoderTeardownWaitMs = 3000;

// Plays a media named in the environment as a layer's clip would, so that
// sources that run only while played (capture devices) deliver pictures.
class environment_user : public tav_media_user {
public:
  void reset_controls() override {}
};

struct t_shown {
  std::string name;
  tav_media_handle* handle = nullptr;
  bool reported = false;
  // Media whose clips need decoders of their own are only asked for their
  // picture; the others are played by this stand-in.
  std::shared_ptr<environment_user> user;
};
std::vector<t_shown>& environment_media() {
  static std::vector<t_shown> media;
  return media;
}

void protocol(const std::string& line) {
  log_message("%s", line.c_str());
  if (protocol_enabled()) std::fprintf(stderr, "%s\n", line.c_str());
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

void open_environment_media() {
  if (engine_mediacache == nullptr) return;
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
    t_shown shown{opened, handle, false, nullptr};
    if (!handle->get()->uses_decoders()) {
      shown.user = std::make_shared<environment_user>();
      handle->get()->set_active_user(true, shown.user.get());
    }
    environment_media().push_back(shown);
  }
}

void create_media_cache() {
  tav_register_still_media_kinds();
  tav_register_ffmpeg_media_kind();
  tav_register_live_media_kinds();
  tav_register_bridge_media_kinds();
  register_cached_movie_kind();
  engine_mediacache = new tav_globalmediacache();
  protocol("media cache: created");
  install_skin_media_opener();
}

void media_cache_frame() {
  if (engine_mediacache == nullptr) return;
  show_environment_media();
  tav_globalmediacache::end_frame();
  tav_globalmediacache::housekeeping();
}

void release_media_cache() {
  if (engine_mediacache == nullptr) return;
  for (t_shown& shown : environment_media())
    if (shown.user) shown.handle->get()->set_active_user(false, shown.user.get());
  environment_media().clear();
  remove_skin_media_opener();
  const size_t count = engine_mediacache->media_count();
  const int64_t runs = tav_globalmediacache::housekeeping_runs();
  tav_globalmediacache* doomed = engine_mediacache;
  engine_mediacache = nullptr;
  delete doomed;
  // The movies' decoders end by themselves once retired; they must be gone
  // before the GL context that holds their ring textures.
  if (!tav_ffmpegmedia::wait_for_retired_decoders(kDecoderTeardownWaitMs))
    protocol("media cache: movie decoders still running: " +
             std::to_string(tav_ffmpegmedia::live_decoders()));
  protocol("media cache: released " + std::to_string(count) + " media after " + std::to_string(runs) +
           " housekeeping passes");
}
