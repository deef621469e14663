#pragma once
// A media cache without GL whose ".fake" files open as fake media, for the
// clip tests that open files by name.
#include <media/tav_globalmediacache.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "clip_fixture.h"

struct fake_media_cache {
  // Registers the ".fake" kind, each file opening as what `make` gives, and
  // starts the cache.
  void start(std::function<std::unique_ptr<fake_media>()> make) {
    t_media_kind kind;
    kind.kind = media_file_picture;
    kind.claim_order = 5;
    kind.claims = [](const std::string& path) {
      return path.size() > 5 && path.substr(path.size() - 5) == ".fake";
    };
    kind.create = [make](const std::string&) -> std::unique_ptr<tav_cached_media> { return make(); };
    tav_globalmediacache::register_media_kind(kind);
    cache = std::make_unique<tav_globalmediacache>(false);
  }
  // The clips go first: their handles are the cache's.
  void stop() {
    clip_env::delete_widgets();
    cache.reset();
    tav_globalmediacache::clear_media_kinds();
  }

  std::unique_ptr<tav_globalmediacache> cache;
};

// An (empty) file at `path`, its folders made.
inline std::string touch_file(const std::filesystem::path& path) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path.string()) << "x";
  return path.string();
}
