#pragma once
// A still picture (any format the picture library reads) shown as a
// one-frame media. Opening only checks the file and queues its loader on
// the picture loader threads (tav_pictureloaders), which decode the picture, converts it to 32 bits and, when
// it is larger than the static-texture limit, compresses it to DXT5. The first frame texture asked for after
// the loader finished uploads the data into a kept pool texture, once; until then the media hands out the
// placeholder. The loader never touches GL.
#include <media/tav_cached_media.h>

#include <atomic>
#include <cstdint>

class tav_cached_pic : public tav_cached_media {
public:
  tav_cached_pic();
  ~tav_cached_pic() override;  // waits for its loader, frees the pending data

  int get_kind() override { return media_kind_picture; }
  bool open(const std::string& name) override;
  void request_frame(int, int) override {}
  void get_frame_texture(int& frame_in_texture_out, tav_media_user* user, int offset) override;
  bool can_reload() const override { return true; }

  // The loader's body: decodes the picture into the pending data.
  virtual void run_loader();
  // Whether the picture is kept as DXT5 (never for internal media).
  bool exceeds_static_limit(int width, int height) const;

  // Waits for the loader to finish (tests, tools).
  void wait_loaded();
  bool loaded() const { return loaded_; }
  bool is_compressed() const { return compressed_bytes_ > 0; }
  GLuint texture() const { return texture_; }
  static int running_loaders();

private:
  uint8_t* load_picture();

  GLuint texture_ = 0;
  std::atomic<int64_t> compressed_bytes_{0};
  int maximum_edge_ = 0;
  int64_t static_limit_ = 67108864;
  int64_t data_bytes_ = 0;
  // Published by the loader after the format and the bytes are complete.
  std::atomic<uint8_t*> pending_{nullptr};
  std::atomic<bool> loaded_{false};
  bool queued_ = false;
};
