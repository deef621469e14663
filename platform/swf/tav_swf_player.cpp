/*
 * Plays a parsed movie by replaying its frames' display-list changes into a map keyed by depth. A
 * frame holds only differences, so moving forward applies the frames in between, while moving back
 * or wrapping round clears the state and replays from frame 0. advance() turns elapsed seconds
 * into frame steps and carries the remainder over; display() walks the map in rising depth, turns
 * twips into viewport pixels and hands the result to the installed render handler.
 */
#include <platform/swf/tav_swf_player.h>

#include <algorithm>
#include <atomic>
#include <cmath>

namespace tav_swf {
namespace {
// One pointer shared by all instances and not owned here: nothing deletes the handler, so it has
// to stay alive until it is replaced and no display() is still using it.
std::atomic<render_handler*> installed_handler{nullptr};

// Variables are kept by their name within the movie: "/:name", "_root.name"
// and "name" are the same variable of the main timeline.
std::string variable_key(const std::string& path) {
  // Each prefix is tried once, in this order, on what the earlier ones left. "/:score" and
  // "_root.score" both become "score", while "/clip:score" matches none and keeps its path.
  std::string key = path;
  for (const char* prefix : {"/:", "_root.", "_level0."})
    if (key.rfind(prefix, 0) == 0) key = key.substr(std::char_traits<char>::length(prefix));
  return key;
}
}  // namespace

void set_render_handler(render_handler* handler) { installed_handler = handler; }
render_handler* get_render_handler() { return installed_handler; }

movie_instance::movie_instance(std::shared_ptr<movie_definition> definition)
    : definition_(std::move(definition)) {
  // Makes the display list agree with current_ = 0 from the start. The definition must be non-null
  // and hold at least one frame.
  apply_frame(0);
}

void movie_instance::apply_frame(int frame) {
  // The index is not checked here; callers keep it within 0 to frame_count() - 1.
  const t_frame& changes = definition_->frames()[static_cast<size_t>(frame)];
  for (const t_video_frame& picture : changes.video_frames)
    latest_video_picture_[picture.stream] = picture.frame;
  // The order of the controls matters: a remove followed by a place at the same depth swaps the
  // object, the reverse order leaves the depth empty.
  for (const t_control& c : changes.controls) {
    if (c.kind == t_control::remove) {
      display_list_.erase(c.depth);
      continue;
    }
    auto it = display_list_.find(c.depth);
    if (c.move) {
      if (it == display_list_.end()) continue;  // nothing to move
      if (c.has_character) it->second.character = c.character;
    } else {
      if (!c.has_character) continue;
      // A placement that is no move starts afresh: matrix, colour transform and ratio fall back to
      // their defaults unless this control sets them. A move keeps whatever it does not name, even
      // when it changes the character.
      it = display_list_.insert_or_assign(c.depth, t_placed{c.character, {}, {}}).first;
    }
    if (c.has_matrix) it->second.matrix = c.matrix;
    if (c.has_cxform) it->second.cxform = c.cxform;
    if (c.has_ratio) {
      it->second.has_ratio = true;
      it->second.ratio = c.ratio;
    }
  }
}

void movie_instance::rebuild_to(int frame) {
  // Both maps must be emptied first, or objects and pictures that only later frames introduce
  // would survive the jump back. The clock and the looped flag are left to the callers.
  display_list_.clear();
  latest_video_picture_.clear();
  for (int f = 0; f <= frame; ++f) apply_frame(f);
  current_ = frame;
}

void movie_instance::goto_frame(int frame) {
  frame = std::clamp(frame, 0, frame_count() - 1);
  // Reset even when the frame is already showing, so that it stays for a full period from now.
  time_remainder_ = 0;
  if (frame == current_) return;
  if (frame < current_) {
    rebuild_to(frame);
    return;
  }
  // Frames cannot be skipped, since each builds on the one before: going from 3 to 6 applies 4, 5
  // and 6.
  for (int f = current_ + 1; f <= frame; ++f) apply_frame(f);
  current_ = frame;
}

void movie_instance::advance(double seconds) {
  const double fps = definition_->info().frames_per_second;
  // The negated comparisons also turn away NaN, which would otherwise stay in time_remainder_ for
  // good.
  if (!(fps > 0) || !(seconds > 0) || frame_count() <= 1) return;
  time_remainder_ += seconds;
  const double period = 1.0 / fps;
  // A long stall (a paused show) does not replay every missed frame.
  if (time_remainder_ > period * frame_count()) {
    // Whole loops end on the frame they began with, so only the rest is played. With 16 frames at
    // 8 per second a loop lasts 2 s; a backlog of 5 s leaves 1 s, which is 8 steps.
    time_remainder_ = std::fmod(time_remainder_, period * frame_count());
    looped_ = true;
  }
  while (time_remainder_ >= period) {
    time_remainder_ -= period;
    if (current_ + 1 >= frame_count()) {
      looped_ = true;
      rebuild_to(0);
    } else {
      apply_frame(++current_);
    }
  }
}

void movie_instance::restart() {
  looped_ = false;
  time_remainder_ = 0;
  rebuild_to(0);
}

void movie_instance::set_display_viewport(int x, int y, int width, int height) {
  viewport_[0] = x;
  viewport_[1] = y;
  viewport_[2] = width;
  viewport_[3] = height;
}

void movie_instance::display() {
  render_handler* handler = installed_handler;
  if (handler == nullptr) return;
  const t_rect& frame = definition_->frame_rect();
  const int vw = viewport_[2], vh = viewport_[3];
  handler->begin_display(definition_->background(), viewport_[0], viewport_[1], vw, vh);
  // Keeps the divisions below away from zero. With an empty frame or viewport the handler still
  // gets its begin and end calls, and with them the background.
  if (frame.width() > 0 && frame.height() > 0 && vw > 0 && vh > 0) {
    // A frame 11000 twips wide in a viewport of 550 pixels gives sx = 0.05, so a point 2000 twips
    // from the left edge lands on pixel 100. The viewport's own x and y are not added; the handler
    // gets them in begin_display().
    const double sx = static_cast<double>(vw) / frame.width(), sy = static_cast<double>(vh) / frame.height();
    std::vector<t_segment> out;
    for (const auto& entry : display_list_) {
      const t_placed& placed = entry.second;
      const t_shape* shape = definition_->shape(placed.character);
      if (shape == nullptr) {
        if (const t_video_stream* stream = definition_->video_stream(placed.character))
          display_video(entry.first, placed, *stream, sx, sy);
        continue;
      }
      auto to_pixels = [&](t_point p) {
        const t_point q = placed.matrix.apply(p);
        return t_point{static_cast<float>((q.x - frame.x_min) * sx),
                       static_cast<float>((q.y - frame.y_min) * sy)};
      };
      auto transform = [&](const std::vector<t_segment>& in) {
        out.clear();
        for (const t_segment& s : in) out.push_back({to_pixels(s.from), to_pixels(s.to)});
        return out;
      };
      for (const t_fill_path& fill : shape->fills)
        if (!fill.segments.empty())
          handler->draw_fill(transform(fill.segments), placed.cxform.apply(fill.color));
      // A line has one width, so unequal axis scales are merged by their geometric mean: sx = 0.05
      // and sy = 0.2 give 0.1, and a 20 twip line becomes 2 pixels when the matrix's length scale
      // is 1.
      const double scale = placed.matrix.length_scale() * std::sqrt(sx * sy);
      for (const t_line_path& line : shape->lines)
        if (!line.segments.empty())
          handler->draw_line(transform(line.segments), static_cast<float>(line.width * scale),
                             placed.cxform.apply(line.color));
    }
  }
  handler->end_display();
}

int movie_instance::video_picture_at(uint16_t depth) const {
  const auto placed = display_list_.find(depth);
  if (placed == display_list_.end()) return -1;
  const t_video_stream* stream = definition_->video_stream(placed->second.character);
  if (stream == nullptr) return -1;
  // Stays 0 when the object has no ratio and no picture of the stream has arrived yet.
  int picture = 0;
  if (placed->second.has_ratio) {
    picture = placed->second.ratio;
  } else {
    const auto latest = latest_video_picture_.find(stream->id);
    if (latest != latest_video_picture_.end()) picture = latest->second;
  }
  // A stream that names its length never shows a picture past it.
  if (stream->frame_count > 0) picture = std::min(picture, stream->frame_count - 1);
  return std::max(picture, 0);
}

void movie_instance::display_video(uint16_t depth, const t_placed& placed, const t_video_stream& stream,
                                   double sx, double sy) {
  render_handler* handler = installed_handler;
  if (handler == nullptr) return;
  const t_rect& frame = definition_->frame_rect();
  // The picture covers its pixel size in twips, placed by the object's matrix.
  const float w = static_cast<float>(stream.width) * 20.0f, h = static_cast<float>(stream.height) * 20.0f;
  const t_point character[4] = {{0, 0}, {w, 0}, {w, h}, {0, h}};
  t_point corners[4];
  for (int i = 0; i < 4; ++i) {
    // Each corner goes through the matrix by itself, so rotation and skew reach the handler. The
    // order of the corners is the one draw_video() expects.
    const t_point q = placed.matrix.apply(character[i]);
    corners[i] = {static_cast<float>((q.x - frame.x_min) * sx), static_cast<float>((q.y - frame.y_min) * sy)};
  }
  handler->draw_video(stream, video_picture_at(depth), corners,
                      placed.cxform.apply(t_rgba{255, 255, 255, 255}));
}

void movie_instance::notify_mouse(int x, int y, int buttons) {
  mouse_x_ = x;
  mouse_y_ = y;
  mouse_buttons_ = buttons;
}

void movie_instance::set_variable(const std::string& path, const std::string& value) {
  // Reading and writing share the same key function, so a value set as "_root.score" is found as
  // "score".
  variables_[variable_key(path)] = value;
}

std::string movie_instance::get_variable(const std::string& path) const {
  const auto it = variables_.find(variable_key(path));
  // An unknown variable and one set to an empty string look the same to the caller.
  return it != variables_.end() ? it->second : std::string();
}

}  // namespace tav_swf
