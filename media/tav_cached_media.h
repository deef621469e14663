#pragma once
// Base class of every media source: movies, picture folders, still
// pictures, SWF animations, live capture, the shared-memory bridges, text.
// It owns what all kinds share: the source file and its frame-cache folder,
// the picture format, the table of frame records through which frames
// travel between threads, and the clips that use and play the media.
#include <GL/glew.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <media/tav_cachedmediaframe.h>
#include <platform/tav_critical_region.h>

class TiXmlElement;
class tav_media_user;

// Media kinds as get_kind() reports them.
enum tav_media_kind : int {
  media_kind_quicktime = 1,
  media_kind_picturefolder = 2,
  media_kind_picture = 4,
  media_kind_swf = 5,
  media_kind_live = 6,
  media_kind_ffmpeg = 7,
  media_kind_jitter = 8,
  media_kind_text = 9,
  media_kind_videobridge = 10,
  media_kind_none = 11,
};

// Volume, folders, name and extension of a media file, kept apart as the
// cache-folder rules need them.
struct t_media_path {
  std::string folder;     // with trailing separator, "" for a bare name
  std::string name;       // without extension
  std::string extension;  // without the dot
  bool has_extension = false;

  static t_media_path parse(const std::string& full_path);
  std::string full_path() const;
  std::string full_name() const;  // name and extension
};

class tav_cached_media {
public:
  tav_cached_media();
  virtual ~tav_cached_media();
  tav_cached_media(const tav_cached_media&) = delete;
  tav_cached_media& operator=(const tav_cached_media&) = delete;

  // ---- operations each kind may override ----
  virtual void write_xml(TiXmlElement* clip_element);
  virtual void read_xml(TiXmlElement* clip_element);
  virtual bool handle_command(const std::vector<std::string>& arguments, const std::string& command);
  virtual int get_kind() = 0;
  virtual bool open(const std::string& name) = 0;
  // Makes the frame available in its record; mode 4 is the compression
  // thread's request.
  virtual void request_frame(int frame, int mode) = 0;
  // Makes the frame current in a texture for `user`; in: frame number,
  // out: texture name.
  virtual void get_frame_texture(int& frame_in_texture_out, tav_media_user* user, int offset) = 0;
  virtual void users_changed(int active_users);
  virtual void set_active_user(bool add, tav_media_user* user);
  virtual void end_frame();
  virtual void set_speed(const void* clip_key, double& speed);
  virtual void seek(const void* clip_key, float frame, int flag);
  virtual bool is_ready(const void* clip_key);
  virtual bool has_alpha() const;
  virtual void set_lossless(bool lossless);
  virtual bool is_lossless() const;
  virtual bool has_timeline() const;
  virtual bool is_yuv() const;
  virtual std::string get_shader_name() const;
  virtual std::string get_slowmotion_shader_name() const;
  // The record of a frame, created with all others on first use; an index
  // beyond the last frame gives the last frame; null without frames.
  virtual tav_cachedmediaframe* get_frame(unsigned index);
  virtual void notify_mouse(float x, float y, int state);
  virtual void release_clip(const void* clip_key);
  virtual void preload();
  virtual bool can_reload() const;
  virtual std::string get_name() const;
  virtual bool set_released(bool released);
  virtual bool uses_decoders() const;
  virtual bool set_format(int width, int height, unsigned frames, float frame_duration_ms, bool has_alpha,
                          bool lossless);

  // ---- shared operations ----
  // Stores the source file, reads its modification time (movie kinds),
  // computes the cache folder and creates it; true when it exists.
  bool set_file(const std::string& file_name);
  // The frame-cache folder of a file (see the rules in the .cpp).
  static std::string get_cache_dir(const t_media_path& source, int stored_kind);
  // (frame count + floor(frame)) modulo frame count on unsigned 32-bit
  // values; 0 without frames.
  int wrap_frame(float frame) const;
  void register_clip(bool add, tav_media_user* clip);
  void reset_all_clips();
  int64_t raw_frame_bytes() const;
  int64_t rgb_frame_bytes() const;
  int active_user_count() const;
  std::vector<tav_media_user*> active_users() const;
  // The look-ahead block starts of every active user, asked under the
  // users lock. A user that throws is reported and every active user is
  // dropped (the clip no longer exists).
  std::vector<int> lookahead_positions(int count);

  // The block file that holds `frame`: "__<first>.tvc" in the cache folder.
  std::string make_cache_file_name(int frame) const;
  // Loads the block that holds the frame and attaches it to the frame
  // records; true when at least one record was attached.
  bool read_cache_block(int frame);
  // Bytes of one frame as a block record holds it once unpacked.
  int64_t packed_frame_bytes() const;

  // ---- state ----
  std::string error_text;
  std::atomic<bool> opening{false};
  int64_t modification_time = -1;  // seconds; -1 until read
  int stored_kind = media_kind_none;
  bool internal = false;
  std::string video_codec;
  std::string pixel_format;
  unsigned video_bit_rate = 0;
  std::string audio_codec;
  unsigned audio_channels = 0;
  unsigned audio_sample_rate = 0;
  unsigned audio_bit_rate = 0;
  t_media_path source_file;
  std::string cache_folder;  // with trailing separator

  int width() const;
  int height() const;
  unsigned frame_count() const { return frame_count_; }
  float frame_duration_ms() const { return frame_duration_ms_; }
  void set_frame_duration_ms(float ms) { frame_duration_ms_ = ms; }
  int texture_width() const { return texture_width_; }
  int texture_height() const { return texture_height_; }
  float texture_scale_u() const { return texture_scale_u_; }
  float texture_scale_v() const { return texture_scale_v_; }
  int64_t compressed_frame_bytes() const { return compressed_frame_bytes_; }
  bool is_released() const { return released_; }
  const std::set<tav_media_user*>& clips() const { return clips_; }

protected:
  mutable tav_critical_region format_lock_;
  std::atomic<bool> has_alpha_{false};
  std::atomic<bool> lossless_{false};
  std::atomic<bool> released_{false};

private:
  std::vector<std::unique_ptr<tav_cachedmediaframe>> frames_;
  std::once_flag frames_made_;
  int width_ = 0;
  int height_ = 0;
  std::atomic<unsigned> frame_count_{0};
  std::atomic<float> frame_duration_ms_{0.0f};
  float texture_scale_u_ = 1.0f;
  float texture_scale_v_ = 1.0f;
  int texture_width_ = 0;
  int texture_height_ = 0;
  int64_t compressed_frame_bytes_ = 0;
  std::set<tav_media_user*> clips_;
  std::set<tav_media_user*> active_users_;
  mutable tav_critical_region users_lock_;
};

// The block files of the compression thread's and the loaders' work: a
// reader leaves alone the block another thread is writing or reading. Both
// checks and the taking are one step under one lock.
namespace tav_cache_locks {
// Takes the read lock for `path` unless it is the path being written or
// read; false when it is busy.
bool try_lock_read(const std::string& path);
void unlock_read();
// Takes the write lock for `path` unless it is being read; false when busy.
bool try_lock_write(const std::string& path);
void unlock_write();
std::string write_locked_path();
std::string read_locked_path();
}  // namespace tav_cache_locks
