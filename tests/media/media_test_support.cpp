/*
 * Supplies the media tests with controlled inputs: a frame clock that moves only when set,
 * pictures computed from frame number and position, and scopes that hold shared singletons. Tests
 * set the clock or open a scope first, then drive a movie whose requested frames are generated
 * here and stored in its frame records. The clock value is shared by the whole process, so it
 * carries over from one test to the next.
 */
#include "media_test_support.h"

#include <app/tav_glstate.h>
#include <media/tav_heapmanager.h>

#include <gtest/gtest.h>

namespace media_test {
namespace {
std::atomic<int64_t> clock_ms{0};
int64_t read_clock() { return clock_ms; }
}  // namespace

void set_frame_clock(int64_t ms) {
  clock_ms = ms;
  // Reads the current hooks and changes one, so the others stay as installed.
  gl_host_hooks hooks = gl_get_host_hooks();
  hooks.frame_clock_ms = read_clock;
  gl_set_host_hooks(hooks);
}

config_scope::config_scope() : config_(Singleton<tav_config>::acquire()) {
  config_->set_int("/filecache/", "usecache", 1);
  config_->set_string("/filecache/", "relpath", "cache");
  config_->set_int("/compression/", "quality", 0);
  config_->set_int("/performance/", "warn_media_framerate_mismatch", 0);
}

config_scope::~config_scope() { Singleton<tav_config>::release(); }

void pattern_pixel(int frame, int x, int y, uint8_t out[4]) {
  // The casts wrap modulo 256: x = 70 in frame 10 gives 290, stored as 34.
  out[0] = static_cast<uint8_t>(x * 4 + frame);        // blue
  out[1] = static_cast<uint8_t>(y * 4);                // green
  out[2] = static_cast<uint8_t>(255 - x * 2 - frame);  // red
  out[3] = static_cast<uint8_t>(128 + y);
}

std::vector<uint8_t> pattern_frame(int frame, int width, int height) {
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      pattern_pixel(frame, x, y, &pixels[(static_cast<size_t>(y) * width + x) * 4]);
  return pixels;
}

pattern_movie::pattern_movie(int kind, bool fill) : fill_on_request(fill), kind_(kind) { stored_kind = 1; }

bool pattern_movie::open(const std::string& name) { return set_file(name); }

bool pattern_movie::setup(const std::string& path, int width, int height, unsigned frames, bool alpha,
                          bool lossless) {
  // A refused path short-circuits, so the format is set only on an opened file.
  return open(path) && set_format(width, height, frames, 40.0f, alpha, lossless);
}

void pattern_movie::request_frame(int frame, int) {
  // Counted before the early return, so requests left unfilled still show up.
  ++requests;
  if (!fill_on_request) return;
  std::vector<uint8_t> pixels = pattern_frame(frame, width(), height());
  if (noisy) {
    // Seeded from the frame number alone, so a frame requested twice gets identical noise.
    uint32_t seed = static_cast<uint32_t>(frame) * 2654435761u + 1;
    for (uint8_t& b : pixels) b = static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 24);
  }
  get_frame(static_cast<unsigned>(frame))->store(pixels.data(), static_cast<int64_t>(pixels.size()), 0x80E1);
}

}  // namespace media_test

namespace {
// The program holds the pooled heap for its whole run; so does this test
// executable, so that a block released after one test's holders are gone
// still returns to the heap that handed it out.
class heap_environment : public ::testing::Environment {
public:
  void SetUp() override { Singleton<tav_heapmanager>::acquire(); }
  void TearDown() override { Singleton<tav_heapmanager>::release(); }
};
::testing::Environment* const heap_env = ::testing::AddGlobalTestEnvironment(new heap_environment);
}  // namespace

#include "fake_portaudio.h"

namespace media_test {

audio_scope::audio_scope() : config_(Singleton<tav_config>::acquire()) {
  for (const char* section : {"/audiomanager/out/", "/audiomanager/in/", "/audiomanager/audioemitter/"})
    config_->remove_section(section);
  // An integer write empties the store's read cache, which would otherwise
  // still answer with the values of an earlier test.
  config_->set_int("/audiomanager/out/", "open_audio", 1);
  tav_audiomanager::set_backend(&fake_);
}

audio_scope::~audio_scope() {
  // The manager's references go while the fake is still installed; fake_ itself outlives this
  // body.
  release_all();
  tav_audiomanager::set_backend(nullptr);
  Singleton<tav_config>::release();
}

tav_audiomanager* audio_scope::acquire() {
  ++held_;
  return Singleton<tav_audiomanager>::acquire();
}

void audio_scope::release_all() {
  // Counts held_ down to zero, so a second call, such as the destructor's, releases nothing twice.
  for (; held_ > 0; --held_) Singleton<tav_audiomanager>::release();
}

}  // namespace media_test
