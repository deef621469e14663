// The pooled heap: rounding, reuse rules, purge by age.
#include "media_test_support.h"

#include <media/tav_heapmanager.h>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Every test releases what it took, so that the heap's destructor frees it.
class HeapManager : public ::testing::Test {
protected:
  void SetUp() override { media_test::set_frame_clock(1000); }
  void TearDown() override {
    for (void* block : taken) heap.release(block);
  }
  void give(void* block) {
    const auto it = std::find(taken.begin(), taken.end(), block);
    if (it != taken.end()) taken.erase(it);
    heap.release(block);
  }
  void* take(int64_t bytes) {
    void* block = heap.acquire(bytes);
    taken.push_back(block);
    return block;
  }
  tav_heapmanager heap;
  std::vector<void*> taken;
};

TEST_F(HeapManager, RoundsRequestsUpTo4096) {
  const struct {
    int64_t request, size;
  } rows[] = {{1, 4096}, {4096, 4096}, {4097, 8192}, {0, 0}, {12000, 12288}};
  for (const auto& row : rows) {
    void* block = take(row.request);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(heap.block_size(block), row.size) << row.request;
  }
}

TEST_F(HeapManager, ReusesFirstNonEmptyListAtMostTwiceTheRequest) {
  void* b12k = take(12288);
  give(b12k);
  EXPECT_EQ(take(8192), b12k) << "12288 is not more than twice 8192";
  give(b12k);
  void* small = take(4096);
  EXPECT_NE(small, b12k) << "12288 is more than twice 4096";
  EXPECT_EQ(heap.block_size(small), 4096);
  EXPECT_EQ(heap.free_block_count(), 1u);

  // Free 8192 and 65536: a 12000-byte request skips the smaller list and
  // stops at the first candidate, which is too large.
  EXPECT_EQ(take(12288), b12k);  // keep the 12288 block busy
  void* b8k = take(8192);
  void* b64k = take(65536);
  give(b8k);
  give(b64k);
  void* fresh = take(12000);
  EXPECT_NE(fresh, b8k);
  EXPECT_NE(fresh, b64k);
  EXPECT_EQ(heap.block_size(fresh), 12288);
}

TEST_F(HeapManager, LastReleasedFirstReused) {
  void* a = take(4096);
  void* b = take(4096);
  give(a);
  give(b);
  EXPECT_EQ(take(4096), b);
  EXPECT_EQ(take(4096), a);
  give(nullptr);  // ignored
  EXPECT_EQ(heap.free_block_count(), 0u);
}

TEST_F(HeapManager, PurgeByAgeOfFirstAcquisition) {
  void* old_block = take(4096);
  media_test::set_frame_clock(5000);
  void* new_block = take(8192);
  give(new_block);
  // Reuse does not renew the stamp.
  give(old_block);
  EXPECT_EQ(take(4096), old_block);
  give(old_block);
  heap.purge(3000);  // threshold 2000: the block stamped 1000 goes
  EXPECT_EQ(heap.block_size(old_block), -1);
  EXPECT_EQ(heap.block_size(new_block), 8192);
  heap.purge(0);  // stamped in the current frame: stays
  EXPECT_EQ(heap.block_size(new_block), 8192);
  media_test::set_frame_clock(5001);
  heap.purge(0);
  EXPECT_EQ(heap.block_size(new_block), -1);
  EXPECT_EQ(heap.free_block_count(), 0u);
}

TEST_F(HeapManager, ForeignPointerServesOnlyZeroByteRequests) {
  int foreign = 0;
  give(&foreign);
  EXPECT_NE(take(1), &foreign);
  EXPECT_EQ(take(0), &foreign);
  give(&foreign);
  media_test::set_frame_clock(9000);
  heap.purge(0);  // dropped from the list, never freed
  EXPECT_EQ(heap.free_block_count(), 0u);
}

}  // namespace
