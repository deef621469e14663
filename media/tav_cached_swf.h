#pragma once
// SWF animations (media kind 5), played by the SWF kit and rendered, once
// per engine frame that asks for it, into a pool texture through a
// framebuffer object. Short animations (up to "/media/swf/" "ASlimit"
// frames) run on their own clock; longer ones follow the clip's frame.
// Scripts read and set the animation's variables. The pictures of a video
// stream (the SWF files FFmpeg writes) come from the movie decoder object.
// Main thread only.
#include <media/tav_cached_media.h>
#include <media/tav_media_fbo.h>
#include <media/tav_swf_gl_renderer.h>
#include <media/tav_swf_video.h>

#include <memory>
#include <string>

namespace tav_swf {
class movie_definition;
class movie_instance;
}  // namespace tav_swf

class tav_cached_swf : public tav_cached_media, private tav_swf_video_source {
public:
  tav_cached_swf();
  ~tav_cached_swf() override;

  int get_kind() override { return media_kind_swf; }
  bool open(const std::string& name) override;
  void request_frame(int frame, int mode) override;
  void get_frame_texture(int& frame_in_texture_out, tav_media_user* user, int offset) override;
  void notify_mouse(float x, float y, int state) override;

  bool load_movie();
  void set_variable(const std::string& path, const std::string& value);
  std::string get_variable(const std::string& path);

  bool is_loaded() const { return !not_loaded_; }
  tav_swf::movie_instance* instance() { return instance_.get(); }
  // The video stream's pictures; null for a movie without one, or one
  // whose stream FFmpeg cannot read.
  tav_swf_video* video() { return video_.get(); }

  // Frame duration of a movie that gives 0 frames per second: the usual
  // authoring rate of 12 frames per second.
  static constexpr float zero_rate_frame_ms = 1000.0f / 12.0f;

private:
  GLuint video_texture(const tav_swf::t_video_stream& stream, int picture) override;
  void open_video();

  int last_advance_ = 0;
  GLuint texture_ = 0;
  tav_media_fbo framebuffer_;
  bool not_loaded_ = true;
  std::shared_ptr<tav_swf::movie_definition> definition_;
  std::shared_ptr<tav_swf::movie_instance> instance_;
  std::unique_ptr<tav_swf_video> video_;
};

// The media kind's factory: a new, unopened SWF media.
tav_cached_media* tav_create_swf();
