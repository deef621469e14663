#pragma once
// Where preload tests start: the compositing engine's managers (two tracks
// of eight slots), the editor's clip list, a media cache whose ".fake"
// files open as fake media of 100 frames, a stepped clock, and a log sink.
#include <app/tav_errors.h>
#include <editor/tav_cliplist.h>
#include <editor/tav_preloadbank.h>
#include <editor/tav_preloadclip.h>
#include <editor/tav_preloadspacebase.h>
#include <media/tav_globalmediacache.h>
#include <tests/compositing/tav_compositing_fixture.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "fake_media_cache.h"

struct preload_log : tav_log_receiver {
  void receive_log(wxLogLevel, const wxString& text, time_t) override { lines.push_back(text.ToStdString()); }
  bool contains(const std::string& part) const {
    for (const std::string& line : lines)
      if (line.find(part) != std::string::npos) return true;
    return false;
  }
  std::vector<std::string> lines;
};

struct preload_env {
  // Destroyed last: the clips' media handles are the cache's.
  struct kinds_guard {
    ~kinds_guard() { tav_globalmediacache::clear_media_kinds(); }
  } kinds;
  std::unique_ptr<tav_globalmediacache> cache;
  compositing_env comp;
  tav_cliplist list;
  tav_test::temp_dir folder;
  preload_log log;

  preload_env() {
    comp.config->set_int("/stability/", "loglevel", 1);
    t_media_kind kind;
    kind.kind = media_file_picture;
    kind.claim_order = 5;
    kind.claims = [](const std::string& path) {
      return path.size() > 5 && path.substr(path.size() - 5) == ".fake";
    };
    kind.create = [](const std::string&) -> std::unique_ptr<tav_cached_media> {
      return std::make_unique<fake_media>(100, 40.0f);
    };
    tav_globalmediacache::register_media_kind(kind);
    cache = std::make_unique<tav_globalmediacache>(false);
    comp.make_managers();
    tav_preloadclip::reset_choice_elements();
    clip_env::now = 1000;
    tav_clip::set_clock([] { return clip_env::now; }, [] { return clip_env::frame; });
    tav_preloadbank::hooks().frame_clock_ms = [] { return clip_env::now; };
    set_log_receiver(&log);
  }
  ~preload_env() {
    set_log_receiver(nullptr);
    tav_preloadbank::hooks() = tav_preloadbank::t_hooks();
    tav_clip::set_clock(nullptr, nullptr);
    tav_preloadclip::reset_choice_elements();
  }

  // A ".fake" media file in the test's folder.
  std::string media_file(const std::string& name) {
    return touch_file(std::filesystem::path(folder.path()) / (name + ".fake"));
  }
  // A bank of rows x cols places.
  tav_preloadbank& bank(int rows, int cols) {
    auto* b = new tav_preloadbank();
    b->build_places(rows, cols);
    return *b;
  }
  // Applies every pending load, one per simulated frame; the number applied.
  static int work_off(tav_preloadbank& b) {
    int n = 0;
    while (b.apply_next_pending_load()) {
      ++n;
      clip_env::now += 40;
      ++clip_env::frame;
    }
    return n;
  }
};
