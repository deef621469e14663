// The editor drawn for real: the outline closes off every tab but the
// active one, and kiosk mode lays a translucent red sheet over it.
#include <editor/tav_editor.h>
#include <gtest/gtest.h>
#include <tests/compositing/tav_gl_compositing_fixture.h>

#include <cstdlib>

namespace {

class GLEditor : public tav_gl_compositing_test {
protected:
  void SetUp() override {
    tav_gl_compositing_test::SetUp();
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  }
  void TearDown() override {
    delete editor;
    glDisable(GL_BLEND);
    tav_gl_compositing_test::TearDown();
  }
  void draw() {
    editor->set_bbox(0.0f, 0.5f, 8.5f, 10.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    editor->render();
    glFinish();
  }
  int px(double units) const { return static_cast<int>(units * width() / 17.0); }
  // Whether the outline's grey crosses the column at x between y1 and y2.
  bool outline_crosses(double x, double y1, double y2) const {
    for (int y = px(y1); y <= px(y2); ++y) {
      const uint32_t c = pixel(px(x), y);
      const int r = c >> 24, g = (c >> 16) & 255, b = (c >> 8) & 255;
      if (std::abs(r - 191) < 8 && std::abs(g - 191) < 8 && std::abs(b - 191) < 8) return true;
    }
    return false;
  }
  // Whether it crosses the row at y within two pixels of x.
  bool outline_near(double x, double y) const {
    for (int dx = -2; dx <= 2; ++dx) {
      const uint32_t c = pixel(px(x) + dx, px(y));
      if (std::abs(red(c) - 191) < 8 && std::abs(green(c) - 191) < 8) return true;
    }
    return false;
  }
  static int red(uint32_t c) { return static_cast<int>(c >> 24); }
  static int green(uint32_t c) { return static_cast<int>((c >> 16) & 255); }

  tav_editor* editor = nullptr;
};

TEST_F(GLEditor, TheOutlineLeavesOnlyTheActiveTabOpenTowardsItsContent) {
  editor = new tav_editor();
  // Five tabs of 1.7 units; the row is 0.5 high (no lower-left panel).
  for (int active : {0, 3}) {
    editor->activate_tab(active);
    if (editor->active_tab_index() != active) continue;
    draw();
    for (int tab = 0; tab < 5; ++tab) {
      const double middle = 1.7 * tab + 0.85;
      EXPECT_EQ(outline_crosses(middle, 9.4, 9.6), tab != active) << "tab " << tab << " with " << active;
    }
    // The active tab is framed up its sides.
    EXPECT_TRUE(outline_near(1.7 * (active + 1), 9.75)) << active;
  }
  // The content area is the editor's grey.
  const uint32_t content = pixel(px(4.0), px(5.0));
  EXPECT_NEAR(red(content), 38, 3);
  EXPECT_NEAR(green(content), 38, 3);
}

TEST_F(GLEditor, KioskModeCoversTheEditorWithATranslucentRedSheet) {
  editor = new tav_editor();
  draw();
  const uint32_t plain = pixel(px(4.0), px(5.0));
  EXPECT_NEAR(red(plain), green(plain), 3);
  editor->enter_kiosk_mode();
  draw();
  const uint32_t covered = pixel(px(4.0), px(5.0));
  EXPECT_GT(red(covered), green(covered) + 40) << std::hex << covered;
  EXPECT_LT(red(covered), 200) << "translucent, not opaque";
}

}  // namespace
