#pragma once
// A small movie toolbox over the movie decoder object: a movie opened from a
// file renders into a pixel-buffer visual context of 32-bit A R G B pixels,
// and a frame is delivered to the context's image-available callback when
// the movie is moved to a time and given time (qt_movies_task). The status
// codes are the toolbox's: 0 success, -50 bad arguments, -4960 no memory
// for the context's attributes, -43 file not found, -2048 not a movie.
//
// One movie is driven by one thread at a time.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using qt_status = int;
constexpr qt_status qt_no_err = 0;
constexpr qt_status qt_param_err = -50;
constexpr qt_status qt_fnf_err = -43;
constexpr qt_status qt_cf_unknown_err = -4960;
constexpr qt_status qt_invalid_movie = -2048;
constexpr qt_status qt_no_image = -2200;

constexpr uint32_t qt_fourcc(char a, char b, char c, char d) {
  return (uint32_t(uint8_t(a)) << 24) | (uint32_t(uint8_t(b)) << 16) | (uint32_t(uint8_t(c)) << 8) |
         uint32_t(uint8_t(d));
}
constexpr uint32_t qt_video_type = qt_fourcc('v', 'i', 'd', 'e');
constexpr uint32_t qt_sound_type = qt_fourcc('s', 'o', 'u', 'n');
constexpr uint32_t qt_flash_type = qt_fourcc('f', 'l', 's', 'h');
constexpr uint32_t qt_32argb_format = 32;

struct qt_rect {
  double x = 0, y = 0, width = 0, height = 0;
  bool is_null() const { return width <= 0 || height <= 0; }
};

// A pixel buffer as the context hands it out: width x height x 4 bytes,
// rows without gaps.
struct qt_pixel_buffer {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> bytes;
};

// The pixel-buffer visual context: holds the newest image and the callback.
class qt_visual_context {
public:
  using image_callback = std::function<void(qt_visual_context& context, int64_t time_stamp)>;
  qt_visual_context(uint32_t format, int width, int height);
  uint32_t format() const { return format_; }
  int width() const { return width_; }
  int height() const { return height_; }
  qt_status set_image_available_callback(image_callback callback);
  // The newest image (moved out), or null when none arrived since.
  std::unique_ptr<qt_pixel_buffer> copy_image_for_time(int64_t time_stamp);

  // The movie side.
  qt_pixel_buffer& back_buffer() { return back_; }
  void image_ready(int64_t time_stamp);

private:
  uint32_t format_;
  int width_;
  int height_;
  image_callback callback_;
  qt_pixel_buffer back_;
  bool have_image_ = false;
};

// A 2 x 3 affine movie matrix on (x, y): only scale and translation.
struct qt_matrix {
  double sx = 1, sy = 1, tx = 0, ty = 0;
  void set_identity() { *this = qt_matrix(); }
  // Scales about the point (cx, cy).
  void scale(double scale_x, double scale_y, double cx, double cy);
  bool flips_vertically() const { return sy < 0; }
};

// One track of a movie with its media's handler type.
struct qt_track {
  uint32_t media_type = 0;
  int width = 0;  // of the first sample description (video)
  int height = 0;
  int64_t sample_count = 0;
};

class tav_moviedecoder;

class qt_movie {
public:
  ~qt_movie();
  qt_movie(const qt_movie&) = delete;
  qt_movie& operator=(const qt_movie&) = delete;

  // Opens the file; with a context the frames go there.
  static qt_status open(const std::string& path, qt_visual_context* context, std::unique_ptr<qt_movie>& out);
  // A movie from tracks alone (tests of the callers' logic); it renders
  // solid frames.
  static std::unique_ptr<qt_movie> synthetic(std::vector<qt_track> tracks, int64_t time_scale,
                                             int64_t duration);

  int track_count() const { return static_cast<int>(tracks_.size()); }
  // Tracks count from 1, as in the toolbox; null outside.
  const qt_track* track(int index) const;
  int64_t time_scale() const { return time_scale_; }
  int64_t duration() const { return duration_; }
  // The movie box: the picture's size.
  qt_rect box() const;
  void set_matrix(const qt_matrix& matrix) { matrix_ = matrix; }
  const qt_matrix& matrix() const { return matrix_; }
  void set_context(qt_visual_context* context) { context_ = context; }
  void set_time_value(int64_t time) { time_ = time; }
  int64_t time_value() const { return time_; }
  // Renders the picture at the movie time into the context and fires its
  // callback; nothing without a context. The status of the last render.
  qt_status task();
  int frames_rendered() const { return frames_rendered_; }

private:
  qt_movie() = default;
  qt_status render_decoded(int64_t frame);
  void write_argb(const uint8_t* bgra, int width, int height);

  std::unique_ptr<tav_moviedecoder> decoder_;
  std::vector<qt_track> tracks_;
  int64_t time_scale_ = 600;
  int64_t duration_ = 0;
  double frame_rate_ = 25.0;
  qt_matrix matrix_;
  qt_visual_context* context_ = nullptr;
  int64_t time_ = 0;
  int64_t decoded_frame_ = -1;
  int frames_rendered_ = 0;
  std::vector<uint8_t> scratch_;
};

// Gives every movie of the process time: rendering a movie that has a
// context; a null movie only yields.
qt_status qt_movies_task(qt_movie* movie);

// The visual context for 32-bit pixels of the rectangle's size (16-byte
// row alignment, which 4-byte pixels always meet).
qt_status qt_create_pixel_buffer_context(uint32_t pixel_format, const qt_rect& bounds,
                                         std::unique_ptr<qt_visual_context>& context);
// Opens the movie twice: once for its box, then into a context of that size
// (320 x 240 when the box's right edge is not a multiple of 4). On failure
// the outputs stay as they were.
qt_status qt_open_movie_in_visual_context(const std::string& path, std::unique_ptr<qt_movie>& movie,
                                          std::unique_ptr<qt_visual_context>& context, qt_rect& bounds);
