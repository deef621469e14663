#pragma once
// The list of running frame-cache compressions: one row per media, with a
// button that suspends and resumes it, the media's source path and a
// frames-written counter.
//
// The widget toolkit lies below the media subsystem, so the list knows a
// media only as an opaque key with its path. Whoever owns the compression
// thread's listener (the editor, or the program until the editor exists)
// feeds it: sync_tasks when the task set changes, set_progress after every
// written frame. Both may arrive on the compression thread; they change the
// rows under the list's own lock, and the main thread draws from a copy it
// takes at the start of each drawing. A click on a row's button goes back
// through the suspend handler the feeder installs.
#include <widgets/tav_widget.h>
#include <widgets/tav_wptr.h>

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

class tav_scrollbar;
class tav_textbutton;

class tav_compressionprogress : public tav_widget {
public:
  static constexpr int compressionprogress_type_id = 29;
  static constexpr int first_link = 100;

  // One compression task as the feeder hands it over.
  struct t_task {
    const void* media = nullptr;
    std::string path;
  };
  // One row as it is shown.
  struct t_row {
    const void* media = nullptr;
    std::string path;
    int done = 0;
    int total = 0;
    bool reported = false;
    bool suspended = false;
  };
  using suspend_handler = std::function<void(const void* media)>;

  tav_compressionprogress();
  ~tav_compressionprogress() override;

  int type_id() override { return compressionprogress_type_id; }
  void handle_event(const t_widget_mouse_event&) override {}
  void render() override;
  void command(t_widget_command c) override;

  // The rows afresh, in the order of the media keys; any thread.
  void sync_tasks(std::vector<t_task> tasks);
  // One row's counter; a media without a row is ignored. Any thread.
  void set_progress(const void* media, int total, int done);
  void clear_rows();
  void set_suspend_handler(suspend_handler handler) { on_suspend = std::move(handler); }

  // What the rows say now (a copy, taken under the lock).
  std::vector<t_row> rows_copy() const;
  static std::string progress_text(const t_row& row);
  // The main thread's view: rebuilds the row buttons when the rows changed
  // and fills their labels. Drawing does it first.
  void refresh_buttons();
  tav_textbutton* suspend_button(int row) const;
  tav_textbutton* progress_label(int row) const;
  tav_scrollbar* scrollbar() const { return scrollbar_.get_or_null(); }
  size_t button_rows() const { return buttons.size(); }

private:
  struct t_buttons {
    tav_wptr<tav_textbutton> suspend;
    tav_wptr<tav_textbutton> path;
    tav_wptr<tav_textbutton> progress;
  };
  void destroy_buttons();
  void draw_rows();

  tav_wptr<tav_scrollbar> scrollbar_;
  mutable std::mutex rows_lock;
  std::vector<t_row> rows;                // guarded by rows_lock
  unsigned long generation = 0;           // guarded: counts rebuilds of the rows
  unsigned long built_generation = ~0ul;  // main thread
  std::vector<t_buttons> buttons;         // main thread
  std::vector<const void*> button_media;  // main thread
  suspend_handler on_suspend;
};
