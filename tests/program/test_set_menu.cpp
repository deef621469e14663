// The "&Set" menu reaches the program's set: each entry does its own
// operation, and an entry of another menu is not taken.
#include <app/program/tav_engine.h>
#include <app/program/tav_menu_model.h>
#include <app/program/tav_set_startup.h>
#include <gtest/gtest.h>
#include <tests/editor/set_fixture.h>

namespace {

struct SetMenu : ::testing::Test {
  set_env s;
  void SetUp() override { engine_set = s.set; }
  void TearDown() override { engine_set = nullptr; }
};

}  // namespace

TEST_F(SetMenu, EachEntryRunsItsOperationOnTheProgramsSet) {
  ASSERT_TRUE(s.set->load_from_file(s.write("a.tvs", set_env::set_text({"Intro", "Outro"}))));
  const std::string other = s.write("b.tvs", set_env::set_text({"Other"}));
  const std::string saved = s.files_.file("saved.tvs");

  tav_test::dialogs().push(wxID_OK, other);
  EXPECT_TRUE(run_set_command(id_import_set));
  EXPECT_EQ(s.titles(), (std::vector<std::string>{"Intro", "Outro", "Other"}));
  tav_test::dialogs().push(wxID_OK, other);
  EXPECT_TRUE(run_set_command(id_load_set));
  EXPECT_EQ(s.titles(), (std::vector<std::string>{"Other"}));
  // "Save Set" asks once, then writes to that file.
  tav_test::dialogs().push(wxID_OK, saved);
  EXPECT_TRUE(run_set_command(id_save_set));
  EXPECT_NE(tav_test::read_file(saved).find("title=\"Other\""), std::string::npos);
  EXPECT_TRUE(run_set_command(id_clear_set));
  EXPECT_TRUE(s.titles().empty());
  const size_t asked = tav_test::dialogs().asked().size();
  EXPECT_TRUE(run_set_command(id_save_set));
  EXPECT_EQ(tav_test::dialogs().asked().size(), asked);
  EXPECT_EQ(tav_test::read_file(saved).find("title=\"Other\""), std::string::npos);
  // "Save Set as.." always asks.
  const std::string copy = s.files_.file("copy.tvs");
  tav_test::dialogs().push(wxID_OK, copy);
  EXPECT_TRUE(run_set_command(id_save_set_as));
  EXPECT_EQ(tav_test::dialogs().asked().size(), asked + 1);
  EXPECT_NE(tav_test::read_file(copy).find("TavoscopeSet_V2_0"), std::string::npos);
  EXPECT_FALSE(run_set_command(id_load_preload));
}
