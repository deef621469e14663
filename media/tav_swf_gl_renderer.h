#pragma once
// The SWF kit's OpenGL render handler: draws a movie's outlines into the
// bound render target, whose projection maps the viewport to -1..1 with y
// downwards (the SWF media sets it). Fills use the stencil buffer with the
// even-odd rule, so shapes with holes and any edge order come out right;
// lines are quads of their width with square joints.
#include <GL/glew.h>
#include <platform/swf/tav_swf_player.h>

// Where the renderer finds the pictures of video streams: the SWF media
// that is being drawn.
class tav_swf_video_source {
public:
  virtual ~tav_swf_video_source() = default;
  // A texture holding the picture of the stream, or 0 (nothing is drawn).
  virtual GLuint video_texture(const tav_swf::t_video_stream& stream, int picture) = 0;
};

class tav_swf_gl_renderer : public tav_swf::render_handler {
public:
  // The source of video pictures while one movie is displayed; null when
  // none (video objects are then left out).
  static void set_video_source(tav_swf_video_source* source);
  static tav_swf_video_source* video_source();

  void begin_display(tav_swf::t_rgba background, int x, int y, int width, int height) override;
  void draw_fill(const std::vector<tav_swf::t_segment>& segments, tav_swf::t_rgba color) override;
  void draw_line(const std::vector<tav_swf::t_segment>& segments, float width,
                 tav_swf::t_rgba color) override;
  void draw_video(const tav_swf::t_video_stream& stream, int picture, const tav_swf::t_point corners[4],
                  tav_swf::t_rgba tint) override;
  void end_display() override;

private:
  void vertex(float x, float y) const;
  float width_ = 1, height_ = 1;
  bool has_stencil_ = false;
};

// Installs the one GL render handler and sends the kit's messages to the
// log ("gameswf: ..."); the media cache calls it when it starts.
void tav_install_swf_render_handler();
