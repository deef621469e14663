/*
 * Plays a movie file into an in-memory pixel buffer, with the decoder object doing the actual
 * decoding. A movie is opened with a borrowed context, given a time, and then tasked; tasking
 * turns the time into a frame number, gets that picture, and writes it to the context's back
 * buffer as A R G B. The context then marks the image as new and calls its callback, from which
 * the client can take a copy. Because the movie holds a plain pointer to its context, the context
 * must outlive it or be detached first.
 */
#include <platform/decoder/tav_moviedecoder.h>
#include <platform/quicktime/tav_qtmovie.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstring>

// ---- the visual context ------------------------------------------------------

qt_visual_context::qt_visual_context(uint32_t format, int width, int height)
    : format_(format), width_(width), height_(height) {
  back_.width = width;
  back_.height = height;
  back_.bytes.assign(static_cast<size_t>(width) * height * 4, 0);
}

qt_status qt_visual_context::set_image_available_callback(image_callback callback) {
  callback_ = std::move(callback);
  return qt_no_err;
}

// Hands out each image once: the flag is cleared here and set again by image_ready, so a second
// call without a new render gives null. The pixels are copied, which lets the movie draw over the
// back buffer while the client keeps its image. The requested time is ignored.
std::unique_ptr<qt_pixel_buffer> qt_visual_context::copy_image_for_time(int64_t) {
  if (!have_image_) return nullptr;
  have_image_ = false;
  auto image = std::make_unique<qt_pixel_buffer>();
  image->width = back_.width;
  image->height = back_.height;
  image->bytes = back_.bytes;
  return image;
}

// The flag goes up before the callback runs, so the callback can call copy_image_for_time at once.
void qt_visual_context::image_ready(int64_t time_stamp) {
  have_image_ = true;
  if (callback_) callback_(*this, time_stamp);
}

void qt_matrix::scale(double scale_x, double scale_y, double cx, double cy) {
  // p' = (p - c) * s + c, applied after the current matrix.
  sx *= scale_x;
  sy *= scale_y;
  // The existing translation is scaled too, because the new scale acts on already transformed
  // points. From the identity, scale(1, -1, 0, 120) gives ty = (0 - 120) * -1 + 120 = 240, so y =
  // 0 maps to 240 and y = 240 to 0.
  tx = (tx - cx) * scale_x + cx;
  ty = (ty - cy) * scale_y + cy;
}

// ---- the movie ----------------------------------------------------------------

qt_movie::~qt_movie() = default;

qt_status qt_movie::open(const std::string& path, qt_visual_context* context,
                         std::unique_ptr<qt_movie>& out) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return qt_fnf_err;
  std::unique_ptr<qt_movie> movie(new qt_movie());
  movie->decoder_ = std::make_unique<tav_moviedecoder>(path);
  // The caller's pointer is assigned at the very end, so any earlier return leaves it untouched
  // and the half-built movie is destroyed here.
  if (movie->decoder_->open() != decoder_ok) return qt_invalid_movie;
  tav_moviedecoder& decoder = *movie->decoder_;
  if (decoder.has_video()) {
    qt_track video;
    video.media_type = qt_video_type;
    video.width = decoder.width();
    video.height = decoder.height();
    video.sample_count = decoder.frame_count();  // counts packets when the container gives none
    movie->tracks_.push_back(video);
  }
  if (decoder.has_audio()) {
    qt_track sound;
    sound.media_type = qt_sound_type;
    movie->tracks_.push_back(sound);
  }
  if (decoder.frame_rate() > 0) movie->frame_rate_ = decoder.frame_rate();
  double seconds = decoder.duration_s();
  // Written as a negated comparison so that NaN also takes the fallback. 50 frames at 25 per
  // second make 2 seconds, stored as 1200 units at the default time scale of 600.
  if (!(seconds > 0) && decoder.has_video()) seconds = decoder.frame_count() / movie->frame_rate_;
  movie->duration_ = static_cast<int64_t>(std::llround(seconds * movie->time_scale_));
  movie->context_ = context;
  out = std::move(movie);
  return qt_no_err;
}

// Leaves the decoder null, which is how task knows to paint solid frames instead of decoding.
std::unique_ptr<qt_movie> qt_movie::synthetic(std::vector<qt_track> tracks, int64_t time_scale,
                                              int64_t duration) {
  std::unique_ptr<qt_movie> movie(new qt_movie());
  movie->tracks_ = std::move(tracks);
  movie->time_scale_ = time_scale;
  movie->duration_ = duration;
  return movie;
}

const qt_track* qt_movie::track(int index) const {
  if (index < 1 || index > track_count()) return nullptr;
  return &tracks_[static_cast<size_t>(index - 1)];
}

qt_rect qt_movie::box() const {
  for (const qt_track& t : tracks_)
    if (t.media_type == qt_video_type) return qt_rect{0, 0, double(t.width), double(t.height)};
  return qt_rect{};
}

qt_status qt_movie::task() {
  if (context_ == nullptr) return qt_no_err;
  const qt_track* video = nullptr;
  for (const qt_track& t : tracks_)
    if (t.media_type == qt_video_type) video = &t;
  // A zero duration would divide by zero below, and a sample count of zero would give clamp an
  // upper bound under its lower one.
  if (video == nullptr || video->sample_count <= 0 || duration_ <= 0) return qt_no_image;
  // The sample shown at the movie time.
  const double position =
      static_cast<double>(time_) * static_cast<double>(video->sample_count) / static_cast<double>(duration_);
  // The small addition keeps a quotient that lands just under a whole number from falling back a
  // frame. With 250 samples over 6000 units, time 24 gives frame 1, and time 6000 gives 250, which
  // is clamped to the last frame, 249.
  const int64_t frame =
      std::clamp<int64_t>(static_cast<int64_t>(std::floor(position + 1e-9)), 0, video->sample_count - 1);
  qt_status status = qt_no_err;
  if (decoder_ == nullptr) {
    // All four channels get the frame number's low byte, so frame 257 looks like frame 1.
    scratch_.assign(static_cast<size_t>(video->width) * video->height * 4, uint8_t(frame));
    write_argb(scratch_.data(), video->width, video->height);
  } else {
    status = render_decoded(frame);
  }
  if (status == qt_no_err) {
    ++frames_rendered_;
    context_->image_ready(time_);
  }
  return status;
}

qt_status qt_movie::render_decoded(int64_t frame) {
  tav_moviedecoder& decoder = *decoder_;
  // Asking again for the frame already decoded skips the decoder and just redraws it, for instance
  // after a matrix change.
  if (frame != decoded_frame_ || !decoder.has_picture()) {
    // The following frame needs no seek, as the decoder already stands before it. decoded_frame_
    // starts at -1, so frame 0 right after opening counts as such a step. Otherwise frame 10 at 25
    // per second aims at 410 ms, inside its interval of 400 to 440 ms.
    if (frame != decoded_frame_ + 1) {
      // Aim inside the frame's interval, so rounding never picks its neighbour.
      const double target_ms = (static_cast<double>(frame) + 0.25) * 1000.0 / frame_rate_;
      // Going back to the start reopens the decoder instead of seeking.
      if (frame == 0) {
        decoder.close();
        if (decoder.open() != decoder_ok) return qt_invalid_movie;
      } else if (decoder.seek_ms(static_cast<int64_t>(target_ms)) != decoder_ok) {
        return qt_no_image;
      }
    }
    if (decoder.next_video_frame() != decoder_ok) return qt_no_image;
    decoded_frame_ = frame;
  }
  const uint8_t* bgra = decoder.bgra_picture();
  if (bgra == nullptr) return qt_no_image;
  write_argb(bgra, decoder.width(), decoder.height());
  return qt_no_err;
}

// BGRA rows, top row first, into the context's A R G B buffer through the
// matrix's vertical flip; a context of another size samples the nearest pixel.
void qt_movie::write_argb(const uint8_t* bgra, int width, int height) {
  qt_pixel_buffer& out = context_->back_buffer();
  if (width <= 0 || height <= 0 || out.width <= 0 || out.height <= 0) return;
  // Only the sign of the vertical scale is used; its size and the translation do not affect the
  // drawing.
  const bool flip = matrix_.flips_vertically();
  for (int y = 0; y < out.height; ++y) {
    // Nearest-row sampling, widened to 64 bits so the product cannot overflow. With 480 source
    // rows and 240 output rows, y = 10 reads row 20, or row 459 when flipped.
    const int source_y = static_cast<int>(static_cast<int64_t>(y) * height / out.height);
    const int row = flip ? height - 1 - source_y : source_y;
    const uint8_t* in = bgra + static_cast<size_t>(row) * width * 4;
    uint8_t* to = out.bytes.data() + static_cast<size_t>(y) * out.width * 4;
    for (int x = 0; x < out.width; ++x) {
      const uint8_t* p = in + static_cast<size_t>(static_cast<int64_t>(x) * width / out.width) * 4;
      to[0] = p[3];
      to[1] = p[2];
      to[2] = p[1];
      to[3] = p[0];
      to += 4;
    }
  }
}

qt_status qt_movies_task(qt_movie* movie) { return movie == nullptr ? qt_no_err : movie->task(); }

// ---- opening ----------------------------------------------------------------

qt_status qt_create_pixel_buffer_context(uint32_t pixel_format, const qt_rect& bounds,
                                         std::unique_ptr<qt_visual_context>& context) {
  // Dropped first, so after any failure the caller holds null and not its former context.
  context.reset();
  if (pixel_format == 0 || bounds.is_null()) return qt_param_err;
  // Only 32-bit pixels: rows of width x 4 bytes are 16-byte aligned when the
  // width is a multiple of 4, which the callers guarantee.
  if (pixel_format != qt_32argb_format) return qt_param_err;
  // The product is taken in double, clear of integer overflow. The limit is on the area, not on
  // each side, so 20000 x 10000 passes.
  const double pixels = bounds.width * bounds.height;
  if (pixels > 16384.0 * 16384.0) return qt_cf_unknown_err;
  context = std::make_unique<qt_visual_context>(pixel_format, static_cast<int>(bounds.width),
                                                static_cast<int>(bounds.height));
  return qt_no_err;
}

qt_status qt_open_movie_in_visual_context(const std::string& path, std::unique_ptr<qt_movie>& movie,
                                          std::unique_ptr<qt_visual_context>& context, qt_rect& bounds) {
  std::unique_ptr<qt_movie> probe;
  qt_status status = qt_movie::open(path, nullptr, probe);
  if (status != qt_no_err) return status;
  // The first open has no context and serves to learn the size. A file without a video track
  // yields an empty box, which passes the test for multiples of 4 as 0 x 0 and is then refused
  // with qt_param_err.
  const qt_rect box = probe->box();
  probe.reset();
  qt_rect made;
  const int right = static_cast<int>(box.x + box.width);
  if (right % 4 != 0) {
    made.width = 320;
    made.height = 240;
  } else {
    made.width = box.width;
    made.height = box.height;
  }
  std::unique_ptr<qt_visual_context> made_context;
  status = qt_create_pixel_buffer_context(qt_32argb_format, made, made_context);
  if (status != qt_no_err) return status;
  std::unique_ptr<qt_movie> made_movie;
  status = qt_movie::open(path, made_context.get(), made_movie);
  if (status != qt_no_err) return status;
  // The movie is replaced before the context: if the caller passes in an earlier pair, the old
  // movie goes away while the context it points to still exists.
  movie = std::move(made_movie);
  context = std::move(made_context);
  bounds = made;
  return qt_no_err;
}
