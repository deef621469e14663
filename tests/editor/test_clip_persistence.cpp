// The clip element, settings transfer, stored values, relative media paths
// and the editor's clip list.
#include <editor/tav_clip_effects.h>
#include <editor/tav_cliplist.h>
#include <editor/tav_docdir.h>
#include <gtest/gtest.h>
#include <media/tav_globalmediacache.h>
#include <tinyxml.h>
#include <widgets/tav_textbutton.h>

#include <filesystem>
#include <fstream>

#include "fake_media_cache.h"

namespace fs = std::filesystem;

namespace {

class ClipDocument : public ::testing::Test {
protected:
  void SetUp() override {
    media.start([] { return std::make_unique<fake_media>(100, 40.0f); });
  }
  void TearDown() override {
    // The document folder is global: left set, it would change how the next test's paths are saved
    // and resolved.
    tav_docdir::set_document_dir("");
    // Destroys the widget registry, and the clips with it, before the cache that owns their
    // handles.
    media.stop();
  }
  // Returns the clip even when the file did not open, so tests that depend on the media check for
  // it. The caller does not delete the clip; the registry does.
  tav_clip& clip_of(const std::string& path) {
    tav_clip* c = new tav_clip();
    c->open_media(path, false);
    return *c;
  }

  clip_env env;
  tav_test::temp_dir folder;
  fake_media_cache media;
};

TEST_F(ClipDocument, SaveAndLoadKeepEverythingButThePosition) {
  const std::string movie = touch_file(fs::path(folder.path()) / "m.fake");
  tav_clip& a = clip_of(movie);
  ASSERT_NE(a.media(), nullptr);
  a.keyin_slider->set_value(0.2f);
  a.keyout_slider->set_value(0.8f);
  a.speed_slider->set_value(0.65f);
  a.set_play_mode_by_name("bounce");
  // Differs from key in on purpose, so that the check of the loaded position can tell the two
  // apart.
  a.position_slider->set_value(0.5f);
  a.position_view_slider->set_value(0.5f);
  a.effects = {"Blur", no_effect_name, "Mirror"};
  a.set_audio_channel(3);
  a.set_audio_fade(0.25);
  a.cascading_fade = false;
  a.set_editor_position(1.5f, 2.5f);

  TiXmlElement root("root");
  a.save_xml(&root);
  TiXmlElement* element = root.FirstChildElement("Clip");
  ASSERT_NE(element, nullptr);
  // No document folder is set here, so the path is saved in full.
  EXPECT_STREQ(element->Attribute("movie"), movie.c_str());

  tav_clip* b = new tav_clip();
  b->load_xml(element, 77);
  // The same pointer: the cache gives both clips one media for one path.
  EXPECT_EQ(b->media(), a.media());
  EXPECT_FLOAT_EQ(b->keyin_slider->get_value(), 0.2f);
  EXPECT_FLOAT_EQ(b->keyout_slider->get_value(), 0.8f);
  EXPECT_FLOAT_EQ(b->speed_slider->value, 0.65f);
  EXPECT_EQ(b->play_mode_name(), "bounce");
  EXPECT_EQ(b->effects, a.effects);
  EXPECT_EQ(b->audio_channel(), 3);
  EXPECT_DOUBLE_EQ(b->audio_fade(), 0.25);
  EXPECT_FALSE(b->cascading_fade);
  EXPECT_FLOAT_EQ(b->pos_x, 1.5f);
  EXPECT_FLOAT_EQ(b->target_y, 2.5f);
  // Starts at key in, whatever was saved.
  EXPECT_FLOAT_EQ(b->position_value(), 0.2f);
  // Key in 0.2 of 100 frames is frame 20.
  EXPECT_NEAR(b->current_frame(), 20.0, 1e-3);
  EXPECT_EQ(b->mode_slider->caption, "Mode:bounce");
}

TEST_F(ClipDocument, MissingAttributesLeaveSettingsUnchanged) {
  tav_clip* c = new tav_clip();
  c->set_audio_channel(2);
  c->effects = {"Keep"};
  TiXmlElement element("Clip");
  // The element has no attributes at all, so channel and effects must survive the load and no
  // media may be opened.
  c->load_xml(&element, 1);
  EXPECT_EQ(c->audio_channel(), 2);
  EXPECT_EQ(c->effects, std::vector<std::string>{"Keep"});
  EXPECT_EQ(c->media(), nullptr);
}

TEST_F(ClipDocument, MediaPathIsRelativeToTheShowAndFollowsAMove) {
  const fs::path shows = fs::path(folder.path()) / "shows";
  const std::string movie = touch_file(shows / "media" / "x.fake");
  // Must be set before saving, since save_xml writes the path relative to this folder.
  tav_docdir::set_document_dir(shows.string());
  tav_clip& a = clip_of(movie);
  TiXmlElement root("root");
  a.save_xml(&root);
  EXPECT_STREQ(root.FirstChildElement("Clip")->Attribute("movie"), "media/x.fake");

  const fs::path other = fs::path(folder.path()) / "other";
  // The old path no longer exists after this, so the load can succeed only by resolving against
  // the new folder.
  fs::rename(shows, other);
  tav_docdir::set_document_dir(other.string());
  EXPECT_EQ(tav_docdir::resolve_relative_path("media/x.fake"), (other / "media" / "x.fake").string());
  tav_clip* b = new tav_clip();
  b->load_xml(root.FirstChildElement("Clip"), 2);
  ASSERT_NE(b->media(), nullptr);
  EXPECT_EQ(b->media()->source_file.full_path(), (other / "media" / "x.fake").string());
}

TEST_F(ClipDocument, RelativePathEdgeCases) {
  const fs::path shows = fs::path(folder.path()) / "shows";
  touch_file(shows / "a.fake");
  touch_file(fs::path(folder.path()) / "outside.fake");
  // Before any show: unchanged both ways.
  EXPECT_EQ(tav_docdir::make_path_relative((shows / "a.fake").string()), (shows / "a.fake").string());
  EXPECT_EQ(tav_docdir::resolve_relative_path("a.fake"), "a.fake");
  tav_docdir::set_document_dir(shows.string());
  // A file that does not exist below the show's folder leaves the path as it was given.
  EXPECT_EQ(tav_docdir::resolve_relative_path("missing.fake"), "missing.fake");
  // Climbing above the show's folder is refused even where the file exists.
  EXPECT_EQ(tav_docdir::resolve_relative_path("../outside.fake"), "../outside.fake");
  // Making a path relative may climb above the folder, although resolving one may not.
  EXPECT_EQ(tav_docdir::make_path_relative((fs::path(folder.path()) / "outside.fake").string()),
            "../outside.fake");
  // The folder "sub" does not exist, so the ".." has to be worked out on the text of the path.
  EXPECT_EQ(tav_docdir::resolve_relative_path("./sub/../a.fake"), (shows / "a.fake").string());
}

TEST_F(ClipDocument, RefersToMovieAfterNormalisation) {
  const std::string movie = touch_file(fs::path(folder.path()) / "d" / "m.fake");
  tav_clip& c = clip_of(movie);
  TiXmlElement element("Clip");
  // The dots reduce to d/m.fake, the path the clip opened. The next path differs only in the case
  // of one letter and must not match.
  element.SetAttribute("movie", folder.path() + "/d/./../d/m.fake");
  EXPECT_TRUE(c.refers_to_movie(&element));
  element.SetAttribute("movie", folder.path() + "/d/M.fake");
  EXPECT_FALSE(c.refers_to_movie(&element));
  tav_clip* empty = new tav_clip();
  EXPECT_FALSE(empty->refers_to_movie(&element));
}

TEST_F(ClipDocument, CopySettingsRules) {
  const std::string movie = touch_file(fs::path(folder.path()) / "m.fake");
  // A finished oneshot plays again in the direction it last played.
  tav_clip& a = clip_of(movie);
  clip_env::next_frame(a, 0);
  a.set_play_mode_by_name("oneshot");
  clip_env::next_frame(a, 0);
  a.speed_slider->set_value(0.7f);
  // 5000 ms is more than the 4000 ms that 100 frames of 40 ms last at normal speed, so the oneshot
  // has run out and its speed is 0.
  clip_env::next_frame(a, 5000);
  ASSERT_EQ(a.speed(), 0.0f);
  a.effects = {"A", "B"};
  a.set_audio_channel(4);
  tav_clip* b = new tav_clip();
  b->copy_settings_from(a);
  // The copy takes the last playing speed, 0.7. Taking over the current speed of 0 would leave it
  // standing still.
  EXPECT_NEAR(b->speed_slider->value, 0.7, 1e-5);
  EXPECT_EQ(b->play_mode_name(), "oneshot");
  EXPECT_EQ(b->effects, a.effects);
  EXPECT_EQ(b->audio_channel(), 4);
  EXPECT_FLOAT_EQ(b->position_value(), b->keyin_slider->get_value());

  // A stopped source leaves the copy's own speed and mode.
  tav_clip& s = clip_of(movie);
  s.keyin_slider->set_value(0.3f);
  s.set_play_mode_by_name("stop");
  clip_env::next_frame(s, 40);
  tav_clip* c = new tav_clip();
  c->copy_settings_from(s);
  // 0.6 and "loop" are what a new clip starts with. Key in is still copied, as the position of 0.3
  // shows.
  EXPECT_FLOAT_EQ(c->speed_slider->value, 0.6f);
  EXPECT_EQ(c->play_mode_name(), "loop");
  EXPECT_FLOAT_EQ(c->position_value(), 0.3f);
}

TEST_F(ClipDocument, StoreValuesUnderThePrefix) {
  tav_clip* c = new tav_clip();
  c->keyout_slider->set_value(0.9f);
  // The map already holds a value for key in, which must be overwritten with the clip's 0 and not
  // kept.
  std::map<std::string, float> values{{"P/keyin", 7.0f}};
  c->store_values("P/", values);
  for (const char* key : {"keyin", "keyout", "position", "speed", "mode", "reset"})
    EXPECT_EQ(values.count(std::string("P/") + key), 1u) << key;
  EXPECT_FLOAT_EQ(values["P/keyin"], 0.0f);
  EXPECT_FLOAT_EQ(values["P/keyout"], 0.9f);
  EXPECT_FLOAT_EQ(values["P/speed"], 0.6f);
}

// ---- the clip list --------------------------------------------------------------

class ClipList : public ::testing::Test {
protected:
  clip_env env;
  // Declared after the environment, so the list is destroyed while the registry still exists.
  tav_cliplist list;
};

TEST_F(ClipList, DuplicatesStartAtTheDuplicatePlaceOnTop) {
  tav_wptr<tav_clip> source(new tav_clip());
  source->set_media(env.handle(100, 40.0f));
  tav_wptr<tav_clip> first = list.duplicate_clip(source);
  tav_wptr<tav_clip> second = list.duplicate_clip(source);
  ASSERT_EQ(list.clips().size(), 2u);
  // The end of the list is the top of the pile.
  EXPECT_EQ(list.clips().back(), second);
  EXPECT_FLOAT_EQ(second->pos_x, 0.7f);
  EXPECT_FLOAT_EQ(second->pos_y, 1.5f);
  EXPECT_FLOAT_EQ(first->target_x, 0.7f);
  list.bring_clip_to_front(first);
  EXPECT_EQ(list.clips().back(), first);
  // An empty source throws and does not return an empty clip.
  EXPECT_THROW(list.duplicate_clip(tav_wptr<tav_clip>()), std::runtime_error);
}

TEST_F(ClipList, RemovalIsDeferredWhileRunningAndAtOnceAtShutdown) {
  tav_wptr<tav_clip> a = list.new_clip_for_media(env.handle(10, 40.0f));
  EXPECT_FLOAT_EQ(a->pos_x, 0.2f);
  EXPECT_TRUE(list.remove_clip(a));
  EXPECT_TRUE(a);  // still drawable until the next pass
  // A clip already waiting for deletion cannot be removed twice: the second call returns false.
  EXPECT_FALSE(list.remove_clip(a));
  tav_widgetregistry::run_deletions();
  EXPECT_FALSE(a);

  tav_wptr<tav_clip> b = list.new_clip_for_media(nullptr);
  // While this hook returns true, remove_clip deletes at once, with no run_deletions needed.
  list.shutting_down = [] { return true; };
  EXPECT_TRUE(list.remove_clip(b));
  EXPECT_FALSE(b);
}

TEST_F(ClipList, TheSixteenthParkedClipSharesTheFirstPlace) {
  list.editor_box = t_rectf{0.0f, 0.0f, 17.0f, 10.0f};
  std::vector<std::pair<double, double>> places;
  for (int i = 0; i < 16; ++i) places.push_back(list.clip_position_for_layer(nullptr, nullptr));
  // There are fifteen places, so index 15 wraps round to index 0. Index 5 lies in the second row:
  // 0.6 lower, at 7.0 - 0.6 = 6.4, and 0.75 further right, at 1.75.
  EXPECT_EQ(places[15], places[0]);
  EXPECT_DOUBLE_EQ(places[0].first, 1.0);
  EXPECT_DOUBLE_EQ(places[0].second, 7.0);
  EXPECT_DOUBLE_EQ(places[5].first, 1.75);  // odd row shifted
  EXPECT_DOUBLE_EQ(places[5].second, 6.4);
}

TEST_F(ClipList, TheLastLayerLettingGoRemovesTheClip) {
  tav_wptr<tav_clip> a = list.new_clip_for_media(env.handle(10, 40.0f));
  // Not a real layer, just an address to serve as an identity. The test holds only while
  // attaching, detaching and removing the clip never dereference it.
  auto* layer = reinterpret_cast<tav_layer*>(0x10);
  a->set_layer_attached(layer, true);
  a->set_layer_attached(layer, false);
  EXPECT_TRUE(list.clips().empty());
}

TEST_F(ClipList, TimeConditionFiresOnceWhenPlayingTimeReachesKeyOut) {
  struct counter : tav_textbutton {
    void command(t_widget_command c) override {
      // Counts only the command number registered below, so other commands sent to the widget do
      // not disturb the result.
      if (c.command == 9.0f) ++fired;
    }
    int fired = 0;
  };
  auto* target = new counter();
  tav_clip* c = new tav_clip();
  c->set_media(env.handle(10, 100.0f));  // key out at 900 ms
  c->add_time_condition("(progress_as_ms)>=(end_as_ms)", tav_wptr<tav_widget>(target), 9);
  clip_env::next_frame(*c, 0);
  // Twenty steps of 100 ms make 2000 ms, well past key out at 900 ms, so a condition that stayed
  // armed after firing would be counted more than once.
  for (int i = 0; i < 20; ++i) {
    clip_env::next_frame(*c, 100);
    c->evaluate_conditional_callbacks();
  }
  EXPECT_EQ(target->fired, 1);
}

}  // namespace

namespace {

TEST_F(ClipList, RestoreFromMinimisedActsOnlyOnAMinimisedClip) {
  tav_wptr<tav_clip> a = list.new_clip_for_media(nullptr);
  tav_wptr<tav_clip> b = list.new_clip_for_media(nullptr);
  a->set_editor_position(5.0f, 5.0f);
  // Smaller than full size but not minimised, so position and stacking order must stay as they
  // are.
  a->target_scale = 0.5f;
  a->restore_from_minimized();
  EXPECT_FLOAT_EQ(a->pos_x, 5.0f);
  EXPECT_EQ(list.clips().back(), b);
  // 0.3 is the scale the minimise button sets, and it is what marks a clip as minimised.
  a->target_scale = 0.3f;
  a->scale = 0.3f;
  a->restore_from_minimized();
  // The clip returns to the x where the list puts new clips, not to the 5.0 it had before, and
  // comes to the front at full size.
  EXPECT_FLOAT_EQ(a->pos_x, 0.2f);
  EXPECT_FLOAT_EQ(a->target_y, 2.0f);
  EXPECT_FLOAT_EQ(a->scale, 1.0f);
  EXPECT_EQ(list.clips().back(), a);
  a->set_title_number(1.5f);
  // A number is shown with three decimals, an index padded with zeros to four digits.
  EXPECT_EQ(a->title(), "1.500");
  a->set_title_index(7);
  EXPECT_EQ(a->title(), "0007");
}

}  // namespace
