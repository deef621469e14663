/*
 * Checks what the encoder puts on disk and how it finds its input pictures, without running an
 * encode. Headers are built in memory, encoded to raw bytes and compared at fixed offsets, so a
 * shifted field shows up even if the program's own reader would shift with it. The other tests use
 * temporary folders to check cache folder names and permissions, block file names, the video info
 * document and the listing of numbered pictures.
 */
#include <gtest/gtest.h>
#include <media/tav_framecachefile.h>
#include <standalone_encoder/tavse_cachefiles.h>
#include <standalone_encoder/tavse_picturesource.h>
#include <sys/stat.h>

#include <cstring>
#include <fstream>

#include "encoder_test_support.h"

namespace {

// Copies the bytes because the raw buffer need not be aligned for an int; the value is read in the
// machine's own byte order.
int32_t i32_at(const uint8_t* raw, size_t offset) {
  int32_t v;
  std::memcpy(&v, raw + offset, 4);
  return v;
}

// The header the encoder writes, field by field.
TEST(EncoderCacheFiles, HeaderFieldsAtTheirOffsets) {
  const std::string path = "/cache/clipmov/__100.tvc";
  // Both codecs share every checked field except the four-character codec name at offset 52.
  for (const bool lossless : {false, true}) {
    const auto header = tav_framecache::encoder_header(path, 64, 48, 120, 40, 117, lossless);
    uint8_t raw[tav_framecache::header_bytes];
    tav_framecache::encode_header(header, raw);
    const struct {
      size_t offset;
      // The 20 at offset 44 is the length of this block, not of the movie: frame 117 belongs to
      // the block starting at 100, and 120 - 100 = 20. The 40 milliseconds per frame are stored as
      // 40000.
      int32_t value;
    } ints[] = {{32, 4}, {36, 2604}, {44, 20}, {48, 333}, {56, 64}, {60, 48}, {64, 40000}, {328, 0}};
    for (const auto& field : ints)
      EXPECT_EQ(i32_at(raw, field.offset), field.value) << "offset " << field.offset;
    EXPECT_STREQ(reinterpret_cast<const char*>(raw), "tavoscope");
    for (size_t i = 9; i < 32; ++i) EXPECT_EQ(raw[i], 0) << i;
    // The clock is read again here, later than when the header was made, hence the tolerance of 5
    // seconds.
    EXPECT_NEAR(i32_at(raw, 40), tav_framecache::local_time_seconds(), 5);
    // The codec name has no terminator, as the width follows directly at offset 56, so the length
    // is given explicitly.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(raw + 52), 4), lossless ? "tav4" : "tav2");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(raw + 68)), path);
    for (size_t i = 68 + path.size(); i < 324; ++i) EXPECT_EQ(raw[i], 0) << i;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(raw + 324), 4), std::string("osx\0", 4));
  }
  // A path of 256 bytes or more fills the name field without a terminator.
  const std::string long_path(300, 'x');
  uint8_t raw[tav_framecache::header_bytes];
  tav_framecache::encode_header(tav_framecache::encoder_header(long_path, 4, 4, 1, 40, 0, false), raw);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(raw + 68), 256), long_path.substr(0, 256));
  // The name field ends at 324, so an intact "osx" there shows that the long path did not spill
  // over.
  EXPECT_EQ(raw[324], 'o');
}

TEST(EncoderCacheFiles, CacheFoldersAndBlockNames) {
  tav_test::temp_dir dir;
  encoder_test::config_scope config(dir.file("config"));
  // The folder is named after the file without its dot, and the base works with or without a
  // trailing slash. With an empty base, pictures use a "cache" folder beside them, while movies
  // get none.
  EXPECT_EQ(tavse_cachefiles::cache_directory("/Movies/clip.mov", false, dir.file("Cache/")),
            dir.file("Cache/clipmov/"));
  EXPECT_EQ(tavse_cachefiles::cache_directory("/Movies/clip.mov", false, dir.file("Cache")),
            dir.file("Cache/clipmov/"));
  EXPECT_EQ(tavse_cachefiles::cache_directory(dir.file("Pictures/shot0001.png"), true, ""),
            dir.file("Pictures/cache/shot0001png/"));
  EXPECT_EQ(tavse_cachefiles::cache_directory("/Movies/clip.mov", false, ""), "") << "no base, no folder";
  struct stat info {};
  ASSERT_EQ(stat(dir.file("Cache/clipmov").c_str(), &info), 0);
  // The mask can only be read by setting it, so it is put back at once. With a mask of 077 the
  // expected mode would be 0700.
  const mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(info.st_mode & 0777, 0755u & ~mask);

  // Blocks start at multiples of 50, so 49 still belongs to 0 and 120 to 100.
  for (const auto& c :
       {std::pair<int, const char*>{0, "__0.tvc"}, {49, "__0.tvc"}, {50, "__50.tvc"}, {120, "__100.tvc"}})
    EXPECT_EQ(tavse_cachefiles::cache_file_name(tavse_cachefiles::block_first_frame(c.first)), c.second)
        << c.first;
}

TEST(EncoderCacheFiles, VideoInfoDocument) {
  tav_test::temp_dir dir;
  ASSERT_TRUE(tavse_cachefiles::write_video_info(dir.path() + "/", 64, 48, 120, 40));
  const std::string text = tav_test::read_file(dir.file("tavvideoinfo.tavvideoinfo"));
  EXPECT_EQ(text.find("<?xml"), std::string::npos);
  EXPECT_NE(text.find("<TAVVideoinfo tavversion=\"2604\">"), std::string::npos) << text;
  EXPECT_NE(text.find("<videoinfo width=\"64\" height=\"48\" length=\"120\" millisperframe=\"40\" />"),
            std::string::npos)
      << text;
  // The document must be the only entry, so no temporary file may be left beside it.
  EXPECT_EQ(tav_test::folder_entries(dir.path()), std::vector<std::string>{"tavvideoinfo.tavvideoinfo"});
}

TEST(EncoderCacheFiles, PictureSequenceListing) {
  tav_test::temp_dir dir;
  for (const char* name : {"shot0002.png", "shot0001.png", "shot0010.png", "shot001.png", "shot0003.jpg",
                           ".shot0004.png", "shotA005.png", "other0001.png", "shot.png"})
    tav_test::write_file(dir.file(name), "x");
  // A folder whose name fits the pattern, to show that only files are listed.
  mkdir(dir.file("shot0009.png").c_str(), 0755);
  const auto files = tavse_picturesource::list_sequence(dir.file("shot0002.png"));
  EXPECT_EQ(files, (std::vector<std::string>{dir.file("shot0001.png"), dir.file("shot0002.png"),
                                             dir.file("shot0010.png"), dir.file("shotA005.png")}))
      << "'?' matches any one character; hidden files and folders are left out";
  // Without digits in the name there is no sequence, and the picture stands alone.
  EXPECT_EQ(tavse_picturesource::list_sequence(dir.file("shot.png")),
            std::vector<std::string>{dir.file("shot.png")});
}

}  // namespace
