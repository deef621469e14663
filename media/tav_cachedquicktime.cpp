/*
 * Decodes QuickTime, AVI and MPEG movies frame by frame into frame records that the pooled-media
 * base class turns into textures. open() checks the file and the preferences, opens the file
 * twice, and takes the format from the first movie before flipping both, because the flip depends
 * on the height. request_frame() then picks one of the two movies, sets its time and runs the
 * toolbox, whose callback image_available() stores the pixels in the requested record. The last
 * function registers the file extensions with the media cache.
 */
#include <app/tav_config.h>
#include <app/tav_singleton.h>
#include <media/tav_cachedmediaframe.h>
#include <media/tav_cachedquicktime.h>
#include <media/tav_compresscheck.h>
#include <media/tav_framecachefile.h>
#include <media/tav_globalmediacache.h>
#include <strings.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdio>

namespace {
// The movie toolbox starts once per process; nothing to start here, but
// the flag keeps the order of the media's construction.
std::atomic<bool> quicktime_initialised{false};

// stat() follows symbolic links, so a link to a regular file passes, while a folder or a missing
// path does not.
bool is_file(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::string quicktime_error_text(int status) {
  char text[64];
  std::snprintf(text, sizeof text, "QuickTime returned: %d", status);
  return text;
}

// The comparison ignores case, so "CLIP.MOV" matches "mov"; a path without an extension matches
// nothing.
bool extension_in(const std::string& path, std::initializer_list<const char*> extensions) {
  const t_media_path parsed = t_media_path::parse(path);
  if (!parsed.has_extension) return false;
  for (const char* extension : extensions)
    if (strcasecmp(parsed.extension.c_str(), extension) == 0) return true;
  return false;
}
}  // namespace

tav_cachedquicktime::tav_cachedquicktime() {
  if (!quicktime_initialised.load()) quicktime_initialised = true;
  stored_kind = media_kind_quicktime;
}

tav_cachedquicktime::~tav_cachedquicktime() {
  // The movies go before their contexts: a movie renders into its context.
  playback_movie_.reset();
  compressor_movie_.reset();
}

// Reverses each group of four bytes with two swaps: 1 2 3 4 becomes 4 3 2 1. The loop stops at the
// last whole pixel, so one to three leftover bytes stay as they are.
void tav_cachedquicktime::argb_to_bgra(uint8_t* bytes, size_t length) {
  for (size_t i = 0; i + 4 <= length; i += 4) {
    std::swap(bytes[i], bytes[i + 3]);
    std::swap(bytes[i + 1], bytes[i + 2]);
  }
}

// Mirrors the picture about its horizontal middle line: with a height of 480 the anchor is 240, so
// y = 0 goes to 480 and 480 to 0. It reads height(), so the format must be set first.
qt_matrix tav_cachedquicktime::flip_matrix() const {
  qt_matrix matrix;
  matrix.set_identity();
  matrix.scale(1.0, -1.0, 0.0, height() * 0.5);
  return matrix;
}

bool tav_cachedquicktime::take_movie_format(qt_movie& movie) {
  const qt_track* video = nullptr;
  // Track numbers start at 1. The scan ends at the first video track, and a flash track met before
  // it refuses the movie.
  for (int i = 1; i <= movie.track_count(); ++i) {
    const qt_track* track = movie.track(i);
    if (track->media_type == qt_flash_type) {
      error_text = "Cannot play flash media inside quickime";
      return false;
    }
    if (track->media_type == qt_video_type) {
      video = track;
      break;
    }
  }
  // Besides refusing movies without video, this keeps the sample count above zero for the two
  // divisions below.
  if (video == nullptr || video->sample_count <= 0) return false;
  const int64_t samples = video->sample_count;
  time_scale_ = movie.time_scale();
  duration_ = movie.duration();
  // Movie time units per frame, rounded down. A duration of 3000 at time scale 600 with 150
  // samples gives a step of 20, and a frame time of 3000 / 600 * 1000 / 150 = 33.3 ms.
  frame_step_ = duration_ / samples;
  // In floating point: whole seconds of integer division would make every
  // movie under a second 0 ms per frame.
  const double frame_ms =
      time_scale_ > 0 ? static_cast<double>(duration_) / static_cast<double>(time_scale_) * 1000.0 / samples
                      : 0.0;
  return set_format(video->width, video->height, static_cast<unsigned>(samples), static_cast<float>(frame_ms),
                    false, false);
}

void tav_cachedquicktime::set_movies(std::unique_ptr<qt_movie> playback,
                                     std::unique_ptr<qt_visual_context> playback_context,
                                     std::unique_ptr<qt_movie> compressor,
                                     std::unique_ptr<qt_visual_context> compressor_context) {
  // The movies are replaced before the contexts, so an old movie is gone before the context it
  // rendered into is destroyed. The new movies are attached to their contexts only after both have
  // moved in.
  playback_movie_ = std::move(playback);
  compressor_movie_ = std::move(compressor);
  playback_context_ = std::move(playback_context);
  compressor_context_ = std::move(compressor_context);
  if (playback_movie_) playback_movie_->set_context(playback_context_.get());
  if (compressor_movie_) compressor_movie_->set_context(compressor_context_.get());
}

bool tav_cachedquicktime::open(const std::string& name) {
  set_file(name);
  const std::string path = source_file.folder + source_file.full_name();
  if (!is_file(path)) {
    error_text = "File does not exist";
    return false;
  }
  {
    // The block ends the hold on the configuration before the movies are opened.
    tav_singleton_hold<tav_config> config;
    if (!config->get_bool("/media/quicktime/", "open", true)) {
      error_text = "Do not open QT by preferences";
      return false;
    }
  }
  // From here 0 means that the toolbox reported no error; a failing open below replaces it with
  // the toolbox's status. Until an open gets this far the value stays at -1.
  last_error_ = 0;
  qt_rect bounds;
  int status = qt_open_movie_in_visual_context(path, playback_movie_, playback_context_, bounds);
  if (status != qt_no_err) {
    last_error_ = status;
    error_text = quicktime_error_text(status);
    return false;
  }
  // Sets the width and height that flip_matrix() needs next. The second movie shows the same file,
  // so it gets the same matrix and its own bounds are not used.
  if (!take_movie_format(*playback_movie_)) return false;
  const qt_matrix flip = flip_matrix();
  playback_movie_->set_matrix(flip);
  qt_rect compressor_bounds;
  status = qt_open_movie_in_visual_context(path, compressor_movie_, compressor_context_, compressor_bounds);
  if (status != qt_no_err) {
    last_error_ = status;
    error_text = quicktime_error_text(status);
    return false;
  }
  compressor_movie_->set_matrix(flip);
  if (!check_compress_to_cache(this)) {
    error_text = "User Canceled";
    return false;
  }
  // The compressor movie is dropped when the media is already released after the check; a later
  // request with mode 4 then finds no movie and decodes nothing.
  if (is_released()) compressor_movie_.reset();
  return true;
}

void tav_cachedquicktime::request_frame(int frame, int mode) {
  if (frame < 0) return;
  tav_cachedmediaframe* record = get_frame(static_cast<unsigned>(frame));
  // A format other than 0 means the record already holds a frame, so it is not decoded again.
  if (record == nullptr || record->format() != 0) return;
  qt_movie* movie = nullptr;
  qt_visual_context* context = nullptr;
  if (mode == 4) {
    movie = compressor_movie_.get();
    context = compressor_context_.get();
  } else {
    // With the default of 2 neither movie is chosen: nothing is decoded, and the toolbox call
    // below gets a null movie.
    int behaviour = 2;
    {
      tav_singleton_hold<tav_config> config;
      behaviour = config->get_int("/media/avi/", "loadbehaviour", 2);
    }
    if (behaviour == 0 || behaviour == 1) {
      movie = playback_movie_.get();
      context = playback_context_.get();
    }
  }
  if (movie != nullptr && context != nullptr) {
    // The callback has to be in place before the toolbox runs, since the picture arrives through
    // it. It captures the bare record pointer, which is why it is removed again before this method
    // returns.
    last_error_ = context->set_image_available_callback(
        [this, record](qt_visual_context& c, int64_t) { image_available(c, record); });
    // Frame 5 with a step of 20 is movie time 100. The product is taken in 64 bits, so high frame
    // numbers do not overflow an int.
    last_time_ = static_cast<int64_t>(frame) * frame_step_;
    movie->set_time_value(last_time_);
  }
  qt_movies_task(movie != nullptr && context != nullptr ? movie : nullptr);
  if (context != nullptr) context->set_image_available_callback(nullptr);
}

void tav_cachedquicktime::image_available(qt_visual_context& context, tav_cachedmediaframe* record) {
  std::unique_ptr<qt_pixel_buffer> image = context.copy_image_for_time(0);
  if (image == nullptr) return;
  // A context of another size than the media (the 320 x 240 fallback) would
  // hand the upload fewer bytes than a frame: such frames are not stored.
  if (image->width != width() || image->height != height()) return;
  // The conversion works in place on the image this method owns, and must come before store(),
  // which labels the bytes as raw BGRA.
  argb_to_bgra(image->bytes.data(), image->bytes.size());
  record->store(image->bytes.data(), static_cast<int64_t>(image->bytes.size()),
                tav_framecache::frame_raw_bgra);
}

void tav_cachedquicktime::get_frame_texture(int& frame_in_texture_out, tav_media_user* user, int offset) {
  // The request goes first so that a frame it decodes is already in its record when the base class
  // looks for it. Mode 0 leaves the choice of movie to the "loadbehaviour" setting.
  if (!is_released()) request_frame(frame_in_texture_out, 0);
  tav_pooledmedia::get_frame_texture(frame_in_texture_out, user, offset);
}

void tav_register_cachedquicktime_kind() {
  t_media_kind avi;
  avi.kind = media_file_avi;
  avi.claim_order = tav_media_claim::avi;
  avi.claims = [](const std::string& path) { return extension_in(path, {"avi", "mpg", "mpeg"}); };
  avi.create = [](const std::string&) -> std::unique_ptr<tav_cached_media> {
    return std::make_unique<tav_cachedquicktime>();
  };
  tav_globalmediacache::register_media_kind(avi);
  // The copy keeps the same create function, so both kinds make the same class; only the kind, the
  // claim order and the claimed extension differ.
  t_media_kind mov = avi;
  mov.kind = media_file_mov;
  mov.claim_order = tav_media_claim::mov;
  mov.claims = [](const std::string& path) { return extension_in(path, {"mov"}); };
  tav_globalmediacache::register_media_kind(mov);
}
