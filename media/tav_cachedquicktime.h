#pragma once
// Movies that play from the frame cache: the file is decoded once, frame by
// frame, by the compression thread into frame-cache files, and playback
// reads those files back. The media holds two movies of the file, each
// rendering into its own visual context: the compressor's, which the
// compression thread drives (mode 4), and the playback movie, which
// playback requests drive only when "/media/avi/" "loadbehaviour" is 0 or
// 1, so compressing in the background never moves the playback movie.
#include <media/tav_pooledmedia.h>
#include <platform/quicktime/tav_qtmovie.h>

#include <cstdint>
#include <memory>

class tav_cachedquicktime : public tav_pooledmedia {
public:
  tav_cachedquicktime();
  ~tav_cachedquicktime() override;

  int get_kind() override { return 1; }
  bool open(const std::string& name) override;
  void request_frame(int frame, int mode) override;
  void get_frame_texture(int& frame_in_texture_out, tav_media_user* user, int offset) override;
  bool has_timeline() const override { return true; }

  // Video track, format and the flip, from an opened movie; false (error text
  // left as it is) when the movie cannot play. Open calls it; tests hand it
  // synthetic movies.
  bool take_movie_format(qt_movie& movie);

  int last_error() const { return last_error_; }
  int64_t time_scale() const { return time_scale_; }
  int64_t duration() const { return duration_; }
  int64_t frame_step() const { return frame_step_; }
  bool has_compressor_movie() const { return compressor_movie_ != nullptr; }
  // The movie time the last request set (tests).
  int64_t last_movie_time() const { return last_time_; }

  // Replaces the playback or the compressor movie with its context (tests).
  void set_movies(std::unique_ptr<qt_movie> playback, std::unique_ptr<qt_visual_context> playback_context,
                  std::unique_ptr<qt_movie> compressor,
                  std::unique_ptr<qt_visual_context> compressor_context);

  // A R G B pixels as uploaded, B G R A, in place.
  static void argb_to_bgra(uint8_t* bytes, size_t length);

private:
  void image_available(qt_visual_context& context, tav_cachedmediaframe* record);
  qt_matrix flip_matrix() const;

  std::unique_ptr<qt_visual_context> playback_context_;
  std::unique_ptr<qt_visual_context> compressor_context_;
  int last_error_ = -1;
  std::unique_ptr<qt_movie> playback_movie_;
  std::unique_ptr<qt_movie> compressor_movie_;
  int64_t time_scale_ = 0;
  int64_t duration_ = 0;
  int64_t frame_step_ = 0;
  int64_t last_time_ = -1;
};

// Registers the kind in the media cache's kind table ("mov").
void tav_register_cachedquicktime_kind();
