// The compressor's workers are kept between calls and shared out among
// concurrent callers: many calls in a row, on every thread count, from
// several threads at once and across priority changes must give the bytes
// of a single-thread call, and never write past the picture's blocks.
#include <media/tav_dxtcompress.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <thread>
#include <vector>

namespace {

using bytes = std::vector<uint8_t>;

constexpr uint8_t untouched = 0xCD;
constexpr size_t guard_bytes = 64;

bytes noisy_picture(int width, int height, unsigned seed) {
  std::mt19937 rng(seed);
  bytes image(static_cast<size_t>(width) * height * 4);
  for (size_t i = 0; i < image.size(); ++i)
    image[i] = static_cast<uint8_t>((i / 4 % static_cast<size_t>(width)) * 3 + i / 4 / width + rng() % 48);
  return image;
}

size_t expected_bytes(int width, int height, int type) {
  const size_t blocks = static_cast<size_t>(width / 4) * (height / 4);
  return blocks * (type == dxt_type_dxt1 ? 8 : 16);
}

// The output with a guard band behind it; the band must come back intact.
bytes compress(const bytes& image, int width, int height, int type, int threads) {
  const size_t size = expected_bytes(width, height, type);
  bytes out(size + guard_bytes, untouched);
  const int written = dxt_compress_image(image.data(), out.data(), width, height, type, threads);
  EXPECT_EQ(static_cast<size_t>(written), size) << width << "x" << height << " on " << threads;
  for (size_t i = size; i < out.size(); ++i)
    if (out[i] != untouched) {
      ADD_FAILURE() << "written past the last block at byte " << i << ", " << width << "x" << height;
      break;
    }
  out.resize(size);
  return out;
}

// Worker priority for one test; 10 has the workers do every share, 50 lets
// the calling thread take one as well.
class priority_scope {
public:
  explicit priority_scope(int priority) : saved_(dxt_worker_priority()) { dxt_set_worker_priority(priority); }
  ~priority_scope() { dxt_set_worker_priority(saved_); }

private:
  int saved_;
};

struct t_case {
  int width, height, type;
  unsigned seed;
};

// Sizes where the block rows do not share out evenly, fewer block rows than
// threads, one block, ragged edges.
std::vector<t_case> cases() {
  const int sizes[][2] = {{1922, 22}, {64, 8}, {4, 4}, {37, 61}, {256, 132}, {100, 400}, {12, 1000}};
  std::vector<t_case> list;
  unsigned seed = 1;
  for (const auto& size : sizes)
    for (int type = dxt_type_dxt1; type <= dxt_type_ycocg_dxt5; ++type)
      list.push_back({size[0], size[1], type, seed++});
  return list;
}

size_t process_thread_count() {
  size_t count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
    (void)entry;
    ++count;
  }
  return count;
}

// A joined thread can still be listed for a moment after the join returns
// (the kernel wakes the joiner before it removes the task), so wait until the
// count settles at or below `limit`.
size_t settled_thread_count(size_t limit) {
  size_t count = process_thread_count();
  for (int i = 0; i < 200 && count > limit; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    count = process_thread_count();
  }
  return count;
}

}  // namespace

TEST(DxtThreads, ManyCallsOnEveryThreadCountMatchOneThread) {
  for (int priority : {10, 50}) {
    const priority_scope scope(priority);
    for (const t_case& c : cases()) {
      const bytes image = noisy_picture(c.width, c.height, c.seed);
      const bytes expected = compress(image, c.width, c.height, c.type, 1);
      for (int round = 0; round < 6; ++round)
        for (int threads : {1, 2, 4, 8}) {
          // 8 is outside the documented counts and says so on every call.
          testing::internal::CaptureStderr();
          const bytes got = compress(image, c.width, c.height, c.type, threads);
          testing::internal::GetCapturedStderr();
          ASSERT_EQ(got, expected) << c.width << "x" << c.height << " type " << c.type << " on " << threads
                                   << " threads, priority " << priority << ", round " << round;
        }
    }
  }
}

TEST(DxtThreads, ConcurrentCallersGetTheirOwnPictures) {
  const std::vector<t_case> list = cases();
  std::vector<bytes> images, expected;
  for (const t_case& c : list) {
    images.push_back(noisy_picture(c.width, c.height, c.seed));
    expected.push_back(compress(images.back(), c.width, c.height, c.type, 1));
  }
  std::atomic<int> mismatches{0};
  std::vector<std::thread> callers;
  for (int caller = 0; caller < 6; ++caller)
    callers.emplace_back([&, caller] {
      const int counts[] = {1, 2, 4};
      for (int call = 0; call < 40; ++call) {
        const size_t k = static_cast<size_t>(caller * 7 + call) % list.size();
        const t_case& c = list[k];
        bytes out(expected[k].size() + guard_bytes, untouched);
        const int written = dxt_compress_image(images[k].data(), out.data(), c.width, c.height, c.type,
                                               counts[(caller + call) % 3]);
        const bool guard_intact = out[expected[k].size()] == untouched && out.back() == untouched;
        out.resize(expected[k].size());
        if (static_cast<size_t>(written) != out.size() || out != expected[k] || !guard_intact) ++mismatches;
      }
    });
  for (std::thread& t : callers) t.join();
  EXPECT_EQ(mismatches.load(), 0);
}

TEST(DxtThreads, PriorityChangesBetweenCallsKeepTheResult) {
  const bytes image = noisy_picture(256, 132, 99);
  const bytes expected = compress(image, 256, 132, dxt_type_dxt5, 1);
  for (int priority : {10, 50, 0, 100, 10, 30}) {
    const priority_scope scope(priority);
    EXPECT_EQ(compress(image, 256, 132, dxt_type_dxt5, 4), expected) << "priority " << priority;
    EXPECT_EQ(compress(image, 256, 132, dxt_type_dxt5, 2), expected) << "priority " << priority;
  }
}

TEST(DxtThreads, CallersThatComeAndGoReuseTheWorkers) {
  // Short-lived threads each compressing once, as media loaders do: the
  // pool one of them used serves the next, so threads do not pile up.
  const bytes image = noisy_picture(64, 64, 5);
  const bytes expected = compress(image, 64, 64, dxt_type_dxt1, 1);
  const priority_scope scope(10);
  auto call_from_new_thread = [&] {
    bytes got;
    std::thread caller([&] { got = compress(image, 64, 64, dxt_type_dxt1, 4); });
    caller.join();
    return got;
  };
  ASSERT_EQ(call_from_new_thread(), expected);
  const size_t threads_before = settled_thread_count(process_thread_count() - 1);
  for (int i = 0; i < 50; ++i) ASSERT_EQ(call_from_new_thread(), expected) << "caller " << i;
  EXPECT_LE(settled_thread_count(threads_before), threads_before);
}

namespace {

// Runs at exit after the idle workers have been joined (it is registered
// before they were first started), as a static destructor elsewhere might.
void compress_during_exit() {
  const bytes image = noisy_picture(64, 32, 8);
  bytes out(64 * 32, untouched);
  const int written = dxt_compress_image(image.data(), out.data(), 64, 32, dxt_type_dxt5, 4);
  std::fflush(stdout);
  std::_Exit(written == 64 * 32 ? 0 : 3);
}

}  // namespace

TEST(DxtThreadsDeathTest, CallAfterTheWorkersWereJoinedAtExitStillCompresses) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        std::atexit(compress_during_exit);
        dxt_set_worker_priority(10);
        const bytes image = noisy_picture(64, 32, 8);
        bytes out(64 * 32);
        if (dxt_compress_image(image.data(), out.data(), 64, 32, dxt_type_dxt5, 4) != 64 * 32) std::_Exit(4);
        std::exit(0);
      },
      testing::ExitedWithCode(0), "");
}
