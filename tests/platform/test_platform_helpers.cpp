// The helpers every subsystem uses for files and numbers from outside.
#include <platform/tav_atomic_file.h>
#include <platform/tav_c_locale.h>
#include <platform/tav_saturate.h>
#include <tests/support/tav_test_support.h>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>

namespace {

TEST(SaturatingCast, TruncatesInRangeAndSaturatesOutside) {
  const double inf = std::numeric_limits<double>::infinity();
  // Values are cut toward zero, so -2.9 gives -2, and negatives give 0 for the unsigned type.
  // 2147483648.0 is one above INT_MAX: int saturates while the other two types still hold it.
  // 9.3e18 exceeds even INT64_MAX, about 9.22e18. NaN becomes 0 everywhere.
  const struct {
    double value;
    int as_int;
    int64_t as_int64;
    uint32_t as_uint32;
  } cases[] = {
      {0.0, 0, 0, 0u},
      {-0.9, 0, 0, 0u},
      {2.9, 2, 2, 2u},
      {-2.9, -2, -2, 0u},
      {2147483647.0, INT_MAX, 2147483647, 2147483647u},
      {2147483647.9, INT_MAX, 2147483647, 2147483647u},
      {2147483648.0, INT_MAX, 2147483648LL, 2147483648u},
      {-2147483648.0, INT_MIN, -2147483648LL, 0u},
      {-2147483649.5, INT_MIN, -2147483649LL, 0u},
      {4294967296.0, INT_MAX, 4294967296LL, UINT32_MAX},
      {9.3e18, INT_MAX, INT64_MAX, UINT32_MAX},
      {-9.3e18, INT_MIN, INT64_MIN, 0u},
      {inf, INT_MAX, INT64_MAX, UINT32_MAX},
      {-inf, INT_MIN, INT64_MIN, 0u},
      {std::nan(""), 0, 0, 0u},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tav_saturating_cast<int>(c.value), c.as_int) << c.value;
    EXPECT_EQ(tav_saturating_cast<int64_t>(c.value), c.as_int64) << c.value;
    EXPECT_EQ(tav_saturating_cast<uint32_t>(c.value), c.as_uint32) << c.value;
  }
}

TEST(SaturatingCast, FitsIsExactAtTheEdges) {
  // The value fits when its truncated part does: 2147483647.99 is cut to INT_MAX, and
  // -2147483648.99 to INT_MIN.
  EXPECT_TRUE(tav_fits_integer<int>(2147483647.99));
  EXPECT_FALSE(tav_fits_integer<int>(2147483648.0));
  EXPECT_TRUE(tav_fits_integer<int>(-2147483648.99));
  EXPECT_FALSE(tav_fits_integer<int>(-2147483649.0));
  // -2^63 is exact as a double, but INT64_MAX is not and would round up to 2^63. The upper limit
  // therefore has to exclude 2^63 itself; comparing with a converted INT64_MAX would let it in.
  EXPECT_TRUE(tav_fits_integer<int64_t>(-9223372036854775808.0));
  EXPECT_FALSE(tav_fits_integer<int64_t>(9223372036854775808.0));
  EXPECT_FALSE(tav_fits_integer<int>(std::nan("")));
  EXPECT_FALSE(tav_fits_integer<int>(std::numeric_limits<double>::infinity()));
}

TEST(StrictIntegerReader, ReadsTheLeadingNumberAndSaturates) {
  // Reading stops at the first character that cannot continue an integer, so "12.9" gives 12
  // without rounding. A number too large still counts as read and is clamped; a lone sign does not
  // count.
  const struct {
    const char* text;
    bool read;
    int value;
  } cases[] = {
      {"42", true, 42},
      {"  -7kg", true, -7},
      {"+3", true, 3},
      {"12.9", true, 12},
      {"2147483647", true, INT_MAX},
      {"2147483648", true, INT_MAX},
      {"-2147483649", true, INT_MIN},
      {"99999999999999999999999", true, INT_MAX},
      {"", false, -1},
      {"x1", false, -1},
      {"-", false, -1},
  };
  for (const auto& c : cases) {
    // The marker -1 shows that a failed read leaves the caller's value alone.
    int value = -1;
    EXPECT_EQ(tav_c_locale::read_int(c.text, &value), c.read) << c.text;
    EXPECT_EQ(value, c.value) << c.text;
  }
  int untouched = 5;
  EXPECT_FALSE(tav_c_locale::read_int(nullptr, &untouched));
  EXPECT_EQ(untouched, 5);
}

// GoogleTest builds a new fixture object for each test, so every test gets its own folder and can
// compare the complete listing.
class AtomicFile : public ::testing::Test {
protected:
  tav_test::temp_dir dir;
};

TEST_F(AtomicFile, ReplacesTheFileWholeWithTheGivenMode) {
  const std::string path = dir.file("settings.xml");
  tav_test::write_file(path, "old");
  ASSERT_TRUE(tav_write_file_atomically(path, "new contents", 0600));
  EXPECT_EQ(tav_test::read_file(path), "new contents");
  struct stat info {};
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  // The mask drops the file type bits that st_mode also carries.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(tav_test::folder_entries(dir.path()), std::vector<std::string>{"settings.xml"});
}

TEST_F(AtomicFile, AFailedWriteLeavesTheOldFileAndNoTemporary) {
  const std::string path = dir.file("block.tvc");
  tav_test::write_file(path, "whole old file");
  {
    // The text is far longer than the limit of 4, so the write cannot complete. The block confines
    // the limit, because the second half of the test writes again.
    tav_test::scoped_file_size_limit limit(4);
    EXPECT_FALSE(tav_write_file_atomically(path, "a new file that does not fit the disk"));
  }
  EXPECT_EQ(tav_test::read_file(path), "whole old file");
  EXPECT_EQ(tav_test::folder_entries(dir.path()), std::vector<std::string>{"block.tvc"});

  tav_atomic_file file;
  ASSERT_TRUE(file.open(path));
  // The temporary name is the target's path, a dot and a suffix. It lies in the same folder, so
  // the listing below would reveal a leftover.
  EXPECT_EQ(file.temporary_path().compare(0, path.size() + 1, path + "."), 0) << file.temporary_path();
  std::fputs("half", file.stream());
  // Marks the write as failed without needing a real disk error; commit must then refuse and clean
  // up.
  file.fail();
  EXPECT_FALSE(file.commit());
  EXPECT_EQ(tav_test::read_file(path), "whole old file");
  EXPECT_EQ(tav_test::folder_entries(dir.path()), std::vector<std::string>{"block.tvc"});
}

TEST_F(AtomicFile, DroppedUncommittedLeavesNothingAndSeeksWork) {
  const std::string path = dir.file("new.bin");
  {
    tav_atomic_file file;
    ASSERT_TRUE(file.open(path));
    std::fputs("abcdef", file.stream());
  }
  EXPECT_FALSE(tav_test::file_exists(path));
  EXPECT_TRUE(tav_test::folder_entries(dir.path()).empty());

  tav_atomic_file file;
  ASSERT_TRUE(file.open(path));
  std::fputs("abcdef", file.stream());
  // Overwrites from offset 1 without cutting the rest: "abcdef" becomes "aXYdef".
  std::fseek(file.stream(), 1, SEEK_SET);
  std::fputs("XY", file.stream());
  ASSERT_TRUE(file.commit());
  EXPECT_EQ(tav_test::read_file(path), "aXYdef");
  EXPECT_FALSE(file.commit()) << "a second commit has nothing to publish";
}

TEST_F(AtomicFile, AFolderThatCannotBeWrittenFailsAtOpen) {
  EXPECT_FALSE(tav_write_file_atomically(dir.file("missing/folder/file"), "x"));
  tav_atomic_file file;
  EXPECT_FALSE(file.open(dir.file("missing/file")));
  // A failed open leaves no stream to write to, and a later commit reports failure too.
  EXPECT_EQ(file.stream(), nullptr);
  EXPECT_FALSE(file.commit());
}

}  // namespace
