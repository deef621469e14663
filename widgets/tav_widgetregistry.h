#pragma once
// The owner of every live widget of the operating surface.
//
// Hands each new widget its registry number (the most recently freed number
// first, else the count of registered widgets), holds the one strong
// reference that keeps it alive, finds widgets by number, by name and by the
// id a document saved for them, keeps the top-level widgets drawn every
// frame, the widgets updated every frame and the queue of widgets waiting to
// be destroyed. Once per frame it runs its pass (deletions, updates,
// drawing); it delivers every mouse event to every registered widget.
//
// One process-wide instance, made by create() (or by the first widget) and
// gone with destroy(); everything is reached through the static operations.
// Main thread only.
//
// Containers are keyed by what cannot change while the key is inside:
// registry numbers, names, (saved id, load offset) pairs and the widget
// address of a registered widget. A saved-id entry also remembers which
// registration it designates, so a widget that later takes the same number
// (or address) is never returned for an old saved id.
#include <widgets/tav_widget.h>
#include <widgets/tav_wptr.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class tav_widgetregistry {
public:
  // ---- The instance ----
  static void create();
  // clear(), then the registry itself.
  static void destroy();
  static bool exists();
  // The instance, for the engine's process-wide pointer; null before
  // create() and after destroy().
  static tav_widgetregistry* current_instance() { return current; }

  // ---- Registration (from the widget's constructor and destructor) ----
  static long register_widget(tav_widget* widget);
  static void unregister_widget(const tav_wptr<tav_widget>& widget);

  // ---- Lookups ----
  // Throws "access non-existing widget" for a number that is not registered.
  static tav_wptr<tav_widget> get(long number);
  static bool is_registered(long number);
  static size_t widget_count();

  static void set_name(const tav_wptr<tav_widget>& widget, const std::string& name);
  // Empty for an unknown name or a dead widget.
  static tav_wptr<tav_widget> find_by_name(const std::string& name);

  static void record_saved_id(const tav_wptr<tav_widget>& widget, long saved_id, long load_offset);
  static tav_wptr<tav_widget> find_by_saved_id(long saved_id, long load_offset);
  // The number the files' loaders know: saved id + load offset + 1000000.
  static long saved_id_key(long saved_id, long load_offset) { return saved_id + load_offset + 1000000; }

  // ---- Per-frame sets ----
  // Permanent for the widget's life.
  static void add_to_update_set(const tav_wptr<tav_widget>& widget);
  static bool in_update_set(const tav_widget* widget);
  // Moves an existing entry to the end (drawn last, on top).
  static void add_top_level(const tav_wptr<tav_widget>& widget);
  static void remove_top_level(const tav_wptr<tav_widget>& widget);
  static std::vector<tav_wptr<tav_widget>> top_level_widgets();
  // Destroyed at the start of the next pass, never at once.
  static void queue_deletion(const tav_wptr<tav_widget>& widget);
  // Records kept for saved ids and names, dead ones included until the
  // next sweep.
  static size_t saved_id_record_count();
  static size_t name_record_count();
  static void schedule_deletion(const tav_wptr<tav_widget>& widget) { queue_deletion(widget); }
  static size_t deletion_queue_length();

  // ---- The pass ----
  // run_deletions, run_updates, capture of the view, draw_top_level.
  static void frame_pass();
  // Last queued first; widgets queued meanwhile (a destroyed widget's
  // routes) go in the same loop. Exceptions are not caught here.
  static void run_deletions();
  // Every widget of the update set; one that throws is logged and the
  // others go on.
  static void run_updates();
  // Every top-level widget inside its own GL attribute save, starting in
  // the modelview matrix mode; one that throws is logged and the others go
  // on.
  static void draw_top_level();

  // ---- Mouse ----
  // Every registered widget, in ascending number: the target gets the event
  // (a press after its ensure_undo_state, a release followed by its
  // store_undo_state); the others kind 5 on a press, else kind 3 once.
  static void dispatch_mouse_event(const tav_wptr<tav_widget>& target, const t_widget_mouse_event& event);
  // The kind last delivered to a widget (3 when none yet).
  static int last_kind(long number);

  static tav_wptr<tav_widget> pressed_widget();
  static tav_wptr<tav_widget> last_pressed_widget();
  static tav_wptr<tav_widget> hovered_widget();
  static tav_wptr<tav_widget> drag_source();
  static void set_pressed(const tav_wptr<tav_widget>& widget);
  static void set_last_pressed(const tav_wptr<tav_widget>& widget);
  static void set_hovered(const tav_wptr<tav_widget>& widget);
  static void set_drag_source(const tav_wptr<tav_widget>& widget);

  // Empties pressed and hovered, then destroys every top-level widget at
  // once, the last entry first, and every widget still queued.
  static void clear();

  // Deletes every widget still registered (tests, shutdown after clear).
  static void destroy_all_widgets();

private:
  struct t_strong_ref {
    tav_widget* widget;
    tav_ptrbase* block;
  };
  struct t_wp {
    std::unique_ptr<t_strong_ref> holder;
    int last_kind = widget_event_leave;
    unsigned long serial = 0;  // which registration this is
  };
  struct t_saved_entry {
    long number;
    unsigned long serial;
  };

  tav_widgetregistry() = default;
  static tav_widgetregistry& instance();
  static tav_widgetregistry* current;

  void unregister(tav_widget* widget);
  tav_wptr<tav_widget> lookup(long number) const;
  void deliver(long number, tav_widget* target, const t_widget_mouse_event& event);
  bool saved_entry_alive(const t_saved_entry& entry) const;
  void sweep_dead_records();

  tav_wptr<tav_widget> pressed_;
  tav_wptr<tav_widget> last_pressed_;
  tav_wptr<tav_widget> drag_source_;
  tav_wptr<tav_widget> hovered_;
  std::map<long, t_wp> numbers_;
  std::map<const tav_widget*, long> widgets_;
  std::vector<long> free_numbers_;
  // Ordered by registry number: no behaviour depends on the order.
  std::map<long, tav_wptr<tav_widget>> update_set_;
  std::vector<tav_wptr<tav_widget>> top_level_;
  std::map<std::pair<long, long>, t_saved_entry> saved_ids_;
  std::vector<tav_wptr<tav_widget>> deletion_queue_;
  std::map<std::string, tav_wptr<tav_widget>> names_;
  unsigned long next_serial_ = 1;
  // Dead saved-id and name records are swept when the two maps together
  // reach this size, which then doubles: every load adds records, so a
  // long show must not grow them without end.
  size_t sweep_at_records_ = 1024;
};
