// Decoder threads storing frames while the main thread trims, attaches
// and drops blocks: no deadlock, no lost bytes in the memory total. Run
// under the sanitizers (ThreadSanitizer too) to catch races.
#include "media_test_support.h"

#include <media/tav_memcachefile.h>

#include <tests/support/tav_test_support.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using media_test::pattern_movie;

TEST(FrameStress, DecoderStoresWhileMainThreadTrims) {
  media_test::set_frame_clock(1000);
  tav_test::temp_dir dir;
  media_test::config_scope config;
  pattern_movie movie;
  ASSERT_TRUE(movie.setup(dir.file("stress.mov"), 32, 32, 100));
  const int64_t before = tav_cachedmediaframe::memory_total();
  const std::vector<uint8_t> frame = media_test::pattern_frame(0, 32, 32);
  // Thread 0 stores the even frames and thread 1 the odd ones, so the two decoders don't write the
  // same frame. Contention comes from the trimming below and from the loader, which works on
  // frames 0 to 9.
  std::atomic<bool> done{false};
  std::vector<std::thread> decoders;
  for (int t = 0; t < 2; ++t)
    decoders.emplace_back([&, t] {
      for (int round = 0; round < 300; ++round)
        for (unsigned i = static_cast<unsigned>(t); i < 100; i += 2) {
          movie.get_frame(i)->store(frame.data(), static_cast<int64_t>(frame.size()), 0x80E1);
          if (round % 7 == 0) movie.get_frame(i)->locked = (i % 3 == 0);
        }
    });
  std::thread loader([&] {
    // A block attached to frames 0..9 over and over, as the cache loader does.
    while (!done) {
      tav_memcachefile* block = new tav_memcachefile(4096, &movie);
      for (int i = 0; i < 10; ++i) block->add_record(i * 16, 16, i);
      block->attach_frames();
      tav_memcachefile::drop_block(&movie, 0);
    }
  });
  for (int i = 0; i < 400; ++i) {
    // Most passes trim to a budget a little above the starting total; passes 0, 50, 100 and so on
    // trim to 0, the hardest case for a frame being stored.
    tav_cachedmediaframe::trim_owned_frames(before + 20 * 4096);
    if (i % 50 == 0) tav_cachedmediaframe::trim_owned_frames(0);
  }
  // The order matters: the loader keeps attaching until the decoders have ended, and it leaves its
  // loop only once done is set, so joining it earlier would hang.
  for (std::thread& d : decoders) d.join();
  done = true;
  loader.join();
  tav_memcachefile::drop_all();
  for (unsigned i = 0; i < 100; ++i) {
    // The flag is cleared and an empty store made for each frame before the total is compared with
    // its starting value.
    movie.get_frame(i)->locked = false;
    movie.get_frame(i)->store(nullptr, 0, 0);
  }
  EXPECT_EQ(tav_cachedmediaframe::memory_total(), before);
  EXPECT_EQ(tav_cachedmediaframe::owned_frame_count(), 0u);
}

TEST(FrameStress, FrameRecordsAreMadeOnceWhenThreadsAskFirstTogether) {
  tav_test::temp_dir dir;
  media_test::config_scope config;
  pattern_movie movie;
  ASSERT_TRUE(movie.setup(dir.file("first.mov"), 8, 8, 500));
  // The vector has its final size before the threads start and each thread writes its own slot, so
  // the results need no lock.
  std::vector<tav_cachedmediaframe*> seen(4, nullptr);
  std::vector<std::thread> threads;
  for (size_t t = 0; t < seen.size(); ++t) threads.emplace_back([&, t] { seen[t] = movie.get_frame(250); });
  for (std::thread& thread : threads) thread.join();
  for (tav_cachedmediaframe* record : seen) EXPECT_EQ(record, seen[0]);
  EXPECT_EQ(seen[0]->index(), 250);
}
