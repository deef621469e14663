#pragma once
// Headless surroundings for the widget core tests: a fresh registry per
// test, OpenGL calls swallowed (the state cache and the emulated matrix
// stacks still work), the interface projection of a 1700 x 900 canvas, a
// scripted mouse, cursor, info text, Shift key and translation, and a log
// receiver that keeps every line.
#include <app/tav_errors.h>
#include <app/tav_glstate.h>
#include <widgets/tav_widget.h>
#include <widgets/tav_widgetpass.h>
#include <widgets/tav_widgetregistry.h>
#include <widgets/tav_wptr.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tav_core_test {

struct scripted_host {
  int mouse_x = -1000;
  int mouse_y = -1000;
  std::vector<widget_cursor> cursors;
  std::vector<std::string> info_texts;
  bool shift = false;
  int64_t clock_ms = 0;
};
scripted_host& host();

class log_sink : public tav_log_receiver {
public:
  void receive_log(wxLogLevel, const wxString& text, time_t) override { lines.push_back(text.ToStdString()); }
  size_t count_containing(const std::string& part) const {
    size_t n = 0;
    for (const auto& line : lines)
      if (line.find(part) != std::string::npos) ++n;
    return n;
  }
  std::vector<std::string> lines;
};

// What a test widget saw, in order, shared by every probe of a test.
std::vector<std::string>& journal();

// A widget that journals its events and undo hooks, draws only its
// hit-test record (no fill), and can be told to throw from update.
class probe : public tav_widget {
public:
  explicit probe(int type = 99, std::string tag = "") : type_(type), tag_(std::move(tag)) {}
  ~probe() override { ++destroyed(); }
  int type_id() override { return type_; }
  void handle_event(const t_widget_mouse_event& e) override {
    kinds.push_back(e.kind);
    if (!tag_.empty()) journal().push_back(tag_ + ":" + std::to_string(e.kind));
    tav_widget::handle_event(e);
  }
  void ensure_undo_state() override {
    if (!tag_.empty()) journal().push_back(tag_ + ":ensure");
  }
  void store_undo_state() override {
    if (!tag_.empty()) journal().push_back(tag_ + ":store");
  }
  void render() override {
    record_window_extents();
    ++renders;
  }
  void update() override {
    ++updates;
    if (throw_in_update) throw "Null pointer";
    tav_widget::update();
  }
  void command(t_widget_command c) override { commands.push_back(c); }
  void untouch() override { ++untouches; }
  void relayout(float x1, float y1, float x2, float y2) override {
    relayouts.push_back(t_rectf{x1, y1, x2, y2});
  }
  static int& destroyed() {
    static int n = 0;
    return n;
  }

  std::vector<int> kinds;
  std::vector<t_widget_command> commands;
  std::vector<t_rectf> relayouts;
  int renders = 0;
  int updates = 0;
  int untouches = 0;
  bool throw_in_update = false;

private:
  int type_;
  std::string tag_;
};

template <typename T>
tav_wptr<tav_widget> wp(T* widget) {
  return tav_wptr<tav_widget>(static_cast<tav_widget*>(widget));
}

// Destroys a widget the registry's way: queued, then the deletion phase.
void destroy_now(tav_widget* widget);

// One whole widget pass (touch expiry, deletions, updates, drawing of the
// top-level widgets recording their rectangles) at the given frame clock,
// after a frame set-up that left `mode_left` as the current matrix mode.
void run_pass(int64_t clock_ms, GLenum mode_left = GL_MODELVIEW);

class widget_core_test : public ::testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;

  log_sink log;

private:
  gl_api_table saved_api_{};
  gl_host_hooks saved_hooks_;
  tav_widget_host saved_widget_host_;
};

constexpr int canvas_w = 1700;
constexpr int canvas_h = 900;

}  // namespace tav_core_test
