#pragma once
// A playing SWF movie: the display list at the current frame, its own clock,
// the mouse it was told about and the variable map. Drawing goes through the
// process-wide render handler, which the program installs (OpenGL in the
// media subsystem); the kit itself makes no drawing call.
#include <platform/swf/tav_swf_movie.h>

#include <map>
#include <memory>
#include <string>

namespace tav_swf {

// Receives a movie's picture, in viewport pixels (y downwards).
class render_handler {
public:
  virtual ~render_handler() = default;
  virtual void begin_display(t_rgba background, int x, int y, int width, int height) = 0;
  // A region by even-odd rule over the segments.
  virtual void draw_fill(const std::vector<t_segment>& segments, t_rgba color) = 0;
  virtual void draw_line(const std::vector<t_segment>& segments, float width, t_rgba color) = 0;
  // Picture `frame` of a video stream over the quad of its four corners
  // (top left, top right, bottom right, bottom left of the picture), tinted
  // by the colour transform. Handlers without video draw nothing.
  virtual void draw_video(const t_video_stream& stream, int frame, const t_point corners[4], t_rgba tint) {
    (void)stream, (void)frame, (void)corners, (void)tint;
  }
  virtual void end_display() = 0;
};
void set_render_handler(render_handler* handler);
render_handler* get_render_handler();

class movie_instance {
public:
  explicit movie_instance(std::shared_ptr<movie_definition> definition);

  // Plays on by the time given; crossing the last frame wraps to the first
  // and sets the looped flag. A movie at 0 frames per second stands still.
  void advance(double seconds);
  // Shows frame f (0-based, clamped to the movie) and keeps playing from it.
  void goto_frame(int frame);
  bool has_looped() const { return looped_; }
  void restart();
  int current_frame() const { return current_; }
  int frame_count() const { return static_cast<int>(definition_->frames().size()); }

  void set_display_viewport(int x, int y, int width, int height);
  void display();

  void notify_mouse(int x, int y, int buttons);
  int mouse_x() const { return mouse_x_; }
  int mouse_y() const { return mouse_y_; }
  int mouse_buttons() const { return mouse_buttons_; }

  // The movie's variables by path ("/clip:name" or "name"); an unknown one
  // reads as empty.
  void set_variable(const std::string& path, const std::string& value);
  std::string get_variable(const std::string& path) const;

  const std::map<uint16_t, t_placed>& display_list() const { return display_list_; }
  // The picture of the video object at `depth` that the current frame
  // shows: its ratio when it was placed with one, else the stream's latest
  // picture up to this frame; -1 when there is no video object there.
  int video_picture_at(uint16_t depth) const;
  const movie_definition& definition() const { return *definition_; }

private:
  void apply_frame(int frame);
  void display_video(uint16_t depth, const t_placed& placed, const t_video_stream& stream, double sx,
                     double sy);
  void rebuild_to(int frame);

  std::shared_ptr<movie_definition> definition_;
  std::map<uint16_t, t_placed> display_list_;
  std::map<uint16_t, int> latest_video_picture_;  // by stream
  std::map<std::string, std::string> variables_;
  int current_ = 0;
  double time_remainder_ = 0;
  bool looped_ = false;
  int viewport_[4] = {0, 0, 0, 0};
  int mouse_x_ = 0, mouse_y_ = 0, mouse_buttons_ = 0;
};

}  // namespace tav_swf
