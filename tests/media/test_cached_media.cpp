// The media base: frame wrapping and records, the cache-folder rules, the
// frame records' memory, and blocks read back from disk.
#include "media_test_support.h"

#include <app/tav_dialog_seam.h>
#include <media/tav_cached_media.h>
#include <media/tav_framecachefile.h>
#include <media/tav_globalmediacache.h>
#include <media/tav_media_hooks.h>
#include <media/tav_memcachefile.h>

#include <tests/support/tav_test_support.h>

#include <gtest/gtest.h>

#include <wx/defs.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <thread>

using media_test::pattern_movie;

namespace {

// Gives each test its own folder, data home and configuration, a frame clock that starts at 1000
// and an empty block registry. The registry and the load log are shared by the whole process and
// looked up by movie address, so what one test left could be found by a movie at the same address
// in the next.
class CachedMedia : public ::testing::Test {
protected:
  void SetUp() override {
    media_test::set_frame_clock(1000);
    tav_memcachefile::drop_all();
  }
  void TearDown() override {
    tav_memcachefile::drop_all();
    tav_memcachefile::clear_load_log();
  }
  // Must stay the first member: data_home builds its value from this folder's path, and the
  // configuration is created after that variable is set.
  tav_test::temp_dir dir;
  tav_test::scoped_env data_home{"XDG_DATA_HOME", dir.path() + "/data"};
  media_test::config_scope config;
};

TEST_F(CachedMedia, WrapFrameAndClampIndex) {
  pattern_movie movie;
  EXPECT_EQ(movie.wrap_frame(3.0f), 0) << "no frames";
  EXPECT_EQ(movie.get_frame(0), nullptr);
  ASSERT_TRUE(movie.setup(dir.file("m.mov"), 8, 8, 10));
  // The value is rounded down first and then wrapped into 0 to 9. 12.7 becomes 12 and then 2; -0.5
  // becomes -1 and then 9, where cutting off the fraction would have given 0.
  const struct {
    float in;
    int out;
  } rows[] = {{12.7f, 2}, {-1.0f, 9}, {-10.0f, 0}, {0.0f, 0}, {9.99f, 9}, {-0.5f, 9}};
  for (const auto& r : rows) EXPECT_EQ(movie.wrap_frame(r.in), r.out) << r.in;
  // get_frame clamps where wrap_frame wraps: 1000 gives the last record, 9, not 0. A -1 turned
  // unsigned is the largest index and ends at 9 too.
  EXPECT_EQ(movie.get_frame(1000)->index(), 9);
  EXPECT_EQ(movie.get_frame(static_cast<unsigned>(-1))->index(), 9);
  EXPECT_EQ(movie.get_frame(4)->index(), 4);
  EXPECT_FALSE(movie.set_format(8, 8, 0, 40.0f, false, false)) << "0 frames";
  // A refused format must leave the old one in force, so the count is still 10.
  EXPECT_EQ(movie.frame_count(), 10u);
  // The records stay those made first, also when the format is set again.
  ASSERT_TRUE(movie.set_format(8, 8, 20, 40.0f, false, false));
  // Ten records exist although the count is now 20, so index 15 is clamped to the last of them.
  EXPECT_EQ(movie.get_frame(15)->index(), 9);
}

TEST_F(CachedMedia, FormatSizes) {
  pattern_movie movie;
  ASSERT_TRUE(movie.setup(dir.file("m.mov"), 102, 66, 3));
  EXPECT_EQ(movie.compressed_frame_bytes(),
            compressed_texture_size(102, 66, GL_COMPRESSED_RGB_S3TC_DXT1_EXT));
  // Only whole 4 x 4 blocks count for the upload: 102 / 4 gives 25 and 66 / 4 gives 16, and 25 x
  // 16 x 8 bytes are 3200. With the partial blocks at the edges it would be 26 x 17 x 8 = 3536.
  EXPECT_EQ(movie.compressed_upload_size(), 3200);
  EXPECT_EQ(movie.raw_frame_bytes(), 102 * 66 * 4);
  EXPECT_EQ(movie.rgb_frame_bytes(), 102 * 66 * 3);
  EXPECT_FLOAT_EQ(movie.texture_scale_u(), 1.0f);
}

TEST_F(CachedMedia, CacheFolderRules) {
  struct row {
    int usecache;
    int kind;
    std::string expected;
  };
  const std::string abs = dir.path() + "/abs/";
  config->set_string("/filecache/", "abspath", abs);
  // Columns are usecache, kind and the expected folder. usecache 1 puts the cache beside the
  // source, 2 and 0 use abspath, except for kind 2, which stays beside the source. Kinds 1 and 2
  // get a subfolder named after the file without its dot, kind 4 gets none. The unknown value 7
  // leaves only the subfolder.
  const row rows[] = {
      {1, 1, "/data/cache/moviemov/"},
      {1, 4, "/data/cache/"},
      {2, 2, "/data/cache/moviemov/"},
      {0, 2, "/data/cache/moviemov/"},
      {2, 1, abs + "moviemov/"},
      {0, 4, abs},
      {7, 1, "moviemov/"},
  };
  const t_media_path source = t_media_path::parse("/data/movie.mov");
  for (const row& r : rows) {
    config->set_int("/filecache/", "usecache", r.usecache);
    EXPECT_EQ(tav_cached_media::get_cache_dir(source, r.kind), r.expected) << r.usecache << " " << r.kind;
  }
}

TEST_F(CachedMedia, MissingAbsoluteFolderAsksForAnother) {
  config->set_int("/filecache/", "usecache", 2);
  // No folder can be created below /proc, so this one is missing whoever runs the test.
  const std::string gone = "/proc/no/such/folder/";
  config->set_string("/filecache/", "abspath", gone);
  tav_test::dialogs().clear();
  // The answer has to be queued before the call that opens the dialog. The queue is cleared first
  // so that exactly one question is counted below.
  tav_test::dialogs().push(wxID_OK, dir.path() + "/chosen");
  const t_media_path source = t_media_path::parse("/data/a.mov");
  EXPECT_EQ(tav_cached_media::get_cache_dir(source, 1), dir.path() + "/chosen/amov/");
  ASSERT_EQ(tav_test::dialogs().asked().size(), 1u);
  EXPECT_NE(tav_test::dialogs().asked()[0].title.find("does not exist anymore. Please Choose another one."),
            std::string::npos);
  // The new folder replaces the missing one in the configuration, with a slash added at its end,
  // so names can be appended to it directly.
  EXPECT_EQ(config->get_string("/filecache/", "abspath", ""), dir.path() + "/chosen/");
  tav_test::dialogs().clear();
}

TEST_F(CachedMedia, OwnedFramesCountInTheMemoryTotal) {
  pattern_movie movie;
  ASSERT_TRUE(movie.setup(dir.file("m.mov"), 512, 512, 4));
  // The total is shared by the frames of all movies, so the test measures differences from this
  // starting value.
  const int64_t before = tav_cachedmediaframe::memory_total();
  // One frame of 512 x 512 pixels at 4 bytes is exactly 1 << 20 bytes.
  const std::vector<uint8_t> mb(1 << 20, 7);
  tav_cachedmediaframe* record = movie.get_frame(0);
  ASSERT_TRUE(record->store(mb.data(), static_cast<int64_t>(mb.size()), 0x80E1));
  EXPECT_EQ(tav_cachedmediaframe::memory_total() - before, 1 << 20);
  ASSERT_TRUE(record->store(mb.data(), static_cast<int64_t>(mb.size()), 0x80E1));
  EXPECT_EQ(tav_cachedmediaframe::memory_total() - before, 1 << 20) << "buffer reused";
  // Storing nothing empties the record and gives its bytes back to the total.
  record->store(nullptr, 0, 0);
  EXPECT_EQ(tav_cachedmediaframe::memory_total(), before);

  // Fetching from an empty record leaves the destination alone.
  std::vector<uint8_t> out(16, 0xAB);
  EXPECT_FALSE(record->fetch(out.data(), 16));
  EXPECT_EQ(out, std::vector<uint8_t>(16, 0xAB));
}

TEST_F(CachedMedia, TrimmingSkipsLockedFramesAndLiveCaptures) {
  pattern_movie movie;
  pattern_movie live(6);
  ASSERT_TRUE(movie.setup(dir.file("m.mov"), 16, 16, 3));
  ASSERT_TRUE(live.setup(dir.file("l.mov"), 16, 16, 1));
  const std::vector<uint8_t> frame(1024, 1);
  // 1024 bytes are one full frame, 16 x 16 x 4. Each record owns its copy, which is what trimming
  // can free.
  for (unsigned i = 0; i < 3; ++i) movie.get_frame(i)->store(frame.data(), 1024, 0x80E1);
  live.get_frame(0)->store(frame.data(), 1024, 0x80E1);
  movie.get_frame(1)->locked = true;
  const int64_t total = tav_cachedmediaframe::memory_total();
  // The argument is the number of bytes allowed to remain, so a limit above the total frees
  // nothing.
  tav_cachedmediaframe::trim_owned_frames(total + 1);  // above the total: nothing
  EXPECT_EQ(tav_cachedmediaframe::memory_total(), total);
  // A limit of 0 can't be reached here: the locked frame and the live one stay, and trimming must
  // still come to an end.
  tav_cachedmediaframe::trim_owned_frames(0);
  EXPECT_TRUE(movie.get_frame(0)->is_empty());
  EXPECT_FALSE(movie.get_frame(1)->is_empty()) << "locked";
  EXPECT_TRUE(movie.get_frame(2)->is_empty());
  EXPECT_FALSE(live.get_frame(0)->is_empty()) << "live capture";
}

// Writes a block of `frames` packed pattern frames for the movie.
void write_block(pattern_movie& movie, int first, int frames) {
  tav_framecache::tav_framecache_writer writer;
  // A failed ASSERT leaves only this helper; the calling test goes on and then fails at its own
  // checks.
  ASSERT_TRUE(writer.open(movie.make_cache_file_name(first)));
  tav_framecache::t_header h;
  h.written_time = tav_framecache::local_time_seconds();
  h.frames = frames;
  h.codec = tav_framecache::tag_lossless;
  h.width = movie.width();
  h.height = movie.height();
  h.frame_duration_us = 20000;
  writer.write_header(h);
  for (int i = 0; i < frames; ++i) {
    // The pattern depends on the frame number in the movie, not on the position in the block, so a
    // frame attached to the wrong record shows in its pixels.
    const std::vector<uint8_t> pixels = media_test::pattern_frame(first + i, movie.width(), movie.height());
    // Sized for the worst case of packing; only the length that pack_record returns is written.
    std::vector<uint8_t> packed(static_cast<size_t>(tav_framecache::packed_capacity(pixels.size())));
    const int64_t length = tav_framecache::pack_record(pixels.data(), static_cast<int64_t>(pixels.size()),
                                                       packed.data(), static_cast<int64_t>(packed.size()));
    writer.append_record(packed.data(), length);
  }
  ASSERT_TRUE(writer.commit());
}

TEST_F(CachedMedia, ReadingABlockAttachesLosslessFrames) {
  pattern_movie movie;
  // Blocks start every 50 frames, so 120 frames make blocks at 0, 50 and 100, the last with just
  // 20 frames.
  ASSERT_TRUE(movie.setup(dir.file("clip.mov"), 8, 4, 120));
  EXPECT_EQ(movie.cache_folder, dir.path() + "/cache/clipmov/");
  write_block(movie, 100, 20);
  const std::vector<uint8_t> owned(128, 3);
  // Frame 105 gets a copy of its own first (8 x 4 x 4 = 128 bytes), to show that attaching the
  // block frees it.
  movie.get_frame(105)->store(owned.data(), 128, 0x80E1);
  const int64_t before = tav_cachedmediaframe::memory_total();

  ASSERT_TRUE(movie.read_cache_block(-1)) << "frame -1 is frame 119, in __100.tvc";
  EXPECT_TRUE(movie.is_lossless());
  EXPECT_FLOAT_EQ(movie.frame_duration_ms(), 20.0f);
  tav_memcachefile* block = tav_memcachefile::find_block(&movie, 100);
  ASSERT_NE(block, nullptr);
  // The block counts as a whole, once, and not per frame. The 128 bytes owned by frame 105 are
  // gone from the total.
  EXPECT_EQ(tav_cachedmediaframe::memory_total(), before - 128 + block->size());
  EXPECT_EQ(movie.get_frame(119)->format(), 0xFFFFu);
  std::vector<uint8_t> out(8 * 4 * 4);
  // The attached record is packed; fetch unpacks it into the caller's buffer, which must hold the
  // full 128 bytes of a frame.
  ASSERT_TRUE(movie.get_frame(107)->fetch(out.data(), static_cast<int64_t>(out.size())));
  EXPECT_EQ(out, media_test::pattern_frame(107, 8, 4));
  // Frame 99 belongs to the block before, which was not read.
  EXPECT_TRUE(movie.get_frame(99)->is_empty());
  const auto log = tav_memcachefile::load_log();
  ASSERT_EQ(log.at(&movie).size(), 1u);
  EXPECT_EQ(log.at(&movie)[0].first_frame, 100);
  EXPECT_EQ(log.at(&movie)[0].last_frame, 119);

  // Reading the same block again frees the block it replaces.
  const size_t blocks = tav_memcachefile::block_count();
  const int64_t total = tav_cachedmediaframe::memory_total();
  // Frame 110 lies in the block that starts at 100, so this replaces the block already attached.
  // The counts must not grow, and the frames must point into the new memory.
  ASSERT_TRUE(movie.read_cache_block(110));
  EXPECT_EQ(tav_memcachefile::block_count(), blocks);
  EXPECT_EQ(tav_cachedmediaframe::memory_total(), total);
  ASSERT_TRUE(movie.get_frame(107)->fetch(out.data(), static_cast<int64_t>(out.size())));
  EXPECT_EQ(out, media_test::pattern_frame(107, 8, 4));

  tav_memcachefile::drop_block(&movie, 100);
  // Dropping a block empties the frames that pointed into it. Frame 105 doesn't get its old copy
  // back, so the total ends 128 below the start.
  EXPECT_TRUE(movie.get_frame(107)->is_empty());
  EXPECT_EQ(tav_cachedmediaframe::memory_total(), before - 128);
}

// A movie that, while its frames are attached to a block, has a second
// thread read the same block again: the cache loader and the compression
// thread can do that.
struct racing_movie : pattern_movie {
  // Lets the second read start once only. The second thread asks for frame 49 as well and finds
  // the flag already cleared, so it doesn't start a third.
  std::atomic<bool> armed{false};
  std::atomic<bool> second_done{false};
  std::thread second;
  tav_cachedmediaframe* get_frame(unsigned index) override {
    // 49 is the last frame of the block, so the other frames have been attached when the second
    // read comes in.
    if (index == 49 && armed.exchange(false)) {
      second = std::thread([this] {
        read_cache_block(0);
        second_done = true;
      });
      // Give the second read the chance to finish inside this attach.
      for (int i = 0; i < 40 && !second_done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // After at most 40 waits of 5 ms the attach goes on by itself. If the second read has to wait
    // for the first to finish, the test therefore doesn't hang.
    return pattern_movie::get_frame(index);
  }
};

TEST_F(CachedMedia, TwoReadsOfOneBlockLeaveTheFramesInTheRegisteredBlock) {
  racing_movie movie;
  ASSERT_TRUE(movie.setup(dir.file("race.mov"), 8, 4, 50));
  write_block(movie, 0, 50);
  // Armed only after the setup and the writing, so that a call for frame 49 made there can't use
  // up the trigger.
  movie.armed = true;
  ASSERT_TRUE(movie.read_cache_block(0));
  // Both reads must be over before the registry is examined. The thread exists only because the
  // read above asked for frame 49.
  movie.second.join();
  tav_memcachefile* block = tav_memcachefile::find_block(&movie, 0);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(tav_memcachefile::block_count(), 1u);
  std::vector<uint8_t> out(8 * 4 * 4);
  for (unsigned f = 0; f < 50; ++f) {
    // A frame still pointing into the block that lost the race would fail here or return other
    // pixels, so all 50 are fetched.
    ASSERT_TRUE(movie.get_frame(f)->fetch(out.data(), static_cast<int64_t>(out.size()))) << f;
    EXPECT_EQ(out, media_test::pattern_frame(static_cast<int>(f), 8, 4)) << f;
  }
}

TEST_F(CachedMedia, EmptyAndTruncatedFilesAreDeleted) {
  pattern_movie movie;
  ASSERT_TRUE(movie.setup(dir.file("clip.mov"), 8, 4, 120));
  const std::string path = movie.make_cache_file_name(0);
  tav_test::write_file(path, "");
  EXPECT_FALSE(movie.read_cache_block(0));
  EXPECT_FALSE(tav_test::file_exists(path));

  write_block(movie, 0, 50);
  std::string file = tav_test::read_file(path);
  // Half the file keeps its header but not all the records it announces. Such a file can't be used
  // again and is removed, unlike one of a foreign kind below.
  tav_test::write_file(path, file.substr(0, file.size() / 2));
  EXPECT_FALSE(movie.read_cache_block(0));
  EXPECT_FALSE(tav_test::file_exists(path));

  tav_test::write_file(path, "not a block at all, but long enough to hold something");
  EXPECT_FALSE(movie.read_cache_block(0));
  EXPECT_TRUE(tav_test::file_exists(path)) << "a wrong product is left alone";
}

// A block of `frames` records of `record_bytes` bytes each (frame f filled
// with the byte f), with a header as `edit` leaves it; records of the
// media's DXT size make a block a DXT media can play.
void write_raw_block(const std::string& path, int frames, int announced, size_t record_bytes,
                     const std::function<void(tav_framecache::t_header&)>& edit) {
  tav_framecache::tav_framecache_writer writer;
  ASSERT_TRUE(writer.open(path));
  tav_framecache::t_header h;
  h.written_time = tav_framecache::local_time_seconds();
  // The announced count is separate from the number of records written, so a test can make a block
  // that is too short.
  h.frames = announced;
  h.frame_duration_us = 20000;
  // Runs after the defaults are set and before the header is written, so a case can replace any
  // field.
  edit(h);
  writer.write_header(h);
  for (int i = 0; i < frames; ++i) {
    const std::vector<uint8_t> data(record_bytes, static_cast<uint8_t>(i));
    std::vector<uint8_t> packed(static_cast<size_t>(tav_framecache::packed_capacity(data.size())));
    const int64_t length = tav_framecache::pack_record(data.data(), static_cast<int64_t>(data.size()),
                                                       packed.data(), static_cast<int64_t>(packed.size()));
    writer.append_record(packed.data(), length);
  }
  ASSERT_TRUE(writer.commit());
}

// A DXT1 movie of 8 x 4 pixels (16 bytes a frame) with a source file.
class CachedMediaBlocks : public CachedMedia {
protected:
  void SetUp() override {
    CachedMedia::SetUp();
    tav_test::write_file(source, "movie");
    // The source was last changed a minute ago: the file system's clock may
    // stamp it a second ahead of the coarse clock that dates the blocks.
    std::filesystem::last_write_time(source,
                                     std::filesystem::file_time_type::clock::now() - std::chrono::minutes(1));
    // Comes after the source has been written and dated, because a block older than the source is
    // refused.
    ASSERT_TRUE(movie.setup(source, 8, 4, 50));
    // 8 x 4 pixels are two DXT1 blocks of 8 bytes. write_dxt relies on this size for its records.
    ASSERT_EQ(movie.compressed_frame_bytes(), 16);
    path = movie.make_cache_file_name(0);
  }
  // The case's edit runs after the DXT1 values are set, so it can damage the tag or the size of a
  // block that would otherwise match.
  void write_dxt(const std::function<void(tav_framecache::t_header&)>& edit, int frames = 50) {
    write_raw_block(path, frames, 50, 16, [&](tav_framecache::t_header& h) {
      h.codec = tav_framecache::tag_dxt1;
      h.width = 8;
      h.height = 4;
      edit(h);
    });
  }
  // A refused block must leave no trace: the media keeps its own 40 ms, not the 20 ms from the
  // header, and has neither a registered block nor an attached frame.
  void expect_unchanged_media() {
    EXPECT_FALSE(movie.is_lossless());
    EXPECT_FLOAT_EQ(movie.frame_duration_ms(), 40.0f);
    EXPECT_EQ(tav_memcachefile::find_block(&movie, 0), nullptr);
    EXPECT_TRUE(movie.get_frame(0)->is_empty());
  }
  std::string source = dir.file("clip.mov");
  pattern_movie movie;
  std::string path;
};

TEST_F(CachedMediaBlocks, AMatchingDxtBlockIsAttachedAndSetsItsDuration) {
  write_dxt([](tav_framecache::t_header&) {});
  ASSERT_TRUE(movie.read_cache_block(0));
  EXPECT_FALSE(movie.is_lossless());
  EXPECT_FLOAT_EQ(movie.frame_duration_ms(), 20.0f);
  EXPECT_EQ(movie.get_frame(3)->format(), 0x83F0u);
  std::vector<uint8_t> out(16);
  ASSERT_TRUE(movie.get_frame(3)->fetch(out.data(), 16));
  // Frame 3 was filled with the byte 3, so this also proves that the record belongs to the frame.
  EXPECT_EQ(out, std::vector<uint8_t>(16, 3));
}

TEST_F(CachedMediaBlocks, ARefusedBlockChangesNeitherCodecNorDuration) {
  // 48 of 50 announced records: refused, the file stays.
  write_raw_block(path, 48, 50, 8 * 4 * 4, [](tav_framecache::t_header& h) {
    // The tag and the duration both differ from the media's. If either were taken over before the
    // records were counted, the check at the end would show it.
    h.codec = tav_framecache::tag_lossless;
    h.width = 8;
    h.height = 4;
    h.frame_duration_us = 0;
  });
  EXPECT_FALSE(movie.read_cache_block(0));
  EXPECT_TRUE(tav_test::file_exists(path));
  expect_unchanged_media();
}

TEST_F(CachedMediaBlocks, AnAcceptedBlockKeepsTheDurationWhenItsFieldIsOutOfRange) {
  // Neither value is a usable duration, yet the frames are good, so the block is accepted and the
  // media's 40 ms stay.
  for (int32_t duration_us : {0, -40000}) {
    write_dxt([&](tav_framecache::t_header& h) { h.frame_duration_us = duration_us; });
    ASSERT_TRUE(movie.read_cache_block(0)) << duration_us;
    EXPECT_FLOAT_EQ(movie.frame_duration_ms(), 40.0f) << duration_us;
  }
}

TEST_F(CachedMediaBlocks, ABlockThatDoesNotFitTheMediaIsNotLoaded) {
  // Each edit spoils one thing in a block that matches otherwise. The 4 x 8 picture also takes 16
  // bytes a frame, so only the header can give it away. The stale block is dated an hour back,
  // while the source changed a minute ago.
  const struct {
    const char* what;
    std::function<void(tav_framecache::t_header&)> edit;
  } cases[] = {
      {"tag damaged to lossless",
       [](tav_framecache::t_header& h) { h.codec = tav_framecache::tag_lossless; }},
      {"DXT5 tag for a picture without alpha",
       [](tav_framecache::t_header& h) { h.codec = tav_framecache::tag_dxt5; }},
      {"unknown tag", [](tav_framecache::t_header& h) { h.codec = "tav9"; }},
      {"other width, same bytes", [](tav_framecache::t_header& h) { h.width = 4, h.height = 8; }},
      {"other height", [](tav_framecache::t_header& h) { h.height = 8; }},
      {"written before the source changed",
       [](tav_framecache::t_header& h) { h.written_time = h.written_time - 3600; }},
  };
  // Each case writes over the same path, which works because a refused file stays and the next
  // write replaces it.
  for (const auto& c : cases) {
    write_dxt(c.edit);
    EXPECT_FALSE(movie.read_cache_block(0)) << c.what;
    EXPECT_TRUE(tav_test::file_exists(path)) << c.what;
    expect_unchanged_media();
  }
}

TEST_F(CachedMediaBlocks, AStaleBlockIsRefusedUntilWrittenAgain) {
  write_dxt([](tav_framecache::t_header& h) { h.written_time -= 3600; });
  EXPECT_FALSE(movie.read_cache_block(0));
  // Same content, dated now and so later than the source. The earlier refusal must not be
  // remembered.
  write_dxt([](tav_framecache::t_header&) {});
  EXPECT_TRUE(movie.read_cache_block(0)) << "the same block written after the change plays";
}

TEST_F(CachedMediaBlocks, AFileLargerThanAnyBlockOfTheMediaIsNotRead) {
  write_dxt([](tav_framecache::t_header&) {});
  // Trailing bytes beyond the last record are never read as frames; a file
  // this large cannot be a block of an 8 x 4 movie at all.
  tav_test::write_file(path, tav_test::read_file(path) + std::string(64 * 1024, '\0'));
  // Fifty frames take 800 bytes as DXT1 and 6400 as raw pixels, far less than the 65536 bytes
  // added.
  EXPECT_FALSE(movie.read_cache_block(0));
  EXPECT_TRUE(tav_test::file_exists(path));
  expect_unchanged_media();
}

TEST_F(CachedMedia, ReleasingAPooledMovieClearsItsFramesOnce) {
  // Counts how often the media tells its user to reset, which happens when a release takes effect.
  struct clip : tav_media_user {
    int resets = 0;
    void reset_controls() override { ++resets; }
  } user;
  pattern_movie movie;
  pattern_movie live(6);
  live.stored_kind = 6;
  ASSERT_TRUE(movie.setup(dir.file("clip.mov"), 8, 4, 3));
  movie.register_clip(true, &user);
  const std::vector<uint8_t> frame(128, 1);
  movie.get_frame(1)->store(frame.data(), 128, 0x80E1);
  movie.set_released(true);
  EXPECT_TRUE(movie.get_frame(1)->is_empty());
  EXPECT_EQ(user.resets, 1);
  // Already released, so nothing happens again and the count stays at 1.
  movie.set_released(true);
  EXPECT_EQ(user.resets, 1);
  ASSERT_TRUE(live.setup(dir.file("live.mov"), 8, 4, 1));
  live.get_frame(0)->store(frame.data(), 128, 0x80E1);
  live.set_released(true);
  // The live movie is marked as released but keeps its picture.
  EXPECT_FALSE(live.get_frame(0)->is_empty());
  EXPECT_TRUE(live.is_released());
}

TEST_F(CachedMedia, ScratchBufferOnlyGrows) {
  // The buffer is shared by all pooled media, and an earlier test may have left it larger than the
  // first size expected here.
  tav_pooledmedia::free_scratch_buffer();
  pattern_movie small, large;
  ASSERT_TRUE(small.setup(dir.file("s.mov"), 640, 480, 2));
  EXPECT_EQ(tav_pooledmedia::scratch_capacity(), 640 * 480 * 4);
  ASSERT_TRUE(large.setup(dir.file("l.mov"), 1920, 1080, 2));
  EXPECT_EQ(tav_pooledmedia::scratch_capacity(), 1920 * 1080 * 4);
  ASSERT_TRUE(small.set_format(640, 480, 2, 40.0f, false, false));
  // Setting the small format again needs 1228800 bytes, but the buffer stays at the 8294400 the
  // large movie asked for.
  EXPECT_EQ(tav_pooledmedia::scratch_capacity(), 1920 * 1080 * 4);
  tav_pooledmedia::free_scratch_buffer();
  EXPECT_EQ(tav_pooledmedia::scratch_capacity(), 0);
}

}  // namespace
