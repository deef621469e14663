// The saved widget tree the program loads at start-up: which elements become
// top-level widgets, and what happens to a file that cannot be used.
#include <app/program/tav_widget_tree.h>
#include <tests/support/tav_test_support.h>
#include <widgets/tav_scrollbar.h>
#include <widgets/tav_slider.h>
#include <widgets/tav_widgetregistry.h>

#include <gtest/gtest.h>

#include <string>

namespace {

// Each test gets a registry created before it and destroyed after it, so widgets loaded by one
// test cannot be counted in another.
class WidgetTree : public ::testing::Test {
protected:
  void SetUp() override { tav_widgetregistry::create(); }
  void TearDown() override { tav_widgetregistry::destroy(); }
  // Each call overwrites the same "tree.xml", so a returned path has to be used before the next
  // call.
  std::string write(const std::string& text) {
    const std::string path = dir.file("tree.xml");
    tav_test::write_file(path, text);
    return path;
  }
  tav_test::temp_dir dir;
};

}  // namespace

TEST_F(WidgetTree, SlidersAndScrollbarsBecomeTopLevelAndOthersAreSkipped) {
  const std::string path = write(
      "<InnerWidget>"
      "<Slider value=\"0.25\"><InnerWidget id=\"000000\" bboxx1=\"2\" bboxx2=\"3\" bboxy2=\"8\"/></Slider>"
      "<Clip/>"
      "<Scrollbar><InnerWidget id=\"000001\" bboxx1=\"4\"/></Scrollbar>"
      "</InnerWidget>");
  // Two of the three elements under the root count; Clip is skipped, and the nested InnerWidget
  // elements add nothing to the count.
  EXPECT_EQ(load_widget_tree(path), 2);
  const auto top = tav_widgetregistry::top_level_widgets();
  ASSERT_EQ(top.size(), 2u);
  auto* slider = dynamic_cast<tav_slider*>(top[0].get());
  ASSERT_NE(slider, nullptr);
  EXPECT_EQ(slider->type_id(), tav_slider::slider_type_id);
  EXPECT_FLOAT_EQ(slider->get_value(), 0.25f);
  // The value comes from bboxy2 of the InnerWidget nested in the Slider, so that element describes
  // its parent and is no widget of its own.
  EXPECT_FLOAT_EQ(slider->bbox.y2, 8.0f);
  // Touching keeps the box where the file put it.
  EXPECT_TRUE(slider->touched_rect == slider->box());
  EXPECT_EQ(top[1]->type_id(), tav_scrollbar::scrollbar_type_id);
  // The saved text "000001" is looked up as the number 1 and leads to the enclosing Scrollbar.
  EXPECT_EQ(tav_widgetregistry::find_by_saved_id(1, 0).get(), top[1].get());
}

TEST_F(WidgetTree, UnusableFilesLoadNothing) {
  EXPECT_EQ(load_widget_tree(dir.file("missing.xml")), 0);
  EXPECT_EQ(load_widget_tree(write("<InnerWidget><Slider>")), 0);
  EXPECT_EQ(load_widget_tree(write("<Document><Slider/></Document>")), 0);
  // The unclosed file already held a Slider before it broke off, so this also checks that no
  // partly read tree stays registered.
  EXPECT_TRUE(tav_widgetregistry::top_level_widgets().empty());
}

TEST_F(WidgetTree, NothingHappensWithoutTheVariable) {
  tav_test::scoped_env empty("TAVOSCOPE_WIDGET_TREE", "");
  // The call returns nothing, so the registry is the only place where an effect could show.
  load_widget_tree_from_environment();
  EXPECT_TRUE(tav_widgetregistry::top_level_widgets().empty());
}
