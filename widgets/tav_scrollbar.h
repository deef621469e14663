#pragma once
// The scrollbar: a slider whose value is the scroll position (1 = the start
// of the content, 0 = its end), drawn as a rounded track with a thumb whose
// length shows the visible share of the content. Clicks and drags on the
// track move it, and so does the mouse wheel, which it hears as a raw canvas
// event through the event dispatcher: the wheel moves only the active
// scrollbar, the one the pointer was over last.
//
// Construction makes no OpenGL call: the shared disc geometry of the rounded
// ends is built at the first draw.
#include <widgets/tav_eventdispatcher.h>
#include <widgets/tav_slider.h>

class wxMouseEvent;

class tav_scrollbar : public tav_slider, public tav_eventreceiver<wxMouseEvent> {
public:
  static constexpr int scrollbar_type_id = 22;
  static constexpr int disc_segments = 60;

  tav_scrollbar();
  ~tav_scrollbar() override;

  int type_id() override { return scrollbar_type_id; }
  void handle_event(const t_widget_mouse_event& event) override;
  void render() override;
  // With a thumb shorter than the track, maps v through the press position
  // so the thumb follows the pointer from where it was grabbed.
  void set_value(float v) override;
  // The mouse wheel: 0.1 per event, active scrollbar only.
  void receive(wxMouseEvent& event) override;

  // Both counts above 0: the thumb becomes visible / total of the track,
  // kept within 0.1..1. Otherwise nothing changes.
  void set_content_size(int visible, int total);

  // The scrollbar the wheel moves; none at start and after any scrollbar
  // is destroyed.
  static tav_scrollbar* active();

  // The thumb's extent along the track, as fractions from its low end.
  float thumb_start() const;
  float thumb_end() const;

  float visible_count = 0.0f;
  float total_count = 0.0f;
  float thumb_fraction = 1.0f;
  float grab_position = 1.0f;

private:
  // A drag hands the pointer position to set_value at the next update.
  void start_value_pass(float position);
  static void draw_disc(float radius);
  static void ensure_disc_geometry();
  void draw_capsule(float low, float high, float cross_center, float thickness, bool along_x);
};
