// The clip's settings panel, audio gain and information texts.
#include <app/tav_dialog_seam.h>
#include <editor/tav_clip_effects.h>
#include <editor/tav_cliplist.h>
#include <gtest/gtest.h>
#include <tests/compositing/tav_compositing_fixture.h>
#include <tinyxml.h>
#include <widgets/tav_choice.h>
#include <widgets/tav_dropdown.h>
#include <widgets/tav_iconbuttons.h>
#include <widgets/tav_panel.h>
#include <widgets/tav_slider.h>
#include <widgets/tav_spincontrol.h>
#include <widgets/tav_textbutton.h>
#include <wx/defs.h>

#include "clip_fixture.h"
#include "fake_media_cache.h"

namespace {

// Leaves the picture as it is and offers three names. The tests choose by position in that list: 0
// is no effect, 1 is "A" and 2 is "B".
struct named_effects : tav_clip_effects {
  GLuint render_effect(tav_cached_media*, GLuint input, const std::string&, const void*, int, int) override {
    return input;
  }
  bool uses_extra_samplers(const std::string&) override { return false; }
  void forget_owner(const void*) override {}
  std::vector<std::string> effect_names() override { return {no_effect_name, "A", "B"}; }
};

class ClipPanel : public ::testing::Test {
protected:
  void SetUp() override {
    // Installed before any test builds the panel, as the tests pick effects by their position in
    // effect_names().
    set_clip_effects(&effects);
    env.make_managers();
    handle = std::make_unique<tav_media_handle>("m", media);
    clip = new tav_clip();
    clip->set_media(handle.get());
  }
  // The effects object is a member of the fixture, so the global pointer must not outlast the
  // test.
  void TearDown() override { set_clip_effects(nullptr); }

  // The media outlive the registry, which deletes the clip.
  std::shared_ptr<fake_media> media = std::make_shared<fake_media>(250, 40.0f, media_kind_ffmpeg, 720, 576);
  std::unique_ptr<tav_media_handle> handle;
  named_effects effects;
  compositing_env env;
  tav_clip* clip = nullptr;
};

TEST_F(ClipPanel, BuiltOnceAndEffectPlacesCloseUp) {
  clip->build_settings_panel();
  // The second call must keep the first panel: the build counter stays at 1.
  clip->build_settings_panel();
  EXPECT_EQ(clip->settings_panel_builds, 1);
  ASSERT_EQ(clip->effect_choosers.size(), 4u);
  struct row {
    std::vector<int> places;  // selections of the four places
    std::vector<std::string> chain;
  };
  // Empty places after the first are dropped: 1,0,2,0 gives A,B. The first place is kept even when
  // empty, so 0,2,0,0 gives no effect followed by B, and four empty places leave a chain of one
  // empty entry.
  for (const row& r : {row{{1, 0, 2, 0}, {"A", "B"}}, row{{0, 2, 0, 0}, {no_effect_name, "B"}},
                       row{{0, 0, 0, 0}, {no_effect_name}}}) {
    for (int i = 0; i < 4; ++i)
      clip->effect_choosers[static_cast<size_t>(i)]->select(r.places[static_cast<size_t>(i)]);
    // The offset from link_effect_first tells which of the four choosers was used; here it is 2,
    // the number effect_menu_command holds at the end.
    clip->command({static_cast<float>(tav_clip::link_effect_first + 2), 0, 0, 1});
    EXPECT_EQ(clip->effects, r.chain);
  }
  EXPECT_EQ(clip->effect_menu_command, 2);
}

TEST_F(ClipPanel, AudioControlsKeepTheClipsChannelAndFade) {
  // Both are set before the panel exists, so building it must start the controls from the clip's
  // values and not overwrite them with defaults.
  clip->set_audio_channel(5);
  clip->set_audio_fade(1.5);
  clip->build_settings_panel();
  EXPECT_EQ(clip->audio_channel(), 5);
  EXPECT_DOUBLE_EQ(clip->audio_fade(), 1.5);
  EXPECT_NEAR(clip->volume_slider->get_value(), 1.5, 1e-6);
}

TEST_F(ClipPanel, AudioGainFollowsLayerTrackAndMaster) {
  EXPECT_EQ(clip->audio_gain(), 0.0);  // no layer: silent
  tav_wptr<tav_layer> layer = env.track(0)->place_clip(tav_wptr<tav_widget>(clip), -33);
  ASSERT_TRUE(layer);
  layer->opacity_slider->set_value(0.5f);
  env.track(0)->set_value(0.8f);
  tav_clip::set_master_opacity([] { return 1.0; });
  // The gain is the smallest of layer, track and master, not their product: 0.5, 0.8 and 1.0 give
  // 0.5, where multiplying would give 0.4. Lowering the track to 0.3 and then the master to 0.1
  // makes each the smallest in turn.
  EXPECT_NEAR(clip->audio_gain(), 0.5, 1e-6);
  env.track(0)->set_value(0.3f);
  EXPECT_NEAR(clip->audio_gain(), 0.3, 1e-6);
  tav_clip::set_master_opacity([] { return 0.1; });
  EXPECT_NEAR(clip->audio_gain(), 0.1, 1e-6);
  // With the cascade off, layer, track and master no longer count and the clip's own audio fade
  // alone sets the gain: 1.0 at first, then 0.5.
  clip->cascading_fade = false;
  EXPECT_NEAR(clip->audio_gain(), 1.0, 1e-6);
  clip->set_audio_fade(0.5);
  EXPECT_NEAR(clip->audio_gain(), 0.5, 1e-6);
  // The hook is static and would otherwise carry over into later tests.
  tav_clip::set_master_opacity(nullptr);
}

TEST_F(ClipPanel, FormatTimecode) {
  struct row {
    long frame, ms;
    const char* text;
  };
  // At 40 ms a second holds 25 frames, so frame 113 is 4 s and 13 frames. Frame 90000 is 3,600,000
  // ms, one hour. A frame time of 0 gives an empty text, and at 2000 ms a frame, frame 3 is 6 s
  // with no frames left over.
  for (const row& r :
       {row{100, 40, "00:00:04: 00"}, row{113, 40, "00:00:04: 13"}, row{24, 40, "00:00:00: 24"},
        row{5, 0, ""}, row{3, 2000, "00:00:06: 00"}, row{90000, 40, "01:00:00: 00"}})
    EXPECT_EQ(tav_clip::format_timecode(r.frame, r.ms), r.text) << r.frame << " " << r.ms;
}

TEST_F(ClipPanel, InformationLinesAndStatus) {
  media->source_file = t_media_path::parse("/shows/m.mov");
  media->video_codec = "h264";
  media->pixel_format = "yuv420p";
  // The rate is 1000 ms divided by the 40 ms of a frame. Audio and bit rate are still unset and
  // add no lines.
  EXPECT_EQ(clip->media_info_lines(),
            (std::vector<std::string>{"/shows/m.mov", "Size:720x576", "Length:250/25.000000fps",
                                      "Video: h264 / yuv420p"}));
  media->audio_codec = "aac";
  media->audio_channels = 2;
  media->audio_sample_rate = 48000;
  media->video_bit_rate = 1000;
  // The audio and bit rate values bring the list from four lines to eight.
  EXPECT_EQ(clip->media_info_lines().size(), 8u);
  EXPECT_EQ(clip->media_info_lines()[5], "Audio: aac");
  EXPECT_EQ(clip->media_info_lines()[6], "Channels:2 / 48000 Hz");

  clip->keyout_slider->set_value(0.5f);
  // Key out is shown on the scale of the last frame's index: 0.5 x 249 = 124.5. The time code uses
  // the whole frame 124, which is 4 x 25 + 24.
  EXPECT_EQ(clip->status_line(tav_clip::t_hover::keyout), "00:00:04: 24     |     KeyOut 124.500000");
  EXPECT_EQ(clip->status_line(tav_clip::t_hover::speed), "Speed 1.00");
  EXPECT_EQ(clip->status_line(tav_clip::t_hover::mode), "Play Mode:loop");
  EXPECT_EQ(clip->status_line(tav_clip::t_hover::none), "");
  // Without media even the speed, which the clip still has, gives an empty line.
  clip->set_media(nullptr);
  EXPECT_EQ(clip->status_line(tav_clip::t_hover::speed), "");
  EXPECT_TRUE(clip->media_info_lines().empty());
}

}  // namespace

namespace {

TEST_F(ClipPanel, CommandsOfTheChildControls) {
  // Pause keeps the mode to come back to.
  clip->set_play_mode_by_name("bounce");
  const float bounce = clip->mode_slider->get_value();
  // The button's state is written directly; the command then reads it and switches the mode.
  clip->play_button->running = false;
  clip->command({static_cast<float>(tav_clip::link_play), 0, 0, 1});
  EXPECT_EQ(clip->play_mode_name(), "stop");
  clip->play_button->running = true;
  clip->command({static_cast<float>(tav_clip::link_play), 0, 0, 1});
  EXPECT_FLOAT_EQ(clip->mode_slider->get_value(), bounce);

  // Releasing the position bar seeks there; releasing key in seeks to it.
  clip->position_view_slider->value = 0.4;
  clip->command({static_cast<float>(tav_clip::link_position_view), 0, 0, 1});
  EXPECT_FLOAT_EQ(clip->position_value(), 0.4f);
  // The position is scaled by the frame count, 0.4 x 250 = 100, and not by the last index, which
  // would give 99.6.
  EXPECT_NEAR(media->last_seek, 100.0f, 1e-3);
  clip->keyin_slider->value = 0.2;
  clip->command({static_cast<float>(tav_clip::link_keyin), 0, 0, 1});
  EXPECT_FLOAT_EQ(clip->position_value(), 0.2f);

  // "+" places the clip on the active track; delete acts only without layers.
  tav_cliplist list;
  clip->command({static_cast<float>(tav_clip::link_add), 0, 0, 1});
  EXPECT_EQ(clip->attached_layers().size(), 1u);
  tav_wptr<tav_clip> other = list.new_clip_for_media(handle.get());
  // This clip has no layers, so delete takes it out of the list.
  other->command({static_cast<float>(tav_clip::link_delete), 0, 0, 1});
  EXPECT_TRUE(list.clips().empty());
}

}  // namespace

namespace {

// Effects "A" and "B" keep two slider parameters per owner.
struct parameter_effects : named_effects {
  // Makes both sliders the first time one is asked for and returns the same ones afterwards. The
  // key is the pair of owner and name, so two calls agreeing in both share their sliders. An
  // unknown name or an index outside 0 to 1 gives an empty pointer.
  tav_wptr<tav_widget> param_widget(const std::string& name, const void* owner, int n) override {
    if ((name != "A" && name != "B") || n < 0 || n > 1) return {};
    auto& list = widgets[{owner, name}];
    while (list.size() < 2) list.emplace_back(new tav_slider());
    return tav_wptr<tav_widget>(list[static_cast<size_t>(n)].get());
  }
  int param_count(const std::string& name) override { return name == "A" || name == "B" ? 2 : 0; }
  // Each parameter's slider adds its own XML under the node, in index order. The node must be an
  // element.
  void save_params(const std::string& name, const void* owner, TiXmlNode* node) override {
    for (int n = 0; n < param_count(name); ++n) param_widget(name, owner, n)->save_xml(node->ToElement());
  }
  void load_param(const std::string& name, const void* owner, int n, TiXmlElement* element,
                  int context) override {
    // An unknown name or index gives an empty pointer, and the element is then skipped.
    if (tav_wptr<tav_widget> w = param_widget(name, owner, n)) w->load_xml(element, context);
  }
  void store_param_values(const std::string& name, const std::string& prefix,
                          std::map<std::string, float>& values, const void* owner) override {
    // The parameter's index is appended as it is, so the prefix must already end in a separator:
    // "P/effect/1/" gives "P/effect/1/1".
    for (int n = 0; n < param_count(name); ++n)
      values[prefix + std::to_string(n)] = param_widget(name, owner, n)->get_value();
  }
  std::map<std::pair<const void*, std::string>, std::vector<tav_wptr<tav_slider>>> widgets;
};

class ClipPanelParameters : public ClipPanel {
protected:
  void SetUp() override {
    ClipPanel::SetUp();
    // Takes the place of the effects the base fixture installed, so it must come after the base's
    // SetUp. The base's TearDown clears the pointer for both.
    set_clip_effects(&parameters);
  }
  parameter_effects parameters;
};

}  // namespace

TEST_F(ClipPanelParameters, EffectParametersTravelWithCopiesFilesAndSnapshots) {
  // The empty middle place keeps "B" at place 2, so the test also shows that a gap does not shift
  // parameters to another effect.
  clip->effects = {"A", no_effect_name, "B"};
  clip->effect_param_widget(0, 1)->set_value(0.2f);
  clip->effect_param_widget(2, 1)->set_value(0.7f);
  EXPECT_FALSE(clip->effect_param_widget(1, 0)) << "the empty place has none";
  EXPECT_FALSE(clip->effect_param_widget(3, 0)) << "beyond the chain";

  // Each effect keeps its own keys: the second does not overwrite the first.
  std::map<std::string, float> values;
  clip->store_values("P", values);
  // In the keys places count from one and parameters from zero: place 0, parameter 1 is stored as
  // "effect/1/1".
  EXPECT_FLOAT_EQ(values["P/effect/1/1"], 0.2f);
  EXPECT_FLOAT_EQ(values["P/effect/3/1"], 0.7f);

  tav_clip* copy = new tav_clip();
  copy->copy_settings_from(*clip);
  TiXmlElement parent("Parent");
  clip->save_xml(&parent);
  tav_clip* loaded = new tav_clip();
  loaded->load_xml(parent.FirstChildElement("Clip"), 0);
  for (tav_clip* other : {copy, loaded}) {
    ASSERT_EQ(other->effects, clip->effects);
    EXPECT_NEAR(other->effect_param_widget(0, 1)->get_value(), 0.2f, 1e-6);
    EXPECT_NEAR(other->effect_param_widget(2, 1)->get_value(), 0.7f, 1e-6);
    // Equal values in separate widgets: moving a slider of the copy must not move the original's.
    EXPECT_NE(other->effect_param_widget(0, 1).get(), clip->effect_param_widget(0, 1).get());
  }
}

TEST_F(ClipPanel, ReleasedSlidersTakeTheNumberEntryAndTheCornerButtonsAct) {
  struct row {
    int link;
    tav_wptr<tav_slider> tav_clip::*slider;
  };
  // Each released slider becomes the number entry's target. Releasing the position view is the
  // exception in this table: it hands over position_slider, not the view slider itself.
  for (const row& r : {row{tav_clip::link_keyin, &tav_clip::keyin_slider},
                       row{tav_clip::link_keyout, &tav_clip::keyout_slider},
                       row{tav_clip::link_position_view, &tav_clip::position_slider},
                       row{tav_clip::link_speed, &tav_clip::speed_slider}}) {
    clip->command({static_cast<float>(r.link), 0, 0, 1});
    EXPECT_EQ(clip->speed_spin->target.get_or_null(), (clip->*r.slider).get()) << r.link;
  }

  // The minimise button parks the clip small; without a layer at the next
  // staggered place of the editor's clip list.
  tav_cliplist list;
  clip->command({static_cast<float>(tav_clip::link_minimize), 0, 0, 1});
  // Current and target scale are set together, so the clip is small at once.
  EXPECT_FLOAT_EQ(clip->scale, 0.3f);
  EXPECT_FLOAT_EQ(clip->target_scale, 0.3f);
  EXPECT_FLOAT_EQ(clip->pos_x, list.editor_box.x1 + 1.0f);

  // The cascading-fade toggle of the audio section.
  clip->build_settings_panel();
  // Calls the base class's version by name, past any override in the toggle's own class. The
  // clip's flag is checked only after the command.
  clip->cascade_toggle->tav_widget::set_value(0.0f);
  clip->command({static_cast<float>(tav_clip::link_cascade), 0, 0, 1});
  EXPECT_FALSE(clip->cascading_fade);
}

TEST_F(ClipPanel, TheOpenButtonOnlyAsksTheMediaCacheAndOpensTheChosenFile) {
  fake_media_cache cache;
  cache.start([] { return std::make_unique<fake_media>(10, 40.0f, media_kind_quicktime, 320, 240); });
  tav_test::temp_dir folder;
  const std::string chosen = touch_file(std::filesystem::path(folder.path()) / "chosen.fake");
  tav_scripted_dialogs& dialogs = tav_test::dialogs();
  // The scripted dialogs are shared, so they are cleared before the test and again after it.
  dialogs.clear();
  struct row {
    int answer;
    bool opened;
  };
  std::vector<tav_clip*> made;
  for (const row& r : {row{wxID_CANCEL, false}, row{wxID_OK, true}}) {
    tav_clip* c = new tav_clip();
    made.push_back(c);
    // The path is supplied with Cancel too, so that answer alone must keep the file from being
    // opened.
    dialogs.push(r.answer, chosen);
    c->command({static_cast<float>(tav_clip::link_open), 0, 0, 1});
    ASSERT_FALSE(dialogs.asked().empty());
    EXPECT_EQ(dialogs.asked().back().kind, tav_dialog_kind::file_open);
    EXPECT_EQ(c->media() != nullptr, r.opened);
    // 320 is the width given to this test's cache; the fixture's own media is 720 wide.
    if (r.opened) EXPECT_EQ(c->media()->width(), 320);
  }
  EXPECT_EQ(dialogs.unexpected(), 0);
  dialogs.clear();
  // These clips go before the cache whose handles they hold; the fixture's
  // managers stay with the registry.
  for (tav_clip* c : made) tav_widgetregistry::queue_deletion(tav_wptr<tav_widget>(c));
  tav_widgetregistry::run_deletions();
  // Takes the place of cache.stop(), which would destroy the whole registry and with it the
  // managers the fixture still uses.
  cache.cache.reset();
  tav_globalmediacache::clear_media_kinds();
}

TEST_F(ClipPanel, APreloadClipsSettingsPanelStartsLowerAndOpen) {
  struct preload_like : tav_clip {
    // The type number is all that sets this clip apart from a plain one.
    int type_id() override { return preload_clip_type_id; }
  };
  struct row {
    tav_clip* clip;
    float y1;
    float toggle;
  };
  // Both panels end at 4.0. The preload clip's begins at -2.0 and is therefore 6 high instead of
  // 4, and its toggle starts switched on.
  for (const row& r : {row{clip, 0.0f, 0.0f}, row{new preload_like(), -2.0f, 1.0f}}) {
    r.clip->build_settings_panel();
    EXPECT_FLOAT_EQ(r.clip->settings_panel->bbox.y1, r.y1);
    EXPECT_FLOAT_EQ(r.clip->settings_panel->bbox.y2, 4.0f);
    EXPECT_FLOAT_EQ(r.clip->panel_toggle->get_value(), r.toggle);
  }
}
