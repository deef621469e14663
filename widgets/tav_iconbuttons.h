#pragma once
// Buttons that show a symbol or a picture instead of a label: the
// transport buttons (play, pause, first, previous, next, skip), the arrow
// in four directions, the maximise frame; the toggle whose face is one of
// three skin pictures (at rest, under the pointer, on); and the textured
// buttons that their owners draw with previews.
#include <widgets/tav_button.h>
#include <widgets/tav_choice.h>
#include <widgets/tav_skin.h>

#include <string>

// The symbol drawing shared by the transport and icon buttons: the face,
// then with depth testing off the symbol, in the symbol colour unless a
// class says otherwise. Points are fractions of the box.
class tav_symbolbutton : public tav_button {
public:
  void render() override;

protected:
  virtual void draw_symbol() = 0;
  void triangle(float ax, float ay, float bx, float by, float cx, float cy) const;
  void bar(float ax, float ay, float bx, float by) const;
};

class tav_playbutton : public tav_symbolbutton {
public:
  // A release flips running first.
  void handle_event(const t_widget_mouse_event& event) override;
  void set_running(bool on) { running = on; }
  void set_fixed_icon(bool on) { fixed_icon = on; }
  bool running = false;
  bool fixed_icon = false;

protected:
  void draw_symbol() override;
};

class tav_pausebutton : public tav_symbolbutton {
public:
  void handle_event(const t_widget_mouse_event& event) override;
  // A value of exactly 1 flips paused.
  void set_value(float v) override;
  void set_paused(bool on) { paused = on; }
  bool paused = false;

protected:
  void draw_symbol() override;
};

class tav_stepfirstbutton : public tav_symbolbutton {
protected:
  void draw_symbol() override;
};
class tav_stepprevbutton : public tav_symbolbutton {
protected:
  void draw_symbol() override;
};
class tav_stepnextbutton : public tav_symbolbutton {
protected:
  void draw_symbol() override;
};
class tav_skiptonextbutton : public tav_symbolbutton {
protected:
  void draw_symbol() override;
};

class tav_arrowbutton : public tav_symbolbutton {
public:
  int direction = 0;  // 0 up (+y), 1 down, 2 right (+x), 3 left

protected:
  void draw_symbol() override;
};

class tav_maximizebutton : public tav_symbolbutton {
protected:
  void draw_symbol() override;
};

// A toggle showing one of three skin pictures; with no picture at rest it
// draws nothing at all.
class tav_mousesensitive_texture_button : public tav_toggleabletextbutton {
public:
  // Names relative to the resources, e.g. "skin/recast/videoA.jpg".
  tav_mousesensitive_texture_button(const std::string& normal, const std::string& hover,
                                    const std::string& active);
  explicit tav_mousesensitive_texture_button(const std::string& all)
      : tav_mousesensitive_texture_button(all, all, all) {}
  void render() override;

  tav_skin_media* normal_picture = nullptr;
  tav_skin_media* hover_picture = nullptr;
  tav_skin_media* active_picture = nullptr;
  tav_skin_media* current_picture = nullptr;
};

// Drawn entirely by its owner (render_with_texture and the like).
class tav_texturedbutton : public tav_button {
public:
  void render() override {}
};

class tav_layerpreviewbutton : public tav_texturedbutton {
public:
  static constexpr int layerpreview_type_id = 16;
  int type_id() override { return layerpreview_type_id; }
};
