#pragma once
// Movies played by streaming decoders instead of frame-cache files (the
// "External Codec"). Every clip that shows the movie gets a decoder of its
// own (a thread pair, tav_moviethreads.h), so one file plays at several
// positions at once; spare decoders wait so that a clip starts at once.
// Retired decoders end by themselves and put themselves on the orphan
// list, which the main thread empties once per frame.
//
// Clips reach their decoder by their tav_media_user pointer: the clip keys
// of set_speed, seek, is_ready and release_clip must be that pointer. A
// clip that also derives from tav_syncmaster drives its decoder.
#include <media/tav_cached_media.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

class t_decoder;
class tav_moviedecoder;

class tav_ffmpegmedia : public tav_cached_media {
public:
  tav_ffmpegmedia();
  ~tav_ffmpegmedia() override;

  // Whether the file is to be played as this media (the per-file setting,
  // the media preferences, or the codec choice dialog).
  static bool use_external_codec(const std::string& file_name);

  int get_kind() override { return media_kind_ffmpeg; }
  bool open(const std::string& file_name) override;
  void request_frame(int, int) override {}
  void get_frame_texture(int& frame_in_texture_out, tav_media_user* user, int depth) override;
  void set_active_user(bool add, tav_media_user* user) override;
  void set_speed(const void* clip_key, double& speed) override;
  void seek(const void* clip_key, float frame, int flag) override;
  // The same seek, with the decoder's position (0..1) after it.
  void seek_to_frame(const void* clip_key, float frame, double* position_out);
  bool is_ready(const void* clip_key) override;
  bool has_timeline() const override { return true; }
  bool is_yuv() const override { return yuv_; }
  bool is_full_range() const { return full_range_; }
  std::string get_shader_name() const override;
  std::string get_slowmotion_shader_name() const override;
  void release_clip(const void* clip_key) override;
  void preload() override;
  bool uses_decoders() const override { return true; }

  bool has_video() const { return has_video_; }
  size_t spare_decoder_count() const { return spare_decoders_.size(); }
  size_t clip_decoder_count() const { return clip_decoders_.size(); }
  t_decoder* decoder_of(const void* clip_key) const;

  // ---- the orphan list (main thread empties it) ----
  static void add_orphaned_decoder(t_decoder* decoder);
  static void clear_orphaned_decoders();
  // Decoders made and not yet deleted, of every movie.
  static int live_decoders();
  // Sweeps until every retired decoder is deleted or the time is up
  // (teardown); true when none is left beyond `still_held` (decoders that
  // media still alive keep).
  static bool wait_for_retired_decoders(int timeout_ms, int still_held = 0);

  // Tests and tools without a GL context: decoders discard their frames
  // instead of owning a ring texture.
  static void set_headless_decoders(bool headless);

  // Frames of a movie of that duration and rate: floor(d x r + 0.5).
  static unsigned movie_frame_count(double duration_s, double frame_rate);

private:
  t_decoder* make_decoder_thread(std::unique_ptr<tav_moviedecoder> object);
  std::unique_ptr<tav_moviedecoder> new_decoder_object() const;
  t_decoder* take_decoder();
  void assign_decoder(tav_media_user* user);
  void release_decoder(const void* clip_key);
  void drain_spare_decoders(size_t count);
  void store_media_information(tav_moviedecoder& object);

  std::vector<t_decoder*> spare_decoders_;
  std::map<const void*, t_decoder*> clip_decoders_;
  bool yuv_ = false;
  bool full_range_ = false;
  bool has_video_ = false;
};

// Opens a movie as this media; null with the reason in `error` when it
// cannot be opened. The global media cache's kind table registers it.
std::unique_ptr<tav_cached_media> open_ffmpeg_media(const std::string& file_name,
                                                    std::string* error = nullptr);

// Registers the movie kind (7) in the global media cache's kind table:
// every movie file that the FFmpeg choice gives to FFmpeg opens as this
// media, and the cache's end-of-frame pass sweeps the orphaned decoders.
// The program calls it at start-up, beside the still kinds.
void tav_register_ffmpeg_media_kind();
