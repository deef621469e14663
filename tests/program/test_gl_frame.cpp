// The main window's shutdown question, lock and placement, with the
// scripted dialog seam answering.
#include <tests/support/tav_gl_fixture.h>
#include <tests/support/tav_test_support.h>

#include <app/program/tav_engine.h>
#include <app/program/tav_frame.h>
#include <app/program/tav_menu_model.h>
#include <app/program/tav_password_protector.h>
#include <app/program/tav_password_store.h>
#include <app/tav_config.h>
#include <app/tav_dialog_seam.h>
#include <app/tav_singleton.h>

#include <wx/accel.h>
#include <wx/menu.h>

#include <unistd.h>

namespace {

// Drives a real main window through closing, placement, its menu bar and its commands, with dialog
// answers queued before the call that asks for them. The configuration lives in a temporary folder
// and is created before the window, which is destroyed before the configuration is released. Tests
// set values in that shared configuration, act on the frame, and then read back the dialogs asked,
// the stored placement or the window's own state.
class GLMainFrame : public tav_gl_test {
protected:
  void SetUp() override {
    tav_gl_test::SetUp();
    // Must come before the singleton is created, so that the configuration belongs to the
    // temporary folder from its start.
    tav_config::set_config_folder(folder_.path());
    config_ = std::make_unique<tav_singleton_hold<tav_config>>();
    tav_test::dialogs().clear();
    frame_ = new tavFrame(nullptr, "frame test", wxPoint(40, 40), wxSize(950, 650), wxDEFAULT_FRAME_STYLE);
  }
  void TearDown() override {
    frame_->Destroy();
    // Destroy() on a top-level window only schedules the deletion; the event loop has to run for
    // it to happen, and that should be while the configuration still exists.
    pump_events(10);
    config_.reset();
    tav_config::set_config_folder("");
    tav_gl_test::TearDown();
  }

  // Takes lastposX as the sign for the whole stored placement: Attribute() gives null as long as
  // nobody has written it.
  bool placement_written() {
    TiXmlElement* main = (*config_)->find_section("/windows/main/");
    return main->Attribute("lastposX") != nullptr;
  }

  tav_test::temp_dir folder_;
  // Depends on folder_ and therefore has to be declared after it.
  tav_test::scoped_cwd in_folder_{folder_.path()};
  std::unique_ptr<tav_singleton_hold<tav_config>> config_;
  tavFrame* frame_ = nullptr;
};

}  // namespace

TEST_F(GLMainFrame, AnsweringNoKeepsEverythingAsItWas) {
  // One answer is enough, because a No ends the closing before the lock or the placement is
  // reached.
  tav_test::dialogs().push(wxID_NO);
  frame_->on_close(true);
  ASSERT_EQ(tav_test::dialogs().asked().size(), 1u);
  EXPECT_NE(tav_test::dialogs().asked()[0].title.find("Shutdown"), std::string::npos);
  EXPECT_FALSE(placement_written());
  EXPECT_FALSE(shutting_down.load());
}

TEST_F(GLMainFrame, YesStoresThePlacementAndWithoutCanvasTheWindowStays) {
  tav_test::dialogs().push(wxID_YES);
  frame_->on_close(true);
  EXPECT_EQ(tav_test::dialogs().asked().size(), 1u);  // no password: no lock dialog
  EXPECT_TRUE(placement_written());
  EXPECT_FALSE(shutting_down.load());
  EXPECT_EQ(tav_test::dialogs().unexpected(), 0);
}

TEST_F(GLMainFrame, WrongPasswordAfterYesKeepsTheProgramRunning) {
  ASSERT_TRUE(tav_password_store().store("secret"));
  tav_test::dialogs().push(wxID_YES);
  tav_test::dialogs().push(wxID_OK);  // the lock dialog closed with an empty field
  frame_->on_close(true);
  ASSERT_EQ(tav_test::dialogs().asked().size(), 2u);
  EXPECT_EQ(tav_test::dialogs().asked()[1].title, "Password needed");
  // Without a password the same Yes stores the placement; its absence here shows that the lock is
  // settled first.
  EXPECT_FALSE(placement_written());
}

TEST_F(GLMainFrame, KioskModeAsksNoQuestion) {
  (*config_)->set_bool("/windows/misc/", "kiosk_mode", true);
  // No answer is queued: kiosk mode skips the question but still stores the placement.
  frame_->on_close(true);
  EXPECT_TRUE(tav_test::dialogs().asked().empty());
  EXPECT_TRUE(placement_written());
}

TEST_F(GLMainFrame, PlacementFromTheConfiguration) {
  wxPoint position;
  wxSize size;
  // Works from the configuration alone, so the result is the default place and not the 40, 40 of
  // the fixture's window.
  tavFrame::initial_placement(&position, &size);
  EXPECT_EQ(position, wxPoint(100, 100));
  EXPECT_EQ(size, wxSize(1024, 650));
  (*config_)->set_bool("/windows/main/", "rememberorspecify", false);
  (*config_)->set_int("/windows/main/", "lastposX", 7);
  (*config_)->set_int("/windows/main/", "lastsizeY", 700);
  // With rememberorspecify off the last values count, and each missing one falls back on its own:
  // lastposX 7 without a lastposY gives (7, 100), lastsizeY 700 without a width gives (1024, 700).
  tavFrame::initial_placement(&position, &size);
  EXPECT_EQ(position, wxPoint(7, 100));
  EXPECT_EQ(size, wxSize(1024, 700));
}

TEST_F(GLMainFrame, MenuBarFollowsTheTable) {
  (*config_)->set_string("/filesaving/lastfile/", "mru_showfile0", "/shows/newest.tavshowfile");
  (*config_)->set_string("/filesaving/lastfile/", "mru_showfile1", "/shows/older.tavshowfile");
  // The fixture's frame was made before the two recent files were configured, so a second one is
  // built after them.
  auto* frame = new tavFrame(nullptr, "menu test", wxPoint(40, 40), wxSize(950, 650), wxDEFAULT_FRAME_STYLE);
  wxMenu* capture = nullptr;
  wxMenuBar* bar = build_menu_bar(frame->recent_files, &capture);
  // The frame owns the bar from here on and deletes it with itself.
  frame->SetMenuBar(bar);

  ASSERT_EQ(bar->GetMenuCount(), menu_tree().size());
  for (size_t index = 0; index < menu_tree().size(); ++index)
    EXPECT_EQ(bar->GetMenuLabel(index), wxString(menu_tree()[index].title));
  // The out parameter has to be the very menu in the bar, not a copy, so that later changes
  // through it are visible.
  EXPECT_EQ(capture, bar->GetMenu(capture_menu_index()));
  EXPECT_EQ(bar->GetMenuLabel(capture_menu_index()), "&Capture and Screenshot");

  // Labels and their shortcuts.
  const struct {
    int id;
    const char* text;
    int flags;
    int key;
  } shortcuts[] = {{id_load, "Load", wxACCEL_CTRL, 'L'},
                   {id_save_as, "Save as..", wxACCEL_CTRL | wxACCEL_SHIFT, 'S'},
                   {id_exit, "Exit", wxACCEL_CTRL, 'X'},
                   {id_make_screenshot, "Make screenshot", wxACCEL_CTRL | wxACCEL_SHIFT, 'P'},
                   {id_settings_stability, "Stability - Performance", wxACCEL_CTRL, '5'},
                   {id_reload_shaders, "Reload shaders", wxACCEL_CTRL | wxACCEL_SHIFT, 'R'}};
  for (const auto& shortcut : shortcuts) {
    wxMenuItem* item = bar->FindItem(shortcut.id);
    ASSERT_NE(item, nullptr) << shortcut.id;
    // GetItemLabelText() strips the mnemonic and the shortcut, which is why the shortcut is
    // compared separately.
    EXPECT_EQ(item->GetItemLabelText(), shortcut.text);
    // GetAccel() returns a new object that the caller must delete, or null if the label has no
    // shortcut.
    std::unique_ptr<wxAcceleratorEntry> accel(item->GetAccel());
    ASSERT_NE(accel, nullptr) << shortcut.text;
    EXPECT_EQ(accel->GetFlags(), shortcut.flags) << shortcut.text;
    EXPECT_EQ(accel->GetKeyCode(), shortcut.key) << shortcut.text;
  }
  EXPECT_EQ(bar->FindItem(id_playlist_wizard)->GetHelp(), "Create playlist from preloads or textfile");

  // Check entries right after the start.
  EXPECT_TRUE(bar->FindItem(id_record_before_keystone)->IsChecked());
  EXPECT_FALSE(bar->FindItem(id_only_warps)->IsChecked());
  // IsChecked() is false for a plain entry too; this tells an unchecked check entry from one that
  // cannot be checked.
  EXPECT_TRUE(bar->FindItem(id_only_warps)->IsCheckable());
  EXPECT_FALSE(bar->FindItem(id_record_fixed_frames)->IsEnabled());
  EXPECT_FALSE(bar->FindItem(id_record_fixed_frames)->IsChecked());

  // The recent files, newest on top, in the submenu the history fills.
  ASSERT_EQ(frame->recent_files.GetCount(), 2u);
  EXPECT_EQ(frame->recent_files.GetHistoryFile(0), "/shows/newest.tavshowfile");
  wxMenuItem* first = bar->FindItem(wxID_FILE1);
  ASSERT_NE(first, nullptr);
  // Only part of the label is searched for, since the history puts a number in front of the file
  // name.
  EXPECT_NE(first->GetItemLabelText().Find("newest.tavshowfile"), wxNOT_FOUND);
  // TearDown only knows frame_, so this window has to be destroyed here.
  frame->Destroy();
  pump_events(10);
}

TEST_F(GLMainFrame, LockedWindowGoesBackToItsSpecifiedPlace) {
  (*config_)->set_int("/windows/main/", "posX", 120);
  (*config_)->set_int("/windows/main/", "posY", 80);
  (*config_)->set_int("/windows/main/", "sizeX", 960);
  (*config_)->set_int("/windows/main/", "sizeY", 640);
  frame_->Show();
  pump_events(50);
  // Sends the move event by hand after moving, so the frame's handler has run before the position
  // is read, whatever the window system delivers later.
  auto moved_to = [this](int x, int y) {
    frame_->Move(x, y);
    wxMoveEvent moved(wxPoint(x, y), frame_->GetId());
    moved.SetEventObject(frame_);
    frame_->GetEventHandler()->ProcessEvent(moved);
    return frame_->GetPosition();
  };
  // Unlocked, a move stays.
  EXPECT_EQ(moved_to(300, 200), wxPoint(300, 200));
  (*config_)->set_bool("/windows/main/", "lock_window", true);
  // The move to (310, 210) is undone: the window returns to posX and posY, and its client area
  // takes sizeX and sizeY.
  EXPECT_EQ(moved_to(310, 210), wxPoint(120, 80));
  EXPECT_EQ(frame_->GetClientSize(), wxSize(960, 640));
  // While the program starts, moves are not corrected.
  starting_up = true;
  // lock_window is still on, so it is starting_up alone that lets this move stand.
  EXPECT_EQ(moved_to(320, 220), wxPoint(320, 220));
  // The flag is global and would otherwise stay set for the tests that follow.
  starting_up = false;
}

namespace {

// Refuses the password lock and counts how often it was asked.
class refusing_gate final : public tav_lock_gate {
public:
  bool pass() override {
    ++asked;
    return false;
  }
  int asked = 0;
};

// Walks the tree depth first. Entries of other kinds add no identifier themselves, but their
// children are still visited; an entry without children ends the recursion.
void collect_command_ids(const std::vector<t_menu_entry>& entries, std::vector<int>& ids) {
  for (const t_menu_entry& entry : entries) {
    if (entry.kind == tav_menu_kind::normal || entry.kind == tav_menu_kind::check) ids.push_back(entry.id);
    collect_command_ids(entry.children, ids);
  }
}

}  // namespace

// A menu entry whose event nobody takes does nothing in front of the
// operator: every command of the tree, and every recent file, reaches the
// frame's command handler (seen as the password lock it asks first, for
// the locked ones, and as an event taken, for all).
TEST_F(GLMainFrame, EveryMenuCommandReachesTheCommandHandler) {
  std::vector<int> ids;
  for (const t_menu& menu : menu_tree()) collect_command_ids(menu.entries, ids);
  // The recent files are filled in by the history, so their range is added here, with both ends
  // included.
  for (int id = id_recent_first; id <= id_recent_last; ++id) ids.push_back(id);
  ASSERT_FALSE(ids.empty());
  refusing_gate gate;
  // The program keeps a pointer to this local object until the reset below. Checks in between must
  // be EXPECT, since a failing ASSERT would return and leave the pointer dangling.
  set_lock_gate(&gate);
  for (int id : ids) {
    if (id == id_exit) continue;  // closes the frame; its own tests drive it
    // The counter runs on over all commands, so each one is judged by its difference: 1 for a
    // locked command, 0 for the others.
    const int asked_before = gate.asked;
    wxCommandEvent event(wxEVT_MENU, id);
    event.SetEventObject(frame_);
    // ProcessEvent() is true only if a handler took the event and did not skip it.
    EXPECT_TRUE(frame_->GetEventHandler()->ProcessEvent(event)) << "menu command " << id << " is not handled";
    EXPECT_EQ(gate.asked - asked_before, command_is_locked(id) ? 1 : 0) << "menu command " << id;
  }
  // An identifier of no menu is left to the toolkit.
  wxCommandEvent stray(wxEVT_MENU, 4999);
  stray.SetEventObject(frame_);
  const int asked_before = gate.asked;
  frame_->GetEventHandler()->ProcessEvent(stray);
  EXPECT_EQ(gate.asked, asked_before);
  set_lock_gate(nullptr);
  EXPECT_EQ(tav_test::dialogs().unexpected(), 0);
}
