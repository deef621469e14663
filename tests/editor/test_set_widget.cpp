// The set as a widget: its width and disclosure, recall by value with its
// rest delay, OSC numbers counted from 1, the transport, moving, removing
// and naming patches, and the settings it keeps across runs.
#include <compositing/tav_trackmanager.h>
#include <gtest/gtest.h>
#include <oscpack/osc/OscOutboundPacketStream.h>
#include <oscpack/osc/OscReceivedElements.h>
#include <widgets/tav_choice.h>
#include <widgets/tav_dropdown.h>
#include <widgets/tav_widgetregistry.h>

#include "set_fixture.h"

namespace {

using titles_t = std::vector<std::string>;

// The fixture drives one set by hand: release() hands it a command as if a button had been let go,
// and frame_at() runs its pending recall at a chosen clock time. The clock is a plain static
// value, so the delays below are exact to the millisecond and no test sleeps.
struct SetWidget : ::testing::Test {
  set_env s;
  tav_set& set() { return *s.set; }
  float width() { return set().bbox.x2 - set().bbox.x1; }
  // Takes one of the tav_set::link_ constants. The command travels as a float, hence the cast.
  void release(int command) {
    t_widget_command c;
    c.command = static_cast<float>(command);
    c.kind = 1.0f;
    set().command(c);
  }
  // Runs the pending recall at a frame clock `ms` after the request.
  void frame_at(int64_t ms) {
    // The clock must move before the recall runs, because the set decides by it whether the
    // request has rested long enough. It stays at `ms` afterwards, so a set_value() that follows
    // is stamped with that time.
    set_env::now = ms;
    set().process_pending_recall();
  }
};

}  // namespace

TEST_F(SetWidget, TheSetAndItsTransportAnswerToTheirReceiverAddresses) {
  EXPECT_EQ(tav_widgetregistry::find_by_name("/tav/set").get_or_null(), static_cast<tav_widget*>(&set()));
  const char* names[] = {"/tav/set/first", "/tav/set/play", "/tav/set/prev", "/tav/set/next"};
  // The position in `names` is also the link index expected of the button: first 0, play 1, prev
  // 2, next 3. Reordering the list breaks the check.
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(names[i]);
    tav_wptr<tav_widget> button = tav_widgetregistry::find_by_name(names[i]);
    ASSERT_TRUE(button);
    EXPECT_EQ(button->link_index, i);
  }
  // A control value of 0 on "play" is its release: the first patch loads.
  s.fill(2);
  tav_widgetregistry::find_by_name("/tav/set/play")->set_value(0.0f);
  EXPECT_EQ(s.loads, std::vector<int>{0});
}

TEST_F(SetWidget, TheChoiceClosesAndOpensAndADraggedEdgeStaysBetweenTheLimits) {
  // With the right edge at 17 and a width of 2 the set starts at x1 = 15, fully open.
  EXPECT_FLOAT_EQ(set().bbox.x2, 17.0f);
  EXPECT_FLOAT_EQ(width(), 2.0f);
  EXPECT_FALSE(set().collapsed());
  EXPECT_TRUE(set().edge_flags & widget_edge_x1_draggable);
  set().panel_choice->tav_widget::set_value(0.0f);
  // The qualified call above sets the value through the base class. The width is checked only
  // after this command, which is how the set learns of the choice.
  release(tav_set::link_panel_choice);
  EXPECT_NEAR(width(), 0.4f, 1e-5);
  EXPECT_TRUE(set().collapsed());
  set().panel_choice->tav_widget::set_value(1.0f);
  release(tav_set::link_panel_choice);
  EXPECT_FLOAT_EQ(width(), 2.0f);

  // The right edge is held at 17 and only x1 varies. 10.0 asks for a width of 7 and gets 2; 16.9
  // asks for 0.1 and gets 0.4. Between the limits the width is kept as dragged: 0.5 still counts
  // as collapsed, 0.6 does not.
  struct drag_case {
    float x1, width;
    bool collapsed;
  } drags[] = {{10.0f, 2.0f, false},
               {16.9f, 0.4f, true},
               {16.5f, 0.5f, true},
               {16.4f, 0.6f, false},
               {15.8f, 1.2f, false}};
  for (const drag_case& d : drags) {
    SCOPED_TRACE(d.x1);
    set().relayout(d.x1, 0.0f, 17.0f, 10.0f);
    // 17 - 16.4f is not exactly 0.6f, so the widths are compared with a tolerance.
    EXPECT_NEAR(width(), d.width, 1e-5);
    EXPECT_EQ(set().collapsed(), d.collapsed);
    // A drag has to move the choice along with the width, or the next press on it would start from
    // the wrong state.
    EXPECT_FLOAT_EQ(set().panel_choice->tav_widget::get_value(), d.collapsed ? 0.0f : 1.0f);
  }
}

TEST_F(SetWidget, RecallByValueWaitsForRestBelowOneAndLoadsAtOnceFromOne) {
  // The expected patches fit value x 127 with the fraction dropped: 0.25 gives 31.75, so 31, and
  // 0.5 gives 63.5, so 63. Seventy patches are enough for these, while 0.9 (114.3) points past the
  // end. From 1 up the whole part is the index, so 39.9 means 39.
  s.fill(70);
  struct recall_case {
    float value;
    int64_t wait_ms;  // after the request: nothing up to here
    int patch;        // loaded at the next millisecond
  } cases[] = {
      {0.25f, 50, 31}, {0.0f, 50, 0}, {0.5f, 50, 63}, {1.0f, 0, 1}, {3.0f, 0, 3}, {39.9f, 0, 39},
  };
  // The cases lie a second apart, so none falls into the delay of the one before. They also name
  // six different patches, which keeps the skipping of a repeated recall out of this test.
  int64_t t = 1000;
  for (const recall_case& c : cases) {
    SCOPED_TRACE(c.value);
    s.loads.clear();
    set_env::now = t;
    set().set_value(c.value);
    // The wait must be exceeded, not just reached: a request made at 1000 is still pending at 1050
    // and loads at 1051. With no wait, the same millisecond loads nothing and the next one does.
    frame_at(t + c.wait_ms);
    EXPECT_TRUE(s.loads.empty());
    frame_at(t + c.wait_ms + 1);
    EXPECT_EQ(s.loads, std::vector<int>{c.patch});
    EXPECT_TRUE(set().current_patch == set().patch_at(c.patch));
    t += 1000;
  }
  // A patch past the end loads nothing and the request is used up.
  s.loads.clear();
  set_env::now = t;
  set().set_value(0.9f);  // patch 114 of 70
  frame_at(t + 51);
  frame_at(t + 200);
  EXPECT_TRUE(s.loads.empty());
  // The cleared request time keeps later frames from trying the missing patch again; the frame at
  // t + 200 has already shown that none does.
  EXPECT_EQ(set().recall_requested_at, tav_set::none);
}

TEST_F(SetWidget, AMovingFaderLoadsOnlyThePatchItRestsOn) {
  s.fill(70);
  // The times below are worked out for a delay of 50 ms, so it is set here and not left to a
  // default.
  s.env.config->set_int("/io/dmx/", "patchloadingdelay", 50);
  set_env::now = 1000;
  set().set_value(0.25f);
  frame_at(1030);
  set().set_value(0.5f);
  // This is 60 ms after the first request, so patch 31 would load here if the second request had
  // not restarted the delay.
  frame_at(1060);  // 30 ms after the second: still resting
  // 51 ms after the request made at 1030, the first moment at which patch 63 may load.
  frame_at(1081);
  // A later frame shows that the load happens once.
  frame_at(1200);
  EXPECT_EQ(s.loads, std::vector<int>{63});
}

TEST_F(SetWidget, ARepeatedRecallOfTheSamePatchIsSkippedOnce) {
  s.fill(4);
  // A value of 2.0 needs no rest, so each request is settled one millisecond later. The first
  // loads, the second is skipped as a repeat, and the third loads again, because the skip holds
  // for one request only.
  for (int i = 0; i < 3; ++i) {
    set_env::now = 1000 + 100 * i;
    set().set_value(2.0f);
    frame_at(1001 + 100 * i);
  }
  EXPECT_EQ(s.loads, (std::vector<int>{2, 2}));
}

TEST_F(SetWidget, OscCountsPatchesFromOne) {
  s.fill(5);
  auto send = [&](int argument, bool with_argument) {
    char buffer[256];
    // The stream writes into `buffer` and the received packet reads from there, so the buffer has
    // to outlive the call to on_osc_message().
    osc::OutboundPacketStream out(buffer, sizeof buffer);
    out << osc::BeginMessage("/tav/set");
    if (with_argument) out << static_cast<osc::int32>(argument);
    out << osc::EndMessage;
    osc::ReceivedPacket packet(out.Data(), static_cast<osc::osc_bundle_element_size_t>(out.Size()));
    return set().on_osc_message(osc::ReceivedMessage(packet), std::string());
  };
  // One is taken off the argument and the result follows the rules of recall by value. 1 becomes
  // 0, which is below one and waits 50 ms; 4 becomes 3 and loads at once. A message without an
  // argument acts like patch 0.
  struct osc_case {
    bool with_argument;
    int argument;
    int64_t wait_ms;
    int patch;
  } cases[] = {{true, 1, 50, 0}, {true, 4, 0, 3}, {false, 0, 50, 0}, {true, 2, 0, 1}};
  int64_t t = 1000;
  for (const osc_case& c : cases) {
    SCOPED_TRACE(c.argument);
    s.loads.clear();
    set_env::now = t;
    EXPECT_TRUE(send(c.argument, c.with_argument));
    frame_at(t + c.wait_ms);
    EXPECT_TRUE(s.loads.empty());
    frame_at(t + c.wait_ms + 1);
    EXPECT_EQ(s.loads, std::vector<int>{c.patch});
    t += 1000;
  }
}

TEST_F(SetWidget, TheTransportStepsLoadsAndMovesTheActiveTrackToTheRight) {
  tav_trackmanager& manager = *s.env.track_manager;
  // "next" on a fresh set makes patch 0 current and loads nothing.
  s.fill(2);
  release(tav_set::link_next);
  EXPECT_TRUE(set().current_patch == set().patch_at(0));
  // Two steps back from patch 0 stay at index 0; "prev" does not go on to -1.
  release(tav_set::link_prev);
  release(tav_set::link_prev);
  EXPECT_EQ(set().current_index, 0);
  EXPECT_TRUE(s.loads.empty());

  manager.set_active_track(0);
  // "first" rewinds to -1, the place before the first patch, so that the next "play" loads patch
  // 0.
  release(tav_set::link_first);
  EXPECT_EQ(set().current_index, -1);
  std::vector<int> active;
  // Three plays on two patches: the third finds no next patch and loads the last one again. The
  // active track goes from 0 to 1, back to 0 and to 1 again, so the step to the right wraps
  // around.
  for (int i = 0; i < 3; ++i) {
    release(tav_set::link_play);
    active.push_back(manager.active_track_index());
  }
  EXPECT_EQ(s.loads, (std::vector<int>{0, 1, 1}));
  EXPECT_EQ(active, (std::vector<int>{1, 0, 1}));
  // Keep running: the active track stays.
  set().patch_at(1)->set_keep_running(true);
  release(tav_set::link_play);
  EXPECT_EQ(manager.active_track_index(), 1);
  // The IO keys reach the same steps.
  EXPECT_TRUE(set().on_key(0, 1));
  EXPECT_EQ(set().current_index, -1);
  EXPECT_TRUE(set().on_key(0, 9));
}

TEST_F(SetWidget, MovingAPatchPutsItAtTheTargetsPosition) {
  // The moved patch ends at the index its target had, whichever way it travels. Moving 0 onto 3
  // therefore puts "a" last, behind "d", and not in front of it.
  struct move_case {
    int from, onto;
    titles_t expected;
  } cases[] = {
      {0, 3, {"b", "c", "d", "a"}},
      {3, 0, {"d", "a", "b", "c"}},
      {1, 2, {"a", "c", "b", "d"}},
      {2, 1, {"a", "c", "b", "d"}},
  };
  for (const move_case& c : cases) {
    SCOPED_TRACE(std::to_string(c.from) + " onto " + std::to_string(c.onto));
    set().clear_patches();
    // Reloading gives each case the same starting order a, b, c, d.
    ASSERT_TRUE(set().load_from_file(s.write("m.tvs", set_env::set_text({"a", "b", "c", "d"}))));
    const size_t states = set().state_count();
    set().move_patch(set().patch_at(c.from), set().patch_at(c.onto));
    EXPECT_EQ(s.titles(), c.expected);
    // A move adds one state to the history, which stops growing at ten.
    EXPECT_EQ(set().state_count(), std::min<size_t>(states + 1, 10));
  }
  // An empty pointer moves nothing.
  set().move_patch(tav_wptr<tav_patch>(), set().patch_at(0));
  EXPECT_EQ(set().patches.size(), 4u);
}

TEST_F(SetWidget, RemovingAPatchDefersItsDeletionAndRenumbers) {
  s.fill(3);
  // The weak pointer shows when the patch is really deleted: it still holds after remove_patch()
  // and is empty after run_deletions().
  tav_wptr<tav_patch> doomed = set().patch_at(1);
  set().set_current_patch(doomed);
  set().remove_patch(doomed);
  EXPECT_EQ(s.titles(), (titles_t{"0", "1"}));
  EXPECT_TRUE(doomed);  // until the next widget pass
  tav_widgetregistry::run_deletions();
  EXPECT_FALSE(doomed);
  EXPECT_FALSE(set().current_patch);
  // Selecting marks exactly one patch.
  set().select_patch(set().patch_at(1));
  EXPECT_FALSE(set().patch_at(0)->is_active());
  EXPECT_TRUE(set().patch_at(1)->is_active());
}

TEST_F(SetWidget, ANewPatchIsNamedInADialogAndACancelledOneLeavesNoTrace) {
  // No current patch: only the name is asked, proposing the patch count.
  set_env::answer_name("0");
  set().store_snapshot(0);
  // Asserted, not just expected, because the next line reads entry 0.
  ASSERT_EQ(tav_test::dialogs().asked().size(), 1u);
  const t_dialog_request& asked = tav_test::dialogs().asked()[0];
  EXPECT_EQ(asked.kind, tav_dialog_kind::text_entry);
  EXPECT_EQ(asked.title, "Enter Patch Name");
  EXPECT_EQ(asked.message, "New Patch Name");
  EXPECT_EQ(asked.default_text, "0");
  EXPECT_EQ(s.titles(), (titles_t{"0"}));
  // Accepting the proposed number does not count as choosing a name, so nothing is remembered.
  EXPECT_TRUE(set().last_name.empty());
  // A name of its own is remembered and proposed next.
  set_env::answer_name("Intro");
  set().store_snapshot(0);
  EXPECT_EQ(set().last_name, "Intro");
  const size_t states = set().state_count();
  // Cancelling with a text typed in and confirming an empty name must come to the same: no patch,
  // no new state, and "Intro" still proposed.
  for (const std::pair<int, std::string>& answer :
       std::vector<std::pair<int, std::string>>{{wxID_CANCEL, "x"}, {wxID_OK, ""}}) {
    set_env::answer_name(answer.second, answer.first);
    set().store_snapshot(0);
  }
  EXPECT_EQ(tav_test::dialogs().asked().back().default_text, "Intro");
  EXPECT_EQ(s.titles(), (titles_t{"0", "Intro"}));
  EXPECT_EQ(set().state_count(), states);
  tav_widgetregistry::run_deletions();
}

TEST_F(SetWidget, TheWidthAndRememberedSettingsAreKeptAcrossRuns) {
  struct run_case {
    std::string fade_mode;
    bool writes_time;
  } cases[] = {{"", false}, {"Fade", true}};
  for (const run_case& c : cases) {
    SCOPED_TRACE(c.fade_mode);
    // The -1 is a marker. If it is still there after the set is deleted, the fade time was not
    // written, which is the case for an empty fade mode.
    s.env.config->set_int("/windows/misc/set", "last_fade_in_time", -1);
    set().relayout(15.8f, 0.0f, 17.0f, 10.0f);
    set().last_name = "Intro";
    set().last_fademode = c.fade_mode;
    set().last_fade_in_time = 750;
    // Deleting the set writes its settings and constructing the next one reads them, so the old
    // one has to go first. The new set is put back into the fixture, where set() and width() find
    // it.
    delete s.set;
    s.set = new tav_set();
    EXPECT_NEAR(width(), 1.2f, 1e-5);
    EXPECT_EQ(set().last_name, "Intro");
    EXPECT_EQ(s.env.config->get_int("/windows/misc/set", "last_fade_in_time", 0), c.writes_time ? 750 : -1);
  }
  EXPECT_EQ(tav_set::instance, s.set);
}
