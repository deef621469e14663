// The editor: its tabs and what activating one does, the value and command
// paths that select tabs, kiosk mode, the double click that asks for the
// movie dialog, the "Show active track only" filter, the delayed preload
// receivers and its OSC messages.
#include <app/tav_errors.h>
#include <editor/tav_editor.h>
#include <editor/tav_preloadbank.h>
#include <editor/tav_preloadclip.h>
#include <gtest/gtest.h>
#include <tests/compositing/tav_compositing_fixture.h>
#include <widgets/tav_choice.h>
#include <widgets/tav_textbutton.h>
#include <widgets/tav_widgetregistry.h>

#include <oscpack/osc/OscOutboundPacketStream.h>
#include <oscpack/osc/OscReceivedElements.h>

#include <memory>
#include <string>
#include <vector>

#include "clip_fixture.h"
#include "fake_media_cache.h"

namespace {

// Drives a tav_editor the way its child widgets, the mouse and OSC would, and checks the active
// tab, the caption, the clips and the menu commands it posts. The Editor fixture swaps the host's
// frame clock for the counter returned here and catches error lines and menu ids; TearDown puts
// the globals back. Settings are written to env.config before make_editor, because the editor
// takes them up while it is built. Delayed work happens in pass, which moves the clock and runs
// the registry once.
int64_t& editor_clock_ms() {
  static int64_t clock = 0;
  return clock;
}

class error_lines : public tav_log_receiver {
public:
  void receive_log(wxLogLevel level, const wxString& text, time_t) override {
    // Only errors are kept, so a test can demand an empty list even when lesser messages were
    // logged.
    if (level == wxLOG_Error) lines.push_back(text.utf8_string());
  }
  std::vector<std::string> lines;
};

class Editor : public ::testing::Test {
protected:
  void SetUp() override {
    saved_hooks_ = gl_get_host_hooks();
    // A copy with just the clock replaced: the other host hooks go on working, and TearDown
    // restores the saved set.
    gl_host_hooks hooks = saved_hooks_;
    hooks.frame_clock_ms = [] { return editor_clock_ms(); };
    gl_set_host_hooks(hooks);
    editor_clock_ms() = 1000;
    env.config->set_int("/windows/misc/preload", "rows", 2);
    env.config->set_int("/windows/misc/preload", "cols", 2);
    set_log_receiver(&errors);
    // The lambda holds this fixture, so TearDown must reset the hooks before the fixture is gone.
    tav_editor::hooks().post_menu_command = [this](int id) { posted.push_back(id); };
  }
  void TearDown() override {
    delete_editor();
    tav_editor::hooks() = t_editor_hooks();
    set_log_receiver(nullptr);
    gl_set_host_hooks(saved_hooks_);
  }

  tav_media_handle* media_handle() {
    fakes.push_back(std::make_shared<fake_media>(10, 40.0f));
    // Handles sit behind unique_ptr, so the pointer given out stays valid when the vector grows.
    handles.push_back(
        std::make_unique<tav_media_handle>("fake" + std::to_string(handles.size()), fakes.back()));
    return handles.back().get();
  }
  tav_editor& make_editor() {
    // An editor already held here is not deleted; call delete_editor before building a second one.
    editor = new tav_editor();
    editor->set_bbox(0.0f, 0.5f, 8.5f, 10.0f);
    return *editor;
  }
  void delete_editor() {
    delete editor;
    editor = nullptr;
  }
  // A release of the editor's child with that link index.
  void release(int command) {
    // The first number is the child's link index, the second a value and the last the kind of
    // event, 1 being a release.
    editor->command(t_widget_command{static_cast<float>(command), 0.0f, 0.0f, 1.0f});
  }
  // One widget pass without drawing `ms` after the last.
  void pass(int64_t ms) {
    // The clock moves before the updates, so a delay that ends within this step fires in this
    // pass.
    editor_clock_ms() += ms;
    tav_widgetregistry::run_deletions();
    tav_widgetregistry::run_updates();
  }
  size_t tab_of(tav_editor::t_tabtype type) {
    const std::vector<tav_editor::t_tabtype>& tabs = editor->tabs();
    // A type without a tab gives tab_count(), an index that activate_tab ignores.
    return static_cast<size_t>(std::find(tabs.begin(), tabs.end(), type) - tabs.begin());
  }

  // Before the environment: the clips its registry deletes use them.
  std::vector<std::shared_ptr<fake_media>> fakes;
  std::vector<std::unique_ptr<tav_media_handle>> handles;
  compositing_env env;
  error_lines errors;
  std::vector<int> posted;
  tav_editor* editor = nullptr;
  gl_host_hooks saved_hooks_;
};

TEST_F(Editor, TabsRunPreloadPlaylistKeystoneLiveEditorCaptureWithTheirButtons) {
  make_editor();
  EXPECT_EQ(editor->tabs(), (std::vector<tav_editor::t_tabtype>{
                                tav_editor::preload, tav_editor::playlist, tav_editor::keystone2,
                                tav_editor::live_editor, tav_editor::capture}));
  const char* captions[] = {"Preload", "Playlist", "Keystone 2", "Live Editor", "Capture"};
  for (size_t i = 0; i < editor->tab_count(); ++i) {
    ASSERT_NE(editor->tab_button(i), nullptr);
    EXPECT_EQ(editor->tab_button(i)->get_text(), captions[i]);
    EXPECT_EQ(editor->tab_button(i)->alignment, 1) << "centred";
    // 100 plus the tab's place is the command that release() sends to press a tab.
    EXPECT_EQ(editor->tab_button(i)->link_index, 100 + static_cast<int>(i));
  }
  // A fresh configuration opens the first tab.
  EXPECT_EQ(editor->active_tab_index(), 0);
  EXPECT_EQ(editor->get_caption(), "preloads - click to open");
  EXPECT_EQ(editor->type_id(), 10);
  EXPECT_EQ(tav_editor::instance(), editor);
  ASSERT_NE(editor->preload_bank(), nullptr);
  EXPECT_EQ(editor->preload_bank()->place_count(), 4u) << "2 rows of 2 from the configuration";
}

TEST_F(Editor, ActivatingATabSetsItsCaptionAndIndexesOutsideTheRowAreIgnored) {
  make_editor();
  // The first tab is already open, so preload comes after others to be a real change. Keystone 2
  // is left out: without a keyboard it does not open.
  struct {
    tav_editor::t_tabtype type;
    const char* caption;
  } cases[] = {
      {tav_editor::live_editor, "editor - doubleclick to open file dialog"},
      {tav_editor::capture, "capture - lock capturing at the capture progress bars"},
      {tav_editor::preload, "preloads - click to open"},
      {tav_editor::playlist, "playlist - arrange and play preloads sequentially"},
  };
  for (const auto& c : cases) {
    release(100 + static_cast<int>(tab_of(c.type)));
    EXPECT_EQ(editor->active_tab_type(), c.type);
    EXPECT_EQ(editor->get_caption(), c.caption);
  }
  const int before = editor->active_tab_index();
  // With five tabs, -1 and 5 are the nearest indexes outside the row; command 105 asks for 5
  // through the button path.
  editor->activate_tab(-1);
  editor->activate_tab(static_cast<int>(editor->tab_count()));
  release(100 + static_cast<int>(editor->tab_count()));
  EXPECT_EQ(editor->active_tab_index(), before);
}

TEST_F(Editor, TheKeystoneTabNeedsTheKeyboardAndWarnsOnceAboutTimesync) {
  env.config->set_bool("/osc/broadcast/", "timesync", true);
  make_editor();
  // Without a keyboard device the keystone editor cannot be worked: tab 0.
  editor->activate_tab(static_cast<int>(tab_of(tav_editor::keystone2)));
  EXPECT_EQ(editor->active_tab_index(), 0);

  std::vector<bool> listening;
  tav_editor::hooks().keyboard_exists = [] { return true; };
  tav_editor::hooks().keystone_listens = [&](bool on) { listening.push_back(on); };
  const int keystone = static_cast<int>(tab_of(tav_editor::keystone2));
  // Three activations give five entries: false and true for keystone, false for tab 0, then false
  // and true again.
  editor->activate_tab(keystone);
  EXPECT_TRUE(editor->is_keystone_tab_active());
  editor->activate_tab(0);
  editor->activate_tab(keystone);
  // Every activation first stops the keystrokes; the keystone tab restores them.
  EXPECT_EQ(listening, (std::vector<bool>{false, true, false, false, true}));
  int warnings = 0;
  for (const std::string& line : errors.lines)
    if (line.find("OSC timesync activated and Keystone Tab active") != std::string::npos) ++warnings;
  EXPECT_EQ(warnings, 1) << "once per run, however often the tab is shown";
}

TEST_F(Editor, AValueSelectsATabWithoutTheSideEffectsOfActivation) {
  make_editor();
  const std::string caption = editor->get_caption();
  const struct {
    float value;
    int tab;
  } cases[] = {{0.0f, 0}, {1.0f, 4}, {2.0f, 4}, {0.5f, 2}, {0.49f, 1}, {-3.0f, 0}};
  // The value is scaled by the last index, 4, and cut off to a whole number: 0.5 gives 2, 0.49
  // gives 1.96 and so tab 1. Values outside 0 to 1 are limited, so 2.0 ends at 4 and -3.0 at 0.
  for (const auto& c : cases) {
    editor->set_value(c.value);
    EXPECT_EQ(editor->active_tab_index(), c.tab) << c.value;
  }
  // The caption is the sign that no activation ran: choosing a tab by value, or by the show calls
  // below, leaves the old one.
  EXPECT_EQ(editor->get_caption(), caption);
  EXPECT_EQ(editor->show_playlist_tab(), tab_of(tav_editor::playlist));
  EXPECT_EQ(editor->show_tab_of_type(tav_editor::capture), tab_of(tav_editor::capture));
  EXPECT_EQ(editor->get_caption(), caption);
}

TEST_F(Editor, TheLastActiveTabComesBackAtTheNextStart) {
  make_editor();
  release(100 + static_cast<int>(tab_of(tav_editor::playlist)));
  delete_editor();
  // The default of -1 tells a missing entry from a stored one; the playlist is tab 1.
  EXPECT_EQ(env.config->get_int("/windows/misc/editor", "last_active_tab", -1), 1);
  make_editor();
  EXPECT_TRUE(editor->active_tab_type() == tav_editor::playlist);
}

TEST_F(Editor, KioskModeStartsOnTheLastTabAndTheOverlayOpensTheDialog) {
  env.config->set_bool("/windows/misc/", "kiosk_mode", true);
  make_editor();
  EXPECT_TRUE(editor->is_kiosk_mode());
  EXPECT_EQ(editor->active_tab_type(), tav_editor::capture);
  ASSERT_NE(editor->kiosk_overlay(), nullptr);
  EXPECT_EQ(editor->kiosk_overlay()->link_index, 1);

  bool ends = false;
  int shown = 0;
  // The hook returns whether kiosk mode ends. It reads the flag by reference, so the same hook
  // first refuses and then agrees.
  tav_editor::hooks().show_kiosk_dialog = [&] {
    ++shown;
    return ends;
  };
  release(1);
  EXPECT_TRUE(editor->is_kiosk_mode()) << "closed without ending";
  ends = true;
  release(1);
  EXPECT_FALSE(editor->is_kiosk_mode());
  EXPECT_EQ(shown, 2);
  editor->enter_kiosk_mode();
  EXPECT_TRUE(editor->is_kiosk_mode());
}

TEST_F(Editor, ADoubleClickAsksForTheMovieDialogOnlyOnTheLiveEditorTab) {
  make_editor();
  t_widget_mouse_event event;
  event.kind = widget_event_double_click;
  event.button = 0;
  editor->handle_event(event);
  EXPECT_TRUE(posted.empty()) << "Preload tab";
  editor->show_live_editor_tab();
  editor->handle_event(event);
  event.kind = widget_event_release;
  editor->handle_event(event);
  // Three events give one post: the double click on the Preload tab and the release on the live
  // editor add nothing.
  EXPECT_EQ(posted, (std::vector<int>{6010}));
}

TEST_F(Editor, ShowActiveTrackOnlyHidesClipsOfOtherTracksButNotUnplacedOnes) {
  env.make_managers();
  make_editor();
  ASSERT_GE(env.track_manager->track_count(), 2u);
  tav_cliplist& list = editor->clip_list();
  tav_wptr<tav_clip> on_active = list.new_clip_for_media(media_handle());
  tav_wptr<tav_clip> on_other = list.new_clip_for_media(media_handle());
  tav_wptr<tav_clip> unplaced = list.new_clip_for_media(media_handle());
  ASSERT_TRUE(env.track_manager->place_clip(tav_wptr<tav_widget>(on_active.get()), 0, -33));
  ASSERT_TRUE(env.track_manager->place_clip(tav_wptr<tav_widget>(on_other.get()), 1, -33));
  // Placing made the second track the active one.
  env.track_manager->set_active_track(0);
  EXPECT_EQ(editor->free_clips().size(), 3u);

  for (const tav_wptr<tav_clip>& clip : {on_active, on_other, unplaced})
    EXPECT_TRUE(editor->clip_is_shown(*clip)) << "switch off: every clip";
  ASSERT_NE(editor->active_track_switch(), nullptr);
  editor->active_track_switch()->set_value(1.0f);
  EXPECT_TRUE(editor->shows_active_track_only());
  EXPECT_TRUE(editor->clip_is_shown(*on_active));
  EXPECT_FALSE(editor->clip_is_shown(*on_other));
  EXPECT_TRUE(editor->clip_is_shown(*unplaced));
  // The switch stays on. The filter goes by the track that is active when it is asked, so the two
  // placed clips change roles.
  env.track_manager->set_active_track(1);
  EXPECT_FALSE(editor->clip_is_shown(*on_active));
  EXPECT_TRUE(editor->clip_is_shown(*on_other));
  // The layers let go of their clips before the editor removes them.
  delete env.layer_manager;
  env.layer_manager = nullptr;
  delete env.track_manager;
  env.track_manager = nullptr;
}

TEST_F(Editor, TheAddReceiverPressesAddOfTheNamedPlaceHalfASecondLater) {
  env.make_managers();
  make_editor();
  tav_preloadbank& bank = *editor->preload_bank();
  // The bank counts from 0 and the receiver from 1: preload_clip(1) is place 2.
  tav_preloadclip* second = bank.preload_clip(1);
  ASSERT_NE(second, nullptr);
  second->set_media(media_handle());
  tav_widget* add = editor->find_child("add").get_or_null();
  ASSERT_NE(add, nullptr);

  // A burst: only its last value counts, after the delay. Place 1 holds no
  // media, place 2 does.
  add->set_value(1.0f);
  pass(100);
  add->set_value(2.0f);
  pass(100);
  EXPECT_EQ(env.track(0)->used_slots(), 0) << "not before the delay";
  // After this pass 550 ms have gone by since the value 2.0 came in; at the check above it was
  // only 100.
  pass(450);
  EXPECT_EQ(env.track(0)->used_slots(), 1) << "place 2's Add placed its clip";
  EXPECT_EQ(editor->free_clips().size(), 1u) << "as a live copy";
  // With 0 or 1 the first place is meant: it has nothing to place.
  editor->command(t_widget_command{2.0f, 0.0f, 0.0f, 4.0f});
  editor->command(t_widget_command{2.0f, 1.0f, 0.0f, 4.0f});
  EXPECT_EQ(env.track(0)->used_slots(), 1);
  // Beyond the bank, and a place without a clip, do nothing.
  editor->command(t_widget_command{2.0f, 99.0f, 0.0f, 4.0f});
  EXPECT_EQ(env.track(0)->used_slots(), 1);
  EXPECT_TRUE(errors.lines.empty());
  // No trigger button is called "swap".
  editor->command(t_widget_command{3.0f, 2.0f, 0.0f, 4.0f});
  ASSERT_EQ(errors.lines.size(), 1u);
  EXPECT_NE(errors.lines[0].find("Could not resolve command"), std::string::npos);
  delete_editor();
  delete env.layer_manager;
  env.layer_manager = nullptr;
  delete env.track_manager;
  env.track_manager = nullptr;
}

TEST_F(Editor, LoadkeystoneFromTheNetworkIsHandledAndNeverOpensADialog) {
  make_editor();
  char buffer[256];
  osc::OutboundPacketStream out(buffer, sizeof buffer);
  out << osc::BeginMessage("/tav/editor") << "loadkeystone"
      << "" << osc::EndMessage;
  osc::ReceivedPacket packet(out.Data(), out.Size());
  osc::ReceivedMessage message(packet);
  EXPECT_TRUE(editor->on_osc_message(message, std::string()));
  EXPECT_EQ(editor->active_tab_index(), 0) << "not taken as a value";

  // The second stream writes over the same buffer, so the first message must be done with before
  // this point: a received message reads from the buffer, not from a copy.
  osc::OutboundPacketStream value(buffer, sizeof buffer);
  value << osc::BeginMessage("/tav/editor") << 1.0f << osc::EndMessage;
  osc::ReceivedPacket value_packet(value.Data(), value.Size());
  EXPECT_TRUE(editor->on_osc_message(osc::ReceivedMessage(value_packet), std::string()));
  EXPECT_EQ(editor->active_tab_type(), tav_editor::capture) << "1.0 selects the last tab";
}

TEST_F(Editor, NewClipMakesAClipOfTheConfiguredDefaultClip) {
  tav_test::temp_dir folder;
  const std::string path = touch_file(folder.file("walk.fake"));
  env.config->set_string("/windows/misc/", "defaultclip", path);
  fake_media_cache media;
  media.start([] { return std::make_unique<fake_media>(10, 40.0f); });
  make_editor();
  // This hook is global and holds the fixture, so it is taken off again before the test ends. It
  // puts the clip made for the media into this editor's list.
  tav_globalmediacache::set_new_clip_hook(
      [this](tav_media_handle* m) { editor->clip_list().new_clip_for_media(m); });
  release(0);
  ASSERT_EQ(editor->free_clips().size(), 1u);
  ASSERT_NE(editor->free_clips()[0]->media(), nullptr);
  EXPECT_NE(editor->free_clips()[0]->media()->source_file.full_path().find("walk.fake"), std::string::npos);
  // Kinds other than a release, and commands without a meaning, do nothing.
  editor->command(t_widget_command{0.0f, 0.0f, 0.0f, 0.0f});
  editor->command(t_widget_command{50.0f, 0.0f, 0.0f, 1.0f});
  editor->command(t_widget_command{5.0f, 1.0f, 0.0f, 1.0f});
  EXPECT_EQ(editor->free_clips().size(), 1u);
  tav_globalmediacache::set_new_clip_hook(nullptr);
  // Order matters: the editor goes, run_deletions clears the widgets still waiting to be deleted,
  // and only then is the cache behind their media dropped.
  delete_editor();
  tav_widgetregistry::run_deletions();
  media.cache.reset();
  tav_globalmediacache::clear_media_kinds();
}

TEST_F(Editor, OnlyBrandedModeGivesTheLiveEditorTheEditionsPicture) {
  make_editor();
  EXPECT_EQ(editor->branding_picture(), nullptr);
  delete_editor();
  env.config->set_bool("/windows/branding", "oakhaven_branding", true);
  make_editor();
  EXPECT_NE(editor->branding_picture(), nullptr);
}

TEST_F(Editor, UndoAndRedoChangeNothing) {
  make_editor();
  // Tab 3 differs from the starting tab 0, so an undo that stepped back would show.
  editor->activate_tab(3);
  editor->undo();
  editor->redo();
  EXPECT_EQ(editor->active_tab_index(), 3);
  EXPECT_EQ(editor->state_count(), 0u);
}

}  // namespace
