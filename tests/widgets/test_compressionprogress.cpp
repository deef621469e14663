// The compression progress list: rows and texts, suspend clicks, and a
// feeder thread changing the rows while the main thread reads them.
#include <widgets/tav_compressionprogress.h>
#include <widgets/tav_textbutton.h>

#include <atomic>
#include <thread>

#include "test_route_fixture.h"

using namespace tav_widget_test;

namespace {

using CompressionProgress = widget_test;

// Only the addresses matter: they serve as keys for the rows. Elements of one array have ascending
// addresses, which gives the rows a known order.
const int media[3] = {0, 0, 0};

TEST_F(CompressionProgress, RowsInMediaOrderWithTheirTexts) {
  auto* list = new tav_compressionprogress;
  EXPECT_EQ(list->type_id(), 29);
  list->refresh_buttons();
  EXPECT_EQ(list->button_rows(), 0u);
  // Passed out of order on purpose; the rows must come back sorted by media address, a, b, c.
  list->sync_tasks({{&media[2], "/m/c.mov"}, {&media[0], "/m/a.mov"}, {&media[1], "/m/b.mov"}});
  list->refresh_buttons();
  ASSERT_EQ(list->button_rows(), 3u);
  const auto rows = list->rows_copy();
  EXPECT_EQ(rows[0].path, "/m/a.mov");
  // Suspend buttons are linked with 100 plus the row, so row 2 has 102.
  EXPECT_EQ(list->suspend_button(2)->link_index, 102);
  EXPECT_EQ(list->suspend_button(0)->get_text(), "Suspend");
  EXPECT_EQ(list->progress_label(0)->get_text(), "");
  // The total comes before the amount done: (500, 120) is shown as " 120/500", and equal numbers
  // as "Done".
  list->set_progress(&media[0], 500, 120);
  list->set_progress(&media[1], 500, 500);
  list->set_progress(nullptr, 1, 1);  // no row: ignored
  list->refresh_buttons();
  EXPECT_EQ(list->progress_label(0)->get_text(), " 120/500");
  EXPECT_EQ(list->progress_label(1)->get_text(), "Done");
}

TEST_F(CompressionProgress, ClicksSuspendAndResumeThroughTheHandler) {
  auto* list = new tav_compressionprogress;
  std::vector<const void*> toggled;
  list->set_suspend_handler([&](const void* m) { toggled.push_back(m); });
  list->sync_tasks({{&media[0], "a"}, {&media[1], "b"}});
  list->refresh_buttons();
  t_widget_command click;
  // 101 addresses row 1, and kind 1 is the release that counts as a click.
  click.command = 101;
  click.kind = 1;
  list->command(click);
  EXPECT_EQ(list->suspend_button(1)->get_text(), "(Suspended)");
  list->command(click);
  EXPECT_EQ(list->suspend_button(1)->get_text(), "Running");
  ASSERT_EQ(toggled.size(), 2u);
  EXPECT_EQ(toggled[0], &media[1]);
  click.command = 150;  // no such row
  list->command(click);
  click.command = 100;
  click.kind = 0;  // a press: not handled
  list->command(click);
  EXPECT_EQ(toggled.size(), 2u);
  // A new task set builds the rows afresh.
  list->command(t_widget_command{101, 0, 0, 1});
  // Row 1 was suspended just before, so reading "Suspend" again proves that its state was not
  // carried over.
  list->sync_tasks({{&media[0], "a"}, {&media[1], "b"}, {&media[2], "c"}});
  list->refresh_buttons();
  EXPECT_EQ(list->suspend_button(1)->get_text(), "Suspend");
}

TEST_F(CompressionProgress, AFeederThreadChangesRowsWhileTheMainThreadReads) {
  auto* list = new tav_compressionprogress;
  std::thread feeder([&] {
    for (int i = 0; i < 2000; ++i) {
      // Step 0 already syncs, so the rows exist before the first progress call. Later repeats pass
      // the same tasks while the reader is busy.
      if (i % 100 == 0) list->sync_tasks({{&media[0], "a"}, {&media[1], "b"}});
      list->set_progress(&media[i % 2], 2000, i);
    }
  });
  for (int i = 0; i < 300; ++i) {
    list->refresh_buttons();
    // Iterates over a copy, since the feeder may change the rows meanwhile. The feeder's done
    // value stops at 1999 of 2000, so done above total would mean a half-updated row.
    for (const auto& row : list->rows_copy()) EXPECT_LE(row.done, row.total);
  }
  // Joined before the last check, so the final sync has surely happened and two rows can be
  // expected.
  feeder.join();
  list->refresh_buttons();
  EXPECT_EQ(list->button_rows(), 2u);
}

}  // namespace
