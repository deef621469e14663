// The menu tree, its check states, and the password lock on its commands.
#include <app/program/tav_menu_model.h>
#include <app/program/tav_password_protector.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace {

// Walks the tree of menu_tree() and checks its titles, identifiers, check states, labels and
// locks. One helper flattens a menu's entries, going down into the children, and the other joins
// the lists of the menus; the tests then look up the identifiers one by one. The lock tests put a
// scripted gate in place and count how often it is asked.
std::vector<int> command_ids(const std::vector<t_menu_entry>& entries) {
  std::vector<int> ids;
  for (const t_menu_entry& entry : entries) {
    if (entry.kind == tav_menu_kind::normal || entry.kind == tav_menu_kind::check) ids.push_back(entry.id);
    for (int id : command_ids(entry.children)) ids.push_back(id);
  }
  return ids;
}

std::vector<int> all_command_ids() {
  std::vector<int> ids;
  for (const t_menu& menu : menu_tree())
    for (int id : command_ids(menu.entries)) ids.push_back(id);
  return ids;
}

// Gives the same answer at each request and counts the requests, so a test can tell a command that
// was let through from one that never asked.
class scripted_gate final : public tav_lock_gate {
public:
  explicit scripted_gate(bool answer) : answer_(answer) {}
  bool pass() override {
    ++asked;
    return answer_;
  }
  int asked = 0;

private:
  bool answer_;
};

}  // namespace

TEST(MenuTree, SevenMenusInBarOrder) {
  std::vector<std::string> titles;
  for (const t_menu& menu : menu_tree()) titles.push_back(menu.title);
  EXPECT_EQ(titles, (std::vector<std::string>{"&File", "&Set", "&Preload", "&Playlist", "&Keystone",
                                              "&Capture and Screenshot", "&Settings"}));
  // The index must follow the bar order: here it has to be 5, counted from zero.
  EXPECT_EQ(menu_tree()[capture_menu_index()].title, "&Capture and Screenshot");
}

TEST(MenuTree, EveryIdentifierOnceAndApartFromTheRecentFiles) {
  const std::vector<int> ids = all_command_ids();
  ASSERT_FALSE(ids.empty());
  // A set drops duplicates, so equal sizes mean that no identifier occurs twice.
  EXPECT_EQ(std::set<int>(ids.begin(), ids.end()).size(), ids.size()) << "one command per identifier";
  for (int id : ids) {
    // Both ends of the range belong to the recent files, so a command may not use either of them.
    EXPECT_FALSE(id >= id_recent_first && id <= id_recent_last) << id << " would open a recent file";
    EXPECT_EQ(find_menu_entry(id)->id, id);
  }
  // The File menu holds the recent files and Exit.
  const std::vector<t_menu_entry>& file = menu_tree()[0].entries;
  const auto recent =
      std::find_if(file.begin(), file.end(), [](const t_menu_entry& e) { return e.recent_files; });
  ASSERT_NE(recent, file.end());
  EXPECT_EQ(recent->kind, tav_menu_kind::submenu);
  EXPECT_EQ(recent->label, "Recent files");
  const std::vector<int> file_ids = command_ids(file);
  EXPECT_NE(std::find(file_ids.begin(), file_ids.end(), id_exit), file_ids.end());
}

TEST(MenuTree, CheckEntriesAndTheirInitialStates) {
  struct {
    int id;
    bool checked;
    bool enabled;
  } expected[] = {{id_only_warps, false, true},
                  {id_record_before_keystone, true, true},
                  {id_record_fixed_frames, false, false}};
  std::set<int> check_ids;
  for (int id : all_command_ids())
    if (find_menu_entry(id)->kind == tav_menu_kind::check) check_ids.insert(id);
  // The identifiers are written out as numbers, so renumbering a check entry fails here even
  // though the constants change with it.
  EXPECT_EQ(check_ids, (std::set<int>{6052, 6036, 6035}));
  for (const auto& e : expected) {
    const t_menu_entry* entry = find_menu_entry(e.id);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->checked, e.checked) << e.id;
    EXPECT_EQ(entry->enabled, e.enabled) << e.id;
  }
}

TEST(MenuTree, LabelsCarryTheirShortcutsAndOneHelpText) {
  EXPECT_EQ(find_menu_entry(id_save_as)->label, "Save as..\tCTRL+SHIFT+S");
  EXPECT_EQ(find_menu_entry(id_make_screenshot)->label, "&Make screenshot\tCTRL+SHIFT+P");
  EXPECT_EQ(find_menu_entry(id_reload_shaders)->label, "Reload shaders\tCTRL+SHIFT+R");
  for (int id : all_command_ids()) {
    const std::string& help = find_menu_entry(id)->help;
    if (id == id_playlist_wizard)
      EXPECT_EQ(help, "Create playlist from preloads or textfile");
    else
      EXPECT_TRUE(help.empty()) << id;
  }
}

TEST(MenuLock, OnlyAboutReloadAndTheCheckEntriesGoWithoutTheLock) {
  const std::set<int> unlocked = {id_about,      id_reload_shaders,         id_exit,
                                  id_only_warps, id_record_before_keystone, id_record_fixed_frames};
  // This works in both directions: a command added to the tree must be locked, or be listed above.
  for (int id : all_command_ids()) EXPECT_EQ(command_is_locked(id), unlocked.count(id) == 0) << id;
  for (int id = id_recent_first; id <= id_recent_last; ++id) EXPECT_TRUE(command_is_locked(id));
  // Exit counts as unlocked for command_is_locked, yet its entry carries a rule of its own. Code
  // that looks only at the first answer misses that.
  EXPECT_EQ(find_menu_entry(id_exit)->lock, tav_lock_rule::inside);
}

TEST(MenuLock, RefusedLockBlocksLockedCommandsOnly) {
  scripted_gate refuse(false);
  set_lock_gate(&refuse);
  int ran = 0;
  // A refused command returns false and its callback must not run, which the counter shows.
  EXPECT_FALSE(run_guarded_command(id_load, [&] { ++ran; }));
  EXPECT_FALSE(run_guarded_command(id_settings_io, [&] { ++ran; }));
  EXPECT_FALSE(run_guarded_command(5053, [&] { ++ran; }));
  EXPECT_EQ(ran, 0);
  EXPECT_EQ(refuse.asked, 3);
  EXPECT_TRUE(run_guarded_command(id_about, [&] { ++ran; }));
  EXPECT_TRUE(run_guarded_command(id_reload_shaders, [&] { ++ran; }));
  EXPECT_EQ(ran, 2);
  EXPECT_EQ(refuse.asked, 3);  // the unlocked ones never ask

  scripted_gate open(true);
  set_lock_gate(&open);
  EXPECT_TRUE(run_guarded_command(id_load, [&] { ++ran; }));
  EXPECT_EQ(ran, 3);
  // Both gates live on this function's stack, so the pointer has to be cleared before they go. The
  // checks above are EXPECT and not ASSERT, so a failing one still reaches this line.
  set_lock_gate(nullptr);
}
