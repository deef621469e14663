#pragma once
// The slider family: the continuous value controls of the operating
// surface. Every slider keeps the widget's normalised value (0..1) and adds
// a value range (loval..hival), a level-bar look, a larger box while the
// operator works on it (touched_rect), and the rule that maps the pointer
// onto the value in steps of 0.001.
//
//   tav_slider        the plain slider (type id 3), base of the others
//   tav_layerslider   the slider part of an extended slider bound to a layer:
//                     copies each new value to the same slider of the other
//                     layers chained with it
//   tav_audioslider   a channel volume that also shows the channel's level
//   tav_slider_ext    label text, slider and spin control side by side
//
// Releasing a slider over another slider or a scrollbar with Shift held
// connects the two by an expression route.
#include <widgets/tav_rectf.h>
#include <widgets/tav_spincontrol.h>
#include <widgets/tav_widget.h>
#include <widgets/tav_wptr.h>

#include <string>

class TiXmlElement;

class tav_slider : public tav_widget {
public:
  static constexpr int slider_type_id = 3;

  tav_slider();
  ~tav_slider() override;

  int type_id() override { return slider_type_id; }
  void set_right(float x2) override;
  void set_bottom(float y2) override;
  void set_bbox(float x1, float y1, float x2, float y2) override;
  void touch() override;
  void untouch() override;
  bool is_touched() override;
  void handle_event(const t_widget_mouse_event& event) override;
  void render() override;
  void save_xml(TiXmlElement* parent) override;
  void load_xml(TiXmlElement* element, int load_context) override;
  // loval + (hival - loval) * value, in single precision.
  float get_value() override;
  // Clamps like the base, then tells the linked widget (link index, 0, 0, 4).
  void set_value(float v) override;

  // The pointer rule: along the longer side of the event's window extents
  // (the box's shape decides, not `horizontal`), 1 beyond the far end, else
  // floored to a thousandth; set through the virtual set_value.
  void set_value_from_pointer(const t_widget_mouse_event& event);
  static double pointer_value(float x1, float y1, float x2, float y2, float x, float y);

  // The box, as a rectangle; set_box writes the box alone (not the
  // touched and normal rectangles).
  t_rectf box() const;
  void set_box(const t_rectf& r);

  bool horizontal = false;  // the level bar fills left to right
  t_rectf touched_rect{0.0f, -2.0f, 1.0f, 4.0f};
  t_rectf normal_rect{};  // no positive size: none remembered
  float loval = 0.0f;
  float hival = 1.0f;

  // Whether Shift is held right now: the widget host's key query, else
  // wxWidgets (false without a GUI).
  static bool shift_held();

  // Assigning a slider to a control-map facet (type id 19) belongs to the
  // IO subsystem, which installs this; without it the release does nothing.
  using facet_assigner = void (*)(tav_widget& facet, tav_slider& slider);
  static void set_facet_assigner(facet_assigner assigner);

protected:
  void draw_level_bar();
};

// Copies a value to the same slider (by link index) of the other layers
// chained with this slider's layer in its track. Installed by the
// compositing subsystem; without it a layer slider only sets itself.
class tav_layerslider;
using chained_slider_propagator = void (*)(tav_widget& track, tav_layerslider& slider, tav_widget* layer);
void set_chained_slider_propagator(chained_slider_propagator propagator);

class tav_layerslider : public tav_slider {
public:
  static constexpr int layer_type_id = 6;
  ~tav_layerslider() override;

  // The layer (a widget of type id 6, else empty), then the link as usual.
  void set_link(tav_wptr<tav_widget> target, int link_index) override;
  // Sets and tells the linked widget; then, unless a propagation is already
  // running, copies the value to the chained layers' sliders once.
  void set_value(float v) override;

  static bool propagation_running();

  tav_wptr<tav_widget> layer;
  tav_wptr<tav_widget> track;  // set by the layer when it joins a track

protected:
  tav_layerslider() = default;
};

class tav_audioslider : public tav_slider {
public:
  tav_audioslider() = default;
  ~tav_audioslider() override;
  // A vertical audio slider shows a level meter instead of its value.
  void render() override;

  double level = 0.0;  // measured level of the channel, 0..1
};

class tav_slider_ext : public tav_layerslider {
public:
  tav_slider_ext();
  ~tav_slider_ext() override;

  // Lays the parts out for a total width w: text 0.375 w, slider 0.375 w,
  // number field 0.25 w; one unit high, and no enlargement while touched.
  void set_right(float w) override;
  void set_bottom(float y2) override;
  float width() override;
  void render() override;
  void save_xml(TiXmlElement* parent) override;
  // Keeps the layout its owner gave it: only value, loval and hival load.
  void load_xml(TiXmlElement* element, int load_context) override;

  void set_text(const std::string& text) { this->text = text; }

  t_rectf text_rect{0.0f, 0.0f, 7.5f, 1.0f};
  std::string text;
  // The number field at the right end, attached to this slider. A widget
  // of its own (the registry owns it); queued for deletion with the slider.
  tav_wptr<tav_spinctrl> spin;

private:
  float spin_width();
};
