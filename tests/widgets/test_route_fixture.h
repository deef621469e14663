#pragma once
// Shared by the route, callback, slider and scrollbar tests: a registry for
// each test, a widget that records the commands it receives, and the few
// registry operations the tests drive (the frame pass, the hovered widget).
#include <app/tav_glstate.h>
#include <widgets/tav_widget.h>
#include <widgets/tav_widgetregistry.h>
#include <widgets/tav_wptr.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace tav_widget_test {

// A plain widget that keeps every command it gets.
class probe_widget : public tav_widget {
public:
  static constexpr int probe_type_id = 99;
  explicit probe_widget(int type = probe_type_id) : type_(type) {}
  int type_id() override { return type_; }
  void command(t_widget_command c) override { commands.push_back(c); }
  std::vector<t_widget_command> commands;

private:
  int type_;
};

// The frame clock the widgets read, set by the tests.
inline int64_t& test_clock_ms() {
  static int64_t clock = 0;
  return clock;
}

// What every test of these suites needs around it: an empty registry and
// the frame clock taken from test_clock_ms(). start() in SetUp, stop() in
// TearDown (which deletes every widget still registered).
class widget_env {
public:
  void start();
  void stop();

private:
  gl_host_hooks saved_hooks_;
};

// One widget pass without drawing: deletions, then updates.
void frame_pass();
// The widget under the pointer as the registry tracks it.
void set_hovered(tav_widget* widget);
// Deletes a widget the way the registry does.
void destroy(tav_widget* widget);
// Records a widget under a saved id of a load, as loading a file does.
void record_saved_id(tav_widget* widget, int saved_id, int load_offset);
// A mouse event aimed at window extents (x1, y1)-(x2, y2), pointer (x, y).
t_widget_mouse_event mouse(int kind, float x1, float y1, float x2, float y2, float x, float y);

// A tracking pointer to a registered widget.
template <typename T>
tav_wptr<tav_widget> ptr(T* widget) {
  return tav_wptr<tav_widget>(static_cast<tav_widget*>(widget));
}

class widget_test : public ::testing::Test {
protected:
  void SetUp() override { env_.start(); }
  void TearDown() override { env_.stop(); }

private:
  widget_env env_;
};

}  // namespace tav_widget_test
