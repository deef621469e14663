/*
 * Turns a semicolon-separated list from the environment into layers on the track manager. The
 * prefix of an entry picks a cached media, a clip with play mode and speed, or, without a prefix,
 * a solid colour with layer mode and opacity. Each path builds a source, hands it to place_clip,
 * marks the layer's track dirty and logs the slot counted from 1. An entry that does not parse is
 * logged and the loop goes on with the next.
 */
#include <app/program/tav_engine.h>
#include <app/program/tav_test_layers_seam.h>
#include <app/program/tav_test_media_layer.h>
#include <app/tav_config.h>
#include <app/tav_errors.h>
#include <app/tav_singleton.h>
#include <compositing/tav_layer.h>
#include <compositing/tav_media_source.h>
#include <compositing/tav_solid_source.h>
#include <compositing/tav_trackmanager.h>
#include <editor/tav_clip.h>
#include <editor/tav_cliplist.h>
#include <media/tav_cached_media.h>
#include <media/tav_globalmediacache.h>
#include <widgets/tav_dropdown.h>
#include <widgets/tav_slider.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

namespace {
// "media:<name>": the media of that name (a file, or a live media the cache
// opened at start such as "Jitter 1") shown on the next free layer.
void place_media_layer(const std::string& name) {
  std::string opened = name;
  tav_media_handle* handle = engine_mediacache ? engine_mediacache->get_media(opened) : nullptr;
  if (handle == nullptr) {
    log_message("test layers: media not opened: %s", name.c_str());
    return;
  }
  auto* source = new tav_media_source(handle);
  tav_wptr<tav_layer> layer = tav_trackmanager::instance->place_clip(tav_wptr<tav_widget>(source), 0, -33);
  if (!layer) return;
  tav_trackmanager::instance->mark_track_dirty(layer->track());
  log_message("test layers: media %s placed in slot %d", opened.c_str(), layer->position_in_stack + 1);
}

// "clip:<mode>:<speed>:<path>": a clip of the media on the next free slot.
void place_test_clip(const std::string& entry) {
  // The search starts at 5, just past "clip:". For "clip:loop:2:/a/b.png" mode_end is 9 and
  // speed_end 11, so the path starts at 12 and may itself hold colons. A missing first colon is
  // passed on as npos, since npos + 1 would wrap to 0.
  const size_t mode_end = entry.find(':', 5);
  const size_t speed_end = mode_end == std::string::npos ? mode_end : entry.find(':', mode_end + 1);
  tav_globalmediacache* cache = tav_globalmediacache::instance();
  if (speed_end == std::string::npos || cache == nullptr) {
    log_message("test layers: entry not understood: %s", entry.c_str());
    return;
  }
  const std::string mode = entry.substr(5, mode_end - 5);
  const float speed = std::strtof(entry.c_str() + mode_end + 1, nullptr);
  std::string path = entry.substr(speed_end + 1);
  const t_media_path parsed = t_media_path::parse(path);
  std::string folder = parsed.folder;
  if (!folder.empty() && folder.back() == '/') folder.pop_back();
  {
    // The sequence setting is stored under the folder before get_media opens the path, so that it
    // already applies to this opening. The inner block ends the hold on the config before the
    // cache is called.
    tav_singleton_hold<tav_config> config;
    std::string key = folder;
    config->set_string("/media/mediafilesettings/" + tav_config::sanitize_key(key), "internal_externalcodec",
                       "read_as_img_sequence");
  }
  tav_clip* clip = new tav_clip();
  clip->set_media(cache->get_media(path));
  clip->set_play_mode_by_name(mode);
  // Maps speeds of -5..5 to 0..1: speed 0 gives 0.5 and speed 2 gives 0.7.
  clip->playhead.saved_speed = (speed + 5.0f) / 10.0f;
  clip->set_speed(speed);
  tav_wptr<tav_layer> layer = tav_trackmanager::instance->place_clip(tav_wptr<tav_widget>(clip), 0, -33);
  if (!layer) return;
  tav_trackmanager::instance->mark_track_dirty(layer->track());
  const unsigned frames = clip->media() ? clip->media()->frame_count() : 0;
  log_message("test layers: clip of %s (%u frames, %s) placed in slot %d", path.c_str(), frames,
              clip->play_mode_name().c_str(), layer->position_in_stack + 1);
}

}  // namespace

void place_test_layers_from_environment() {
  // Comes before the checks below because it reads its own variable and must work when this list
  // is unset.
  place_test_media_layer_from_environment();
  const char* spec = std::getenv("TAVOSCOPE_TEST_LAYERS");
  if (spec == nullptr || *spec == '\0' || tav_trackmanager::instance == nullptr) return;
  std::stringstream entries(spec);
  std::string entry;
  while (std::getline(entries, entry, ';')) {
    if (entry.compare(0, 6, "media:") == 0) {
      place_media_layer(entry.substr(6));
      continue;
    }
    if (entry.rfind("clip:", 0) == 0) {
      place_test_clip(entry);
      continue;
    }
    unsigned r = 0, g = 0, b = 0;
    char mode[64] = {0};
    float opacity = 1.0f;
    // Five conversions are required: "255,0,0,Add,0.5" passes, while the same entry without
    // opacity yields 4 and is skipped. The width 63 leaves room in mode for the terminating zero.
    if (std::sscanf(entry.c_str(), "%u,%u,%u,%63[^,],%f", &r, &g, &b, mode, &opacity) != 5) {
      log_message("test layers: entry not understood: %s", entry.c_str());
      continue;
    }
    const uint8_t rgba[4] = {static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b), 255};
    auto* media = new tav_solid_source(16, 16, rgba);
    tav_wptr<tav_layer> layer = tav_trackmanager::instance->place_clip(tav_wptr<tav_widget>(media), 0, -33);
    if (!layer) continue;
    // The mode name is matched without regard to case.
    layer->mode->select(static_cast<int>(tav_layer::mode_names().Index(mode, false)));
    layer->opacity_slider->set_value(opacity);
    tav_trackmanager::instance->mark_track_dirty(layer->track());
    log_message("test layers: %s placed in slot %d", entry.c_str(), layer->position_in_stack + 1);
  }
}
