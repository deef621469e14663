/*
 * Supplies the behaviour widgets share: registration, geometry, a stored value, connections to
 * other widgets, and hooks that do nothing until overridden. The value is kept between 0 and 1,
 * and the range merely converts to and from it; drops and OSC messages enter through set_value.
 * Widgets are joined in two ways: routes, listed at both ends, and a single link, which is called
 * through command(). Adding a route, a modulator or a conditional callback also enters the widget
 * in the registry's update set. Destruction undoes these ties before the members go.
 */
#include <widgets/tav_widget.h>

#include <app/tav_glstate.h>
#include <app/tav_sysutils_gui.h>
#include <widgets/tav_condcallback.h>
#include <widgets/tav_route.h>
#include <widgets/tav_valuemodulator.h>
#include <widgets/tav_widgetpass.h>
#include <widgets/tav_widgetregistry.h>

#include <oscpack/osc/OscReceivedElements.h>
#include <wx/intl.h>
#include <wx/utils.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// One set of hooks serves all widgets. Where the translate or mouse hook is null, the code below
// falls back to wxWidgets or the application's own functions.
tav_widget_host host_hooks;

// Buttons, sliders and the toggle/choice family show their captions as
// given: they carry names and values, not labels.
bool caption_is_translated(int type) { return type != 1 && type != 3 && type != 12; }

}  // namespace

// Replaces the whole set, so a hook left empty in the new host is lost even if the previous host
// had it.
void set_widget_host(const tav_widget_host& host) { host_hooks = host; }
const tav_widget_host& widget_host() { return host_hooks; }

// ---------------------------------------------------------------------------
// Construction and destruction

tav_widget::tav_widget() {
  id = static_cast<int>(tav_widgetregistry::register_widget(this));
  range_lo = 0.0;
  range_hi = 1.0;
}

tav_widget::~tav_widget() {
  // Routes go first, while the lists they edit and the rest of the widget are still intact.
  detach_routes();
  modulator_state.reset();
  cond_callbacks.reset();
  for (auto& child : children) child.reset();
  children.clear();
  // The registry forgets the widget and releases the strong reference,
  // which empties every tracking pointer to it. Only then are the members
  // below freed, so nothing ever sees a half-destroyed widget.
  if (strong_count() > 0) {
    tav_wptr<tav_widget> self(this);
    tav_widgetregistry::unregister_widget(self);
  }
  owner.reset();
  path_target.reset();
  linked.reset();
}

void tav_widget::detach_routes() {
  // The route edits our lists while it detaches: read the count again after
  // every route. A detached route is gone from the list, so index 0 is the
  // next one; a route that fails to detach is dropped from our side.
  while (!routes_out.empty()) {
    tav_wptr<tav_route> route = routes_out.front();
    const size_t before = routes_out.size();
    if (route) route->detach_from_target();
    // Without this check an empty pointer, or a route that stayed in the list, would be met at the
    // front again and the loop would not end.
    if (routes_out.size() == before && !routes_out.empty() && routes_out.front() == route)
      routes_out.erase(routes_out.begin());
  }
  while (!routes_in.empty()) {
    tav_wptr<tav_route> route = routes_in.front();
    const size_t before = routes_in.size();
    if (route) route->detach_from_source();
    if (routes_in.size() == before && !routes_in.empty() && routes_in.front() == route)
      routes_in.erase(routes_in.begin());
  }
}

// ---------------------------------------------------------------------------
// Geometry

void tav_widget::set_right(float x2) { bbox.x2 = x2; }
void tav_widget::set_bottom(float y2) { bbox.y2 = y2; }
float tav_widget::width() { return bbox.x2 - bbox.x1; }
float tav_widget::height() { return bbox.y2 - bbox.y1; }
void tav_widget::set_bbox(float x1, float y1, float x2, float y2) { bbox = t_rectf{x1, y1, x2, y2}; }

void tav_widget::gl_translate_x(float factor, float offset) {
  gl_translate(factor * width() + offset, 0.0, 0.0);
}

void tav_widget::gl_translate_y(float factor, float offset) {
  gl_translate(0.0, factor * width() + offset, 0.0);
}

void tav_widget::get_window_extents(float out[4]) const {
  std::copy(window_extents, window_extents + 4, out);
}

// Takes no new measurement: it hands out the stored extents and reports success.
bool tav_widget::fetch_window_extents(float out[4]) const {
  get_window_extents(out);
  return true;
}

// ---------------------------------------------------------------------------
// Touch, enabling, mouse proximity

void tav_widget::touch() { touch_widget(this, gl_frame_clock_ms()); }
void tav_widget::untouch() {}
bool tav_widget::is_touched() { return false; }
void tav_widget::set_enabled(bool on) { enabled = on; }

namespace {

void current_mouse_gl(int* x, int* y) {
  if (host_hooks.mouse_position_gl != nullptr)
    host_hooks.mouse_position_gl(x, y);
  else
    get_mouse_position_gl(x, y);
}

bool mouse_within(const float e[4], float grow) {
  int x = 0;
  int y = 0;
  current_mouse_gl(&x, &y);
  // The corners may come in either order, so they are sorted before the margin is added. Extents
  // of 100 to 200 with grow 20 accept 80 to 220, both edges included.
  const float lx = std::min(e[0], e[2]) - grow;
  const float hx = std::max(e[0], e[2]) + grow;
  const float ly = std::min(e[1], e[3]) - grow;
  const float hy = std::max(e[1], e[3]) + grow;
  return x >= lx && x <= hx && y >= ly && y <= hy;
}

}  // namespace

bool tav_widget::is_mouse_near() { return mouse_within(window_extents, 20.0f); }
bool tav_widget::is_mouse_inside() { return mouse_within(window_extents, 0.0f); }

// ---------------------------------------------------------------------------
// Paths, drops, links, owner, children

bool tav_widget::open_path(std::string path) {
  // The request travels from target to target; a widget that has none ends the chain with false.
  if (!path_target) return false;
  return path_target->open_path(path);
}

void tav_widget::set_path_target(tav_wptr<tav_widget> target) { path_target = target; }

bool tav_widget::can_accept_drop() {
  tav_wptr<tav_widget> source = tav_widgetregistry::drag_source();
  // A drop needs a live source that is another widget of the same type; dropping a widget on
  // itself is refused.
  return source && source.get() != this && source->type_id() == type_id();
}

bool tav_widget::accept_drop() {
  if (!can_accept_drop()) return false;
  tav_wptr<tav_widget> source = tav_widgetregistry::drag_source();
  set_value(source->get_value());
  return true;
}

void tav_widget::command(t_widget_command) {}

void tav_widget::set_link(tav_wptr<tav_widget> target, int index) {
  linked = target;
  link_index = index;
}

tav_wptr<tav_widget> tav_widget::find_child(const std::string& child_name) {
  for (size_t i = 0; i < children.size(); ++i) {
    tav_wptr<tav_widget> child = children[i];
    if (!child) continue;
    const std::string& text = child->caption;
    // The part of the caption before the first colon is compared, so "gain: 0.5" is found as
    // "gain"; without a colon the whole caption counts. Captions are compared as stored, after any
    // translation, and the first match wins.
    if (text.substr(0, text.find(':')) == child_name) return child;
  }
  return tav_wptr<tav_widget>();
}

void tav_widget::set_owner(tav_wptr<tav_widget> new_owner) { owner = new_owner; }
tav_wptr<tav_widget> tav_widget::get_owner() { return owner; }

void tav_widget::set_caption(const std::string& text) {
  if (!caption_is_translated(type_id())) {
    caption = text;
    return;
  }
  // The host's translation takes precedence over the wxWidgets one, which is used when a locale is
  // set. With neither, the text is kept as given.
  if (host_hooks.translate != nullptr) {
    caption = host_hooks.translate(text);
  } else if (wxGetLocale() != nullptr) {
    caption = wxGetTranslation(wxString::FromUTF8(text.c_str())).ToStdString(wxConvUTF8);
  } else {
    caption = text;
  }
}

void tav_widget::add_child(const std::string& child_caption, tav_widget* child) {
  tav_wptr<tav_widget> child_ptr(child);
  tav_wptr<tav_widget> self(this);
  // The child must not be null. Its own type decides whether this caption is translated.
  child->set_caption(child_caption);
  children.push_back(child_ptr);
  child->set_owner(self);
}

tav_wptr<tav_widget> tav_widget::get_child(int i) const {
  // An index outside the list, negative ones included, gives an empty pointer instead of an error.
  if (i < 0 || i >= static_cast<int>(children.size())) return tav_wptr<tav_widget>();
  return children[static_cast<size_t>(i)];
}

// ---------------------------------------------------------------------------
// Names

void tav_widget::set_name(const std::string& new_name) {
  name = new_name;
  tav_widgetregistry::set_name(tav_wptr<tav_widget>(this), new_name);
}

std::string tav_widget::get_name_or_id() const {
  if (!name.empty()) return name;
  char text[32];
  // The id is padded with zeros to six digits, so 42 reads "000042"; longer ids are not cut.
  std::snprintf(text, sizeof text, "%.6d", id);
  return text;
}

// ---------------------------------------------------------------------------
// Routes

tav_wptr<tav_route> tav_widget::get_route_out(int i) const {
  if (i < 0 || i >= static_cast<int>(routes_out.size())) return tav_wptr<tav_route>();
  return routes_out[static_cast<size_t>(i)];
}

tav_wptr<tav_route> tav_widget::get_route_in(int i) const {
  if (i < 0 || i >= static_cast<int>(routes_in.size())) return tav_wptr<tav_route>();
  return routes_in[static_cast<size_t>(i)];
}

void tav_widget::add_route(tav_wptr<tav_route> route, bool incoming) {
  (incoming ? routes_in : routes_out).push_back(route);
  tav_widgetregistry::add_to_update_set(tav_wptr<tav_widget>(this));
}

void tav_widget::remove_route(tav_wptr<tav_route> route) {
  for (auto* list : {&routes_in, &routes_out}) {
    for (auto it = list->begin(); it != list->end(); ++it) {
      // Addresses are compared, so an empty argument matches an entry whose route has died. At
      // most one entry is removed from each list, and the loop is left at once because erase
      // invalidates the iterator.
      if (it->get_or_null() == route.get_or_null()) {
        list->erase(it);
        break;
      }
    }
  }
}

void tav_widget::connect(tav_wptr<tav_widget> target) {
  // A second connection to the same target is ignored, so a pair of widgets has at most one route
  // in this direction through connect.
  for (size_t i = 0; i < routes_out.size(); ++i) {
    tav_wptr<tav_route> existing = routes_out[i];
    if (existing && existing->target().get_or_null() == target.get_or_null()) return;
  }
  // Fetched before the route is created, so a missing target fails while neither widget has been
  // changed.
  tav_widget* target_widget = target.get();  // "Null pointer" without a target
  auto* route = new tav_route(tav_wptr<tav_widget>(this), target);
  tav_wptr<tav_route> route_ptr(route);
  // Both ends must list the route, since each widget's destructor detaches what it finds in its
  // own lists.
  add_route(route_ptr, false);
  target_widget->add_route(route_ptr, true);
  make_top_level(tav_wptr<tav_widget>(route_ptr));
}

void tav_widget::make_top_level() { tav_widgetregistry::add_top_level(tav_wptr<tav_widget>(this)); }

void tav_widget::make_top_level(tav_wptr<tav_widget> widget) { tav_widgetregistry::add_top_level(widget); }

// ---------------------------------------------------------------------------
// Value, range, modulator

void tav_widget::clamp_into(double* slot, float v) {
  // Keeps the stored value within 0 and 1 for any input: NaN and -0.3 become 0, and 1.7 becomes 1.
  if (std::isnan(v))
    *slot = 0.0;
  else if (v > 1.0f)
    *slot = 1.0;
  else
    *slot = std::max(0.0f, v);
}

float tav_widget::get_value() { return static_cast<float>(value); }
float tav_widget::get_secondary_value() { return secondary_value; }
void tav_widget::set_value(float v) { clamp_into(&value, v); }
void tav_widget::set_secondary_value(float v) { secondary_value = v; }
void tav_widget::apply_secondary_value() { set_value(secondary_value); }

void tav_widget::set_range(double lo, double hi) {
  range_lo = lo;
  range_hi = hi;
}

void tav_widget::get_range(double* lo, double* hi) const {
  *lo = range_lo;
  *hi = range_hi;
}

void tav_widget::set_value_in_range(double x, bool notify) {
  // With a range of 20 to 120, x = 45 is stored as 0.25. If both ends are equal the division
  // yields NaN or an infinity, which the clamp turns into 0 or 1.
  const float v = static_cast<float>((x - range_lo) / (range_hi - range_lo));
  // Without notify the value is written directly, bypassing set_value but not the clamp.
  if (notify)
    set_value(v);
  else
    clamp_into(&value, v);
}

float tav_widget::get_value_in_range() const {
  // The inverse of set_value_in_range: 0.25 in a range of 20 to 120 gives 45.
  return static_cast<float>(range_lo + (range_hi - range_lo) * value);
}

t_valuemodulator& tav_widget::modulator() {
  // Created on first use, so widgets that are never animated carry no record. make_unique
  // value-initialises it, which also zeroes end_time and goal, the two fields init() leaves alone.
  if (!modulator_state) {
    tav_wptr<tav_widget> self(this);
    modulator_state = std::make_unique<t_valuemodulator>();
    modulator_state->init();
    tav_widgetregistry::add_to_update_set(self);
  }
  return *modulator_state;
}

// ---------------------------------------------------------------------------
// OSC

bool tav_widget::on_osc_message(const osc::ReceivedMessage& message, const std::string& message_id) {
  // A message without arguments acts as a trigger and sets the full value. It returns before the
  // link is called, so the linked widget is not told.
  if (message.ArgumentCount() == 0) {
    set_value(1.0f);
    return true;
  }
  auto arg = message.ArgumentsBegin();
  // With a message id the first argument is skipped and the value is read from the second. If
  // nothing follows, the message is refused and the value stays as it was.
  if (!message_id.empty()) ++arg;
  if (arg == message.ArgumentsEnd()) return false;
  float v = 0.0f;
  if (arg->IsFloat())
    v = arg->AsFloatUnchecked();
  else if (arg->IsInt32())
    v = static_cast<float>(arg->AsInt32Unchecked());
  else
    return false;
  set_value(v);
  if (linked) {
    t_widget_command c;
    c.command = static_cast<float>(link_index);
    // The stored value is sent, not the received one: an integer 5 reaches the linked widget as 1.
    c.value = get_value();
    c.kind = 4.0f;
    linked->command(c);
  }
  return true;
}

void tav_widget::forward_event_to_link(const t_widget_mouse_event& event) {
  if (tav_widget* target = linked.get_or_null()) {
    t_widget_command c;
    c.command = static_cast<float>(link_index);
    c.value = get_value();
    c.kind = static_cast<float>(event.kind);
    target->command(c);
  }
}

// ---------------------------------------------------------------------------
// Conditional callbacks

void tav_widget::add_conditional_callback(const std::string& expression, tav_wptr<tav_widget> target,
                                          int command_number, bool once) {
  tav_wptr<tav_widget> self(this);
  // The callbacks hold the address of this widget's value and read it there, so they must not
  // outlive the widget.
  if (!cond_callbacks) cond_callbacks = std::make_unique<tav_cond_callbacks>(&value);
  t_cond_cb record;
  record.command = command_number;
  record.target = target;
  record.expression = expression;
  record.once = once;
  cond_callbacks->add(record);
  tav_widgetregistry::add_to_update_set(self);
}

// clear() keeps the object: a target whose command rebuilds these callbacks
// may be running inside their own pass.
void tav_widget::clear_conditional_callbacks() {
  if (cond_callbacks) cond_callbacks->clear();
}

bool tav_widget::evaluate_conditional_callback(const t_cond_cb& callback) {
  // Evaluating a callback does not add it to the list; just the evaluator is created when it is
  // not there yet.
  if (!cond_callbacks) cond_callbacks = std::make_unique<tav_cond_callbacks>(&value);
  return cond_callbacks->evaluate(callback);
}

void tav_widget::evaluate_conditional_callbacks() {
  if (cond_callbacks) cond_callbacks->run_pass();
}

// ---------------------------------------------------------------------------
// Undo hooks and layout: documents and resizable widgets override these.

void tav_widget::undo() {}
void tav_widget::redo() {}
void tav_widget::ensure_undo_state() {}
void tav_widget::store_undo_state() {}
void tav_widget::relayout(float, float, float, float) {}
