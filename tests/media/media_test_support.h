#pragma once
// Shared fixtures of the media tests: a settable frame clock, a held
// configuration store with the cache keys of a test, and a small movie
// whose frames are made on request.
#include <app/tav_config.h>
#include <media/tav_pooledmedia.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace media_test {

// The frame clock the pooled heap and the texture pool read.
void set_frame_clock(int64_t ms);

// Holds the configuration store for a test and points the frame cache at
// a relative folder beside the media ("usecache" 1).
class config_scope {
public:
  config_scope();
  ~config_scope();
  tav_config* operator->() const { return config_; }

private:
  tav_config* config_;
};

// The colour of pixel (x, y) of frame f, as BGRA bytes.
void pattern_pixel(int frame, int x, int y, uint8_t out[4]);
std::vector<uint8_t> pattern_frame(int frame, int width, int height);

// A movie (stored kind 1) whose request_frame stores the pattern frame as
// BGRA into the frame record.
class pattern_movie : public tav_pooledmedia {
public:
  explicit pattern_movie(int kind = 1, bool fill_on_request = true);
  int get_kind() override { return kind_; }
  bool open(const std::string& name) override;
  void request_frame(int frame, int mode) override;
  bool setup(const std::string& path, int width, int height, unsigned frames, bool alpha = false,
             bool lossless = false);

  std::atomic<int> requests{0};
  bool fill_on_request;
  bool noisy = false;  // frames of random bytes, which LZF cannot shrink

private:
  int kind_;
};

}  // namespace media_test
