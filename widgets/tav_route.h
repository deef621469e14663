#pragma once
// An expression route: every frame it takes its source widget's normalised
// value x, runs it through the operator's formula, clamps the result to 0..1
// and sets it as its target's value. A route is itself a (top-level) widget:
// a small label box between its two endpoints with a dotted line to each,
// the start of its formula, and four small buttons (pause, edit, hide,
// delete). It is evaluated by its source's update, never by its own.
//
// Formula vocabulary on top of muParser's: variables x, millis (the frame
// clock), delta (the sum of the increases of x so far); functions ceil,
// mod, clamp, and the live-input readers midi, keyboard, dmx and wii, which
// the parser never folds into constants.
//
// Deletion is always deferred through the registry's deletion queue.
#include <widgets/tav_widget.h>
#include <widgets/tav_wptr.h>

#include <memory>
#include <string>

class TiXmlElement;
namespace mu {
class Parser;
}

// Last values of live control inputs, filled by the IO subsystem. Without an
// installed source every reader yields 0.
class tav_route_inputs {
public:
  virtual ~tav_route_inputs() = default;
  virtual double midi_value(int channel, int number) = 0;
  virtual double keyboard_value(int modifiers, int key_code) = 0;
  virtual double dmx_value(int channel) = 0;
};
// Not owned; nullptr removes it.
void set_route_inputs(tav_route_inputs* inputs);

class tav_route : public tav_widget {
public:
  static constexpr int route_type_id = 54;
  static constexpr const char* default_expression = "1.0 * x";

  // From tav_widget::connect.
  tav_route(tav_wptr<tav_widget> source, tav_wptr<tav_widget> target);
  // From loading: the target is resolved by (saved id, load offset) at the
  // first evaluation that finds it.
  tav_route(tav_wptr<tav_widget> source, int saved_to_id, int load_offset);
  ~tav_route() override;

  int type_id() override { return route_type_id; }
  void handle_event(const t_widget_mouse_event& event) override;
  void render() override;
  void draw_outline() override {}
  void save_xml(TiXmlElement* parent) override;
  void command(t_widget_command command) override;

  // Cuts the text before its first "//", sets it as the parser's formula,
  // binds x, millis and delta to this route's variables and evaluates once,
  // so a bad formula raises the parser's exception here.
  void prepare_parser(const std::string& expression, mu::Parser& parser);
  // Defines ceil, mod, clamp, midi, keyboard, dmx and wii in a parser (the
  // route's own, or the expression editor's for its syntax check).
  static void define_functions(mu::Parser& parser);

  // Stores the expression unchanged (comment included) when it parses. On a
  // parser error the expression becomes "1.0 * x" and the operator is told,
  // naming the error and the new formula.
  void set_expression(const std::string& expression);
  const std::string& expression() const { return expression_; }

  // One frame's mapping, from the source's update.
  void evaluate();

  // The expression editor: modal, position remembered under "/dialogroute/".
  void open_editor();

  // Detaches from both endpoints' route lists and queues the deletion.
  void remove();
  // Run by the destructor of the other endpoint.
  void detach_from_target();
  void detach_from_source();
  void schedule_deletion();

  tav_wptr<tav_widget> source() const { return source_; }
  tav_wptr<tav_widget> target() const { return target_; }
  double delta() const { return delta_; }
  double last_x() const { return last_x_; }
  bool is_paused() const { return paused_; }
  void set_paused(bool paused) { paused_ = paused; }
  // The label's accumulated and in-progress displacement, window pixels.
  float label_offset_x() const { return label_offset_[0]; }
  float label_offset_y() const { return label_offset_[1]; }

  // Where the label box lands for endpoints at these window x1/y1 values.
  static void label_position(float source_x1, float source_y1, float target_x1, float target_y1,
                             float offset_x, float offset_y, float canvas_w, float canvas_h, float* x,
                             float* y);

  // Routes draw only while the editor shows its live tab; the editor
  // installs the question. Without it routes always draw.
  static void set_live_editor_query(bool (*query)());
  // The expression editor in use; the default asks through the dialog
  // seam for a text. nullptr restores the default.
  static void set_editor(void (*opener)(tav_route&));

  // Text shown on the label: the first 12 characters of the expression
  // (UTF-8: a character is never cut in two).
  std::string label_text() const;

  // Which of the four small buttons (0 pause, 1 edit, 2 hide, 3 delete) lies
  // under a window point, -1 for none. Uses the box of the last drawing.
  int button_at(float window_x, float window_y) const;

private:
  void init();
  bool resolve_target();

  tav_wptr<tav_widget> source_;
  tav_wptr<tav_widget> target_;
  int saved_target_id_ = -1;
  int load_offset_ = 0;
  std::string expression_;
  double x_ = 0.0;
  double millis_ = 0.0;
  double delta_ = 0.0;
  double last_x_ = 0.0;
  std::unique_ptr<mu::Parser> parser_;
  float press_point_[2] = {0, 0};
  float label_offset_[2] = {0, 0};
  float drag_offset_[2] = {0, 0};
  bool paused_ = false;
  bool deletion_scheduled_ = false;
  // Window rectangles (x1, y1, x2, y2) of the four buttons, last drawing.
  float button_extents_[4][4] = {};
  int pressed_button_ = -1;
};
