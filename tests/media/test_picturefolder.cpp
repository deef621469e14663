// Picture folders: deciding on a sequence, collecting and ordering its
// files, opening (size, frame rate, newest time) and loading frames.
#include <app/tav_dialog_seam.h>
#include <gtest/gtest.h>
#include <media/tav_cachedpicturefolder.h>
#include <media/tav_globalmediacache.h>
#include <media/tav_stillkinds.h>
#include <tests/support/tav_test_support.h>
#include <utime.h>
#include <wx/defs.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <random>

#include "media_test_support.h"
#include "still_test_support.h"

namespace {

// The number is zero-padded to at least `digits` places, so 58 gives take_058.png with three
// digits and take_0058.png with four. That width matters to the tests: the same number in another
// width belongs to another sequence.
std::string numbered(const std::string& folder, int n, int digits = 3, const char* stem = "take_",
                     const char* extension = "png") {
  char name[64];
  std::snprintf(name, sizeof name, "%s%0*d.%s", stem, digits, n, extension);
  return folder + "/" + name;
}

// Access and modification time get the same value in whole seconds. The result of utime is not
// checked, so the file has to exist before this is called.
void set_mtime(const std::string& path, time_t when) {
  utimbuf times{when, when};
  utime(path.c_str(), &times);
}

// Each test starts from an empty dialog record, freshly registered still kinds and a new cache.
// The dialogs and the media kinds are shared by the whole process, so both SetUp and TearDown
// clear them to keep tests independent.
class PictureFolder : public ::testing::Test {
protected:
  void SetUp() override {
    tav_test::dialogs().clear();
    tav_globalmediacache::clear_media_kinds();
    tav_register_still_media_kinds();
    config->set_bool("/media/imagesequences/", "open", true);
    // Choice 0 gives 40 ms per frame, as OpenFailuresSayWhy checks.
    config->set_int("/compression/", "framespersecond", 0);
    cache = std::make_unique<tav_globalmediacache>(false);
  }
  void TearDown() override {
    // The cache goes first, while the media kinds are still registered and the temporary folder
    // still exists.
    cache.reset();
    tav_globalmediacache::clear_media_kinds();
    config->set_int("/compression/", "framespersecond", 0);
    tav_test::dialogs().clear();
  }
  tav_media_handle* open(const std::string& path) {
    std::string name = path;
    return cache->get_media(name);
  }

  tav_test::temp_dir dir;
  media_test::config_scope config;
  std::unique_ptr<tav_globalmediacache> cache;
};

TEST_F(PictureFolder, HundredNumberedPicturesPlayInNameOrderAtTheChosenRate) {
  const std::string folder = dir.file("seq");
  std::filesystem::create_directories(folder);
  // Written in a shuffled order, so the folder's own listing is not sorted.
  std::vector<int> order(100);
  for (int i = 0; i < 100; ++i) order[i] = i + 1;
  // The fixed seed keeps the shuffled order repeatable from run to run.
  std::shuffle(order.begin(), order.end(), std::mt19937(5));
  for (int n : order) {
    // The picture's number also selects its colours, which lets the pixel check below tell which
    // file a frame was loaded from.
    ASSERT_TRUE(media_test::write_still(numbered(folder, n), 16, 8, n));
    set_mtime(numbered(folder, n), 1600000000 + n);
  }
  // All other times lie between 1600000001 and 1600000100, so taking the time of the first or last
  // file instead of the newest would fail below.
  set_mtime(numbered(folder, 42), 1700000000);  // the newest is in the middle
  // This picture and the next one must stay out of the sequence: the folder holds 102 files, but
  // 100 are expected.
  ASSERT_TRUE(media_test::write_still(folder + "/other.png", 16, 8));
  ASSERT_TRUE(media_test::write_still(numbered(folder, 7, 4), 16, 8));  // take_0007: four digits

  // The setting is a choice and not a rate: 3 stands for 60 frames per second, hence the 1000 / 60
  // ms expected below.
  config->set_int("/compression/", "framespersecond", 3);
  // The answer has to be queued before the open that raises the question.
  tav_test::dialogs().push(wxYES);
  tav_media_handle* handle = open(numbered(folder, 1));
  ASSERT_NE(handle, nullptr);
  ASSERT_EQ(tav_test::dialogs().asked().size(), 1u);
  EXPECT_EQ(tav_test::dialogs().asked()[0].title, "Image Sequence detected");
  EXPECT_NE(tav_test::dialogs().asked()[0].message.find("Image sequence of 100 images found: take_XXX.png"),
            std::string::npos);
  auto* sequence = dynamic_cast<tav_cachedpicturefolder*>(handle->get());
  ASSERT_NE(sequence, nullptr);
  EXPECT_EQ(sequence->get_kind(), media_kind_picturefolder);
  EXPECT_EQ(sequence->frame_count(), 100u);
  EXPECT_NEAR(sequence->frame_duration_ms(), 1000.0 / 60.0, 1e-4);
  EXPECT_EQ(sequence->modification_time, 1700000000);
  EXPECT_TRUE(std::is_sorted(sequence->files().begin(), sequence->files().end()));
  // Frames count from 0 and the files from 1, so index 57 holds take_058.png.
  EXPECT_EQ(sequence->files()[57], numbered(folder, 58));
  EXPECT_EQ(cache->movie_names.size(), 1u);

  for (int frame : {0, 57, 99}) {
    sequence->request_frame(frame, 4);
    tav_cachedmediaframe* record = sequence->get_frame(frame);
    ASSERT_EQ(record->format(), 0x80E1u);
    std::vector<uint8_t> pixels(16 * 8 * 4);
    ASSERT_TRUE(record->fetch(pixels.data(), static_cast<int64_t>(pixels.size())));
    uint8_t expected[3];
    media_test::still_colour(frame + 1, 5, 3, expected);
    // Column 5 of row 3 starts at byte (3 * 16 + 5) * 4 = 212; the first and third colour bytes
    // are compared, at 212 and 214.
    EXPECT_EQ(pixels[(3 * 16 + 5) * 4], expected[0]) << frame;
    EXPECT_EQ(pixels[(3 * 16 + 5) * 4 + 2], expected[2]) << frame;
  }
  // The answer is kept for the folder: another picture of it asks nothing.
  EXPECT_EQ(open(numbered(folder, 2))->get()->get_kind(), media_kind_picturefolder);
  EXPECT_EQ(tav_test::dialogs().asked().size(), 1u);
}

TEST_F(PictureFolder, WhatCountsAsASequence) {
  const std::string folder = dir.file("cases");
  std::filesystem::create_directories(folder);
  for (int n : {1, 2}) ASSERT_TRUE(media_test::write_still(numbered(folder, n, 2), 4, 4));
  ASSERT_TRUE(media_test::write_still(folder + "/take.png", 4, 4));
  // Two pictures are no sequence, nor is a name without digits.
  EXPECT_FALSE(tav_cachedpicturefolder::read_as_sequence(numbered(folder, 1, 2)));
  EXPECT_FALSE(tav_cachedpicturefolder::read_as_sequence(folder + "/take.png"));
  // Matching ignores case; three digits are another sequence.
  ASSERT_TRUE(media_test::write_still(folder + "/TAKE_03.PNG", 4, 4));
  ASSERT_TRUE(media_test::write_still(numbered(folder, 4, 3), 4, 4));
  std::vector<std::string> files;
  // Three files are collected although the call returns 2, so the result is not the number of
  // files.
  EXPECT_EQ(tav_cachedpicturefolder::collect_sequence_files(numbered(folder, 1, 2), files), 2);
  // Matching ignores case but sorting does not: capitals come before small letters, which puts
  // number 3 ahead of 1 and 2.
  EXPECT_EQ(files, (std::vector<std::string>{folder + "/TAKE_03.PNG", numbered(folder, 1, 2),
                                             numbered(folder, 2, 2)}));
  // Declined: opens as one picture, and is not asked again.
  tav_test::dialogs().push(wxNO);
  tav_media_handle* single = open(numbered(folder, 1, 2));
  ASSERT_NE(single, nullptr);
  EXPECT_EQ(single->get()->get_kind(), media_kind_picture);
  // Asked with a different picture of the folder, to show that the refusal holds for the sequence
  // and not just for the file that was opened.
  EXPECT_FALSE(tav_cachedpicturefolder::read_as_sequence(numbered(folder, 2, 2)));
  EXPECT_EQ(tav_test::dialogs().asked().size(), 1u);
  // A frame-cache folder made for the sequence before decides without asking.
  const std::string other = dir.file("cached");
  // The cache folder carries the picture's file name without its dot. It alone decides here, since
  // a single picture would be too few for a sequence.
  std::filesystem::create_directories(other + "/cache/shot_1png");
  ASSERT_TRUE(media_test::write_still(other + "/shot_1.png", 4, 4));
  EXPECT_TRUE(tav_cachedpicturefolder::read_as_sequence(other + "/shot_1.png"));
  EXPECT_EQ(tav_test::dialogs().asked().size(), 1u);
}

TEST_F(PictureFolder, OpenFailuresSayWhy) {
  const std::string folder = dir.file("bad");
  std::filesystem::create_directories(folder);
  for (int n : {1, 2, 3}) ASSERT_TRUE(media_test::write_still(numbered(folder, n), 8, 4));
  // 6 is not among the accepted choices, and open refuses it even though the three pictures would
  // make a sequence.
  config->set_int("/compression/", "framespersecond", 6);
  tav_cachedpicturefolder wrong_rate;
  EXPECT_FALSE(wrong_rate.open(numbered(folder, 1)));
  EXPECT_EQ(wrong_rate.error_text, "Wrong FPS");
  config->set_int("/compression/", "framespersecond", 0);
  tav_cachedpicturefolder unnumbered;
  EXPECT_FALSE(unnumbered.open(folder + "/plain.png"));
  // rfind with start position 0 can match only at the very beginning, so this tests the prefix and
  // leaves the rest of the message open.
  EXPECT_EQ(unnumbered.error_text.rfind("Fileslist is empty for: ", 0), 0u);
  // The check is set on the class and applies to every later open, so it must be removed again
  // before the last case can succeed.
  tav_cachedpicturefolder::set_import_check([](tav_pooledmedia&) { return false; });
  tav_cachedpicturefolder cancelled;
  EXPECT_FALSE(cancelled.open(numbered(folder, 1)));
  EXPECT_EQ(cancelled.error_text, "User Canceled");
  tav_cachedpicturefolder::set_import_check(nullptr);
  tav_cachedpicturefolder fine;
  ASSERT_TRUE(fine.open(numbered(folder, 2)));
  EXPECT_FLOAT_EQ(fine.frame_duration_ms(), 40.0f);
}

}  // namespace
