#pragma once
// The clickable element of the operating surface and the base of most
// controls. A button tracks the pointer over it, draws a shaded face and a
// bevelled frame, and hands every mouse event it receives and every change
// of its value to its linked widget as a t_widget_command, so owners react
// in their own command() instead of subclassing.
//
// tav_widget is a virtual base so that the toggleable text button can join a
// text-button part and a choice part over one button and one widget part.
#include <widgets/tav_widget.h>
#include <widgets/tav_wptr.h>

#include <GL/glew.h>

#include <cstdint>

class tav_button : public virtual tav_widget {
public:
  static constexpr int button_type_id = 1;
  // Kind of the map-facet widget of the control maps: dropping a button
  // there makes it the receiver of the facet's control event.
  static constexpr int map_facet_type_id = 19;

  tav_button();
  ~tav_button() override;

  void handle_event(const t_widget_mouse_event& event) override;
  void render() override;
  void draw_outline() override;
  // Face and frame, both from the owner's colour.
  virtual void render_framed();
  int type_id() override { return button_type_id; }
  void save_xml(TiXmlElement* parent) override;
  void load_xml(TiXmlElement* element, int load_context) override;
  // Stores the value, then sends (link index, value, 0, 0 when above 0.01
  // else 1) to the linked widget.
  void set_value(float v) override;

  // The button drawn as a picture inset by 0.1 (texture 0: the bound one).
  void render_with_texture(GLuint texture, double u, double v);
  void render_with_bound_texture(double u, double v);
  // Measures extents and records the hit test with a fully clear fill.
  void render_in_ui_colour();

  // Sends (link index, value, 0, kind) when a linked widget is set.
  void send_to_link(float value, float kind);

  // The control maps (a higher subsystem) install the drop on a map facet.
  using facet_drop_fn = void (*)(tav_widget* facet, tav_wptr<tav_widget> receiver);
  static void set_facet_drop_handler(facet_drop_fn handler);

  int hover_since = 0;  // frame clock (ms) when the pointer came over
  bool highlight = true;
  bool mouse_over = false;
  bool mouse_down = false;
  float shading = 25.0f;  // darkening towards y1, in 1/255 steps
};
