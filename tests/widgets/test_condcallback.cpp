/*
 * Checks callbacks that fire when a condition such as "value>0.5" holds. Splitting the text and
 * comparing the numbers are tested on their own first; the remaining tests arm callbacks on one
 * probe widget, run frame_pass and read the commands another probe received. The last argument
 * when arming marks a once-callback, which is removed after it fires. The later tests cover
 * changes to the callback list while a pass is running over it, where the order of firing, removal
 * and restart matters most.
 */
#include "test_route_fixture.h"

#include <app/tav_errors.h>
#include <widgets/tav_condcallback.h>

#include <app/tav_muparser.h>

#include <mutex>
#include <string>
#include <vector>

using namespace tav_widget_test;

namespace {

// left, op and right are compared only when matched is true, so the failing rows leave them empty.
struct split_case {
  const char* expression;
  bool matched;
  const char* left;
  const char* op;
  const char* right;
};

// Collects report_error lines for the test that installs it.
class error_sink : public tav_log_receiver {
public:
  // Registers itself for its lifetime. The destructor sets no receiver at all, rather than an
  // earlier one, so two sinks must not overlap.
  error_sink() { set_log_receiver(this); }
  ~error_sink() override { set_log_receiver(nullptr); }
  void receive_log(wxLogLevel, const wxString& text, time_t) override {
    std::lock_guard<std::mutex> lock(mutex_);
    lines.push_back(text.ToStdString());
  }
  std::vector<std::string> lines;

private:
  std::mutex mutex_;
};

}  // namespace

// Both sides need at least one character, so "value>" and "<0.5" do not match. Two-character
// operators win over their first character: "value>=0.5" gives ">=" and not ">" with "=0.5" on the
// right.
TEST(CondCallbackSplit, FollowsLeftmostLongestGroups) {
  double value = 0.0;
  tav_cond_callbacks set(&value);
  const split_case cases[] = {
      {"value>0.5", true, "value", ">", "0.5"},
      {"value>=0.5", true, "value", ">=", "0.5"},
      {"value<=0.5", true, "value", "<=", "0.5"},
      {"value==0.5", true, "value", "==", "0.5"},
      {"millis>=10000", true, "millis", ">=", "10000"},
      // The greedy first group takes everything up to the last operator
      // that leaves a right side.
      {"a<b<c", true, "a<b", "<", "c"},
      {"a==b==c", true, "a==b", "==", "c"},
      {"x>=<y", true, "x>=", "<", "y"},
      {"value", false, "", "", ""},
      {"value>", false, "", "", ""},
      {"<0.5", false, "", "", ""},
      {"", false, "", "", ""},
  };
  for (const split_case& c : cases) {
    SCOPED_TRACE(c.expression);
    const t_cond_split parts = set.split(c.expression);
    EXPECT_EQ(parts.matched, c.matched);
    if (!c.matched) continue;
    EXPECT_EQ(parts.left, c.left);
    EXPECT_EQ(parts.op, c.op);
    EXPECT_EQ(parts.right, c.right);
  }
}

// Equality allows a difference of about 0.00001: 0.500009 equals 0.5 but 0.50002 does not. The
// strict comparison has no such margin, so 0.500001 > 0.5 holds although the two would also count
// as equal.
TEST(CondCallbackCompare, EqualityWithinTolerance) {
  struct compare_case {
    double left;
    const char* op;
    double right;
    bool holds;
  };
  const compare_case cases[] = {
      {0.500009, "==", 0.5, true}, {0.50002, "==", 0.5, false}, {10000, ">=", 10000, true},
      {0.5, "<=", 0.5, true},      {0.4, "<=", 0.5, true},      {0.6, "<=", 0.5, false},
      {0.5, "<", 0.5, false},      {0.4, "<", 0.5, true},       {0.5, ">", 0.5, false},
      {0.500001, ">", 0.5, true},  {0.49, ">=", 0.5, false},
  };
  for (const compare_case& c : cases) {
    SCOPED_TRACE(std::to_string(c.left) + c.op + std::to_string(c.right));
    EXPECT_EQ(cond_compare(c.left, c.op, c.right), c.holds);
  }
}

using CondCallbacks = widget_test;

// There is no edge detection: two frames at 0.6 send two commands. They carry the command number
// with value and kind 0, not the watched value.
TEST_F(CondCallbacks, LevelTriggeredFiresEveryFrameWhileTrue) {
  auto* watched = new probe_widget;
  auto* target = new probe_widget;
  watched->add_conditional_callback("value>0.5", ptr(target), 7, false);
  watched->set_value(0.6f);
  frame_pass();
  frame_pass();
  ASSERT_EQ(target->commands.size(), 2u);
  EXPECT_EQ(target->commands[0].command, 7.0f);
  EXPECT_EQ(target->commands[0].value, 0.0f);
  EXPECT_EQ(target->commands[0].kind, 0.0f);
  watched->set_value(0.4f);
  frame_pass();
  EXPECT_EQ(target->commands.size(), 2u);
}

TEST_F(CondCallbacks, OnceCallbackFiresOnceAndIsGone) {
  auto* watched = new probe_widget;
  auto* target = new probe_widget;
  watched->add_conditional_callback("value>0.5", ptr(target), 3, true);
  // A frame in which the condition is false must not use up the once-callback; it has to wait
  // until the condition holds.
  frame_pass();
  EXPECT_TRUE(target->commands.empty());
  watched->set_value(0.9f);
  frame_pass();
  frame_pass();
  EXPECT_EQ(target->commands.size(), 1u);
}

// Each callback is removed as it fires, so this catches a pass that skips the neighbour moving
// into the freed place.
TEST_F(CondCallbacks, ThreeOnceCallbacksAllFireInOneFrame) {
  auto* watched = new probe_widget;
  auto* target = new probe_widget;
  watched->set_value(0.5f);
  watched->add_conditional_callback("value==0.5", ptr(target), 1, true);
  watched->add_conditional_callback("value<=0.5", ptr(target), 2, true);
  watched->add_conditional_callback("value>=0.5", ptr(target), 3, true);
  frame_pass();
  std::vector<float> fired;
  for (const t_widget_command& c : target->commands) fired.push_back(c.command);
  EXPECT_EQ(fired, (std::vector<float>{1, 2, 3}));
  frame_pass();
  EXPECT_EQ(target->commands.size(), 3u);
}

// A lasting callback placed before a once-callback can send twice in one frame: 1 fires, 2 fires
// and is removed, then the restarted pass reaches 1 again. Targets must tolerate the repeat.
TEST_F(CondCallbacks, EarlierCallbacksRunAgainAfterARemoval) {
  auto* watched = new probe_widget;
  auto* target = new probe_widget;
  watched->set_value(1.0f);
  watched->add_conditional_callback("value>0", ptr(target), 1, false);
  watched->add_conditional_callback("value>0", ptr(target), 2, true);
  frame_pass();
  std::vector<float> fired;
  for (const t_widget_command& c : target->commands) fired.push_back(c.command);
  // The pass starts over after the once-callback went.
  EXPECT_EQ(fired, (std::vector<float>{1, 2, 1}));
}

// "millis" reads the frame clock, which the test sets by hand; 9999 and 10000 pin the boundary of
// ">=".
TEST_F(CondCallbacks, FrameClockIsMillis) {
  auto* watched = new probe_widget;
  auto* target = new probe_widget;
  watched->add_conditional_callback("millis>=10000", ptr(target), 1, false);
  test_clock_ms() = 9999;
  frame_pass();
  EXPECT_TRUE(target->commands.empty());
  test_clock_ms() = 10000;
  frame_pass();
  EXPECT_EQ(target->commands.size(), 1u);
}

TEST_F(CondCallbacks, UnknownVariableIsReportedEveryFrameAndNeverFires) {
  error_sink sink;
  auto* watched = new probe_widget;
  auto* target = new probe_widget;
  watched->set_value(1.0f);
  // The text splits properly into "value", ">" and "x", so the failure comes from evaluating x,
  // which has no definition.
  watched->add_conditional_callback("value>x", ptr(target), 1, false);
  frame_pass();
  frame_pass();
  EXPECT_TRUE(target->commands.empty());
  int reports = 0;
  const std::string prefix = "error in tav_widget::evaluate_conditional_callback: ";
  for (const std::string& line : sink.lines) {
    // The prefix may stand anywhere in the log line. The length check below starts from where it
    // was found, so it proves that text follows the prefix.
    if (line.find(prefix) != std::string::npos) {
      ++reports;
      EXPECT_GT(line.size(), line.find(prefix) + prefix.size()) << "the parser's message follows";
    }
  }
  EXPECT_EQ(reports, 2);
}

// Unlike an unknown variable, text that cannot be split is passed over silently, with neither a
// command nor a report.
TEST_F(CondCallbacks, NoOperatorOrEmptySideNeverFiresNorReports) {
  error_sink sink;
  auto* watched = new probe_widget;
  auto* target = new probe_widget;
  watched->add_conditional_callback("value", ptr(target), 1, false);
  watched->add_conditional_callback("value>", ptr(target), 2, false);
  frame_pass();
  EXPECT_TRUE(target->commands.empty());
  EXPECT_TRUE(sink.lines.empty());
}

TEST_F(CondCallbacks, EmptyTargetStillDropsAOnceCallback) {
  auto* watched = new probe_widget;
  auto* bystander = new probe_widget;
  watched->add_conditional_callback("value>=0", tav_wptr<tav_widget>(), 1, true);
  watched->add_conditional_callback("value>=0", tav_wptr<tav_widget>(), 2, false);
  // Placed after the once-callback, so the restart caused by that removal happens before this one
  // is reached, and it still sends one command per frame.
  watched->add_conditional_callback("value>=0", ptr(bystander), 3, false);
  const t_cond_cb record{1, tav_wptr<tav_widget>(), "value>=0", true};
  // The result tells the pass to remove the callback, so it must be true even when there was no
  // target to send to.
  EXPECT_TRUE(watched->evaluate_conditional_callback(record)) << "a holding once-callback fired";
  frame_pass();
  // The once-callback is gone, the lasting one without a target stays, and
  // the callback with a target was not disturbed by the empty ones.
  const std::vector<t_cond_cb>& left = watched->conditional_callbacks()->callbacks();
  ASSERT_EQ(left.size(), 2u);
  EXPECT_EQ(left[0].command, 2);
  EXPECT_EQ(left[1].command, 3);
  frame_pass();
  EXPECT_EQ(watched->conditional_callbacks()->callbacks().size(), 2u);
  ASSERT_EQ(bystander->commands.size(), 2u) << "one command per frame";
  EXPECT_EQ(bystander->commands[0].command, 3.0f);
}

// Clearing must leave the widget usable: callback 1 never fires, and the one added afterwards
// works as on a new widget.
TEST_F(CondCallbacks, ClearedCallbacksStartAFreshParser) {
  auto* watched = new probe_widget;
  auto* target = new probe_widget;
  watched->add_conditional_callback("value>=0", ptr(target), 1, false);
  watched->clear_conditional_callbacks();
  frame_pass();
  EXPECT_TRUE(target->commands.empty());
  watched->add_conditional_callback("value>=0", ptr(target), 2, false);
  frame_pass();
  ASSERT_EQ(target->commands.size(), 1u);
  EXPECT_EQ(target->commands[0].command, 2.0f);
}

namespace {
// Reacts to a callback by rebuilding the callbacks of the widget that sent
// it, as a clip does when it re-arms its timing.
class rearming_widget : public probe_widget {
public:
  // Runs inside the watched widget's pass, so clear and add change the list being walked. The
  // command is recorded first, and a null watched turns the rebuilding off.
  void command(t_widget_command c) override {
    probe_widget::command(c);
    if (watched == nullptr) return;
    tav_cond_callbacks* set = watched->conditional_callbacks();
    set->clear();
    set->add(t_cond_cb{9, tav_wptr<tav_widget>(this), "value>=0", false});
  }
  tav_widget* watched = nullptr;
};
}  // namespace

// Callback 1 fires and its target replaces both callbacks with 9. Callback 2 must then not fire, 9
// must wait for the next frame, and the removal due for once-callback 1 must not take 9, which now
// stands in its place.
TEST_F(CondCallbacks, ClearedByTheTargetDuringThePass) {
  auto* watched = new probe_widget;
  auto* target = new rearming_widget;
  target->watched = watched;
  watched->add_conditional_callback("value>=0", ptr(target), 1, true);
  watched->add_conditional_callback("value>=0", ptr(target), 2, true);
  frame_pass();
  ASSERT_EQ(target->commands.size(), 1u);
  EXPECT_EQ(target->commands[0].command, 1.0f);
  ASSERT_EQ(watched->conditional_callbacks()->callbacks().size(), 1u);
  // Stops the rebuilding, so the next frame shows 9 firing without the list changing again.
  target->watched = nullptr;
  frame_pass();
  ASSERT_EQ(target->commands.size(), 2u);
  EXPECT_EQ(target->commands[1].command, 9.0f);
}

namespace {
// The same through the widget's own operations: clearing through the base
// must keep the callback set alive while its pass runs (freed in the middle
// of its own loop otherwise; the sanitizer run catches the use after free).
class rearming_through_base : public probe_widget {
public:
  // Goes through the widget's clear_conditional_callbacks instead of the set's clear, so the
  // widget could drop the very object whose loop is running.
  void command(t_widget_command c) override {
    probe_widget::command(c);
    if (watched == nullptr) return;
    watched->clear_conditional_callbacks();
    watched->add_conditional_callback("value>=0", tav_wptr<tav_widget>(this), 7, false);
  }
  tav_widget* watched = nullptr;
};
}  // namespace

TEST_F(CondCallbacks, WidgetClearDuringItsOwnPassKeepsTheSet) {
  auto* watched = new probe_widget;
  auto* target = new rearming_through_base;
  target->watched = watched;
  watched->add_conditional_callback("value>=0", ptr(target), 1, false);
  watched->add_conditional_callback("value>=0", ptr(target), 2, false);
  // Kept to compare addresses after the pass: clearing must empty this object, not replace it.
  tav_cond_callbacks* before = watched->conditional_callbacks();
  frame_pass();
  ASSERT_EQ(target->commands.size(), 1u);
  EXPECT_EQ(target->commands[0].command, 1.0f);
  EXPECT_EQ(watched->conditional_callbacks(), before);
  target->watched = nullptr;
  // The callback added during the first pass fires now, which shows that the kept set still works
  // after being cleared in mid-pass.
  frame_pass();
  ASSERT_EQ(target->commands.size(), 2u);
  EXPECT_EQ(target->commands[1].command, 7.0f);
}
