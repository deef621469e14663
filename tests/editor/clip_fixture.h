#pragma once
// A clip on a fake media with a stepped clock: the frame clock and the
// engine frame number are the test's own, the media has no frames to
// decode and hands out a made-up texture.
#include <app/tav_config.h>
#include <app/tav_singleton.h>
#include <editor/tav_clip.h>
#include <media/tav_cached_media.h>
#include <media/tav_media_handle.h>
#include <tests/support/tav_test_support.h>
#include <widgets/tav_slider.h>
#include <widgets/tav_widgetregistry.h>

#include <memory>
#include <string>

class fake_media : public tav_cached_media {
public:
  fake_media(unsigned frames, float frame_ms, int kind = media_kind_picturefolder, int w = 64, int h = 48)
      : kind_(kind) {
    set_format(w, h, frames, frame_ms, false, false);
  }
  int get_kind() override { return kind_; }
  bool open(const std::string& name) override {
    source_file = t_media_path::parse(name);
    return true;
  }
  void request_frame(int, int) override {}
  void get_frame_texture(int& frame, tav_media_user*, int) override {
    last_requested = frame;
    frame = 4242;
  }
  void seek(const void*, float frame, int) override { last_seek = frame; }
  bool is_ready(const void*) override { return ready; }
  bool is_released() const { return true; }

  int kind_;
  bool ready = true;
  int last_requested = -1;
  float last_seek = -1.0f;
};

struct clip_env {
  static inline int64_t now = 1000;
  static inline long frame = 0;

  clip_env() {
    tav_config::set_config_folder(config_folder_.path());
    config = Singleton<tav_config>::acquire();
    tav_widgetregistry::create();
    now = 1000;
    frame = 0;
    tav_clip::set_clock([] { return now; }, [] { return frame; });
  }
  ~clip_env() {
    if (tav_widgetregistry::exists()) tav_widgetregistry::destroy();
    tav_clip::set_clock(nullptr, nullptr);
    Singleton<tav_config>::release();
    tav_config::set_config_folder(std::string());
  }

  tav_media_handle* handle(unsigned frames, float frame_ms, int kind = media_kind_picturefolder) {
    auto media = std::make_shared<fake_media>(frames, frame_ms, kind);
    fakes.push_back(media);
    handles.push_back(std::make_unique<tav_media_handle>("fake" + std::to_string(handles.size()), media));
    return handles.back().get();
  }
  fake_media& fake(size_t i = 0) { return *fakes[i]; }
  // The clips go before a media cache the test made (their handles are
  // the cache's).
  static void delete_widgets() {
    if (tav_widgetregistry::exists()) tav_widgetregistry::destroy();
  }

  // One engine frame `ms` after the last.
  static void next_frame(tav_clip& clip, int64_t ms) {
    now += ms;
    ++frame;
    clip.bind_output_texture();
  }

  tav_test::temp_dir config_folder_;
  tav_config* config = nullptr;
  std::vector<std::shared_ptr<fake_media>> fakes;
  std::vector<std::unique_ptr<tav_media_handle>> handles;
};
