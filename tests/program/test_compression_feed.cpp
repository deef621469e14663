// The compression thread feeds the progress list through the program's
// listener: task sets and the progress of every frame, reported on the
// compression side while the main thread draws from a copy.
#include <app/program/tav_compression_feed.h>
#include <gtest/gtest.h>
#include <media/tav_cached_media.h>
#include <media/tav_compressthread.h>
#include <widgets/tav_compressionprogress.h>
#include <widgets/tav_textbutton.h>
#include <widgets/tav_widgetregistry.h>

#include <thread>

namespace {

class still_media : public tav_cached_media {
public:
  explicit still_media(const std::string& path) { source_file = t_media_path::parse(path); }
  int get_kind() override { return 1; }
  bool open(const std::string&) override { return true; }
  void request_frame(int, int) override {}
  void get_frame_texture(int&, tav_media_user*, int) override {}
};

TEST(CompressionFeed, TheCompressionThreadFeedsTheList) {
  tav_widgetregistry::create();
  {
    auto* list = new tav_compressionprogress;
    tav_compressthread thread;
    tav_compression_feed feed(list, &thread);
    set_compression_listener(&feed);
    still_media a("/media/a.mov"), b("/media/b.mov");
    thread.request_block(&a, 0);
    thread.request_block(&b, 0);
    list->refresh_buttons();
    ASSERT_EQ(list->button_rows(), 2u);
    // Progress arrives from another thread, as the compression thread sends it.
    std::thread worker([&] {
      for (int i = 0; i < 20; ++i) thread.report_progress(&a);
    });
    for (int i = 0; i < 50; ++i) list->refresh_buttons();
    worker.join();
    list->refresh_buttons();
    const int row_a = list->rows_copy()[0].media == &a ? 0 : 1;
    const int total = thread.tasks()[&a].total;
    EXPECT_EQ(list->progress_label(row_a)->get_text(),
              total == 20 ? std::string("Done") : " 20/" + std::to_string(total));
    EXPECT_NE(list->rows_copy()[static_cast<size_t>(row_a)].path.find("a.mov"), std::string::npos);
    // A click suspends the task in the thread.
    list->command(t_widget_command{static_cast<float>(100 + row_a), 0, 0, 1});
    EXPECT_TRUE(thread.tasks()[&a].suspended);
    set_compression_listener(nullptr);
  }
  tav_widgetregistry::destroy();
}

}  // namespace
