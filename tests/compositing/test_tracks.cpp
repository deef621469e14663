// Track slots and chain, the track manager's rules and the layer manager's
// buttons, without drawing.
#include <gtest/gtest.h>
#include <widgets/tav_choice.h>
#include <widgets/tav_dropdown.h>
#include <widgets/tav_slider.h>

#include "tav_compositing_fixture.h"

namespace {

// Checks slots, chains, crossfade pairs and drop targets by calling the managers directly and
// looking at the resulting tracks. The fixture starts with two tracks; tests that need another
// number write it to the configuration and rebuild both managers. Events are simulated by building
// a command or mouse event and setting the hovered widget beforehand, since the managers decide by
// what lies under the mouse. Weak pointers to layers show whether a layer has been destroyed. Host
// hooks and the hovered widget outlive a test, so tests that set them reset them at the end.
struct TrackTest : ::testing::Test {
  compositing_env env;
  void SetUp() override { env.make_managers(); }
  tav_trackmanager& manager() { return *env.track_manager; }
  tav_track& first() { return *env.track(0); }
  // A fixed selection of clipped layers in the given slots.
  void fill(tav_track& track, std::initializer_list<int> slots) {
    for (int slot : slots) track.place_clip(env.fake_source(), slot);
  }
};

// Reports whatever type id it is given and so stands in for a drop target of that kind, without
// building the real widget.
struct widget_of_type : tav_widget {
  explicit widget_of_type(int type) : type_(type) {}
  int type_id() override { return type_; }
  int type_;
};

}  // namespace

TEST_F(TrackTest, PlacingTakesTheFirstFreeSlotReplacesAnOccupiedOneAndRefusesPastTheEnd) {
  tav_track& track = first();
  tav_wptr<tav_layer> old = track.place_clip(env.fake_source(), 3);
  tav_wptr<tav_layer> replaced = track.place_clip(env.fake_source(), 3);
  EXPECT_FALSE(old);  // deleted at once
  EXPECT_EQ(replaced->position_in_stack, 3);
  EXPECT_EQ(track.selected_layer_index(), 3);
  // A negative slot asks for the first free one. Slot 3 is taken, so -5 yields 0 and the next call
  // yields 1; that call also shows that a layer can be made without a clip.
  EXPECT_EQ(track.place_clip(env.fake_source(), -5)->position_in_stack, 0);
  EXPECT_EQ(track.place_clip(tav_wptr<tav_widget>(), -33)->position_in_stack, 1);
  // Past the end is an error and throws, whereas a full track, tested below, returns an empty
  // pointer.
  EXPECT_THROW(track.place_clip(env.fake_source(), 8), std::out_of_range);
  fill(track, {2, 4, 5, 6, 7});
  EXPECT_EQ(track.used_slots(), 8);
  std::vector<tav_layer*> before;
  for (unsigned i = 0; i < 8; ++i) before.push_back(track.layer_at(i).get());
  // With all eight slots in use an automatic placement must not replace anything, so the layer
  // pointers are compared before and after.
  EXPECT_FALSE(track.place_clip(env.fake_source(), -33));
  for (unsigned i = 0; i < 8; ++i) EXPECT_EQ(track.layer_at(i).get(), before[i]);
  EXPECT_FALSE(track.layer_at(8));
  // -1 turns into a very large unsigned index and gives an empty pointer, just as 8 does.
  EXPECT_FALSE(track.layer_at(static_cast<unsigned>(-1)));
}

TEST_F(TrackTest, RemovedLayersWaitAndGoOnePerDrawnFrameNewestFirst) {
  tav_track& track = first();
  fill(track, {0, 1});
  tav_wptr<tav_layer> a = track.layer_at(0), b = track.layer_at(1);
  track.recompile = false;
  // Removing empties the slot at once and marks the track for recompiling, but the layer itself
  // goes to a waiting list and stays alive.
  EXPECT_TRUE(track.remove_layer(a));
  EXPECT_TRUE(track.remove_layer(b));
  EXPECT_FALSE(track.remove_layer(tav_wptr<tav_layer>()));
  EXPECT_TRUE(track.recompile);
  EXPECT_EQ(track.used_slots(), 0);
  EXPECT_EQ(track.selected_layer_index(), -33);
  ASSERT_TRUE(a && b);  // alive until the panel draws
  // One call destroys one layer and starts with the last one removed, so b goes first and a needs
  // a second call.
  track.purge_removed_layers(false);
  EXPECT_TRUE(a);
  EXPECT_FALSE(b);
  track.purge_removed_layers(false);
  EXPECT_FALSE(a);
}

TEST_F(TrackTest, SwapsRenumberAndSlotOperationsCheckTheirBounds) {
  tav_track& track = first();
  fill(track, {2});
  tav_wptr<tav_layer> moved = track.layer_at(2);
  track.recompile = false;
  // The target slot is empty, so the swap amounts to a move. The layer's own position has to
  // change with it, or it would disagree with the slot it is in.
  track.swap_slots(2, 6);
  EXPECT_FALSE(track.layer_at(2));
  EXPECT_EQ(track.layer_at(6), moved);
  EXPECT_EQ(moved->position_in_stack, 6);
  EXPECT_TRUE(track.recompile);
  track.recompile = false;
  // Swapping a slot with itself or with one outside 0 to 7 does nothing and does not ask for a
  // recompile.
  track.swap_slots(6, 6);
  track.swap_slots(6, 8);
  track.swap_slots(-1, 6);
  EXPECT_FALSE(track.recompile);
  EXPECT_EQ(track.layer_at(6), moved);
  EXPECT_FALSE(track.delete_layer_at(-1));
  EXPECT_FALSE(track.delete_layer_at(8));
  // The result says whether the index is valid, not whether a layer was there. Unlike
  // remove_layer, this call destroys the layer at once.
  EXPECT_TRUE(track.delete_layer_at(5));  // an empty slot
  EXPECT_TRUE(track.delete_layer_at(6));
  EXPECT_FALSE(moved);
}

TEST_F(TrackTest, AChainedSliderMovesTheOtherChainedLayersOneLevelDeep) {
  tav_track& track = first();
  fill(track, {0, 1, 2});
  tav_layer& a = *track.layer_at(0);
  tav_layer& b = *track.layer_at(1);
  tav_layer& outside = *track.layer_at(2);
  a.chain->set_value(1.0f);
  // The last field is the event kind, with 1 for a release. The command makes the layer join the
  // chain after its toggle has been switched on.
  a.command({static_cast<float>(tav_layer::link_chain), 1.0f, 0.0f, 1.0f});
  b.chain->set_value(1.0f);
  b.command({static_cast<float>(tav_layer::link_chain), 1.0f, 0.0f, 1.0f});
  // The change reaches b but not the third layer, which never joined. It goes one level deep: b
  // does not pass it on, so two chained layers cannot keep setting each other.
  a.opacity_slider->set_value(0.3f);
  EXPECT_FLOAT_EQ(b.opacity(), 0.3f);
  EXPECT_FLOAT_EQ(outside.opacity(), 1.0f);
  b.rotation->set_value(0.75f);
  EXPECT_FLOAT_EQ(a.rotation_degrees(), 90.0f);
  a.mode->select(3);  // not one of the six slider kinds
  EXPECT_EQ(b.mode_index(), 0);
  // A layer that leaves the chain is no longer moved, and moves nobody.
  b.chain->set_value(0.0f);
  b.command({static_cast<float>(tav_layer::link_chain), 0.0f, 0.0f, 1.0f});
  a.opacity_slider->set_value(0.9f);
  EXPECT_FLOAT_EQ(b.opacity(), 0.3f);
  // Destroying a chained layer takes it out of the chain.
  track.delete_layer_at(0);
  EXPECT_FALSE(track.is_chained(track.layer_at(0)));
}

TEST_F(TrackTest, ValuesMapToTracksAndTheActiveTrackClampsAsUnsigned) {
  env.config->set_int("/windows/misc/", "track_count", 3);
  // The managers from SetUp were built with the old track count, so both are deleted and built
  // again after the change.
  delete env.layer_manager;
  delete env.track_manager;
  env.make_managers();
  struct row {
    float value;
    int index;
  };
  // Below 1 the value is a fraction of the row: 0.5 * 3 = 1.5 gives index 1. From 1 upwards it is
  // a track number counted from one: 2.7 is cut to 2 and gives index 1, and 5 would be index 4 but
  // is held at 2. Negative values give the first track.
  for (const row& r : {row{0.999f, 2}, row{1.0f, 0}, row{0.2f, 0}, row{0.5f, 1}, row{2.7f, 1}, row{5.0f, 2},
                       row{-3.0f, 0}}) {
    manager().set_value(r.value);
    EXPECT_EQ(manager().active_track_index(), r.index) << r.value;
    // Reading back returns the middle of the track's share, for index 1 (1 + 0.5) / 3 = 0.5.
    // Setting that value again selects the same track.
    EXPECT_FLOAT_EQ(manager().get_value(), (r.index + 0.5f) / 3.0f) << r.value;
  }
  // Taken as unsigned, -1 is a huge number and so ends at the last track, not the first.
  manager().set_active_track(-1);
  EXPECT_EQ(manager().active_track_index(), 2);
  manager().set_active_track(99);
  EXPECT_EQ(manager().active_track_index(), 2);
  EXPECT_EQ(env.track(1)->get_name(), "/tav/track/2");
  // An empty pointer also gives 0, so this result alone does not prove that a track was found.
  EXPECT_EQ(manager().index_of_track(tav_wptr<tav_track>()), 0);
  // The last track moved right changes places with the first.
  tav_wptr<tav_track> last = env.track(2), front = env.track(0);
  manager().move_track(last, true);
  EXPECT_EQ(env.track(0), last);
  EXPECT_EQ(env.track(2), front);
}

TEST_F(TrackTest, CrossfadePairStartsWithTheFirstTwoTracksAndKeepsTwoMembers) {
  env.config->set_int("/windows/misc/", "track_count", 4);
  delete env.layer_manager;
  delete env.track_manager;
  env.make_managers();
  // This is a reference to the manager's own list, so the checks below see later changes. The
  // oldest member is at the front.
  const auto& pair = manager().crossfade_members();
  ASSERT_EQ(pair.size(), 2u);
  EXPECT_EQ(pair[0], env.track(1).get());
  EXPECT_EQ(pair[1], env.track(0).get());
  // The first track's value 1 moved its partner's fader to 0.
  EXPECT_FLOAT_EQ(env.track(1)->fader_value(), 0.0f);
  env.track(0)->set_value(0.25f);
  EXPECT_FLOAT_EQ(env.track(1)->fader_value(), 0.75f);
  // A third member pushes the oldest out; its toggle goes off.
  manager().set_crossfade_member(env.track(3), true);
  // The list was track 1, track 0. Track 3 joins at the back and track 1 leaves from the front,
  // which makes it track 0, track 3.
  EXPECT_EQ(pair.size(), 2u);
  EXPECT_EQ(pair[0], env.track(0).get());
  EXPECT_FLOAT_EQ(env.track(1)->crossfade->get_value(), 0.0f);
  EXPECT_FLOAT_EQ(env.track(3)->crossfade->get_value(), 1.0f);
  // A member joining again moves to the back.
  manager().set_crossfade_member(env.track(0), true);
  EXPECT_EQ(pair[1], env.track(0).get());
}

TEST_F(TrackTest, OneTrackMeansNoCrossfadePair) {
  env.config->set_int("/windows/misc/", "track_count", 1);
  delete env.layer_manager;
  delete env.track_manager;
  env.make_managers();
  EXPECT_TRUE(manager().crossfade_members().empty());
  EXPECT_EQ(manager().track_count(), 1u);
  // The list has one entry for each possible number of tracks, and the entry for one uses the
  // singular.
  ASSERT_EQ(env.layer_manager->track_count_entries.GetCount(), 1u);
  EXPECT_EQ(env.layer_manager->track_count_entries[0], "1 Track");
}

TEST_F(TrackTest, PlaceClipFollowsTheAutomaticIndexRules) {
  manager().set_active_track(1);
  // The arguments are the clip, the track and the slot. -33 means automatic: the active track and
  // its first free slot.
  tav_wptr<tav_layer> on_active = manager().place_clip(env.fake_source(), -33, -33);
  EXPECT_EQ(on_active->track(), env.track(1));
  EXPECT_EQ(on_active->position_in_stack, 0);
  // Track 5 does not exist, -1 is not the automatic index, and slot 8 is past the end. These calls
  // return an empty pointer and leave the active track as it was.
  EXPECT_FALSE(manager().place_clip(env.fake_source(), 5, -33));
  EXPECT_FALSE(manager().place_clip(env.fake_source(), -1, 0));
  EXPECT_FALSE(manager().place_clip(env.fake_source(), 0, 8));
  EXPECT_EQ(manager().active_track_index(), 1);
  // Naming a track explicitly also makes it the active one.
  tav_wptr<tav_layer> on_first = manager().place_clip(env.fake_source(), 0, 4);
  EXPECT_EQ(manager().active_track_index(), 0);
  EXPECT_EQ(on_first->position_in_stack, 4);
  // Slot 4 is already used, so these seven fill the track. Automatic placement then fails although
  // track 1 still has room, because it does not move on to another track.
  fill(first(), {0, 1, 2, 3, 5, 6, 7});
  EXPECT_EQ(manager().free_layer_slots(), 0);
  EXPECT_FALSE(manager().place_clip(env.fake_source(), -33, -33));
}

TEST_F(TrackTest, LayersAreRemovedThroughTheirOwnTrack) {
  tav_wptr<tav_layer> elsewhere = env.track(1)->place_clip(env.fake_source(), 2);
  env.track(1)->recompile = false;
  manager().set_active_track(0);
  // The layer sits on track 1 while track 0 is active. The call has to go through the layer's own
  // track, so that one is marked for recompiling and nothing lands on the waiting list of track 0.
  EXPECT_TRUE(manager().take_layer_off_active_track(elsewhere));
  EXPECT_FALSE(env.track(1)->layer_at(2));
  EXPECT_TRUE(env.track(1)->recompile);
  EXPECT_EQ(first().removed_layer_count(), 0u);
  EXPECT_FALSE(manager().take_layer_off_track(env.track(0), tav_wptr<tav_layer>()));
  // Deleting asks the active track first, then every track.
  tav_wptr<tav_layer> other = env.track(1)->place_clip(env.fake_source(), 0);
  EXPECT_TRUE(manager().delete_layer(other));
  EXPECT_FALSE(other);
  // The weak pointer has become empty with the deletion, so the second call finds nothing and
  // returns false.
  EXPECT_FALSE(manager().delete_layer(other));
}

TEST_F(TrackTest, MarkingDirtyStopsAtShutdownAndTellsTheMirroring) {
  int changes = 0;
  bool stopping = false;
  compositing_host().track_structure_changed = [&changes] { ++changes; };
  compositing_host().shutting_down = [&stopping] { return stopping; };
  first().recompile = false;
  manager().mark_track_dirty(env.track(0));
  EXPECT_TRUE(first().recompile);
  EXPECT_EQ(changes, 1);
  first().recompile = false;
  // During shutdown neither the flag nor the hook is touched, so both stay as they were.
  stopping = true;
  manager().mark_track_dirty(env.track(0));
  EXPECT_FALSE(first().recompile);
  EXPECT_EQ(changes, 1);
  compositing_host() = compositing_hooks();
}

// ---- Layer manager ----------------------------------------------------------------

TEST_F(TrackTest, LayerManagerValueSelectsASlotOfTheActiveTrack) {
  fill(first(), {2, 3});
  tav_layermanager& lm = *env.layer_manager;
  // A fraction is spread over eight slots: 0.3 * 8 = 2.4 selects slot 2, which reads back as (2 +
  // 0.5) / 8 = 0.3125. From 1 upwards it counts slots from one, so 4 selects slot 3, and 9 selects
  // none.
  lm.set_value(0.3f);
  EXPECT_EQ(first().selected_layer_index(), 2);
  EXPECT_FLOAT_EQ(lm.get_value(), 0.3125f);
  lm.set_value(4.0f);
  EXPECT_EQ(first().selected_layer_index(), 3);
  lm.set_value(9.0f);
  EXPECT_EQ(first().selected_layer_index(), -33);
  ASSERT_EQ(lm.track_count_entries.GetCount(), 2u);
  EXPECT_EQ(lm.track_count_entries[1], "2 Tracks");
}

TEST_F(TrackTest, LayerManagerButtonsSelectSwapAndDeleteByTheirDropTarget) {
  fill(first(), {2, 5});
  first().place_clip(tav_wptr<tav_widget>(), 6);  // a layer without clip
  tav_layermanager& lm = *env.layer_manager;
  tav_wptr<tav_layer> two = first().layer_at(2), five = first().layer_at(5);
  // Imitates letting go of the preview button of a slot. What follows depends on the hovered
  // widget, which has to be set before the call.
  const auto release = [&lm](int slot) {
    lm.command({static_cast<float>(tav_layermanager::first_preview_link + slot), 0.0f, 0.0f, 1.0f});
  };
  tav_widgetregistry::set_hovered(tav_wptr<tav_widget>());
  release(2);
  EXPECT_EQ(first().selected_layer_index(), 2);
  release(6);
  EXPECT_EQ(first().selected_layer_index(), 2);  // no clip: not selected
  lm.command({static_cast<float>(tav_layermanager::first_preview_link + 5), 0.0f, 0.0f, 0.0f});
  EXPECT_EQ(first().selected_layer_index(), 2);  // a press does nothing

  // Button 2 is let go over button 5, so the two layers change places and the selection goes to
  // slot 5.
  tav_widgetregistry::set_hovered(tav_wptr<tav_widget>(lm.preview_buttons[5]));
  release(2);
  EXPECT_EQ(first().layer_at(5), two);
  EXPECT_EQ(first().layer_at(2), five);
  EXPECT_EQ(first().selected_layer_index(), 5);

  auto* lower_panel = new widget_of_type(tav_layermanager::lower_panel_type_id);
  tav_widgetregistry::set_hovered(tav_wptr<tav_widget>(lower_panel));
  // After the swap slot 2 holds the layer called five, so that is the one destroyed by the drop on
  // the lower panel.
  release(2);
  EXPECT_FALSE(five);
  EXPECT_FALSE(first().layer_at(2));

  int stored = 0;
  compositing_host().store_snapshot = [&stored](int tracks) { stored = tracks; };
  // Entry 1 of the list means two tracks, and command 0 stores that number. Command 2 stores 3
  // although the list has not changed.
  lm.track_count_choice->select(1);
  lm.command({0.0f, 0.0f, 0.0f, 1.0f});
  EXPECT_EQ(stored, 2);
  lm.command({2.0f, 0.0f, 0.0f, 1.0f});
  EXPECT_EQ(stored, 3);
  // The hook captures a local by reference, so it must be gone before the test returns.
  compositing_host() = compositing_hooks();
  tav_widgetregistry::set_hovered(tav_wptr<tav_widget>());
}

TEST_F(TrackTest, DroppingTheLayerManagerOnAPatchOrTheSetStoresASnapshot) {
  int stores = 0;
  compositing_host().store_snapshot_by_keys = [&stores] { ++stores; };
  tav_layermanager& lm = *env.layer_manager;
  t_widget_mouse_event release;
  release.kind = widget_event_release;
  // The type 3 is neither a patch nor the set and serves as the counter-example: three drops, two
  // snapshots.
  for (int type : {tav_layermanager::patch_type_id, tav_layermanager::set_type_id, 3}) {
    auto* target = new widget_of_type(type);
    tav_widgetregistry::set_hovered(tav_wptr<tav_widget>(target));
    lm.handle_event(release);
  }
  EXPECT_EQ(stores, 2);
  compositing_host() = compositing_hooks();
  tav_widgetregistry::set_hovered(tav_wptr<tav_widget>());
}
