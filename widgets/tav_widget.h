#pragma once
// The base of every element of the OpenGL operating surface.
//
// A widget holds its box in interface units (17 units span the canvas, y
// up), a normalised value kept in [0, 1] with a range for conversions, a
// caption and a name, tracking pointers to its linked, owning and
// path-target widgets, its routes, its children (references only: a parent
// never deletes its children) and its conditional callbacks.
//
// The constructor registers the widget with the registry, which takes the
// one strong reference and hands out the registry number; from then on the
// widget may make tracking pointers to itself. The registry destroys
// widgets, deferred through its deletion queue (never delete one directly
// while a pass may hold it). Construction makes no OpenGL call: GL objects
// of subclasses are made at their first drawing.
//
// Main thread only; only the control block is locked.
//
// Where things live: this class's basic operations in tav_widget.cpp, the
// per-frame update and drawing in tav_widgetpass.cpp, mouse handling and
// the hit test in tav_widgetinput.cpp, the "InnerWidget" XML form in
// tav_widgetxml.cpp. Routes (tav_route) and the conditional-callback set
// (tav_cond_callbacks) have files of their own.
#include <widgets/tav_rectf.h>
#include <widgets/tav_wptr.h>

#include <memory>
#include <string>
#include <vector>

class TiXmlElement;
class TiXmlNode;
class tav_route;
class tav_cond_callbacks;
struct t_cond_cb;
struct t_valuemodulator;
namespace osc {
class ReceivedMessage;
}

// The four floats one widget sends to its linked widget: command (as a rule
// the sender's link index), value, reserved (0), kind (0 press, 1 release,
// 2 double click, 4 value forwarded; the controls add their own kinds).
struct t_widget_command {
  float command = 0.0f;
  float value = 0.0f;
  float reserved = 0.0f;
  float kind = 0.0f;
};

// One mouse event as the registry delivers it to handle_event.
struct t_widget_mouse_event {
  int canvas_width = 0;   // pixels
  int canvas_height = 0;  // pixels
  int x = 0;              // pixels from the left, clamped to the canvas
  int y = 0;              // pixels from the bottom, clamped
  // The window extents of the widget the event is aimed at (the same for
  // every receiver), as measured in the last frame.
  float x1 = 0.0f, y1 = 0.0f, x2 = 0.0f, y2 = 0.0f;
  int kind = 0;
  int button = -1;  // 0 left, 1 middle, 2 right; -1 for motion
};
using t_widget_event = t_widget_mouse_event;

// Mouse-event kinds.
enum : int {
  widget_event_press = 0,
  widget_event_release = 1,
  widget_event_double_click = 2,
  widget_event_leave = 3,
  widget_event_pressed_elsewhere = 5,
  widget_event_right_press = 6,
  widget_event_right_release = 7,
  widget_event_drag = -1,
  widget_event_move = -2,
};

// Bits of tav_widget::edge_flags.
enum : int {
  widget_edge_x1_draggable = 0x1,
  widget_edge_x2_draggable = 0x2,
  widget_edge_y2_draggable = 0x4,
  widget_edge_y1_draggable = 0x8,
  widget_edge_x1_hot = 0x10,
  widget_edge_x2_hot = 0x20,
  widget_edge_y2_hot = 0x40,
  widget_edge_y1_hot = 0x80,
  widget_edge_hot_mask = 0xF0,
};

// What the widgets need of the canvas, the window system and the higher
// subsystems. The program (and tests) install their own; an unset entry
// falls back as noted.
enum class widget_cursor { standard, size_nwse, size_nesw, size_ns, size_we };
struct tav_widget_host {
  // Mouse in window pixels, y up. Unset: get_mouse_position_gl.
  void (*mouse_position_gl)(int* x, int* y) = nullptr;
  // The main canvas's cursor. Unset: nothing.
  void (*set_cursor)(widget_cursor cursor) = nullptr;
  // The lower-left panel's info text. Unset: nothing.
  void (*set_info_text)(const std::string& text) = nullptr;
  // Whether a key (wx key code) is held. Unset: wxGetKeyState.
  bool (*key_down)(int wx_key_code) = nullptr;
  // Caption translation through the message catalogue. Unset: the wx
  // locale's catalogue when a locale exists, else the text itself.
  std::string (*translate)(const std::string& text) = nullptr;
  // The editor's kiosk label, drawn at the end of the widget pass.
  // Unset: nothing.
  void (*render_kiosk_label)() = nullptr;
};
void set_widget_host(const tav_widget_host& host);
const tav_widget_host& widget_host();

class tav_widget : public tav_ptrbase {
public:
  tav_widget();
  virtual ~tav_widget();
  tav_widget(const tav_widget&) = delete;
  tav_widget& operator=(const tav_widget&) = delete;

  // ---- Virtual operations, in their table order ----
  virtual int type_id() = 0;
  virtual void set_right(float x2);
  virtual void set_bottom(float y2);
  virtual float width();
  virtual float height();
  virtual void set_bbox(float x1, float y1, float x2, float y2);
  // Translate the model-view matrix by factor x width() + offset along x;
  // along y also by the width, not the height.
  virtual void gl_translate_x(float factor, float offset);
  virtual void gl_translate_y(float factor, float offset);
  virtual void touch();
  virtual void untouch();
  virtual bool is_touched();
  virtual void set_enabled(bool on);
  // The mouse within the window extents grown by 20 pixels.
  virtual bool is_mouse_near();
  virtual bool is_mouse_inside();
  virtual bool open_path(std::string path);
  virtual void set_path_target(tav_wptr<tav_widget> target);
  virtual void handle_event(const t_widget_mouse_event& event);
  virtual bool can_accept_drop();
  virtual bool accept_drop();
  virtual void render();
  virtual void draw_outline();
  virtual void draw_mouse_marker();
  virtual void update();
  virtual void scissor_to_extents();
  virtual void scissor_intersect();
  virtual void gl_scale_pixels(double sx, double sy);
  virtual void gl_translate_pixels(double dx, double dy);
  virtual void begin_pixel_space(int w, int h, int ox, int oy);
  virtual void command(t_widget_command command);
  virtual void set_link(tav_wptr<tav_widget> target, int link_index);
  // A comparison such as "value>0.5" that sends {command, 0, 0, 0} to target
  // in every frame in which it holds (dropped after firing when once).
  virtual void add_conditional_callback(const std::string& expression, tav_wptr<tav_widget> target,
                                        int command, bool once);
  // The first child whose caption up to its first ':' equals name.
  virtual tav_wptr<tav_widget> find_child(const std::string& name);
  virtual void set_owner(tav_wptr<tav_widget> owner);
  virtual tav_wptr<tav_widget> get_owner();
  // Translated through the catalogue unless the type id is 1, 3 or 12.
  virtual void set_caption(const std::string& caption);
  // No argument: value 1. Else (after the message id, when one is given)
  // an int or float argument; the linked widget hears {link_index, value,
  // 0, 4}. False for any other argument type.
  virtual bool on_osc_message(const osc::ReceivedMessage& message, const std::string& message_id);
  virtual void save_xml(TiXmlElement* parent);
  virtual void load_xml(TiXmlElement* element, int load_context);
  virtual float get_value();
  virtual float get_secondary_value();
  // Clamped to [0, 1]; a NaN stores 0.
  virtual void set_value(float v);
  virtual void set_secondary_value(float v);
  virtual void apply_secondary_value();
  virtual void undo();
  virtual void redo();
  virtual void ensure_undo_state();
  virtual void store_undo_state();
  virtual void relayout(float x1, float y1, float x2, float y2);

  // ---- Further operations ----
  int get_id() const { return id; }
  std::string get_caption() const { return caption; }
  std::string get_name() const { return name; }
  bool has_name() const { return !name.empty(); }
  // Also enters the widget in the registry's name map (a later widget of
  // the same name replaces the entry).
  void set_name(const std::string& new_name);
  // The name, or the id as "%.6d" when the widget has none.
  std::string get_name_or_id() const;

  void add_child(const std::string& child_caption, tav_widget* child);
  tav_wptr<tav_widget> get_child(int i) const;
  int child_count() const { return static_cast<int>(children.size()); }

  tav_wptr<tav_route> get_route_out(int i) const;
  tav_wptr<tav_route> get_route_in(int i) const;
  int route_out_count() const { return static_cast<int>(routes_out.size()); }
  int route_in_count() const { return static_cast<int>(routes_in.size()); }
  bool has_routes() const { return !routes_out.empty() || !routes_in.empty(); }
  // Appends to the incoming or outgoing list and enters the update set.
  void add_route(tav_wptr<tav_route> route, bool incoming);
  // Removes the entries referring to this route from both lists.
  void remove_route(tav_wptr<tav_route> route);
  // A route from here to target unless one already leads there.
  void connect(tav_wptr<tav_widget> target);
  // Joins the registry's top-level list at its end (drawn last, on top).
  void make_top_level();
  // Static overload for other objects (routes made here, loaded routes).
  static void make_top_level(tav_wptr<tav_widget> widget);

  // The value animation record, made on first use (the widget then joins
  // the update set).
  t_valuemodulator& modulator();
  bool has_modulator() const { return modulator_state != nullptr; }

  void set_range(double lo, double hi);
  void get_range(double* lo, double* hi) const;
  void set_value_in_range(double x, bool notify);
  float get_value_in_range() const;

  // The first step of the base render: while the frame's extents pass is
  // armed, projects the box to window pixels into window_extents and
  // records the hit-test rectangle. Drawing-free, so controls that draw
  // themselves (and tests) can be hit-testable without the fill.
  void record_window_extents();

  void get_window_extents(float out[4]) const;
  bool fetch_window_extents(float out[4]) const;

  // Conditional callbacks over tav_cond_callbacks.
  void clear_conditional_callbacks();
  // One callback; true when it fired and is a once-callback.
  bool evaluate_conditional_callback(const t_cond_cb& callback);
  // The frame's evaluation of every callback (from update).
  void evaluate_conditional_callbacks();
  tav_cond_callbacks* conditional_callbacks() { return cond_callbacks.get(); }

  // ---- Fields (read and written directly by owners and controls) ----
  t_rectf bbox{0.0f, 0.0f, 1.0f, 1.0f};
  int id = -1;
  bool pressed = false;
  bool toggled = false;
  int load_context = 0;
  int link_index = -33;
  tav_wptr<tav_widget> linked;
  tav_wptr<tav_widget> path_target;
  std::string caption;
  bool enabled = true;
  float window_extents[4] = {0.0f, 0.0f, 0.0f, 0.0f};  // x1, y1, x2, y2, pixels, y up
  float resize_offset[2] = {0.0f, 0.0f};
  float resize_scale[2] = {0.0f, 0.0f};
  int edge_flags = 0;
  tav_wptr<tav_widget> owner;
  double value = 0.0;
  float secondary_value = 0.0f;
  double range_lo = 0.0;
  double range_hi = 1.0;
  std::string name;

protected:
  // Tells the linked widget, if any, of a mouse event:
  // {link_index, value, 0, the event's kind}.
  void forward_event_to_link(const t_widget_mouse_event& event);

  std::unique_ptr<tav_cond_callbacks> cond_callbacks;
  std::unique_ptr<t_valuemodulator> modulator_state;
  std::vector<tav_wptr<tav_route>> routes_out;
  std::vector<tav_wptr<tav_route>> routes_in;
  std::vector<tav_wptr<tav_widget>> children;

private:
  void detach_routes();
  static void clamp_into(double* slot, float v);
};
