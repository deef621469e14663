/*
 * Shows and edits a whole number or a time within a range. Step buttons arrive as commands, drags
 * and the double click that opens the settings dialog as mouse events, and a change made by either
 * ends in update_text, which clamps the value, rebuilds the label and notifies the linked widget.
 * A pool, a text listing numbers and ranges, can stand in for the single number: it blocks
 * stepping and dragging, and the value is drawn from it at random.
 */
#include <app/tav_dialog_seam.h>
#include <app/tav_errors.h>
#include <app/tav_glstate.h>
#include <app/tav_numberdialogs.h>
#include <app/tav_sysutils.h>
#include <platform/tav_c_locale.h>
#include <widgets/tav_intcontrol.h>
#include <wx/app.h>
#include <wx/intl.h>
#include <wx/radiobox.h>
#include <wx/spinctrl.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

// With trailing_counts false an empty last part is dropped, so "1,2," gives two parts. With it
// true "5-" gives "5" and an empty part, which parse_int then refuses.
std::vector<std::string> split(const std::string& text, char separator, bool trailing_counts) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    const size_t at = text.find(separator, start);
    if (at == std::string::npos) {
      if (start < text.size() || trailing_counts) parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, at - start));
    start = at + 1;
  }
}

// A decimal integer, blanks allowed before it but not after it.
bool parse_int(const std::string& text, long* out) {
  size_t i = text.find_first_not_of(' ');
  if (i == std::string::npos) return false;
  const std::string digits = text.substr(i);
  // Nine digits at most, so the largest number accepted, 999999999, fits even a 32-bit long. A
  // sign is refused too.
  if (digits.empty() || digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos)
    return false;
  *out = std::strtol(digits.c_str(), nullptr, 10);
  return true;
}

}  // namespace

tav_intcontrol::tav_intcontrol(int entry_kind)
    : pool_allowed(entry_kind == entry_pool), time_entry(entry_kind == entry_time) {
  plus_button = tav_wptr<tav_addbutton>(new tav_addbutton);
  minus_button = tav_wptr<tav_subtractbutton>(new tav_subtractbutton);
  set_right(6.0f);
  update_text();
  tav_wptr<tav_widget> self(static_cast<tav_widget*>(this));
  // The link index tells the buttons apart in command(): 0 adds the step, 1 subtracts it.
  plus_button->set_link(self, 0);
  minus_button->set_link(self, 1);
}

tav_intcontrol::~tav_intcontrol() {
  // Gone already when the registry destroyed them first (shutdown).
  delete plus_button.get_or_null();
  delete minus_button.get_or_null();
}

int tav_intcontrol::clamp(int v) const {
  if (v > maximum) return maximum;
  if (v < minimum) return minimum;
  return v;
}

void tav_intcontrol::set_value(int v) {
  value_ = clamp(v);
  update_text();
}

void tav_intcontrol::set_range(int lo, int hi, int step_size) {
  minimum = lo;
  maximum = hi;
  step = step_size;
  value_ = clamp(value_);
  update_text();
}

void tav_intcontrol::set_prefix(const std::string& text) {
  saved_prefix = text;
  prefix = saved_prefix;
  update_text();
}

void tav_intcontrol::set_value_from_text(const std::string& text) {
  // The settings dialog sends plain numbers through this parser as well as times.
  value_ = clamp(parse_time_ms(wxString::FromUTF8(text)));
  update_text();
}

// Whatever is not one plain number counts as a pool: "3,5" and "2x1-6" do, "-12" and "4." do not.
// Time entries and empty text never do.
bool tav_intcontrol::is_pool_expression() const {
  if (time_entry || pool_text.empty()) return false;
  // One plain number: optional sign, digits, optional point, at least one digit.
  size_t i = 0;
  if (pool_text[0] == '+' || pool_text[0] == '-') i = 1;
  bool digit_seen = false;
  bool point_seen = false;
  for (; i < pool_text.size(); ++i) {
    const char c = pool_text[i];
    if (c >= '0' && c <= '9') {
      digit_seen = true;
    } else if (c == '.' && !point_seen) {
      point_seen = true;
    } else {
      return true;
    }
  }
  return !digit_seen;
}

void tav_intcontrol::update_text() {
  if (!enabled) {
    set_text(prefix);
    return;
  }
  value_ = clamp(value_);
  // Keeps a plain text in step with the value. A real pool must be left alone, or the next update
  // would replace the expression with the last number drawn.
  if (!is_pool_expression()) pool_text = tav_c_locale::format("%d", value_);
  const std::string number(format_time_ms(value_, display_mode).utf8_str());
  set_text(prefix + " " + number);
  // Sent on every update while enabled, even when the value is unchanged. A linked widget that
  // unconditionally calls set_value from its command would come back here without end.
  if (tav_widget* target = linked.get_or_null()) {
    t_widget_command c;
    c.command = static_cast<float>(link_index);
    c.kind = 2.0f;
    target->command(c);
  }
}

float tav_intcontrol::width() {
  float w = bbox.x2 - bbox.x1;
  if (show_step_buttons) {
    if (minus()) w += minus()->width();
    if (plus()) w += plus()->width();
  }
  return w;
}

void tav_intcontrol::set_enabled(bool on) {
  tav_widget::set_enabled(on);
  // While disabled, update_text shows this prefix alone and notifies nobody; enabling brings the
  // saved prefix back.
  prefix = on ? saved_prefix : "---";
  update_text();
}

void tav_intcontrol::command(t_widget_command c) {
  if (static_cast<int>(c.kind) != 1) return;
  const int number = static_cast<int>(c.command);
  if (number != 0 && number != 1) return;
  // With a pool the step is dropped, but the update below still notifies the link.
  if (!is_pool_expression()) value_ += number == 0 ? step : -step;
  update_text();
}

void tav_intcontrol::handle_event(const t_widget_mouse_event& event) {
  tav_textbutton::handle_event(event);
  switch (event.kind) {
    case widget_event_press:
      // Drags are measured from the press, not from the previous event, so rounding to steps does
      // not add up along the way.
      drag_start_value = value_;
      drag_start_y = event.y;
      break;
    case widget_event_drag: {
      if (is_pool_expression()) break;
      // Six box heights of travel cover the full range. With a height of 1 and a range of 0 to
      // 100, a drag of 3 gives a t of 0.5 and moves the value by 50.
      const float extent = 6.0f * (event.y2 - event.y1);
      if (extent == 0.0f) break;
      const float t = std::min(1.0f, std::max(-1.0f, static_cast<float>(event.y - drag_start_y) / extent));
      int v =
          static_cast<int>(static_cast<float>(drag_start_value) + static_cast<float>(maximum - minimum) * t);
      // Rounds down on both sides of zero, which integer division would not: with a step of 5, 13
      // becomes 10 and -13 becomes -15.
      if (step > 0) v = static_cast<int>(std::floor(static_cast<double>(v) / step)) * step;
      value_ = v;
      update_text();
      break;
    }
    case widget_event_double_click: open_settings_dialog(); break;
    default: break;
  }
}

void tav_intcontrol::render() {
  float colour[4];
  // Drawing the text button may change the current colour, so the caller's is kept to start both
  // step buttons from it.
  gl_get_color(colour);
  tav_textbutton::render();
  if (!show_step_buttons || minus() == nullptr || plus() == nullptr) return;
  gl_push_matrix();
  // Moving the matrix puts the minus button right of the box and the plus button after it; width()
  // adds up the same parts.
  gl_translate(bbox.x2 - bbox.x1, 0, 0);
  gl_color(colour);
  minus()->render();
  gl_translate(minus()->width(), 0, 0);
  gl_color(colour);
  plus()->render();
  gl_pop_matrix();
}

void tav_intcontrol::render_framed() {
  render();
  // Lifts the frame above the face; the last line undoes the shift for the caller.
  gl_translate(0, 0, 0.01);
  const float frame[4] = {0.35f, 0.35f, 0.35f, 1.0f};
  gl_color(frame);
  const float right = bbox.x2;
  if (show_step_buttons) bbox.x2 = (bbox.x2 - bbox.x1) + 2;
  tav_button::draw_outline();
  bbox.x2 = right;
  gl_translate(0, 0, -0.01);
}

void tav_intcontrol::open_settings_dialog() {
  wxWindow* parent = wxTheApp != nullptr ? wxTheApp->GetTopWindow() : nullptr;
  tav_dialog_intcontrol dialog(parent, wxID_ANY, _("Number Settings"));
  // The range goes first, because a spin control holds its value to the range it has at that
  // moment.
  dialog.number_spin->SetRange(minimum, maximum);
  dialog.number_spin->SetValue(value_);
  dialog.display_format = display_mode;
  dialog.is_time = time_entry;
  dialog.format_choice->Show(time_entry);
  dialog.time_field->Show(time_entry);
  dialog.number_spin->Show(!time_entry);
  dialog.type_choice->Show(pool_allowed);
  dialog.pool_field->Show(pool_allowed);
  if (time_entry) dialog.time_field->ChangeValue(format_time_ms(value_, display_mode));
  if (pool_allowed) {
    dialog.pool_text = wxString::FromUTF8(pool_text);
    dialog.pool_field->ChangeValue(dialog.pool_text);
    // The pool type only for a real pool: without one the pool text is the
    // number's own text.
    dialog.is_pool = is_pool_expression();
  }
  dialog.update_controls();
  dialog.Fit();
  t_dialog_request request;
  request.kind = tav_dialog_kind::modal;
  request.title = "Integer Settings";
  if (dialog_seam().show_modal(dialog, request) != tav_dialog_intcontrol::id_ok) return;
  const bool pool_chosen = pool_allowed && dialog.type_choice->GetSelection() == 1;
  if (pool_chosen) {
    pool_text = std::string(dialog.pool_field->GetValue().utf8_str());
    // The draw happens once, on confirmation. If the text is just a plain number, update_text
    // treats it as no pool and rewrites it from the value.
    value_ = clamp(pick_from_pool(pool_text));
    update_text();
    return;
  }
  std::string text;
  if (time_entry)
    text = std::string(dialog.time_field->GetValue().utf8_str());
  else
    text = tav_c_locale::format("%d", dialog.number_spin->GetValue());
  if (time_entry) display_mode = dialog.format_choice->GetSelection();
  // Must be emptied before the new text is applied: update_text keeps a pool expression, and the
  // old one would go on blocking steps and drags.
  pool_text.clear();
  set_value_from_text(text);
}

// Reads comma-separated items, each a number or a range with an optional repeat count in front.
// "2x1-6,10" yields three entries, two drawn from 1 to 6 and one 10, and one of the three is
// returned. Malformed items are skipped, and a text without a usable item gives 0. The caller's
// cut string, if given, receives a note of what was cut, or becomes empty.
int tav_intcontrol::pick_from_pool(const std::string& text, std::string* cut) {
  std::vector<long> entries;
  std::string cuts;
  for (const std::string& item : split(text, ',', false)) {
    if (entries.size() >= max_pool_entries) {
      cuts += "pool cut to " + std::to_string(max_pool_entries) + " entries; ";
      break;
    }
    const std::vector<std::string> parts = split(item, 'x', true);
    if (parts.size() != 1 && parts.size() != 2) continue;
    long count = 1;
    if (parts.size() == 2 && !parse_int(parts[0], &count)) continue;
    const std::vector<std::string> bounds = split(parts.back(), '-', true);
    if (bounds.size() != 1 && bounds.size() != 2) continue;
    long lo = 0, hi = 0;
    if (!parse_int(bounds[0], &lo)) continue;
    hi = lo;
    if (bounds.size() == 2 && !parse_int(bounds[1], &hi)) continue;
    if (count < 1) continue;
    // Bounds may come in either order; the draw below needs lo as the smaller one.
    if (hi < lo) std::swap(lo, hi);
    if (count > max_pool_repeat) {
      cuts += "repeat count " + std::to_string(count) + " of \"" + item + "\" cut to " +
              std::to_string(max_pool_repeat) + "; ";
      count = max_pool_repeat;
    }
    if (entries.size() + static_cast<size_t>(count) > max_pool_entries) {
      cuts += "pool cut to " + std::to_string(max_pool_entries) + " entries; ";
      // Fills the remaining room exactly; a further item then ends the loop at the check on top.
      count = static_cast<long>(max_pool_entries - entries.size());
    }
    // Each repeat draws its own number, and both bounds can come up: 1-6 has 6 - 1 + 1 = 6
    // outcomes.
    for (long i = 0; i < count; ++i) entries.push_back(lo == hi ? hi : lo + std::rand() % (hi - lo + 1));
  }
  if (!cuts.empty()) log_message("Number pool \"%s\": %s", text.c_str(), cuts.c_str());
  if (cut != nullptr) *cut = cuts;
  if (entries.empty()) return 0;
  // Shuffles by swapping entry i with one at 0 to i, then takes the front. Repeats weigh in:
  // "3x5,8" holds 5 in three of its four entries.
  for (size_t i = 1; i < entries.size(); ++i)
    std::swap(entries[i], entries[static_cast<size_t>(std::rand()) % (i + 1)]);
  return static_cast<int>(entries.front());
}
