// The shared-segment class both sides of the Jitter bridge use.
#include <platform/tav_ipcmemory.h>
#include <tests/support/tav_bridge_namespace.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// The failure handler is a plain function pointer and cannot carry a test object along, so the
// messages go into a list shared by the whole process.
std::vector<std::string>& failures() {
  static std::vector<std::string> list;
  return list;
}

void record_failure(const char* message) { failures().emplace_back(message); }

// The failure handler is static in IPCMemory and so shared by all segments. It is installed before
// each test and taken out after it, so that other tests in the same program get the default
// channel.
class IPCMemoryTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The list outlives the tests, so messages of an earlier one would otherwise count here.
    failures().clear();
    IPCMemory::set_failure_handler(&record_failure);
    ns.track("segment");
  }
  void TearDown() override { IPCMemory::set_failure_handler(nullptr); }

  // Looks for a part of the message, since the full text holds more than the path or reason a test
  // asks about.
  bool failure_mentions(const std::string& text) const {
    for (const std::string& f : failures())
      if (f.find(text) != std::string::npos) return true;
    return false;
  }

  tav_test::bridge_namespace ns;
};

}  // namespace

TEST_F(IPCMemoryTest, NewSegmentIsAPrivateFileOfItsSizeAndPostsItsSemaphore) {
  {
    IPCMemory segment("segment", 8192, -1);
    EXPECT_EQ(std::string(segment.path()), ns.file("segment"));
    EXPECT_FALSE(segment.existed());
    EXPECT_TRUE(segment.semaphore_open());
    EXPECT_EQ(segment.size(), 8192);
    EXPECT_EQ(segment.key(), -1);
    ASSERT_NE(segment.mapping(), nullptr);
    // The last byte is written to show that the whole size is mapped. The second opening below
    // looks for the same value.
    segment.mapping()[8191] = 0x5a;
    // Created at 1, posted once by the opening.
    EXPECT_EQ(ns.semaphore_value("segment"), 2);
  }
  struct stat st {};
  // The segment object is gone by now, so this also shows that its destructor leaves the file.
  // lstat() reports the entry itself and would not look through a link.
  ASSERT_EQ(lstat(ns.file("segment").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 8192);

  // Nothing is removed: the next opening finds the file, its contents and
  // the semaphore's count, and raises it once more.
  IPCMemory again("segment", 8192, -1);
  EXPECT_TRUE(again.existed());
  ASSERT_NE(again.mapping(), nullptr);
  EXPECT_EQ(again.mapping()[8191], 0x5a);
  // The count of 2 left by the first opening, plus one post by the second.
  EXPECT_EQ(ns.semaphore_value("segment"), 3);
  EXPECT_TRUE(failures().empty());
}

TEST_F(IPCMemoryTest, TakeAndPostMoveTheSemaphoreWithoutWaiting) {
  IPCMemory segment("segment", 64, -1);
  // Opening leaves the count at 2, so two takes succeed. The third finds 0 and returns false at
  // once instead of blocking, and the post then brings the count to 1.
  EXPECT_TRUE(segment.try_take());
  EXPECT_TRUE(segment.try_take());
  EXPECT_FALSE(segment.try_take());
  segment.post();
  EXPECT_EQ(ns.semaphore_value("segment"), 1);
}

TEST_F(IPCMemoryTest, PlantedLinkIsNotFollowed) {
  const std::string target = ns.file("target");
  tav_test::write_file(target, "keep me");
  ASSERT_EQ(symlink(target.c_str(), ns.file("segment").c_str()), 0);

  IPCMemory segment("segment", 4096, -1);
  EXPECT_EQ(segment.mapping(), nullptr);
  EXPECT_FALSE(segment.existed());
  EXPECT_TRUE(failure_mentions(ns.file("segment")));
  EXPECT_EQ(tav_test::read_file(target), "keep me");
  // The semaphore may well be usable although the file was refused, so users have to check the
  // mapping as well as the take.
  EXPECT_FALSE(segment.try_take() && segment.mapping());
}

TEST_F(IPCMemoryTest, SomethingOtherThanARegularFileIsRefused) {
  ASSERT_EQ(mkdir(ns.file("segment").c_str(), 0700), 0);
  IPCMemory on_folder("segment", 4096, -1);
  EXPECT_EQ(on_folder.mapping(), nullptr);
  // The folder has to go, because the FIFO takes the same name.
  rmdir(ns.file("segment").c_str());

  // Opening a FIFO must neither block nor map it.
  ASSERT_EQ(mkfifo(ns.file("segment").c_str(), 0600), 0);
  IPCMemory on_fifo("segment", 4096, -1);
  EXPECT_EQ(on_fifo.mapping(), nullptr);
  EXPECT_TRUE(failure_mentions("not a regular file owned by this user"));
}

TEST_F(IPCMemoryTest, FileOfAnotherUserIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to hand a file to another user";
  // The file already has the full size, so its owner is the only thing wrong with it.
  tav_test::write_file(ns.file("segment"), std::string(4096, 'x'));
  ASSERT_EQ(chown(ns.file("segment").c_str(), 65534, 65534), 0);
  IPCMemory segment("segment", 4096, -1);
  EXPECT_EQ(segment.mapping(), nullptr);
  EXPECT_TRUE(failure_mentions("not a regular file owned by this user"));
}

TEST_F(IPCMemoryTest, ShortStaleFileIsGrownBeforeItIsMapped) {
  tav_test::write_file(ns.file("segment"), "stale");
  // A file of 5 bytes is asked to serve 1048576. The old bytes stay in front and the added part
  // reads as zero.
  IPCMemory segment("segment", 1 << 20, -1);
  EXPECT_TRUE(segment.existed());
  ASSERT_NE(segment.mapping(), nullptr);
  EXPECT_EQ(ns.file_size("segment"), 1 << 20);
  // Touching the last page would kill the process had the file stayed short.
  EXPECT_EQ(segment.mapping()[(1 << 20) - 1], 0);
  EXPECT_EQ(std::memcmp(segment.mapping(), "stale", 5), 0);

  // A reader asking for less leaves a longer file as it is.
  IPCMemory smaller("segment", 4096, -1);
  // Only growing is allowed: shortening the file to 4096 would pull pages away from `segment`,
  // which still maps all of it.
  ASSERT_NE(smaller.mapping(), nullptr);
  EXPECT_EQ(ns.file_size("segment"), 1 << 20);
}

TEST_F(IPCMemoryTest, SemaphoreThatCannotBeOpenedMakesTheSegmentUnusable) {
  // A name the file system takes but that is too long for a semaphore.
  const std::string name(255 - ns.prefix().size() - 2, 's');
  // With the prefix the name has 253 characters. That fits the 255 of a file name, but Linux
  // leaves only 251 for a named semaphore.
  ns.track(name);
  IPCMemory segment(name.c_str(), 4096, -1);
  // The constructor cannot return a result, so Create() is called again to see its 0 for failure.
  EXPECT_EQ(segment.Create(name.c_str(), 4096, -1), 0);
  EXPECT_EQ(segment.mapping(), nullptr);
  EXPECT_FALSE(segment.semaphore_open());
  // Without a semaphore a take must fail and the post below must do nothing, as callers may reach
  // both after a failed opening.
  EXPECT_FALSE(segment.try_take());
  segment.post();
  EXPECT_TRUE(failure_mentions("no mSemaphoreID"));
}

TEST_F(IPCMemoryTest, DefaultChannelWritesTheStopAlertTextToStandardError) {
  // Undoes what SetUp() installed, since a null handler means the default channel.
  IPCMemory::set_failure_handler(nullptr);
  const std::string name(255 - ns.prefix().size() - 2, 's');
  ns.track(name);
  // The message is printed while the segment is being constructed, so capturing has to start
  // before that.
  testing::internal::CaptureStderr();
  IPCMemory segment(name.c_str(), 4096, -1);
  const std::string printed = testing::internal::GetCapturedStderr();
  EXPECT_NE(printed.find("Entering carbonFatalDialog: no mSemaphoreID\n"), std::string::npos);
}

TEST_F(IPCMemoryTest, StopAlertTextReachesStandardErrorAlsoWhenAHostChannelIsInstalled) {
  const std::string name(255 - ns.prefix().size() - 2, 's');
  ns.track(name);
  testing::internal::CaptureStderr();
  // The key is left out here and defaults to -1, as checked at the end. The handler from SetUp()
  // is still installed, so the message must arrive in both places.
  IPCMemory segment(name.c_str(), 4096);
  const std::string printed = testing::internal::GetCapturedStderr();
  EXPECT_NE(printed.find("Entering carbonFatalDialog: no mSemaphoreID\n"), std::string::npos);
  EXPECT_TRUE(failure_mentions("no mSemaphoreID"));
  EXPECT_EQ(segment.key(), -1);
}
