#pragma once
// Base of the media kinds whose frames travel through the frame records:
// movies, live capture, picture folders. Every user (clip) gets its frame
// as a pool texture chosen by the record's format; the record is unpacked
// into one process-wide scratch buffer and uploaded from there; releasing
// the media (its frame cache on disk is complete) empties the records.
#include <map>

#include <media/tav_cached_media.h>

class tav_pooledmedia : public tav_cached_media {
public:
  struct w_accesspattern {
    GLuint kept_texture = 0;
  };

  tav_pooledmedia() = default;
  ~tav_pooledmedia() override;  // kept textures stay in the pool

  void get_frame_texture(int& frame_in_texture_out, tav_media_user* user, int offset) override;
  void set_active_user(bool add, tav_media_user* user) override;
  tav_cachedmediaframe* get_frame(unsigned index) override;
  bool set_released(bool released) override;
  bool set_format(int width, int height, unsigned frames, float frame_duration_ms, bool has_alpha,
                  bool lossless) override;

  // The texture a user's frame goes into this time.
  GLuint user_texture(tav_cachedmediaframe* record, tav_media_user* user);
  int64_t compressed_upload_size() const { return compressed_upload_size_; }
  const std::map<tav_media_user*, w_accesspattern>& users() const { return users_; }

  static void free_scratch_buffer();
  static int64_t scratch_capacity();

private:
  int64_t compressed_upload_size_ = 0;
  std::map<tav_media_user*, w_accesspattern> users_;
};
