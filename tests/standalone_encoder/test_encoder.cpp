/*
 * Runs the encoder end to end on small generated movies and pictures, then reads the written block
 * files back. The fixture gives a test its own temporary folder, configuration and event recorder,
 * while the 120-frame movie is made once and shared. A source frame's colour stands for its
 * number, so one decoded pixel tells which frame a record holds. The tests build a task, have a
 * fresh encoder work on it, and check the returned text, the task's state and the files left in
 * the cache folder.
 */
#include <gtest/gtest.h>
#include <media/tav_framecachefile.h>
#include <standalone_encoder/tavse_cachefiles.h>
#include <standalone_encoder/tavse_encoder.h>
#include <standalone_encoder/tavse_events.h>
#include <standalone_encoder/tavse_framecompressor.h>
#include <sys/stat.h>

#include <atomic>
#include <cstring>

#include "encoder_test_support.h"

namespace {

// Keeps texts in the order they arrive. One recorder serves a whole test, so after several encodes
// front() belongs to the first of them and back() to the last.
struct recorded_events : tavse_events {
  std::vector<std::string> statuses;
  std::vector<std::string> remaining;
  int lists = 0;
  int errors = 0;
  int empties = 0;
  void list_changed() override { ++lists; }
  void status_text(const std::string& text) override { statuses.push_back(text); }
  void remaining_time(const std::string& text) override { remaining.push_back(text); }
  void error() override { ++errors; }
  void queue_empty() override { ++empties; }
};

class Encoder : public ::testing::Test {
protected:
  Encoder() : config(dir.file("config")) {}

  // The function-local statics make the movie on the first call and reuse it afterwards. The
  // expectation stands outside the initialiser, so a movie that could not be made fails each test
  // that asks for it, not just the first.
  static const std::string& movie_120() {
    static tav_test::temp_dir* shared = new tav_test::temp_dir();  // outlives every test of the run
    static const std::string path = shared->file("clip.mkv");
    static const bool made = encoder_test::make_movie(path, 64, 48, 120);
    EXPECT_TRUE(made);
    return path;
  }

  // Builds a new context and encoder per call, so whatever carries over between two encodes of a
  // test lies in the cache folder, the configuration or the event recorder. The task is passed by
  // reference because callers read its state afterwards.
  std::string encode(compressiontask& task, const std::function<bool()>& cancelled = nullptr) {
    t_encoder_context context;
    context.cache_path = dir.file("cache/");
    context.cancelled = cancelled;
    context.events = &events;
    context.threads = 4;
    return tavse_encoder(context).encode_task(task);
  }

  static compressiontask task_for(const std::string& path, int quality = quality_fast) {
    compressiontask task;
    task.file_name = path;
    task.quality = quality;
    return task;
  }

  // Must stay declared before config: members are constructed in declaration order, and config's
  // initialiser already calls dir.file.
  tav_test::temp_dir dir;
  encoder_test::config_scope config;
  recorded_events events;
};

// Checks every record of the movie's three blocks against its frame colour.
void expect_blocks_of_movie(const std::string& folder, int quality) {
  const bool lossless = quality == quality_lossless;
  // Lossless keeps four bytes per pixel, 64 * 48 * 4 = 12288; DXT1 keeps half a byte per pixel,
  // 1536.
  const int64_t frame_bytes = lossless ? 64 * 48 * 4 : 64 * 48 / 2;
  const struct {
    const char* name;
    int first;
    int frames;
  } blocks[] = {{"__0.tvc", 0, 50}, {"__50.tvc", 50, 50}, {"__100.tvc", 100, 20}};
  for (const auto& b : blocks) {
    const auto block = encoder_test::read_block(folder + b.name, b.first, 120, frame_bytes);
    // A failed ASSERT returns from this helper alone; the calling test goes on with its next
    // statement.
    ASSERT_TRUE(block.ok) << b.name;
    EXPECT_EQ(block.frames, b.frames) << b.name;
    EXPECT_EQ(block.codec, lossless ? "tav4" : "tav2");
    ASSERT_EQ(block.records.size(), static_cast<size_t>(b.frames)) << b.name;
    ASSERT_GT(block.bytes.size(), 337u);
    EXPECT_EQ(block.bytes[332], 0) << "the byte before the first record is never written";
    // A record opens with a four-byte end position counted from the start of the file. The first
    // one occupies bytes 333 to 336, so an end above 337 means that packed data follows it. memcpy
    // is used because offset 333 is not aligned for an int32_t.
    int32_t first_end;
    std::memcpy(&first_end, block.bytes.data() + 333, 4);
    EXPECT_GT(first_end, 337) << "the first record starts at 333";
    EXPECT_LE(first_end, static_cast<int32_t>(block.bytes.size()));
    for (int i = 0; i < b.frames; ++i) {
      uint8_t bgr[3];
      if (lossless) {
        // Samples the pixel at column 10, row 10, which is byte (10 * 64 + 10) * 4 = 2600.
        // Lossless records are already blue first, so three bytes can be copied as they are.
        std::memcpy(bgr, block.records[i].data() + (10 * 64 + 10) * 4, 3);
      } else {
        const auto rgba = encoder_test::decode_dxt1(block.records[i].data(), 64, 48);
        const uint8_t* p = rgba.data() + (10 * 64 + 10) * 4;
        // The DXT1 decoder returns red first while frame_of_colour takes blue first, so the outer
        // channels change places.
        bgr[0] = p[2];
        bgr[1] = p[1];
        bgr[2] = p[0];
      }
      // Record numbers restart in each block: record 7 of "__50.tvc" has to show source frame 57.
      EXPECT_EQ(encoder_test::frame_of_colour(bgr), b.first + i) << b.name << " record " << i;
    }
  }
}

TEST_F(Encoder, MovieOf120FramesGivesThreeBlocksOfItsFrames) {
  for (const int quality : {quality_fast, quality_quality, quality_lossless}) {
    compressiontask task = task_for(movie_120(), quality);
    // The three qualities write to the same folder. Without overwrite the second pass would keep
    // the blocks of the first, and the codec check would fail.
    task.overwrite = true;
    ASSERT_EQ(encode(task), tavse_text::no_error) << quality;
    EXPECT_EQ(task.state, state_ready);
    const std::string folder = dir.file("cache/clipmkv/");
    expect_blocks_of_movie(folder, quality);
    // The names are compared as strings, which puts "__100.tvc" before "__50.tvc".
    EXPECT_EQ(tav_test::folder_entries(folder),
              (std::vector<std::string>{"__0.tvc", "__100.tvc", "__50.tvc", "tavvideoinfo.tavvideoinfo"}))
        << "no temporary files left";
    EXPECT_NE(tav_test::read_file(folder + "tavvideoinfo.tavvideoinfo")
                  .find("width=\"64\" height=\"48\" length=\"120\" millisperframe=\"40\""),
              std::string::npos);
  }
  // The recorder has gathered the texts of three encodes by now; this first one comes from the
  // quality_fast pass.
  EXPECT_EQ(events.statuses.front(), "Prerun, Frame 5");
  EXPECT_NE(std::find(events.statuses.begin(), events.statuses.end(), "Compress, Frame 120"),
            events.statuses.end());
  EXPECT_EQ(events.remaining.back(), "0:00:00:00") << "nothing remains at the end";
}

// The info file is deleted after the first encode, so its absence or return shows whether a later
// run wrote the last block. The extra "!" does the same for the first block: a rewrite would
// remove it.
TEST_F(Encoder, RerunWithoutOverwriteLeavesBlocksUntouched) {
  compressiontask task = task_for(movie_120());
  ASSERT_EQ(encode(task), tavse_text::no_error);
  const std::string folder = dir.file("cache/clipmkv/");
  std::vector<std::string> before;
  for (const char* name : {"__0.tvc", "__50.tvc", "__100.tvc"})
    before.push_back(tav_test::read_file(folder + name));
  std::remove((folder + "tavvideoinfo.tavvideoinfo").c_str());
  // Mark the first block so a rewrite would show even within one second.
  tav_test::write_file(folder + "__0.tvc", before[0] + "!");

  compressiontask again = task_for(movie_120());
  ASSERT_EQ(encode(again), tavse_text::no_error);
  EXPECT_EQ(again.state, state_ready);
  EXPECT_EQ(tav_test::read_file(folder + "__0.tvc"), before[0] + "!");
  EXPECT_EQ(tav_test::read_file(folder + "__50.tvc"), before[1]);
  EXPECT_EQ(tav_test::read_file(folder + "__100.tvc"), before[2]);
  EXPECT_FALSE(tav_test::file_exists(folder + "tavvideoinfo.tavvideoinfo")) << "the last block was skipped";

  // Only the missing block is rebuilt, and then the video info comes back.
  std::remove((folder + "__100.tvc").c_str());
  compressiontask third = task_for(movie_120());
  ASSERT_EQ(encode(third), tavse_text::no_error);
  EXPECT_EQ(tav_test::read_file(folder + "__0.tvc"), before[0] + "!");
  EXPECT_TRUE(tav_test::file_exists(folder + "__100.tvc"));
  EXPECT_TRUE(tav_test::file_exists(folder + "tavvideoinfo.tavvideoinfo"));
}

TEST_F(Encoder, CancellingLeavesNoPartialBlock) {
  // Cancel during counting, then in the middle of the first block, then in
  // the middle of the second: only whole blocks stay.
  const struct {
    // The callback starts returning true at check after_checks + 1, so 30 lets thirty checks pass
    // and cancels at the 31st. The 120 in the later cases covers the counting pass over the
    // movie's 120 frames.
    int after_checks;
    const char* text;
    std::vector<std::string> left;
  } cases[] = {{30, tavse_text::cancel_counting, {}},
               {120 + 3, tavse_text::cancel_encoding, {}},
               {120 + 16, tavse_text::cancel_encoding, {"__0.tvc"}}};
  for (const auto& c : cases) {
    // Starts each case with no cache folder, so that a block left by an earlier case cannot be
    // taken for one of this case.
    std::system(("rm -rf '" + dir.file("cache") + "'").c_str());
    compressiontask task = task_for(movie_120());
    int checks = 0;
    EXPECT_EQ(encode(task, [&] { return ++checks > c.after_checks; }), c.text);
    EXPECT_EQ(task.state, state_error);
    EXPECT_EQ(tav_test::folder_entries(dir.file("cache/clipmkv")), c.left) << c.after_checks;
  }
}

TEST_F(Encoder, RefusedSources) {
  const std::string odd = dir.file("odd.mkv");
  // 638 is 159 * 4 + 2, so the width does not fill whole 4 x 4 DXT blocks. The same movie passes
  // as lossless, which has no such blocks.
  ASSERT_TRUE(encoder_test::make_movie(odd, 638, 480, 2));
  const std::string fast = dir.file("fast.mkv");
  ASSERT_TRUE(encoder_test::make_movie(fast, 64, 48, 20, 200));
  tav_test::write_file(dir.file("broken.mkv"), "not a movie at all");

  const struct {
    std::string path;
    int quality;
    std::string cache;
    std::string text;
  } cases[] = {
      {odd, quality_fast, dir.file("cache/"), tavse_text::not_multiple_of_four},
      {odd, quality_ultra, dir.file("cache/"), tavse_text::not_multiple_of_four},
      {odd, quality_lossless, dir.file("cache/"), tavse_text::no_error},
      {fast, quality_fast, dir.file("cache/"), tavse_text::too_fast},
      {dir.file("missing.mkv"), quality_fast, dir.file("cache/"), "FFMPeg open error: File open error"},
      {dir.file("broken.mkv"), quality_fast, dir.file("cache/"), "FFMPeg open error: File open error"},
      {movie_120(), quality_fast, "", tavse_text::no_cache_path},
      {dir.file("missing.png"), quality_fast, dir.file("cache/"), tavse_text::picture_open},
  };
  for (const auto& c : cases) {
    compressiontask task = task_for(c.path, c.quality);
    // Sets up its own context instead of calling encode because the cache path varies by case.
    // Events, cancellation and thread count stay at their defaults.
    t_encoder_context context;
    context.cache_path = c.cache;
    EXPECT_EQ(tavse_encoder(context).encode_task(task), c.text) << c.path << " " << c.quality;
    EXPECT_EQ(task.state, c.text == tavse_text::no_error ? state_ready : state_error);
  }
  EXPECT_FALSE(tav_test::file_exists(dir.file("clipmkv"))) << "nothing in the working folder";
}

// 100 pictures, one of another size: all are found from one of them, the
// odd one is rescaled to the size of the picture the task names, and the
// blocks go beside the pictures.
TEST_F(Encoder, PictureSequenceOfOneHundred) {
  std::system(("mkdir -p '" + dir.file("seq") + "'").c_str());
  for (int f = 0; f < 100; ++f) {
    uint8_t bgra[4] = {0, 0, 0, 255};
    encoder_test::frame_colour(f, bgra);
    char name[32];
    std::snprintf(name, sizeof name, "seq/shot%04d.png", f + 1);
    // Index 61 is shot0062.png. Its 80 x 40 has the same 2:1 shape as the 32 x 16 of the others.
    const bool odd = f == 61;
    ASSERT_TRUE(encoder_test::make_picture(dir.file(name), odd ? 80 : 32, odd ? 40 : 16, bgra));
  }
  compressiontask task = task_for(dir.file("seq/shot0007.png"));
  task.fps = 2;  // 50 frames per second
  ASSERT_EQ(encode(task), tavse_text::no_error);
  // The folder is named after the picture given in the task, shot0007, although the sequence
  // starts at shot0001. The cache path that encode sets is not used for pictures.
  const std::string folder = dir.file("seq/cache/shot0007png/");
  EXPECT_NE(tav_test::read_file(folder + "tavvideoinfo.tavvideoinfo")
                .find("width=\"32\" height=\"16\" length=\"100\" millisperframe=\"20\""),
            std::string::npos);
  for (const int first : {0, 50}) {
    const auto block =
        encoder_test::read_block(folder + tavse_cachefiles::cache_file_name(first), first, 100, 32 * 16 / 2);
    ASSERT_TRUE(block.ok);
    ASSERT_EQ(block.records.size(), 50u);
    for (int i = 0; i < 50; ++i) {
      const auto rgba = encoder_test::decode_dxt1(block.records[i].data(), 32, 16);
      const uint8_t bgr[3] = {rgba[2], rgba[1], rgba[0]};
      // Frame 0 is shot0001.png, so the numbering starts at the first picture found and not at the
      // one the task names. The rescaled picture is checked here too, as record 11 of the second
      // block.
      EXPECT_EQ(encoder_test::frame_of_colour(bgr), first + i);
    }
  }
  EXPECT_EQ(tav_test::folder_entries(dir.file("seq/cache")), std::vector<std::string>{"shot0007png"});

  // A picture without digits is a sequence of one.
  const uint8_t grey[4] = {90, 90, 90, 255};
  ASSERT_TRUE(encoder_test::make_picture(dir.file("seq/still.png"), 8, 8, grey));
  compressiontask still = task_for(dir.file("seq/still.png"), quality_lossless);
  ASSERT_EQ(encode(still), tavse_text::no_error);
  // One lossless 8 x 8 frame takes 8 * 8 * 4 = 256 bytes. The shots in the same folder must not be
  // counted in, hence a length of 1.
  const auto block = encoder_test::read_block(dir.file("seq/cache/stillpng/__0.tvc"), 0, 1, 8 * 8 * 4);
  ASSERT_TRUE(block.ok);
  EXPECT_EQ(block.frames, 1);
}

}  // namespace
