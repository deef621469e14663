// Track controls, commands, OSC and settings element; track content in
// patches; the track manager's patch operations, addresses and values;
// the patch's members, commands and element — all without drawing.
#include <app/tav_errors.h>
#include <compositing/tav_patch.h>
#include <gtest/gtest.h>
#include <oscpack/osc/OscOutboundPacketStream.h>
#include <oscpack/osc/OscReceivedElements.h>
#include <tinyxml.h>
#include <widgets/tav_choice.h>
#include <widgets/tav_dropdown.h>
#include <widgets/tav_slider.h>
#include <widgets/tav_textbutton.h>
#include <widgets/tav_valuemodulator.h>

#include <vector>

#include "tav_compositing_fixture.h"

namespace {

// Drives tracks, patches and the track manager through their public calls and checks values,
// layers, XML elements and addresses afterwards. The fixture builds three tracks from a
// configuration it writes first, and a host hook supplies a fake clip for each media handle, so
// patches can be loaded without media files. Patch tests follow one path: place clips, store a
// track's element in the patch, change or clear the tracks, then load and compare. Host hooks, the
// log receiver, the hovered widget and the frame clock are shared by the whole program, so a test
// that replaces one has to put it back.
struct captured_lines : tav_log_receiver {
  std::string all;
  // The receiver is registered for as long as the object lives. The destructor has to unregister
  // it, or later log lines would go to a destroyed object.
  captured_lines() { set_log_receiver(this); }
  ~captured_lines() override { set_log_receiver(nullptr); }
  // Level and time are dropped. Lines are joined with a newline so that a test can search
  // everything logged so far with one find.
  void receive_log(wxLogLevel, const wxString& text, time_t) override { all += text.ToStdString() + "\n"; }
  const std::string& text() const { return all; }
};

struct TrackControls : ::testing::Test {
  compositing_env env;
  void SetUp() override {
    // The configuration has to be written before make_managers, because the track manager takes
    // its track count and its crossfade start from it. With the crossfade start off, a track's
    // value does not move a partner unless the test makes a pair.
    env.config->set_int("/windows/misc/", "track_count", 3);
    env.config->set_bool("/windows/misc/", "crossfadeonstart", false);
    env.make_managers();
    // Loading a patch asks this hook for clips. The media handle is ignored, so any stored movie
    // comes back as a new fake source.
    compositing_host().new_clip_for_media = [this](tav_media_handle*) { return env.fake_source(); };
  }
  // The hooks hold lambdas that capture this fixture or locals of a test. Resetting them here
  // keeps the next test from calling into objects that are gone.
  void TearDown() override { compositing_host() = compositing_hooks(); }
  tav_trackmanager& manager() { return *env.track_manager; }
  tav_track& track(int i) { return *env.track(i); }
  // Sends a command as a widget would: which control it was and which event kind, both carried as
  // floats. The remaining fields keep their defaults.
  void send(tav_track& t, int command, int kind) {
    t_widget_command c;
    c.command = static_cast<float>(command);
    c.kind = static_cast<float>(kind);
    t.command(c);
  }
  // Tracks with a marked layer each: slot 0 holds a layer of opacity
  // (track index + 1) / 10.
  void mark_tracks() {
    // The opacities 0.1, 0.2 and 0.3 identify the tracks, so a test can tell after a load which
    // track an element came from.
    for (int i = 0; i < 3; ++i)
      track(i).place_clip(env.fake_source(), 0)->opacity_slider->set_value(0.1f * static_cast<float>(i + 1));
  }
  // Reads the opacity of the first layer in a track element. The value sits on the child of
  // slider_opacity, not on slider_opacity itself. Missing elements are not checked, so the track
  // must hold a layer; a missing attribute leaves the result at 0.
  static float stored_opacity(const TiXmlElement* track_element) {
    const TiXmlElement* layer = track_element->FirstChildElement("Layer");
    const TiXmlElement* slider = layer->FirstChildElement("slider_opacity")->FirstChildElement();
    double v = 0;
    slider->QueryDoubleAttribute("value", &v);
    return static_cast<float>(v);
  }
};

// Packs one OSC message into the caller's buffer; an empty f gives a message without arguments.
// The returned message reads from that buffer, so the buffer must outlive it and may be reused
// only once the message has been handled.
osc::ReceivedMessage message(char* buffer, size_t size,
                             const std::function<void(osc::OutboundPacketStream&)>& f) {
  osc::OutboundPacketStream s(buffer, size);
  s << osc::BeginMessage("/tav/track/1");
  if (f) f(s);
  s << osc::EndMessage;
  return osc::ReceivedMessage(osc::ReceivedPacket(s.Data(), s.Size()));
}

}  // namespace

TEST_F(TrackControls, ANewTrackIsAtOneWithItsFaderAndCrossfadeOff) {
  tav_track& t = track(2);
  // The qualified call reads the value kept in the base class, past any override in the track. The
  // tests below use it for the same reason.
  EXPECT_FLOAT_EQ(t.tav_widget::get_value(), 1.0f);
  EXPECT_FLOAT_EQ(t.fader_value(), 1.0f);
  EXPECT_FLOAT_EQ(t.crossfade->get_value(), 0.0f);
  // -33 stands for no selected layer; a new track has none.
  EXPECT_EQ(t.selected_layer_index(), -33);
  EXPECT_EQ(t.type_id(), 11);
  EXPECT_FLOAT_EQ(t.fader->bbox.x2, 0.05f);
  EXPECT_FLOAT_EQ(t.fader->bbox.y2, 0.9f);
}

TEST_F(TrackControls, CrossfadePartnerFollowsOneMinusTheValueAndThreeMembersKeepTheLastTwo) {
  for (int i = 0; i < 3; ++i) {
    track(i).crossfade->set_value(1.0f);
    // The toggle is switched on before the command is sent, so the track finds it on when the
    // release arrives. When track 2 joins, the pair is already full and track 0, the oldest
    // member, drops out.
    send(track(i), tav_track::link_crossfade, widget_event_release);
  }
  EXPECT_FLOAT_EQ(track(0).crossfade->get_value(), 0.0f);
  ASSERT_EQ(manager().crossfade_members().size(), 2u);
  // Tracks 1 and 2 are the pair now, so 0.25 on track 1 gives 1 - 0.25 = 0.75 on track 2, on its
  // value and its fader alike. Track 0 has left the pair and stays at 1.
  track(1).set_value(0.25f);
  EXPECT_FLOAT_EQ(track(1).tav_widget::get_value(), 0.25f);
  EXPECT_FLOAT_EQ(track(2).tav_widget::get_value(), 0.75f);
  EXPECT_FLOAT_EQ(track(2).fader_value(), 0.75f);
  EXPECT_FLOAT_EQ(track(0).tav_widget::get_value(), 1.0f);
}

TEST_F(TrackControls, CommandsActOnTheirKindsOnly) {
  tav_track& t = track(0);
  // A new track may already be marked for recompiling, so the flag is cleared first to show what
  // the command itself does.
  t.recompile = false;
  send(t, tav_track::link_mode, 4);
  EXPECT_FALSE(t.recompile);
  send(t, tav_track::link_mode, widget_event_release);
  EXPECT_TRUE(t.recompile);

  // Moving changes which track sits at an index, so the test follows this one by pointer instead
  // of calling track(0) again.
  const tav_wptr<tav_track> self(&t);
  // Command 0 moves the track one place right and command 1 one place left, both on release. The
  // index runs 0, 1, 0 and then 2, because a step left from the first place wraps to the last.
  send(t, 0, widget_event_press);
  EXPECT_EQ(manager().index_of_track(self), 0);
  send(t, 0, widget_event_release);
  EXPECT_EQ(manager().index_of_track(self), 1);
  send(t, 1, widget_event_release);
  send(t, 1, widget_event_release);
  EXPECT_EQ(manager().index_of_track(self), 2);  // from the first place to the last

  // The fader's value reaches the track on drag and on release.
  t.fader->tav_widget::set_value(0.4f);
  // The fader already holds 0.4, but kind 4 is not one the track listens to here, so the track
  // stays at 1 until the drag arrives.
  send(t, tav_track::link_fader, 4);
  EXPECT_FLOAT_EQ(t.tav_widget::get_value(), 1.0f);
  send(t, tav_track::link_fader, widget_event_drag);
  EXPECT_FLOAT_EQ(t.tav_widget::get_value(), 0.4f);
  t.fader->tav_widget::set_value(0.6f);
  send(t, tav_track::link_fader, widget_event_release);
  EXPECT_FLOAT_EQ(t.tav_widget::get_value(), 0.6f);
}

TEST_F(TrackControls, PressActivatesTheTrack) {
  t_widget_mouse_event e;
  e.kind = widget_event_press;
  // The press alone is enough; no release follows before the active index is read.
  track(2).handle_event(e);
  EXPECT_EQ(manager().active_track_index(), 2);
}

TEST_F(TrackControls, OscWithoutArgumentIsZeroANumberIsTheValueAndOnlyPreviewOfStrings) {
  char buffer[512];
  tav_track& t = track(0);
  // A message without arguments counts as handled and sets the value to 0. All calls share one
  // buffer, which works because each message is used up before the next is packed.
  EXPECT_TRUE(t.on_osc_message(message(buffer, sizeof buffer, {}), ""));
  EXPECT_FLOAT_EQ(t.tav_widget::get_value(), 0.0f);
  EXPECT_TRUE(t.on_osc_message(message(buffer, sizeof buffer, [](auto& s) { s << 0.5f; }), ""));
  EXPECT_FLOAT_EQ(t.fader_value(), 0.5f);
  // A string is not taken as a value. The call returns false both for a foreign string and for one
  // equal to the second argument.
  EXPECT_FALSE(t.on_osc_message(message(buffer, sizeof buffer, [](auto& s) { s << "other"; }), ""));
  EXPECT_FALSE(t.on_osc_message(message(buffer, sizeof buffer, [](auto& s) { s << "id7"; }), "id7"));
}

TEST_F(TrackControls, SettingsElementRoundTripAndStartUpKeepsTheValue) {
  tav_track& t = track(0);
  // The second wipe mode is chosen only if the list has one. With a single entry the comparison
  // further down still holds.
  if (t.wipe_mode->element_count() > 1) t.wipe_mode->select(1);
  t.set_value(0.3f);
  t.crossfade->set_value(1.0f);
  TiXmlElement parent("Tracks");
  t.save_xml(&parent);
  TiXmlElement* saved = parent.FirstChildElement("Track");
  ASSERT_NE(saved, nullptr);
  ASSERT_NE(saved->FirstChildElement("Layermodes"), nullptr);
  ASSERT_NE(saved->FirstChildElement("Crossfade"), nullptr);
  EXPECT_STREQ(saved->Attribute("Value"), "0.3");

  tav_track& other = track(1);
  bool starting = true;
  // The hook captures starting by reference, so changing the local variable is enough to end the
  // start-up phase for the next load.
  compositing_host().in_startup = [&] { return starting; };
  // During start-up the wipe mode and the crossfade toggle are taken from the element, but the
  // value is not: the track stays at 1 although 0.3 is stored. The second load, after start-up,
  // applies it.
  other.load_xml(saved, 0);
  EXPECT_EQ(other.wipe_mode->get_selection(), t.wipe_mode->get_selection());
  EXPECT_FLOAT_EQ(other.crossfade->get_value(), 1.0f);
  EXPECT_FLOAT_EQ(other.tav_widget::get_value(), 1.0f);
  starting = false;
  other.load_xml(saved, 0);
  EXPECT_NEAR(other.tav_widget::get_value(), 0.3f, 1e-6);
  TiXmlElement bare("Track");
  other.load_xml(&bare, 0);  // no children: the wipe stays
  EXPECT_EQ(other.wipe_mode->get_selection(), t.wipe_mode->get_selection());
}

TEST_F(TrackControls, SavedLayersComeInSlotOrderAsClipLayerPairs) {
  tav_track& t = track(0);
  // Slot 4 is filled before slot 0, so the saved order can come only from the slot number and not
  // from the order of placing. Each layer is written as its Clip followed by its Layer.
  t.place_clip(env.fake_source(), 4);
  t.place_clip(env.fake_source(), 0);
  TiXmlElement node("Track");
  t.save_layers(&node);
  std::vector<std::string> names;
  for (TiXmlElement* e = node.FirstChildElement(); e; e = e->NextSiblingElement())
    names.push_back(e->Value());
  EXPECT_EQ(names, (std::vector<std::string>{"Clip", "Layer", "Clip", "Layer"}));
  EXPECT_STREQ(node.FirstChildElement("Layer")->Attribute("positioninstack"), "0");
  EXPECT_STREQ(node.FirstChildElement("Layer")->NextSiblingElement("Layer")->Attribute("positioninstack"),
               "4");
}

TEST_F(TrackControls, SnapshotStoresTheActiveTrackThenLeftwardsWithWrap) {
  mark_tracks();
  // Without GL the tiles cannot be drawn: store the elements directly in
  // the manager's order.
  tav_wptr<tav_patch> patch(new tav_patch);
  manager().set_active_track(0);
  // Going left from track 0 wraps to the last track, 2. The first element therefore carries
  // opacity 0.1 and the second 0.3.
  for (int i : {0, 2}) track(i).store_into_patch(patch);
  const TiXmlElement* first = patch->element().FirstChildElement("Track");
  EXPECT_NEAR(stored_opacity(first), 0.1f, 1e-5);
  EXPECT_NEAR(stored_opacity(first->NextSiblingElement("Track")), 0.3f, 1e-5);
  // Asking for zero tracks stores nothing and returns 0.
  EXPECT_EQ(manager().store_tracks_into_patch(patch, 0), 0);
}

TEST_F(TrackControls, LoadPatchGoesFromTheTargetLeftwardsAndFadesTheLoadedTracks) {
  mark_tracks();
  tav_wptr<tav_patch> patch(new tav_patch);
  track(0).store_into_patch(patch);
  track(2).store_into_patch(patch);
  // With all slots emptied, any layer found after the load must have come from the patch.
  for (int i = 0; i < 3; ++i) track(i).clear();
  patch->set_fade_in_ms(500);
  manager().load_patch(patch, env.track(1));
  // Element 0 onto track 1, element 1 onto track 0.
  ASSERT_TRUE(track(1).layer_at(0));
  ASSERT_TRUE(track(0).layer_at(0));
  EXPECT_FALSE(track(2).layer_at(0));
  // The opacities show the mapping: 0.1 was stored from track 0 and now plays on track 1, 0.3 came
  // from track 2 and now plays on track 0.
  EXPECT_NEAR(track(1).layer_at(0)->opacity(), 0.1f, 1e-5);
  EXPECT_NEAR(track(0).layer_at(0)->opacity(), 0.3f, 1e-5);
  // A fade of 500 ms starts the track at 0 and leaves the rise to a modulator, which reaches 1 at
  // its start time plus 500.
  EXPECT_FLOAT_EQ(track(1).tav_widget::get_value(), 0.0f);
  ASSERT_TRUE(track(1).has_modulator());
  t_valuemodulator& m = track(1).modulator();
  EXPECT_DOUBLE_EQ(m.duration, 500.0);
  EXPECT_NEAR(m.evaluate(m.start_time + 500.0), 1.0, 1e-9);
  // The patch keeps count of the layers and clips it created, one of each for both loaded tracks.
  EXPECT_EQ(patch->layer_count(), 2u);
  EXPECT_EQ(patch->clip_count(), 2u);

  // 10 ms or less keeps the loaded value; keep running touches neither.
  track(1).set_value(0.7f);
  patch->set_fade_in_ms(10);
  manager().load_patch(patch, env.track(1));
  EXPECT_FLOAT_EQ(track(1).tav_widget::get_value(), 0.7f);
  patch->set_fade_in_ms(500);
  patch->set_keep_running(true);
  manager().load_patch(patch, env.track(1));
  EXPECT_FLOAT_EQ(track(1).tav_widget::get_value(), 0.7f);
}

TEST_F(TrackControls, KeepRunningLoadKeepsALayerThatPlaysTheStoredMovie) {
  tav_track& t = track(0);
  tav_wptr<tav_layer> running = t.place_clip(env.fake_source(), 1);
  running->opacity_slider->set_value(0.9f);
  t.place_clip(env.fake_source(), 2);
  tav_wptr<tav_patch> patch(new tav_patch);
  t.store_into_patch(patch);
  // The patch holds opacity 0.9 while the running layer is now at 0.5. If the load applied the
  // stored settings, the value would jump back to 0.9.
  running->opacity_slider->set_value(0.5f);
  patch->set_keep_running(true);
  manager().load_patch(patch, env.track(0));
  EXPECT_TRUE(t.layer_at(1) == running);  // the same layer, its settings not applied
  EXPECT_FLOAT_EQ(running->opacity(), 0.5f);
  // The count is of clips created by the patch. Both layers already play the stored movie, so the
  // load creates none.
  EXPECT_EQ(patch->clip_count(), 0u);  // same movie in slot 2 as well: kept too
}

TEST_F(TrackControls, AFailingLoadIsReportedAndEarlierTracksKeepWhatTheyLoaded) {
  tav_wptr<tav_patch> patch(new tav_patch);
  track(0).place_clip(env.fake_source(), 0);
  track(0).store_into_patch(patch);
  TiXmlElement bad("Track");
  TiXmlElement layer("Layer");
  // Slots run from 0 to 7, so position 9 does not exist. The bad element is appended second, so
  // the good one has been loaded by the time it is reached.
  layer.SetAttribute("positioninstack", 9);
  bad.InsertEndChild(layer);
  patch->append_xml(bad);
  track(0).clear();
  // The receiver is installed after the preparation, so the text holds just what the load reports.
  captured_lines errors;
  manager().load_patch(patch, env.track(0));
  EXPECT_TRUE(track(0).layer_at(0));
  EXPECT_NE(errors.text().find("track cannot load patch"), std::string::npos) << errors.text();
}

TEST_F(TrackControls, AddressesCountFromOneAndValuesAreCollectedUnderThem) {
  tav_wptr<tav_layer> layer = track(0).place_clip(env.fake_source(), 2);
  // Both numbers count from one: track index 0 becomes track/1 and slot 2 becomes layer/3. The
  // control's caption ends the address with its capital letter kept, while the collected key
  // further down is in lower case.
  EXPECT_EQ(manager().address_of_widget(tav_wptr<tav_widget>(layer), *layer->opacity_slider),
            "/tav/track/1/layer/3/Opacity");
  tav_widget& clip = *layer->clip();
  EXPECT_EQ(manager().address_of_widget(layer->clip(), clip),
            "/tav/track/1/layer/3/clip/" + clip.get_caption());
  tav_wptr<tav_widget> loose = env.fake_source();
  // A widget that sits on no track has no address, and the result is an empty string.
  EXPECT_EQ(manager().address_of_widget(loose, *loose), "");

  manager().set_active_track(1);
  track(0).set_value(0.5f);
  std::map<std::string, float> values;
  manager().collect_widget_values("/tav/", values);
  // The manager's entry is the active index divided by the track count, here 1 / 3.
  EXPECT_NEAR(values["/tav/trackmanager"], 1.0f / 3.0f, 1e-6);
  EXPECT_FLOAT_EQ(values["/tav/track/1/"], 0.5f);
  // Presence is checked with count, because reading a missing key with square brackets would
  // insert it with the value 0.
  EXPECT_EQ(values.count("/tav/track/1/layer/3/opacity"), 1u);
  EXPECT_EQ(values.count("/tav/track/2/"), 1u);
}

TEST_F(TrackControls, PatchTitlesFollowTheIndexUnlessTyped) {
  tav_wptr<tav_patch> patch(new tav_patch);
  EXPECT_EQ(patch->type_id(), 8);
  patch->set_index_in_set(2);
  EXPECT_EQ(patch->title(), "2");
  // A title made of digits alone is treated as an automatic one, so the next index replaces "3"
  // with "5". One other character, as in "3a", is enough to keep the title.
  patch->set_title("3");
  patch->set_index_in_set(5);
  EXPECT_EQ(patch->title(), "5");
  for (const char* typed : {"3a", "Intro"}) {
    patch->set_title(typed);
    patch->set_index_in_set(7);
    EXPECT_EQ(patch->title(), typed);
  }
}

TEST_F(TrackControls, PatchElementSettingsRoundTripAndPartialSettingsAreIgnored) {
  tav_wptr<tav_patch> patch(new tav_patch);
  patch->set_title("Intro");
  patch->set_fade_in_ms(750);
  patch->set_keep_running(true);
  if (patch->fade_mode->element_count() > 1) patch->fade_mode->select(1);
  patch->element().SetAttribute("fade_in_mode", "x");  // replaced in place
  TiXmlElement doc("Root");
  // The patch is saved into the set element below the given node, so that element has to exist
  // before save_xml is called.
  doc.InsertEndChild(TiXmlElement("TavoscopeSet_V2_0"));
  patch->save_xml(&doc);
  TiXmlElement* saved =
      doc.FirstChildElement("TavoscopeSet_V2_0")->FirstChildElement(tav_patch::element_name);
  ASSERT_NE(saved, nullptr);
  // TinyXML keeps attributes in the order they were added. Finding this one still first shows that
  // saving overwrote its value and did not remove and append it.
  EXPECT_STREQ(saved->FirstAttribute()->Name(), "fade_in_mode");
  EXPECT_STREQ(saved->Attribute("fade_in_time"), "750");
  EXPECT_STREQ(saved->Attribute("keep_running"), "1");
  EXPECT_STREQ(saved->Attribute("title"), "Intro");

  tav_wptr<tav_patch> copy(new tav_patch);
  copy->load_element(*saved);
  EXPECT_EQ(copy->title(), "Intro");
  EXPECT_EQ(copy->fade_in_ms(), 750);
  EXPECT_TRUE(copy->keep_running());
  EXPECT_EQ(copy->fade_mode->get_selection(), patch->fade_mode->get_selection());

  // This element has no fade_in_mode. Its fade time of 100 is not taken and the patch keeps 2000,
  // while keep_running is read regardless and 5 counts as on.
  TiXmlElement partial(tav_patch::element_name);
  partial.SetAttribute("fade_in_time", 100);
  partial.SetAttribute("keep_running", 5);
  tav_wptr<tav_patch> third(new tav_patch);
  third->load_element(partial);
  EXPECT_EQ(third->fade_in_ms(), 2000);
  EXPECT_TRUE(third->keep_running());
}

TEST_F(TrackControls, PatchStopRemovesItsLayersAndClipsAndMinimiseWaitsForTheAnimation) {
  tav_wptr<tav_patch> patch(new tav_patch);
  track(0).place_clip(env.fake_source(), 0);
  track(0).store_into_patch(patch);
  // Storing alone does not make the layers the patch's own. It has to load them first, so that the
  // stop command has something to remove.
  manager().load_patch(patch, env.track(0));
  ASSERT_TRUE(track(0).layer_at(0));
  int removed = 0;
  // The hook is set after the load, so clips replaced while loading are not counted.
  compositing_host().remove_clip = [&](tav_wptr<tav_widget>) { ++removed; };
  t_widget_command c;
  c.command = tav_patch::link_stop;
  c.kind = widget_event_release;
  patch->command(c);
  EXPECT_FALSE(track(0).layer_at(0));
  EXPECT_EQ(removed, 1);

  c.command = tav_patch::link_minimise;
  // At rest the command starts the animation in direction 1. With the expansion halfway at 0.5 the
  // same command is ignored, so the direction set by hand stays 0.
  patch->command(c);
  EXPECT_FLOAT_EQ(patch->expansion_direction, 1.0f);
  patch->expansion = 0.5f;
  patch->expansion_direction = 0.0f;
  patch->command(c);
  EXPECT_FLOAT_EQ(patch->expansion_direction, 0.0f);
}

TEST_F(TrackControls, PatchDropsActByTheTypeIdUnderTheMouse) {
  struct typed : tav_widget {
    explicit typed(int t) : t_(t) {}
    int type_id() override { return t_; }
    int t_;
  };
  tav_wptr<tav_patch> patch(new tav_patch);
  track(2).place_clip(env.fake_source(), 0);
  track(2).store_into_patch(patch);
  int removed = 0;
  // The hook counts and does not destroy the patch, which is why the same patch can be dropped
  // twice more.
  compositing_host().remove_patch = [&](tav_patch&) { ++removed; };
  t_widget_mouse_event e;
  e.kind = widget_event_release;
  tav_widgetregistry::set_hovered(tav_wptr<tav_widget>(new typed(4)));
  patch->handle_event(e);
  EXPECT_EQ(removed, 1);
  // Track 1 is emptied so that a layer found there after the drop must come from the patch.
  track(1).clear();
  tav_widgetregistry::set_hovered(env.track(1));
  patch->handle_event(e);
  EXPECT_TRUE(track(1).layer_at(0));  // dropped on a track: loaded there
  // Clearing the hovered widget also leaves nothing behind for later tests.
  tav_widgetregistry::set_hovered(tav_wptr<tav_widget>());
  patch->handle_event(e);  // over nothing: expands
  EXPECT_FLOAT_EQ(patch->expansion_direction, 1.0f);
}

namespace {
// The clock lives at namespace scope so that the hook below can read it without a capture and the
// test can move it forward by hand.
int64_t test_clock = 1000;
}

TEST_F(TrackControls, ALoadedTrackFadesFromZeroToOneThroughTheWidgetUpdates) {
  gl_host_hooks hooks = gl_get_host_hooks();
  // A copy of the hooks is kept because TearDown resets the compositing hooks but not these.
  // Without the restore at the end, later tests would run on the hand-moved clock.
  const gl_host_hooks saved = hooks;
  hooks.frame_clock_ms = [] { return test_clock; };
  gl_set_host_hooks(hooks);
  // In the crossfade pair, as the program starts its first two tracks.
  manager().set_crossfade_member(env.track(1), true);
  manager().set_crossfade_member(env.track(0), true);
  tav_wptr<tav_patch> patch(new tav_patch);
  track(0).place_clip(env.fake_source(), 0);
  track(0).store_into_patch(patch);
  patch->set_fade_in_ms(500);
  // The load puts track 0 at 0, and the crossfade moves its partner to 1 - 0 = 1.
  manager().load_patch(patch, env.track(0));
  EXPECT_FLOAT_EQ(track(0).tav_widget::get_value(), 0.0f);
  EXPECT_FLOAT_EQ(track(1).tav_widget::get_value(), 1.0f);
  test_clock += 250;
  // The widget updates drive the fade. At 250 of 500 ms the value is 0.5; at 550 ms the fade is
  // over, the value stops at 1 and the partner has reached 0.
  tav_widgetregistry::run_updates();
  EXPECT_NEAR(track(0).tav_widget::get_value(), 0.5f, 0.01f);
  test_clock += 300;
  tav_widgetregistry::run_updates();
  EXPECT_FLOAT_EQ(track(0).tav_widget::get_value(), 1.0f);
  EXPECT_FLOAT_EQ(track(0).fader_value(), 1.0f);
  EXPECT_FLOAT_EQ(track(1).tav_widget::get_value(), 0.0f);
  gl_set_host_hooks(saved);
}
