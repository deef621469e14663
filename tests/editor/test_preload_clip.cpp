// Preload clips on the tracks: where a trigger places (chosen track and
// slot, the free-slot rule), what the placed layer takes from the preload,
// the four trigger modes, drags onto other widgets, names and media resets;
// and the places' preview commands.
#include <app/tav_dialog_seam.h>
#include <compositing/tav_layer.h>
#include <gtest/gtest.h>
#include <widgets/tav_button.h>
#include <widgets/tav_dropdown.h>
#include <widgets/tav_editablelabel.h>
#include <widgets/tav_iconbuttons.h>
#include <widgets/tav_slider.h>
#include <widgets/tav_valuemodulator.h>
#include <wx/defs.h>

#include "preload_fixture.h"

namespace {

// Drives preload clips through command events, drops and direct triggers, and checks what lands on
// a compositor of two tracks with eight slots each. A typical test opens a fake media file in one
// of the bank's clips, sets its choosers and sliders, triggers it and reads the placed layer back.
// A layer leaves in two stages: its slot is free at once, while the layer object goes when the
// deferred deletions are run by hand. Scripted dialogs answer the questions a clip asks, through a
// seam installed before each test and removed after it.
class PreloadClip : public ::testing::Test {
protected:
  void SetUp() override {
    bank = &env.bank(1, 3);
    set_dialog_seam(&dialogs);
  }
  // The seam was given the address of a fixture member, so it is cleared before the fixture is
  // destroyed.
  void TearDown() override { set_dialog_seam(nullptr); }

  // Hands back the bank's own clip, not a new one, so calls with the same index work on one object
  // and a looping test has to set the choosers again in each pass.
  tav_preloadclip& loaded(int i, const std::string& name = "movie") {
    tav_preloadclip& clip = *bank->preload_clip(i);
    clip.open_media(env.media_file(name), false);
    return clip;
  }
  tav_trackmanager& tracks() { return *env.comp.track_manager; }
  int used(int track) { return tracks().track(track)->used_slots(); }
  // Adds to the layers already there: 7 more on a track that holds one make it full at 8.
  void fill_track(int track, int layers) {
    for (int i = 0; i < layers; ++i) tracks().track(track)->place_clip(env.comp.fake_source(), -33);
  }
  // The kind decides which event is sent, despite the name: Add, Once and Flipflop are tested with
  // a release, Trigger with a press and a release. Command and kind travel as floats in the first
  // and last fields.
  static void press(tav_preloadclip& clip, int command, int kind) {
    clip.command(t_widget_command{static_cast<float>(command), 0.0f, 0.0f, static_cast<float>(kind)});
  }
  // The deferred deletions of taken-off layers and removed clips.
  void let_tracks_draw() {
    // Tests call this to move a layer from taken off to deleted; weak pointers such as held_layer
    // are empty afterwards.
    for (unsigned t = 0; t < tracks().track_count(); ++t) tracks().track(t)->purge_removed_layers(true);
    tav_widgetregistry::run_deletions();
  }

  preload_env env;
  tav_scripted_dialogs dialogs;
  // Borrowed from env in SetUp and not freed by the fixture.
  tav_preloadbank* bank = nullptr;
};

TEST_F(PreloadClip, NamesTitleAndPlacementListsFollowTheNumberAndTheStartTrackCount) {
  tav_preloadclip* twelve = new tav_preloadclip(12);
  EXPECT_EQ(twelve->number_label->get_text(), "Preload 12");
  EXPECT_EQ(twelve->type_id(), 14);
  for (const char* caption : {"Add", "Once", "Trigger", "Flipflop"}) {
    // The full path carries the preload number, while the child lookup below uses the bare
    // caption; both must lead to the same widget.
    const tav_wptr<tav_widget> found =
        tav_widgetregistry::find_by_name(std::string("/tav/preload/12/") + caption);
    ASSERT_TRUE(found) << caption;
    EXPECT_EQ(twelve->find_child(caption), found) << caption;
  }
  EXPECT_TRUE(twelve->mode_flipflop_button->fixed_icon);
  // A preload asks the frame cache only for the block of its current frame.
  tav_preloadclip& filled = loaded(0);
  std::vector<int> blocks;
  filled.lookahead_positions(blocks, 8);
  EXPECT_EQ(blocks.size(), 1u);
  const wxArrayString& tracks_list = tav_preloadclip::track_choice_elements();
  // Two tracks give three entries because entry 0 is the active track, so entry 2 stands for track
  // index 1.
  ASSERT_EQ(tracks_list.GetCount(), 3u);
  EXPECT_EQ(tracks_list[0], "Active Track");
  EXPECT_EQ(tracks_list[2], "Track 2");
  EXPECT_EQ(tav_preloadclip::layer_choice_elements().GetCount(), 9u);
  EXPECT_EQ(tav_preloadclip::layer_choice_elements()[8], "Layer 8");
}

TEST_F(PreloadClip, TheChoosersNameTrackAndSlotAndZeroMeansActiveTrackAndFirstFree) {
  struct placement_case {
    int track_selection, layer_selection;
    int track, slot;
  };
  // Choosers count from 1 and indices from 0, with 0 kept for the default: selections 2 and 3 mean
  // track index 1 and slot 2, and layer selection 8 is the last slot, 7.
  const placement_case cases[] = {{0, 0, 0, 0}, {2, 3, 1, 2}, {1, 8, 0, 7}, {2, 0, 1, 0}};
  for (const placement_case& c : cases) {
    tav_preloadclip& clip = loaded(0);
    clip.track_choice->select(c.track_selection);
    clip.layer_choice->select(c.layer_selection);
    // A trigger makes its target track active, so an earlier row may have left track 1 active; the
    // reset keeps the rows independent of their order.
    tracks().set_active_track(0);
    const tav_wptr<tav_layer> layer = clip.trigger();
    ASSERT_TRUE(layer) << c.track_selection << "/" << c.layer_selection;
    EXPECT_EQ(tracks().index_of_track(layer->track()), c.track);
    EXPECT_EQ(layer->position_in_stack, c.slot);
    // The target track becomes the active one.
    EXPECT_EQ(tracks().active_track_index(), c.track);
    // The last row expects the first free slot on track 1 to be 0, which holds only if the layer
    // an earlier row put there no longer counts.
    tracks().track(c.track)->clear();
    let_tracks_draw();
  }
}

TEST_F(PreloadClip, TheFreeSlotTestLooksAtTheTrackThatWillTakeTheLayer) {
  tav_preloadclip& clip = loaded(0);
  // With track 0 full and active, a free-slot test on the active track would wrongly refuse the
  // trigger below.
  fill_track(0, 8);
  tracks().set_active_track(0);
  // The active track is full, the chosen second track has room.
  clip.track_choice->select(2);
  EXPECT_TRUE(clip.trigger());
  EXPECT_EQ(used(1), 1);
  // The chosen track full: nothing is placed and no editor clip is left.
  fill_track(1, 7);
  // Counted after the filling, so that whatever the filling adds stays out of the comparison; a
  // clip created before the free-slot test would show up as one too many.
  const size_t clips = env.list.clips().size();
  EXPECT_FALSE(clip.trigger());
  EXPECT_EQ(env.list.clips().size(), clips);
  // "Active Track" with the active track full.
  clip.track_choice->select(0);
  // The successful trigger above made track 1 active, so track 0 has to be chosen again.
  tracks().set_active_track(0);
  EXPECT_FALSE(clip.trigger());
  EXPECT_EQ(used(0), 8);
}

TEST_F(PreloadClip, ThePlacedLayerTakesTheEmbeddedSettingsAndOnlyHigherSlotsFadeIn) {
  tav_preloadclip& clip = loaded(0);
  clip.layer_settings->opacity_slider->set_value(0.6f);
  clip.layer_settings->translation_x_slider->set_value(0.8f);
  clip.speed_slider->set_value(0.7f);
  // The track is empty, so this layer gets slot 0, where the opacity of 0.6 applies at once and no
  // modulator is attached.
  const tav_wptr<tav_layer> bottom = clip.trigger();
  ASSERT_TRUE(bottom);
  EXPECT_EQ(bottom->position_in_stack, 0);
  EXPECT_FLOAT_EQ(bottom->opacity_slider->get_value(), 0.6f);
  EXPECT_FLOAT_EQ(bottom->translation_x_slider->get_value(), 0.8f);
  EXPECT_FALSE(bottom->opacity_slider->has_modulator());
  // The placed clip is an object of its own that shares the preload's media, takes over its speed
  // and is appended at the end of the editor's clip list.
  auto* shown = dynamic_cast<tav_clip*>(bottom->clip().get_or_null());
  ASSERT_NE(shown, nullptr);
  EXPECT_NE(shown, &clip);
  EXPECT_EQ(shown->type_id(), tav_clip::clip_type_id);
  EXPECT_EQ(shown->media(), clip.media());
  EXPECT_FLOAT_EQ(shown->speed_slider->value, 0.7f);
  EXPECT_EQ(env.list.clips().back().get_or_null(), shown);

  // The preload can be triggered again while its first layer is still up; slot 0 is taken, so the
  // free-slot rule gives slot 1.
  const tav_wptr<tav_layer> upper = clip.trigger();
  ASSERT_TRUE(upper);
  EXPECT_EQ(upper->position_in_stack, 1);
  // Starts at 0 and ramps to the preload's opacity.
  EXPECT_FLOAT_EQ(upper->opacity_slider->get_value(), 0.0f);
  EXPECT_TRUE(upper->opacity_slider->has_modulator());
}

TEST_F(PreloadClip, WithoutMediaNoModePlacesAnything) {
  tav_preloadclip& empty = *bank->preload_clip(1);
  for (int command :
       {tav_preloadclip::link_add, tav_preloadclip::link_once, tav_preloadclip::link_flipflop}) {
    press(empty, command, widget_event_release);
  }
  // Trigger acts on both edges, so it gets the press that would place and the release that would
  // take off.
  press(empty, tav_preloadclip::link_trigger, widget_event_press);
  press(empty, tav_preloadclip::link_trigger, widget_event_release);
  EXPECT_EQ(used(0) + used(1), 0);
  EXPECT_TRUE(env.list.clips().empty());
}

TEST_F(PreloadClip, TriggerPlacesOnPressAndTakesOffOnRelease) {
  tav_preloadclip& clip = loaded(0);
  press(clip, tav_preloadclip::link_trigger, widget_event_press);
  ASSERT_TRUE(clip.held_layer);
  EXPECT_EQ(used(0), 1);
  // A second press while the held layer exists places nothing.
  press(clip, tav_preloadclip::link_trigger, widget_event_press);
  EXPECT_EQ(used(0), 1);
  press(clip, tav_preloadclip::link_trigger, widget_event_release);
  EXPECT_EQ(used(0), 0);
  let_tracks_draw();
  EXPECT_FALSE(clip.held_layer);
  // Two empty pointers would compare equal as well, so the slot count below is what shows that a
  // new layer was placed.
  EXPECT_EQ(clip.trigger_held(), clip.held_layer);
  EXPECT_EQ(used(0), 1);
}

TEST_F(PreloadClip, FlipflopAlternatesAndASecondTakeOffTouchesNoSlot) {
  tav_preloadclip& clip = loaded(0);
  press(clip, tav_preloadclip::link_flipflop, widget_event_release);
  EXPECT_EQ(used(0), 1);
  ASSERT_TRUE(clip.latched_layer);
  press(clip, tav_preloadclip::link_flipflop, widget_event_release);
  EXPECT_EQ(used(0), 0);
  // Another layer takes the freed slot; a release before the old layer is
  // gone is a second take-off and leaves it alone.
  fill_track(0, 1);
  press(clip, tav_preloadclip::link_flipflop, widget_event_release);
  // The count separates the outcomes: 0 would mean the filler was removed from the reused slot, 2
  // that the release had already placed a new layer.
  EXPECT_EQ(used(0), 1);
  let_tracks_draw();
  // The old layer is deleted now, so this release places again: the filler and the new layer make
  // 2.
  press(clip, tav_preloadclip::link_flipflop, widget_event_release);
  EXPECT_EQ(used(0), 2);
}

TEST_F(PreloadClip, OnceTakesTheLayerOffWhenTheClipHasPlayedToItsEnd) {
  tav_preloadclip& clip = loaded(0);
  // Set before the trigger, because the placed clip is the one that has to play to an end.
  clip.set_play_mode_by_name("oneshot");
  press(clip, tav_preloadclip::link_once, widget_event_release);
  ASSERT_TRUE(clip.latched_layer);
  auto* shown = dynamic_cast<tav_clip*>(clip.latched_layer->clip().get_or_null());
  ASSERT_NE(shown, nullptr);
  ASSERT_NE(shown->conditional_callbacks(), nullptr);
  EXPECT_EQ(used(0), 1);
  clip_env::next_frame(*shown, 0);
  // The test advances frames and evaluates the callbacks itself. The limit of 200 passes makes a
  // clip that does not end fail the last check instead of hanging, and the slot count is read
  // before each pass so the loop stops once the layer is off.
  for (int i = 0; i < 200 && used(0) == 1; ++i) {
    clip_env::next_frame(*shown, 100);
    shown->evaluate_conditional_callbacks();
  }
  EXPECT_EQ(used(0), 0);
}

TEST_F(PreloadClip, DropsCopyIntoAnotherPreloadEmptyOnTheDeletionAreaAndTriggerOnTheLayerManager) {
  tav_preloadclip& source = loaded(0, "source");
  source.layer_settings->opacity_slider->set_value(0.3f);
  source.track_choice->select(2);
  source.layer_choice->select(4);
  source.keyin_slider->set_value(0.25f);
  bool shift = false;
  // The key_down lambda captures nothing, so it reaches the local shift flag through this static
  // pointer.
  static bool* shift_state = nullptr;
  shift_state = &shift;
  tav_widget_host host = widget_host();
  const tav_widget_host saved = host;
  host.key_down = [](int key) { return key == WXK_SHIFT && *shift_state; };
  set_widget_host(host);

  struct drop_case {
    bool onto_button;
    bool shift;
  };
  // The rows cover a drop on the clip itself, on the place's button, and on the button with Shift
  // held. Shift still copies the media and the key-in value but leaves out the layer settings and
  // both choosers.
  for (const drop_case& c : {drop_case{false, false}, drop_case{true, false}, drop_case{true, true}}) {
    tav_preloadclip& target = *bank->preload_clip(1);
    // Puts the target back to its defaults, opacity 1.0 and selections 0, so values copied in an
    // earlier pass cannot satisfy the Shift row.
    target.reset();
    shift = c.shift;
    tav_widget& onto = c.onto_button ? static_cast<tav_widget&>(*bank->place(1)->place_button)
                                     : static_cast<tav_widget&>(target);
    tav_widgetregistry::set_hovered(tav_wptr<tav_widget>(&onto));
    t_widget_mouse_event release;
    release.kind = widget_event_release;
    source.handle_event(release);
    EXPECT_EQ(target.media(), source.media());
    EXPECT_FLOAT_EQ(target.keyin_slider->get_value(), 0.25f);
    EXPECT_FLOAT_EQ(target.layer_settings->opacity_slider->get_value(), c.shift ? 1.0f : 0.3f);
    EXPECT_EQ(target.track_choice->get_selection(), c.shift ? 0 : 2);
    EXPECT_EQ(target.layer_choice->get_selection(), c.shift ? 0 : 4);
  }
  set_widget_host(saved);

  // Drop targets are told apart by type id, so a bare widget reporting the right number can stand
  // in for the real one: 5 triggers the clip, 4 empties it.
  struct typed_widget : tav_widget {
    explicit typed_widget(int type) : type_(type) {}
    int type_id() override { return type_; }
    int type_;
  };
  tav_widgetregistry::set_hovered(tav_wptr<tav_widget>(new typed_widget(5)));
  t_widget_mouse_event release;
  release.kind = widget_event_release;
  source.handle_event(release);
  EXPECT_TRUE(source.held_layer);

  source.set_comment("Kept title");
  tav_widgetregistry::set_hovered(tav_wptr<tav_widget>(new typed_widget(4)));
  // Emptying by a drop removes the media but keeps the comment, the track choice and the number
  // label.
  source.handle_event(release);
  EXPECT_FALSE(source.holds_media());
  EXPECT_EQ(source.comment(), "Kept title");
  EXPECT_EQ(source.track_choice->get_selection(), 2);
  EXPECT_EQ(source.number_label->get_text(), "Preload 1");
  // The hovered widget is shared registry state, so it is cleared for the tests that follow.
  tav_widgetregistry::set_hovered(tav_wptr<tav_widget>());
}

TEST_F(PreloadClip, EditingTheNameToTheFileNameOrToNothingClearsTheComment) {
  struct name_case {
    const char* edited;
    const char* shown;
    const char* comment;
  };
  const name_case cases[] = {
      {"Finale", "Finale", "Finale"}, {"movie.fake", "movie.fake", ""}, {"", "movie.fake", ""}};
  tav_preloadclip& clip = loaded(0);
  for (const name_case& c : cases) {
    // A non-empty comment in each pass makes the expected empty string proof of clearing, not of
    // an untouched default.
    clip.set_comment("before");
    clip.name_button->set_text(c.edited);
    press(clip, tav_preloadclip::link_name, 9);
    EXPECT_EQ(clip.name_button->get_text(), c.shown) << c.edited;
    EXPECT_EQ(clip.comment(), c.comment) << c.edited;
  }
  // Without media there is no file name to fall back on, so the typed text becomes both comment
  // and title. A clip with neither reports no title, as the last check shows.
  tav_preloadclip& empty = *bank->preload_clip(2);
  empty.name_button->set_text("No media yet");
  press(empty, tav_preloadclip::link_name, 9);
  EXPECT_EQ(empty.comment(), "No media yet");
  std::string title;
  EXPECT_TRUE(empty.get_title(title));
  EXPECT_EQ(title, "No media yet");
  EXPECT_FALSE(bank->preload_clip(1)->get_title(title));
}

TEST_F(PreloadClip, AFileDroppedOnAFilledPlaceAsksWhetherToResetAndAClearAsks) {
  tav_preloadclip& clip = loaded(0, "first");
  // Both answers replace the media with the second file; they differ in whether comment, track
  // choice and opacity survive. All three are set again in each pass, because Yes resets them.
  for (int answer : {wxID_NO, wxID_YES}) {
    clip.set_comment("Title");
    clip.track_choice->select(1);
    clip.layer_settings->opacity_slider->set_value(0.5f);
    dialogs.clear();
    dialogs.push(answer == wxID_YES ? wxYES : wxNO);
    ASSERT_TRUE(bank->place(0)->place_button->path_target->open_path(env.media_file("second")));
    ASSERT_EQ(dialogs.asked().size(), 1u);
    EXPECT_EQ(dialogs.asked()[0].message, "Reset clip?");
    EXPECT_EQ(clip.media_file_name(), "second.fake");
    const bool reset = answer == wxID_YES;
    EXPECT_EQ(clip.comment(), reset ? "" : "Title");
    EXPECT_EQ(clip.track_choice->get_selection(), reset ? 0 : 1);
    EXPECT_FLOAT_EQ(clip.layer_settings->opacity_slider->get_value(), reset ? 1.0f : 0.5f);
  }
  // An empty place asks nothing.
  dialogs.clear();
  bank->place(1)->place_button->path_target->open_path(env.media_file("third"));
  EXPECT_TRUE(dialogs.asked().empty());
  EXPECT_EQ(bank->preload_clip(1)->media_file_name(), "third.fake");

  // No has to come first: it leaves the media in place, so the pass with Yes still has something
  // to clear.
  for (int answer : {wxID_NO, wxID_YES}) {
    dialogs.clear();
    dialogs.push(answer == wxID_YES ? wxYES : wxNO);
    press(clip, tav_preloadclip::link_clear, widget_event_release);
    ASSERT_EQ(dialogs.asked().size(), 1u);
    EXPECT_EQ(dialogs.asked()[0].message, "Clear preload?");
    EXPECT_EQ(clip.holds_media(), answer == wxID_NO);
  }
}

TEST_F(PreloadClip, APlaceOpensItsPreviewOnAReleaseAndCloseTakesItBack) {
  tav_preloadspacebase& place = *bank->place(0);
  struct preview_case {
    int command, kind;
    bool open_after;
  };
  // The rows run on one place and build on each other. The last two expect the preview to stay
  // open, as the row before them left it, so they would fail if an unrelated command or a mere
  // press closed it.
  const preview_case cases[] = {
      {tav_preloadspacebase::link_button, widget_event_press, false},
      {tav_preloadspacebase::link_button, widget_event_double_click, false},
      {tav_preloadspacebase::link_button, widget_event_release, true},
      {tav_preloadspacebase::link_close_preview, widget_event_release, false},
      {tav_preloadspacebase::link_clip, widget_event_release, true},
      {7, widget_event_release, true},
      {tav_preloadspacebase::link_close_preview, widget_event_press, true},
  };
  for (const preview_case& c : cases) {
    place.command(t_widget_command{static_cast<float>(c.command), 0.0f, 0.0f, static_cast<float>(c.kind)});
    EXPECT_EQ(place.is_preview_open(), c.open_after) << c.command << "/" << c.kind;
    EXPECT_EQ(place.clip().preview_open, c.open_after);
    // The clip is at reduced size exactly while its preview is closed, so the two flags have to
    // change together.
    EXPECT_EQ(place.clip().reduced_size(), !c.open_after);
  }
  EXPECT_EQ(place.place_button->type_id(), 15);
  EXPECT_EQ(place.place_button->get_owner().get_or_null(), &place.clip());
  EXPECT_EQ(place.clip().close_preview_button->get_text(), "Close Preview");
}

}  // namespace
