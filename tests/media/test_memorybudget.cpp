// The memory budget, housekeeping and the cache loader, over real
// frame-cache files written by the compression thread in the test.
#include <gtest/gtest.h>
#include <media/tav_cacheloader.h>
#include <media/tav_compressthread.h>
#include <media/tav_framecachefile.h>
#include <media/tav_globalmediacache.h>
#include <media/tav_media_hooks.h>
#include <media/tav_memcachefile.h>
#include <tests/support/tav_test_support.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "media_test_support.h"

namespace {

// 64 bits wide on purpose: 5000 x 1048576 would overflow a 32-bit int.
constexpr int64_t mb = 1048576;

TEST(MemoryBudget, PressureLevelsFollowTwiceTheUsedShareOfTheBudget) {
  struct t_case {
    double budget;
    int64_t used;
    int level;
  };
  // The level is twice used / budget, cut to a whole number and capped at 4: 300 of 512 gives 1.17
  // and so 1, 900 gives 3.5 and so 3, 5000 gives 19.5 and so 4. A negative budget means no
  // pressure at all. With a budget of 0 the ratio is undefined, so any use counts as 4 and no use
  // as 0.
  const t_case cases[] = {
      {512.0 * mb, 300 * mb, 1},
      {512.0 * mb, 600 * mb, 2},
      {512.0 * mb, 100 * mb, 0},
      {512.0 * mb, 900 * mb, 3},
      {512.0 * mb, 5000 * mb, 4},
      {4096.0 * mb, 3000 * mb, 1},
      {-1.0, 5000 * mb, 0},
      {0.0, 1, 4},
      {0.0, 0, 0},
  };
  for (const t_case& c : cases)
    EXPECT_EQ(tav_globalmediacache::pressure_level(c.budget, c.used), c.level) << c.budget << " " << c.used;
}

TEST(MemoryBudget, LargeFixedBudgetsStayPositive) {
  media_test::config_scope config;
  // 2048 MB are exactly 2 to the power of 31 bytes, the first amount that no longer fits a signed
  // 32-bit int.
  for (int amount : {2048, 4096, 65536}) {
    config->set_int("/memory/fixed/", "amount", amount);
    // Level and use start at values a real call cannot return, so the checks also prove that both
    // were written.
    int level = -1;
    double budget = 0;
    int64_t used = -1;
    tav_globalmediacache::memory_pressure(level, budget, used);
    EXPECT_EQ(budget, static_cast<double>(amount) * mb);
    EXPECT_GE(used, 0);
    EXPECT_EQ(level, 0);
  }
  // Relative to free memory that nobody reported: never any pressure.
  config->set_string("/memory/", "scheme", "relative");
  // This value is static and shared with the other tests, so it is saved here and put back below.
  // The -1 stands for a system that did not report its free memory.
  const int64_t saved = tav_globalmediacache::free_memory_at_start;
  tav_globalmediacache::free_memory_at_start = -1;
  int level = -1;
  double budget = 0;
  int64_t used = 0;
  tav_globalmediacache::memory_pressure(level, budget, used);
  EXPECT_EQ(level, 0);
  tav_globalmediacache::free_memory_at_start = saved;
  config->set_string("/memory/", "scheme", "fixed");
  config->set_int("/memory/fixed/", "amount", 512);
}

TEST(MemoryBudget, HousekeepingRunsAboutOnceASecondAtSixtyFrames) {
  media_test::config_scope config;
  media_test::set_frame_clock(0);
  // The time of the last run is static too. Set back to 0, it makes the first call at 10000 due at
  // once.
  tav_globalmediacache::last_housekeeping_time = 0;
  const int64_t before = tav_globalmediacache::housekeeping_runs();
  for (int frame = 0; frame < 600; ++frame) {  // ten seconds
    // Whole-number division gives steps of 16 or 17 ms, and the 600 frames reach from 10000 to
    // 19983. One run a second makes ten at most; nine are accepted because a run can only fall on
    // a frame.
    media_test::set_frame_clock(10000 + frame * 1000 / 60);
    tav_globalmediacache::housekeeping();
  }
  const int64_t runs = tav_globalmediacache::housekeeping_runs() - before;
  EXPECT_GE(runs, 9);
  EXPECT_LE(runs, 10);
}

// A movie of 100 frames whose clips play from given block starts.
class looking_clip : public tav_media_user {
public:
  explicit looking_clip(std::vector<int> ahead) : ahead_(std::move(ahead)) {}
  void reset_controls() override {}
  // Reports the same block starts each time, whatever the second argument says. It appends to the
  // vector, so positions other clips have put there are kept.
  void lookahead_positions(std::vector<int>& positions, int) override {
    positions.insert(positions.end(), ahead_.begin(), ahead_.end());
  }

private:
  std::vector<int> ahead_;
};

// 100 frames make two blocks of 50, starting at frames 0 and 50. Those are the block numbers the
// tests below use.
class movie_file : public media_test::pattern_movie {
public:
  bool open(const std::string& name) override {
    return set_file(name) && set_format(64, 48, 100, 40.0f, false, true);
  }
};

class CacheLoading : public ::testing::Test {
protected:
  // The movie kind is registered before the cache is made, into a table that holds nothing else.
  // The last housekeeping time is set back so that a test moving the clock to 20000 gets a run.
  void SetUp() override {
    media_test::set_frame_clock(5000);
    tav_globalmediacache::last_housekeeping_time = 0;
    tav_globalmediacache::clear_media_kinds();
    t_media_kind movie;
    movie.kind = 1;
    movie.claim_order = tav_media_claim::mov;
    movie.claims = [](const std::string& path) { return t_media_path::parse(path).extension == "mov"; };
    movie.create = [](const std::string&) { return std::make_unique<movie_file>(); };
    tav_globalmediacache::register_media_kind(movie);
    cache = std::make_unique<tav_globalmediacache>(false);
    // With the background thread stopped, only a test's own run_once() reads blocks, and its
    // return value can be checked exactly.
    cache->loader_thread()->stop();  // the tests drive it themselves
  }
  void TearDown() override {
    // The cache goes first, while the kinds its media were made from are still registered. The
    // budget is put back because one test sets it to 0.
    cache.reset();
    tav_globalmediacache::clear_media_kinds();
    config->set_int("/memory/fixed/", "amount", 512);
  }
  // Opens a movie and writes its first two blocks as frame-cache files.
  tav_cached_media* movie_with_files(const std::string& name) {
    std::string path = dir.file(name);
    tav_media_handle* handle = cache->get_media(path);
    EXPECT_NE(handle, nullptr);
    // The blocks are built by direct calls on the test's own thread, so both files are complete
    // when this helper returns.
    tav_compressthread writer;
    EXPECT_TRUE(writer.build_block(handle->get(), 0));
    EXPECT_TRUE(writer.build_block(handle->get(), 50));
    // The first frame of each block is emptied, so a packed format found there later means that
    // the block was read back from its file.
    for (int frame : {0, 50}) handle->get()->get_frame(frame)->clear();
    return handle->get();
  }
  // Looks at a single frame and judges by its format: a packed one means that the frame's cache
  // block has been loaded.
  static bool in_memory(tav_cached_media* media, int frame) {
    return tav_framecache::is_packed_format(media->get_frame(frame)->format());
  }

  tav_test::temp_dir dir;
  media_test::config_scope config;
  std::unique_ptr<tav_globalmediacache> cache;
};

TEST_F(CacheLoading, LoaderReadsTheLookAheadBlocksOfPlayingClips) {
  tav_cached_media* playing = movie_with_files("playing.mov");
  tav_cached_media* idle = movie_with_files("idle.mov");
  // Asks for the second block only, so one read is expected and block 0 must stay out even for the
  // movie that plays.
  looking_clip clip({50});
  playing->set_active_user(true, &clip);
  tav_queueingcacheloader loader([this] { return cache->snapshot(); });
  EXPECT_EQ(loader.run_once(), 1);
  EXPECT_TRUE(in_memory(playing, 50));
  // The last frame of the block, which shows that all of it up to the end of the movie was filled.
  EXPECT_TRUE(in_memory(playing, 99));
  EXPECT_FALSE(in_memory(playing, 0));
  EXPECT_FALSE(in_memory(idle, 0));  // nobody plays it: nothing read
  EXPECT_FALSE(in_memory(idle, 50));
  EXPECT_EQ(loader.run_once(), 0);  // held already
  playing->set_active_user(false, &clip);
}

// A clip that is gone: asking it throws.
struct vanished_clip : tav_media_user {
  void reset_controls() override {}
  // Throws a string literal, which is not a std::exception. The loader has to catch this type as
  // well, or run_once() would not return.
  void lookahead_positions(std::vector<int>&, int) override { throw "Null pointer"; }
};

TEST_F(CacheLoading, AClipThatThrowsIsReportedAndItsMediaLosesItsUsers) {
  tav_cached_media* playing = movie_with_files("gone.mov");
  vanished_clip gone;
  looking_clip alive({0});
  // The throwing clip is registered next to a healthy one. The media then loses both users, so the
  // block the healthy clip asks for is not read either and the count stays 0.
  playing->set_active_user(true, &gone);
  playing->set_active_user(true, &alive);
  tav_queueingcacheloader loader([this] { return cache->snapshot(); });
  EXPECT_EQ(loader.run_once(), 0);
  EXPECT_EQ(playing->active_user_count(), 0);
  EXPECT_EQ(loader.run_once(), 0);  // and the loader goes on
}

TEST_F(CacheLoading, LoaderThreadFillsBlocksAndStopsWithTheCache) {
  tav_cached_media* playing = movie_with_files("thread.mov");
  looking_clip clip({0});
  playing->set_active_user(true, &clip);
  tav_queueingcacheloader* loader = cache->loader_thread();
  // SetUp stopped this thread; it is started again once the clip is active, so there is a block to
  // find.
  loader->start();
  // Polls for at least 15 seconds before giving up, since the read happens on the loader's thread.
  for (int i = 0; i < 3000 && !in_memory(playing, 0); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_TRUE(in_memory(playing, 0));
  // The clip is taken off while its media still exists; the cache reset below destroys the media.
  playing->set_active_user(false, &clip);
  cache.reset();  // joins the loader and the compression thread before any media goes
  EXPECT_EQ(tav_compressthread::instance(), nullptr);
}

TEST_F(CacheLoading, UnusedMovieLosesItsBlocksAndAPlayedOneKeepsItsLookAhead) {
  tav_cached_media* playing = movie_with_files("played.mov");
  tav_cached_media* idle = movie_with_files("unused.mov");
  // All four blocks must be in memory first, otherwise finding them gone after housekeeping would
  // prove nothing.
  for (tav_cached_media* media : {playing, idle})
    for (int frame : {0, 50}) ASSERT_TRUE(media->read_cache_block(frame));
  looking_clip clip({50});
  playing->set_active_user(true, &clip);
  // With a budget of 0 any memory in use gives the highest level, 4. Even then the block a playing
  // clip is about to need must stay.
  config->set_int("/memory/fixed/", "amount", 0);  // everything is over budget
  media_test::set_frame_clock(20000);
  tav_globalmediacache::housekeeping();
  EXPECT_EQ(tav_memcachefile::find_block(idle, 0), nullptr);
  EXPECT_EQ(tav_memcachefile::find_block(idle, 50), nullptr);
  EXPECT_EQ(tav_memcachefile::find_block(playing, 0), nullptr);
  EXPECT_NE(tav_memcachefile::find_block(playing, 50), nullptr);
  EXPECT_TRUE(in_memory(playing, 50));
  playing->set_active_user(false, &clip);
}

TEST_F(CacheLoading, NoPressureOnlyPurgesTheHeap) {
  tav_cached_media* idle = movie_with_files("calm.mov");
  ASSERT_TRUE(idle->read_cache_block(0));
  // The same clock step as in the test before, so housekeeping is due here as well. The difference
  // is the budget of 512 MB, which one small block does not strain: even an unused movie keeps it.
  media_test::set_frame_clock(20000);
  tav_globalmediacache::housekeeping();
  EXPECT_NE(tav_memcachefile::find_block(idle, 0), nullptr);
}

}  // namespace
