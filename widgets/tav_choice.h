#pragma once
// On/off buttons: the state is the widget value (on above 0.5), flipped when
// the mouse button is released over the control.
//
//   tav_choice                the check box: its label ("x" by default) is
//                             drawn only while it is on
//   tav_toggleabletextbutton  a text button that toggles and shows its state
//                             by a red tint of its face
//   tav_openpanelchoice       a choice drawn as a disclosure triangle
#include <widgets/tav_textbutton.h>

class tav_choice : public virtual tav_textbutton {
public:
  static constexpr int choice_type_id = 12;

  tav_choice();
  ~tav_choice() override;

  void handle_event(const t_widget_mouse_event& event) override;
  void render() override;
  int type_id() override { return choice_type_id; }
  void set_value(float v) override;
  void save_xml(TiXmlElement* parent) override;
  void load_xml(TiXmlElement* element, int load_context) override;

  // 0 becomes 1, every value above 0 becomes 0.
  static float toggled_value(double value);
};

class tav_toggleabletextbutton : public virtual tav_textbutton, public virtual tav_choice {
public:
  tav_toggleabletextbutton();
  ~tav_toggleabletextbutton() override;

  int type_id() override { return choice_type_id; }
  void render() override;
  // The linked widget receives exactly one command per event, carrying the
  // event's kind and the value after the toggle.
  void handle_event(const t_widget_mouse_event& event) override;
  void save_xml(TiXmlElement* parent) override { tav_choice::save_xml(parent); }
  void load_xml(TiXmlElement* element, int load_context) override {
    tav_choice::load_xml(element, load_context);
  }
  void set_value(float v) override { tav_choice::set_value(v); }
};

class tav_openpanelchoice : public tav_choice {
public:
  tav_openpanelchoice();
  ~tav_openpanelchoice() override;

  // The triangle is drawn at the current drawing origin, scaled by the box
  // size: closed it points towards +x, open towards -y.
  void render() override;
};
