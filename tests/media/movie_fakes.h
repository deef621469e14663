#pragma once
// Fakes around the movie decoders: a clip that is its sync master, a frame
// target that records what arrives, and an audio emitter that counts.
#include <media/tav_media_hooks.h>
#include <media/tav_movie_hooks.h>
#include <media/tav_streamtexture.h>
#include <tests/support/tav_movie_fixtures.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace movie_test {

class fake_clip : public tav_media_user, public tav_syncmaster {
public:
  void reset_controls() override {}
  double get_volume() override { return 1.0; }
  double get_audio_skew() override { return 0.0; }
  void get_play_state(double* position_ms, double* seek_request_ms, double* current_frame) override {
    *position_ms = position_ms_.load();
    *seek_request_ms = seek_request_ms_.exchange(-1.0);
    *current_frame = frame_.load();
  }
  int get_audio_channel() override { return channel.load(); }

  // Where the clip stands: frame f at f x 40 ms.
  void at_frame(int frame) {
    frame_ = frame;
    position_ms_ = frame * 40.0;
  }
  void request_seek(double ms) { seek_request_ms_ = ms; }

  std::atomic<int> channel{0};

private:
  std::atomic<double> position_ms_{0.0};
  std::atomic<double> seek_request_ms_{-1.0};
  std::atomic<double> frame_{0.0};
};

struct received_frame {
  int index;
  int shows;  // the frame number the picture carries, -1 for no stripes
  int bytes;
};

class recording_target : public tav_frame_target {
public:
  explicit recording_target(int width = 0) : width_(width) {}
  bool upload(const void* data, int bytes, int frame_index) override {
    const uint8_t* pixels = static_cast<const uint8_t*>(data);
    const int shows = width_ > 0 ? stripes_bgra(pixels, width_, 1) : -1;
    std::lock_guard<std::mutex> guard(lock_);
    frames_.push_back({frame_index, shows, bytes});
    return true;
  }
  std::vector<received_frame> frames() const {
    std::lock_guard<std::mutex> guard(lock_);
    return frames_;
  }
  size_t count() const {
    std::lock_guard<std::mutex> guard(lock_);
    return frames_.size();
  }

private:
  int width_;
  mutable std::mutex lock_;
  std::vector<received_frame> frames_;
};

class counting_sink : public tav_movie_audio_sink {
public:
  void setup_audio(int rate, int channels) override {
    sample_rate = rate;
    channel_count = channels;
  }
  int synctype() const override { return sync_type.load(); }
  void emit_audio(double, int, int channel, unsigned bytes, const void*, float) override {
    emitted_bytes += bytes;
    last_channel = channel;
  }
  void sign_off() override { ++sign_offs; }

  std::atomic<int> sync_type{2};
  std::atomic<int64_t> emitted_bytes{0};
  std::atomic<int> sign_offs{0};
  std::atomic<int> last_channel{-1};
  int sample_rate = 0;
  int channel_count = 0;
};

// Installs a factory of counting sinks (and the default clock) for a scope.
class audio_scope {
public:
  audio_scope() {
    set_movie_audio([] { return std::unique_ptr<tav_movie_audio_sink>(new counting_sink()); }, nullptr);
  }
  ~audio_scope() { set_movie_audio(nullptr, nullptr); }
};

// Polls until the condition holds or two seconds have passed.
inline bool eventually(const std::function<bool()>& condition, int timeout_ms = 4000) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace movie_test
