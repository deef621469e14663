// The compression thread: its queue, block building, skipping clean
// blocks, progress to the editor and over OSC; a 120-frame round trip.
#include <gtest/gtest.h>
#include <media/tav_compressthread.h>
#include <media/tav_framecachefile.h>
#include <media/tav_memcachefile.h>
#include <platform/tav_dxtn.h>

#include <tests/support/tav_test_support.h>

#include <gtest/gtest.h>

#include <oscpack/osc/OscReceivedElements.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "media_test_support.h"

using media_test::pattern_movie;

namespace {

// The mutex covers the callbacks, since a started compression thread may call them. The tests that
// read these fields call run_once or request_block on their own thread and so read without
// locking.
struct fake_editor : tav_compression_listener {
  std::mutex mutex;
  int task_changes = 0;
  int last_total = 0, last_done = 0;
  void compression_tasks_changed(const tav_cachetask_map&) override {
    std::lock_guard<std::mutex> lock(mutex);
    ++task_changes;
  }
  void compression_progress_update(tav_cached_media*, int total, int done) override {
    std::lock_guard<std::mutex> lock(mutex);
    last_total = total;
    last_done = done;
  }
};

struct fake_osc : tav_osc_reply_sink {
  std::mutex mutex;
  std::vector<float> progress;
  std::string path;
  // Unpacks the packet as a bundle whose first element is the message. Each arg++ consumes one
  // argument, so the reads must keep this order: time tag, status word, path, progress. The lock
  // is taken after parsing because it guards just the two stored fields.
  void send_reply(const char* packet, size_t size) override {
    osc::ReceivedPacket received(packet, static_cast<osc::osc_bundle_element_size_t>(size));
    osc::ReceivedBundle bundle(received);
    osc::ReceivedMessage message(*bundle.ElementsBegin());
    auto arg = message.ArgumentsBegin();
    EXPECT_STREQ(message.AddressPattern(), "/tav/reply");
    EXPECT_EQ((arg++)->AsTimeTag(), 1u);
    EXPECT_STREQ((arg++)->AsString(), "compressionstatus");
    std::lock_guard<std::mutex> lock(mutex);
    path = (arg++)->AsString();
    progress.push_back((arg++)->AsFloat());
  }
};

class CompressThread : public ::testing::Test {
protected:
  // The listener and the sink are registered as plain pointers to fixture members. TearDown must
  // therefore clear both before the fixture is destroyed, or later calls would reach dead objects.
  void SetUp() override {
    media_test::set_frame_clock(1000);
    set_compression_listener(&editor);
    set_osc_reply_sink(&osc);
  }
  void TearDown() override {
    set_compression_listener(nullptr);
    set_osc_reply_sink(nullptr);
    tav_memcachefile::drop_all();
    tav_memcachefile::clear_load_log();
  }
  // Runs the loop body until the queue is empty.
  void drain(tav_compressthread& thread) {
    // One turn handles at most one block, and a last turn finds nothing left and erases the
    // emptied task. The cap of 100 turns makes a task that never empties fail a later check
    // instead of hanging the test.
    for (int i = 0; i < 100 && !thread.tasks().empty(); ++i) thread.run_once();
  }

  tav_test::temp_dir dir;
  media_test::config_scope config;
  fake_editor editor;
  fake_osc osc;
};

// Blocks start at multiples of 50. Frames 75 and 99 both fall in block 50, so it is queued once
// with 50 frames. Frame 110 adds block 100, which has just 20 of the 120 frames, and the total
// becomes 70.
TEST_F(CompressThread, QueuesEachBlockOnceForMovieKindsOnly) {
  tav_compressthread thread;
  pattern_movie movie, picture(4), ffmpeg(7);
  ASSERT_TRUE(movie.setup(dir.file("a.mov"), 8, 8, 120));
  thread.request_block(&movie, 75);
  thread.request_block(&movie, 99);
  thread.request_block(&picture, 0);
  thread.request_block(&ffmpeg, 0);
  auto tasks = thread.tasks();
  ASSERT_EQ(tasks.size(), 1u);
  EXPECT_EQ(tasks[&movie].total, 50);
  EXPECT_EQ(tasks[&movie].blocks, std::set<long>{50});
  thread.request_block(&movie, 110);
  EXPECT_EQ(thread.tasks()[&movie].total, 70);
  // The count equals the three requests made for the movie, the repeated one for frame 99
  // included, not its two distinct blocks.
  EXPECT_EQ(editor.task_changes, 3);

  tav_cached_media* next = nullptr;
  int frame = -1;
  // While the movie is opening, next_request reports block 50 but leaves it in the set. After the
  // flag is cleared the same block is handed out again and now removed, so the call after that
  // gives 100.
  movie.opening = true;
  ASSERT_TRUE(thread.next_request(next, frame));
  EXPECT_EQ(frame, 50);
  EXPECT_EQ(thread.tasks()[&movie].blocks.size(), 2u) << "left queued while opening";
  movie.opening = false;
  ASSERT_TRUE(thread.next_request(next, frame));
  ASSERT_TRUE(thread.next_request(next, frame));
  EXPECT_EQ(frame, 100);
  EXPECT_FALSE(thread.next_request(next, frame)) << "empty task is erased";
  EXPECT_TRUE(thread.tasks().empty());
}

TEST_F(CompressThread, SuspendedMediaWaits) {
  tav_compressthread thread;
  pattern_movie first, second;
  ASSERT_TRUE(first.setup(dir.file("a.mov"), 8, 8, 10));
  ASSERT_TRUE(second.setup(dir.file("b.mov"), 8, 8, 10));
  thread.request_block(&first, 0);
  thread.request_block(&second, 0);
  // Suspends the medium with the lower address, the one that comes first if tasks are walked in
  // pointer order, so that choosing the other shows a real skip. The explicit template argument
  // compares base pointers, the type used as task key.
  tav_cached_media* suspended = std::min<tav_cached_media*>(&first, &second);
  thread.toggle_suspended(suspended);
  tav_cached_media* next = nullptr;
  int frame = 0;
  ASSERT_TRUE(thread.next_request(next, frame));
  EXPECT_NE(next, suspended);
}

TEST_F(CompressThread, RoundTripOf120LosslessFrames) {
  tav_compressthread thread;
  pattern_movie movie;
  ASSERT_TRUE(movie.setup(dir.file("clip.mov"), 12, 8, 120, false, true));
  // The three frames select blocks 0, 50 and 100, which hold 50 + 50 + 20 frames. That sum is what
  // the decode, progress and OSC counts below must reach.
  for (int frame : {0, 60, 119}) thread.request_block(&movie, frame);
  drain(thread);
  // Every block in place, and no temporary file left beside them.
  EXPECT_EQ(tav_test::folder_entries(movie.cache_folder),
            (std::vector<std::string>{"__0.tvc", "__100.tvc", "__50.tvc"}));
  EXPECT_EQ(movie.requests, 120);
  EXPECT_EQ(editor.last_done, 120);
  EXPECT_EQ(editor.last_total, 120);
  // One reply is sent per frame, and the last carries 120 / 120 = 1.
  ASSERT_EQ(osc.progress.size(), 120u);
  EXPECT_FLOAT_EQ(osc.progress.back(), 1.0f);
  EXPECT_EQ(osc.path, dir.file("clip.mov"));
  EXPECT_TRUE(movie.is_released());

  // A fresh object of the same file reads every frame back exactly.
  pattern_movie again;
  ASSERT_TRUE(again.setup(dir.file("clip.mov"), 12, 8, 120));
  const std::string last = tav_test::read_file(again.cache_folder + "__100.tvc");
  // The cast keeps the byte unsigned, as char may be signed. The block starts at frame 100, so 120
  // - 100 = 20 frames remain.
  EXPECT_EQ(static_cast<uint8_t>(last[0x2C]), 20) << "the last block holds 20 frames";
  EXPECT_EQ(last.substr(0x34, 4), "tav4");
  // Steps of 7 touch all three blocks and end exactly on the last frame, 17 x 7 = 119. Any frame
  // number inside a block serves to load that block.
  for (int frame = 0; frame < 120; frame += 7) {
    ASSERT_TRUE(again.read_cache_block(frame)) << frame;
    std::vector<uint8_t> pixels(12 * 8 * 4);
    ASSERT_TRUE(again.get_frame(static_cast<unsigned>(frame))->fetch(pixels.data(), 12 * 8 * 4));
    EXPECT_EQ(pixels, media_test::pattern_frame(frame, 12, 8)) << frame;
  }
  EXPECT_TRUE(again.is_lossless());

  // Clean blocks are skipped: nothing is decoded or rewritten.
  const std::string before = tav_test::read_file(movie.cache_folder + "__50.tvc");
  thread.request_block(&movie, 55);
  drain(thread);
  EXPECT_EQ(movie.requests, 120);
  EXPECT_EQ(tav_test::read_file(movie.cache_folder + "__50.tvc"), before);
}

TEST_F(CompressThread, IncompressibleFramesAreWrittenWhole) {
  tav_compressthread thread;
  pattern_movie movie;
  movie.noisy = true;
  ASSERT_TRUE(movie.setup(dir.file("noise.mov"), 64, 64, 3, false, true));
  thread.request_block(&movie, 0);
  drain(thread);
  pattern_movie again;
  ASSERT_TRUE(again.setup(dir.file("noise.mov"), 64, 64, 3));
  ASSERT_TRUE(again.read_cache_block(0));
  std::vector<uint8_t> expected(64 * 64 * 4), pixels(64 * 64 * 4);
  // The expected noise comes from the movie itself: it is asked for each frame again after the
  // cache has been written, and the result is compared with what a separate object read from disk.
  movie.fill_on_request = true;
  for (unsigned f = 0; f < 3; ++f) {
    EXPECT_GT(again.get_frame(f)->size(), 64 * 64 * 4) << "packed larger than the frame";
    movie.request_frame(static_cast<int>(f), 0);
    ASSERT_TRUE(movie.get_frame(f)->fetch(expected.data(), 64 * 64 * 4));
    ASSERT_TRUE(again.get_frame(f)->fetch(pixels.data(), 64 * 64 * 4));
    EXPECT_EQ(pixels, expected);
  }
}

TEST_F(CompressThread, DxtBlocksHoldTheRangeFitOfTheSwappedFrame) {
  tav_compressthread thread;
  pattern_movie movie(2);  // a picture folder's frames are BGRA: red and blue swap
  movie.stored_kind = 2;
  ASSERT_TRUE(movie.setup(dir.file("seq0001.png"), 16, 8, 3));
  thread.request_block(&movie, 0);
  drain(thread);
  pattern_movie again(2);
  again.stored_kind = 2;
  ASSERT_TRUE(again.setup(dir.file("seq0001.png"), 16, 8, 3));
  ASSERT_TRUE(again.read_cache_block(2));
  EXPECT_EQ(again.get_frame(2)->format(), 0x83F0u);
  // 16 x 8 pixels make 4 x 2 blocks of 8 bytes, 64 in all.
  std::vector<uint8_t> dxt(64);
  ASSERT_TRUE(again.get_frame(2)->fetch(dxt.data(), 64));
  std::vector<uint8_t> rgba = media_test::pattern_frame(2, 16, 8);
  for (size_t i = 0; i < rgba.size(); i += 4) std::swap(rgba[i], rgba[i + 2]);
  std::vector<uint8_t> expected(64);
  // The expected bytes come from the same encoder family the setting uses, so this comparison
  // checks the channel swap and the storage, not the quality of the compression.
  ASSERT_TRUE(tav_dxtn::compress(4, 16, 8, rgba.data(), tav_dxtn::rgb_dxt1, expected.data()));
  EXPECT_EQ(dxt, expected);
}

TEST_F(CompressThread, MissingFrameDataFailsTheBlock) {
  tav_compressthread thread;
  pattern_movie movie(1, false);
  ASSERT_TRUE(movie.setup(dir.file("dead.mov"), 8, 8, 2));
  thread.request_block(&movie, 0);
  // Waiting 5 s for a frame is the rule; stop the wait early instead.
  std::thread asker([&thread] {
    // run_once blocks the test's own thread while it waits for the frame, so stop() has to come
    // from a second one. That thread holds a reference to the compression thread and must be
    // joined before the test returns.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    thread.stop();
  });
  thread.run_once();
  asker.join();
  // A failed block must leave neither the finished file nor the partial one.
  EXPECT_FALSE(tav_test::file_exists(movie.cache_folder + "__0.tvc"));
  EXPECT_FALSE(tav_test::file_exists(movie.cache_folder + "__0.tvc.part"));
  EXPECT_FALSE(movie.get_frame(0)->locked) << "frames are unlocked after the block";
}

TEST_F(CompressThread, SkippedAndFailedBlocksCountAsDone) {
  tav_compressthread thread;
  pattern_movie built(1);
  ASSERT_TRUE(built.setup(dir.file("done.mov"), 8, 8, 60));
  thread.request_block(&built, 0);
  drain(thread);
  // Block 0 is on disk now; a second movie of the file skips it, and its
  // failing block 50 (no frame data) ends the task too.
  pattern_movie again(1, false);
  ASSERT_TRUE(again.setup(dir.file("done.mov"), 8, 8, 60));
  thread.request_block(&again, 0);
  thread.request_block(&again, 50);
  EXPECT_TRUE(thread.run_once());
  // Checked first because operator[] would create an entry for a missing key. Skipping block 0 has
  // counted its 50 frames, and the movie stays unreleased while block 50 is still queued.
  ASSERT_EQ(thread.tasks().count(&again), 1u);
  EXPECT_EQ(thread.tasks()[&again].done, 50);
  EXPECT_FALSE(again.is_released());
  // Block 50 waits the 5 s the rule gives a frame, then fails.
  EXPECT_TRUE(thread.run_once());
  // The failed block adds its 10 frames, 50 + 10 = 60, which completes the task and releases the
  // movie.
  EXPECT_EQ(thread.tasks()[&again].done, 60);
  EXPECT_TRUE(again.is_released());
}

TEST_F(CompressThread, TheThreadBuildsQueuedBlocks) {
  tav_compressthread thread;
  pattern_movie movie;
  ASSERT_TRUE(movie.setup(dir.file("t.mov"), 8, 8, 60));
  thread.request_block(&movie, 0);
  thread.request_block(&movie, 50);
  thread.start();
  EXPECT_EQ(tav_compressthread::instance(), &thread);
  // The thread runs at a lowered priority: on a fully loaded machine it may
  // get little time, so wait for the result rather than for a fixed time.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  // Block 0 is handed out before block 50, so the file of block 50 marks the end of the work. On a
  // timeout the loop just ends and the checks below fail.
  while (!tav_test::file_exists(movie.cache_folder + "__50.tvc") &&
         std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // The movie is declared after the thread and so destroyed before it; stop() has to come while
  // the movie still exists.
  thread.stop();
  EXPECT_TRUE(tav_test::file_exists(movie.cache_folder + "__0.tvc"));
  EXPECT_TRUE(tav_test::file_exists(movie.cache_folder + "__50.tvc"));
}

}  // namespace
