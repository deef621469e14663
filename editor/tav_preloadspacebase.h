#pragma once
// One numbered place of the preload bank: it owns the preload clip of its
// number and a button that covers it. The button is the place's face while
// the place is empty (it invites a file drop), the target of file drops and
// the click that opens the preload's preview. In grid mode the bank draws
// the place in its cell; in preview mode the bank draws it alone, enlarged,
// and the preload clip shows its expanded view with a "Close Preview"
// button. Main thread only.
#include <widgets/tav_textbutton.h>
#include <widgets/tav_widget.h>
#include <widgets/tav_wptr.h>

class tav_preloadclip;

// The place's face: a button of its own type, so that a preload dropped on
// it is recognised as dropped on a place; it shows its caption.
class tav_preloadbutton : public tav_textbutton {
public:
  static constexpr int preloadbutton_type_id = 15;
  int type_id() override { return preloadbutton_type_id; }
};

class tav_preloadspacebase : public tav_widget {
public:
  static constexpr int place_type_id = 43;
  // Link indexes of the three senders the place listens to.
  enum : int { link_button = 0, link_clip = 1, link_close_preview = 2 };

  explicit tav_preloadspacebase(int number);
  ~tav_preloadspacebase() override;

  int type_id() override { return place_type_id; }
  void handle_event(const t_widget_mouse_event&) override {}
  void render() override;
  void command(t_widget_command command) override;

  void open_preview();
  void close_preview();

  // The bank's layout.
  virtual bool no_row_advance() { return false; }
  virtual float place_width();
  virtual float place_height();
  virtual float gap_x() { return 0.1f * place_width(); }
  virtual float gap_y() { return gap_x(); }
  virtual bool is_preview_open() { return preview_open; }

  int number() const { return number_; }
  tav_preloadclip& clip() const { return *preload_clip; }

  tav_wptr<tav_preloadbutton> place_button;
  tav_wptr<tav_preloadclip> preload_clip;
  bool preview_open = false;

private:
  int number_;
};
