/*
 * Fits a text label into a button face and draws it there. On each drawing, render measures how
 * long the pointer has rested, decides from that whether the label scrolls, and asks visible_label
 * for the characters to show. That choice depends on its arguments alone, with label_capacity
 * turning pixels into a character count. The text is then drawn clipped to the face the base class
 * has just painted.
 */
#include <widgets/tav_textbutton.h>

#include <app/tav_glstate.h>
#include <app/tav_text.h>

namespace {

constexpr int scroll_rest_ms = 500;
constexpr int scroll_step_ms = 100;

std::string after_last(const std::string& s, char c) {
  const size_t at = s.rfind(c);
  return at == std::string::npos ? s : s.substr(at + 1);
}

std::string middle_shortened(const std::string& s, int capacity) {
  // The two dots take the place of one character from each half. Capacity 10 gives k = 4, so
  // "abcdefghijkl" becomes "abcd..ijkl"; a capacity below 4 leaves just the dots.
  int k = static_cast<int>(capacity * 0.5 - 1);
  if (k < 0) k = 0;
  const size_t keep = std::min(static_cast<size_t>(k), s.size());
  return s.substr(0, keep) + ".." + s.substr(s.size() - keep);
}

// Undoes a lift also when drawing throws.
struct t_lift {
  explicit t_lift(double dz) : dz_(dz) { gl_translate(0, 0, dz_); }
  ~t_lift() { gl_translate(0, 0, -dz_); }
  double dz_;
};

}  // namespace

tav_textbutton::tav_textbutton() = default;
tav_textbutton::~tav_textbutton() = default;

int tav_textbutton::label_capacity(float window_width_px, unsigned size) {
  if (window_width_px > 0 && size > 0) return static_cast<int>(window_width_px / (size * 0.5f));
  return 5;
}

std::string tav_textbutton::visible_label(const std::string& label, float window_width_px, unsigned size,
                                          bool scrolling_now, int64_t hover_ms) {
  const int capacity = label_capacity(window_width_px, size);
  std::string shown = label;
  if (static_cast<int>(shown.size()) <= capacity) return shown;
  if (scrolling_now) {
    const std::string padded = " " + shown + " ";
    const int n = static_cast<int>(padded.size()) - capacity;
    if (n > 0) {
      const int64_t steps = (hover_ms - scroll_rest_ms) / scroll_step_ms;
      // The second modulo keeps the offset from going negative when hover_ms is below the rest
      // time. A 12-character label with capacity 10 is padded to 14, so n is 4: 700 ms gives
      // offset 2, and 400 ms gives -1, which wraps to 3.
      const int offset = static_cast<int>(((steps % n) + n) % n);
      shown = padded.substr(offset, capacity);
    }
    return shown;
  }
  // The platform's separator is "/": one cut serves both rules.
  if (shown.find('/') != std::string::npos) shown = after_last(shown, '/');
  if (static_cast<int>(shown.size()) > capacity) shown = middle_shortened(shown, capacity);
  return shown;
}

void tav_textbutton::handle_event(const t_widget_mouse_event& event) {
  tav_button::handle_event(event);
  if (event.kind == widget_event_move && widget_host().set_info_text)
    widget_host().set_info_text("[ " + text + " ]");
}

void tav_textbutton::render() {
  if (is_mouse_inside() && highlight) {
    float c[4];
    gl_get_color(c);
    for (int i = 0; i < 3; ++i) c[i] += 0.1f;
    gl_color(c);
  }
  tav_button::render();
  t_lift lift(0.01);
  if (text.empty()) return;
  const float window_width = window_extents[2] - window_extents[0];
  const int64_t hover_ms = gl_frame_clock_ms() - hover_since;
  scrolling = mouse_over && highlight && hover_ms > scroll_rest_ms;
  const std::string shown = visible_label(text, window_width, text_size, scrolling, hover_ms);
  gl_color(ui_text);
  gl_push_matrix();
  const int canvas_width = gl_canvas_width();
  // While pressed, the label shifts by the same amount on both axes, 0.02 on a canvas 1700 wide.
  // The width test avoids a division by zero.
  const float o = (mouse_down && highlight && canvas_width > 0) ? 34.0f / canvas_width : 0.0f;
  gl_translate(bbox.x1 + o, bbox.y1 + o, 0);
  {
    t_scissor_guard scissor;
    scissor_intersect();
    if (engine_textrenderer)
      engine_textrenderer->gltext_draw_in_box(shown, text_size, window_extents[0], window_extents[1],
                                              window_extents[2], window_extents[3], alignment);
  }
  gl_pop_matrix();
}
