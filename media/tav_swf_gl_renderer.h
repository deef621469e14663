#pragma once
// The SWF kit's OpenGL render handler: draws a movie's outlines into the
// bound render target, whose projection maps the viewport to -1..1 with y
// downwards (the SWF media sets it). Fills use the stencil buffer with the
// even-odd rule, so shapes with holes and any edge order come out right;
// lines are quads of their width with square joints.
#include <GL/glew.h>
#include <platform/swf/tav_swf_player.h>

class tav_swf_gl_renderer : public tav_swf::render_handler {
public:
  void begin_display(tav_swf::t_rgba background, int x, int y, int width, int height) override;
  void draw_fill(const std::vector<tav_swf::t_segment>& segments, tav_swf::t_rgba color) override;
  void draw_line(const std::vector<tav_swf::t_segment>& segments, float width,
                 tav_swf::t_rgba color) override;
  void end_display() override;

private:
  void vertex(float x, float y) const;
  float width_ = 1, height_ = 1;
  bool has_stencil_ = false;
};

// Installs the one GL render handler and sends the kit's messages to the
// log ("gameswf: ..."); the media cache calls it when it starts.
void tav_install_swf_render_handler();
