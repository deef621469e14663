/*
 * Holds the number being typed as plain text and moves it to and from the attached widget. attach
 * picks the target and fills the text, a mouse press takes the keyboard focus and sets cursor and
 * selection, and each key builds a candidate text that is kept only while it can still become a
 * number. Up, Down and Enter write to the target. While the field has no focus, render overwrites
 * the text with the target's current value, so an edit not finished with Enter is lost.
 */
#include <widgets/tav_spincontrol.h>

#include <app/tav_glstate.h>
#include <app/tav_text.h>
#include <platform/tav_c_locale.h>

#include <wx/defs.h>
#include <wx/event.h>

#include <algorithm>
#include <cctype>
#include <cmath>

// The key codes this control reacts to, as the window system delivers them.
static_assert(WXK_BACK == 8 && WXK_RETURN == 13 && WXK_DELETE == 127, "key codes");
static_assert(WXK_SHIFT == 306 && WXK_CONTROL == 308, "key codes");
static_assert(WXK_LEFT == 314 && WXK_UP == 315 && WXK_RIGHT == 316 && WXK_DOWN == 317, "key codes");
static_assert(WXK_NUMPAD0 == 324 && WXK_NUMPAD9 == 333 && WXK_NUMPAD_ENTER == 370 &&
                  WXK_NUMPAD_DECIMAL == 391,
              "key codes");

tav_wptr<tav_spinctrl> spin_focus;

namespace {

// Moves later drawing along z and moves it back when the scope ends, early returns included, so
// the matrix stays balanced.
struct t_lift {
  explicit t_lift(double dz) : dz_(dz) { gl_translate(0, 0, dz_); }
  ~t_lift() { gl_translate(0, 0, -dz_); }
  double dz_;
};

// The cast matters because isdigit is undefined for negative char values.
bool is_wide_char(char c) { return std::isdigit(static_cast<unsigned char>(c)) || c == '-' || c == '+'; }

// The character a key inserts; 0 for keys that insert nothing.
char inserted_char(int code) {
  if (code >= WXK_NUMPAD0 && code <= WXK_NUMPAD9) return static_cast<char>('0' + code - WXK_NUMPAD0);
  if (code == WXK_NUMPAD_DECIMAL) return '.';
  // Function, navigation and modifier keys (Alt, Home, F1, ...) have codes
  // beyond the character range; taken as 8-bit characters they would type
  // digits and letters the operator never pressed.
  if (code >= WXK_START || code < 0) return 0;
  return static_cast<char>(code & 0xFF);
}

}  // namespace

tav_spinctrl::tav_spinctrl() { set_right(4.0f); }

tav_spinctrl::~tav_spinctrl() = default;

std::string tav_spinctrl::format_value(float v) {
  return tav_c_locale::format(v > 5.0f ? "%.2f" : "%.4f", static_cast<double>(v));
}

// The parse must stop exactly at the end of the text: "1.5x" stops at the x and is refused.
bool tav_spinctrl::reads_as_number(const std::string& s) {
  if (s.empty()) return false;
  const char* end = nullptr;
  tav_c_locale::to_double(s.c_str(), &end);
  return end == s.c_str() + s.size() && end != s.c_str();
}

bool tav_spinctrl::has_focus() const { return spin_focus.get_or_null() == this; }

// A widget of another type leaves the earlier target in place, and the text is then refreshed from
// that one. The cursor lands behind the first decimal: "12.500000" has its point at 2, so the
// cursor is 4 and Up steps by 0.1.
void tav_spinctrl::attach(tav_wptr<tav_widget> widget) {
  if (!widget) {
    target.reset();
    text.clear();
    return;
  }
  const int kind = widget->type_id();
  if (kind == 1 || kind == 3) target = widget;
  if (!target) return;
  text = tav_c_locale::format("%f", static_cast<double>(target->get_value_in_range()));
  const size_t dot = text.find('.');
  cursor = dot == std::string::npos ? static_cast<int>(text.size()) : static_cast<int>(dot) + 2;
}

// Digits and signs count as 9 pixels, other characters as 3. In "1.5", pixel 10 leaves 1 after the
// digit and falls below zero at the point, so the result is 1. Positions past the text give its
// length.
int tav_spinctrl::char_index_at(int n) const {
  if (n <= 0 || text.empty()) return 0;
  for (size_t i = 0; i < text.size(); ++i) {
    n -= is_wide_char(text[i]) ? 9 : 3;
    if (n <= 0) return static_cast<int>(i);
  }
  return static_cast<int>(text.size());
}

int tav_spinctrl::text_width_px() const {
  return text.empty() ? 0 : (static_cast<int>(text.size()) - 1) * 9 + 6;
}

// A window rectangle of zero width gives 0 instead of a division by zero.
float tav_spinctrl::units_per_pixel(const t_widget_mouse_event& event) const {
  const float window_width = event.x2 - event.x1;
  return window_width != 0 ? (bbox.x2 - bbox.x1) / window_width : 0.0f;
}

void tav_spinctrl::handle_event(const t_widget_mouse_event& event) {
  tav_widget::handle_event(event);
  const float px = event.x - event.x1;
  const float upp = units_per_pixel(event);
  const int length = static_cast<int>(text.size());
  switch (event.kind) {
    case 0: {
      spin_focus = tav_wptr<tav_spinctrl>(this);
      const int p = std::min(char_index_at(static_cast<int>(px)), length);
      cursor = sel_start = sel_end = p;
      sel_start_x = sel_end_x = px * upp;
      break;
    }
    // Only sel_start and the cursor move; sel_end stays where the press put it, as the fixed end
    // of the selection.
    case -1:
      sel_start = cursor = char_index_at(static_cast<int>(px));
      sel_start_x = std::clamp(px * upp, 0.0f, std::max(0.0f, bbox.x2 - bbox.x1));
      break;
    // Selects the whole text, so the next typed digit replaces it.
    case 2:
      sel_end = 0;
      sel_end_x = 0;
      sel_start = length;
      sel_start_x = text_width_px() * units_per_pixel(event);
      break;
    default: break;
  }
}

void tav_spinctrl::handle_key(const wxKeyEvent& event) {
  handle_key_code(event.GetKeyCode(), event.ShiftDown());
}

// Splits the text at the selection or cursor, lets the key form a candidate and a cursor move d,
// and commits both only if the candidate passes the check near the end.
void tav_spinctrl::handle_key_code(int code, bool shift_down) {
  // Any other key drops the selected text, so pressing Shift or Control by itself has to leave
  // before that.
  if (code == WXK_SHIFT || code == WXK_CONTROL) return;
  const int length = static_cast<int>(text.size());
  std::string before, after, candidate;
  const bool had_selection = sel_start != sel_end;
  if (had_selection) {
    // The text may have become shorter since the selection was made, and substr throws on a start
    // beyond the end.
    const int lo = std::clamp(std::min(sel_start, sel_end), 0, length);
    const int hi = std::clamp(std::max(sel_start, sel_end), 0, length);
    before = text.substr(0, lo);
    after = text.substr(hi);
    candidate = before + after;
    cursor = lo;
    sel_start = sel_end = 0;
    sel_start_x = sel_end_x = 0;
  } else {
    const int at = std::clamp(cursor, 0, length);
    before = text.substr(0, at);
    after = text.substr(at);
    candidate = text;
  }
  int d = 0;
  switch (code) {
    case WXK_LEFT: d = cursor > 0 ? -1 : 0; break;
    case WXK_RIGHT: d = cursor < length ? 1 : 0; break;
    case WXK_UP:
    case WXK_DOWN:
      if (target) {
        const size_t found = text.find('.');
        const int dot = found == std::string::npos ? -1 : static_cast<int>(found);
        // The cursor's distance from the point gives the power of ten. In "12.50" the point is at
        // 2: cursor 0 steps by 10, cursor 1 by 1, cursor 4 by 0.1. Shift makes the step ten times
        // larger.
        const int e = std::max(std::abs(cursor - dot) - 1, 0);
        const float step =
            dot > cursor ? std::pow(10.0f, static_cast<float>(e)) : std::pow(10.0f, -static_cast<float>(e));
        const float direction = code == WXK_UP ? 1.0f : -1.0f;
        const float next = target->get_value_in_range() + step * (shift_down ? 10.0f : 1.0f) * direction;
        target->set_value_in_range(next, true);
        // Read back from the target, so the text shows the value it really holds, not the one
        // asked for.
        candidate = format_value(target->get_value_in_range());
      }
      break;
    case WXK_RETURN:
    case WXK_NUMPAD_ENTER:
      // An unfinished text such as "-" leaves the target alone, but the focus is given up either
      // way. The text is sent as it stood before the key, selected part included.
      if (target && reads_as_number(text))
        target->set_value_in_range(tav_c_locale::to_double(text.c_str()), true);
      spin_focus.reset();
      break;
    // With a selection, Delete and Backspace remove the selection alone, not
    // also the character next to it.
    case WXK_DELETE:
      if (!had_selection && !after.empty()) candidate = before + after.substr(1);
      break;
    case WXK_BACK:
      if (!had_selection && !before.empty()) {
        candidate = before.substr(0, before.size() - 1) + after;
        d = -1;
      }
      break;
    default:
      // Letters get this far too; the number check below turns them away.
      if (const char c = inserted_char(code)) {
        candidate = before + c + after;
        d = 1;
      }
      break;
  }
  if (candidate == ".") {
    candidate = "0.";
    cursor = 2;
  }
  // The empty text, "-" and "-." are no numbers yet but must pass, or a negative number could not
  // be typed from its start. A second point, as in "1.2.", is refused and the old text stays.
  if (candidate.empty() || candidate == "-" || candidate == "-." || reads_as_number(candidate)) {
    cursor = std::max(0, std::min(cursor + d, digits));
    // With 8 digits, 7 characters are kept, which leaves room for the cursor bar.
    text = candidate.substr(0, static_cast<size_t>(std::max(0, digits - 1)));
  }
  // Reached even when the candidate was refused, so the linked widget hears of keys that changed
  // nothing.
  notify_link();
}

// The ends are not sorted: selecting leftwards from the press gives x1 greater than x2.
t_rectf tav_spinctrl::selection_rect() const {
  return t_rectf{bbox.x1 + sel_end_x, bbox.y1, bbox.x1 + sel_start_x, bbox.y2};
}

void tav_spinctrl::notify_link() {
  if (tav_widget* w = linked.get_or_null())
    w->command(t_widget_command{static_cast<float>(link_index), 0.0f, 0.0f, 0.0f});
}

void tav_spinctrl::render() {
  const bool focused = has_focus();
  gl_color(focused ? ui_red : ui_face);
  tav_widget::render();
  // Raises the selection above the box; the second lift puts the text above both.
  t_lift first(focused ? 0.01 : 0.0);
  if (focused) {
    gl_color(ui_background);
    draw_rect_filled(selection_rect());
  }
  t_lift second(0.01);
  std::string shown;
  if (focused) {
    const size_t at = static_cast<size_t>(std::clamp(cursor, 0, static_cast<int>(text.size())));
    shown = text.substr(0, at) + "|" + text.substr(at, static_cast<size_t>(digits));
  } else if (tav_widget* t = target.get_or_null()) {
    text = format_value(t->get_value_in_range());
    shown = text.substr(0, static_cast<size_t>(digits));
  }
  // Without a target an unfocused field has nothing to show, and only its box is drawn.
  if (shown.empty() || !engine_textrenderer) return;
  gl_color(ui_text);
  gl_push_matrix();
  gl_translate(bbox.x1 + 0.1, bbox.y1 + 0.1, 0);
  {
    t_scissor_guard scissor;
    scissor_intersect();
    engine_textrenderer->gltext_draw_in_box(shown, 13, window_extents[0], window_extents[1],
                                            window_extents[2], window_extents[3], 0);
  }
  gl_pop_matrix();
}
