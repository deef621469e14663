/*
 * Tests the platform layer: number text that must not follow the process locale, a recursive lock,
 * a microsecond clock, folder lookup and the OpenGL context. Process-wide state, meaning the
 * locale and the environment variables, is changed through scope objects inside a test or block.
 * The drawing test sits on a fixture instead, which reads pixels back for comparison.
 */
#include <platform/tav_c_locale.h>
#include <platform/tav_critical_region.h>
#include <platform/tav_host_clock.h>
#include <platform/tav_paths.h>
#include <tests/support/tav_gl_fixture.h>
#include <tests/support/tav_test_support.h>

#include <gtest/gtest.h>

#include <clocale>
#include <thread>

namespace {

// Switches the process to a decimal-comma locale for one test, when the
// machine has one.
class decimal_comma_locale {
public:
  decimal_comma_locale() {
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "C.UTF-8"}) {
      // setlocale returns null for a locale that is not installed. One that is set may still use a
      // point, as C.UTF-8 does, so the separator itself decides.
      if (std::setlocale(LC_ALL, name) && std::string(localeconv()->decimal_point) == ",") {
        active_ = true;
        return;
      }
    }
    // A candidate that was set but rejected would otherwise stay in force.
    std::setlocale(LC_ALL, "C");
  }
  ~decimal_comma_locale() { std::setlocale(LC_ALL, "C"); }
  bool active() const { return active_; }

private:
  bool active_ = false;
};

}  // namespace

TEST(CLocaleNumbers, FormatAndParseIgnoreTheProcessLocale) {
  decimal_comma_locale comma;
  if (!comma.active()) GTEST_SKIP() << "no decimal-comma locale installed";
  EXPECT_EQ(tav_c_locale::format("%g", 0.5), "0.5");
  EXPECT_EQ(tav_c_locale::format("%.2f", 25.0), "25.00");
  EXPECT_DOUBLE_EQ(tav_c_locale::to_double("0.25"), 0.25);
  // The process locale really is different: the C library itself writes a comma.
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%g", 0.5);
  EXPECT_STREQ(buffer, "0,5");
}

TEST(CLocaleNumbers, ParsesTheLongestPrefix) {
  struct row {
    const char* text;
    double value;
    size_t consumed;
  };
  const row rows[] = {
      {"12kg", 12.0, 2}, {"  -3.5e2x", -350.0, 8}, {"abc", 0.0, 0}, {"", 0.0, 0}, {"1,5", 1.0, 1}};
  for (const row& r : rows) {
    // Starts null, so even "abc" needs the call to set it: end equal to the text means 0
    // characters consumed. In "  -3.5e2x" the two blanks count too, 2 + 6 = 8.
    const char* end = nullptr;
    EXPECT_DOUBLE_EQ(tav_c_locale::to_double(r.text, &end), r.value) << r.text;
    EXPECT_EQ(static_cast<size_t>(end - r.text), r.consumed) << r.text;
  }
  EXPECT_EQ(tav_c_locale::to_long("12kg"), 12);
  EXPECT_EQ(tav_c_locale::to_double(nullptr), 0.0);
}

TEST(CLocaleNumbers, FormatsLongTexts) {
  const std::string long_text(500, 'x');
  EXPECT_EQ(tav_c_locale::format("%s%d", long_text.c_str(), 7), long_text + "7");
}

TEST(CriticalRegion, IsRecursiveAndExcludesOtherThreads) {
  tav_critical_region region;
  int counter = 0;
  {
    tav_region_guard outer(region);
    tav_region_guard inner(region);  // the same thread may enter again
    // Needs a second thread, since the owner would simply enter again. It is joined inside the
    // block, while both guards still hold the region.
    std::thread other([&] { EXPECT_FALSE(region.try_enter()); });
    other.join();
  }
  std::thread a([&] {
    for (int i = 0; i < 10000; ++i) {
      tav_region_guard g(region);
      // A plain int: without mutual exclusion, increments could be lost and the sum fall short of
      // 20000.
      ++counter;
    }
  });
  std::thread b([&] {
    for (int i = 0; i < 10000; ++i) {
      tav_region_guard g(region);
      ++counter;
    }
  });
  a.join();
  b.join();
  EXPECT_EQ(counter, 20000);
}

TEST(HostClock, AbsoluteSleepReachesItsDeadline) {
  const int64_t start = tav_host_clock::now_us();
  const int64_t deadline = start + 3000;
  tav_host_clock::sleep_until_us(deadline);
  EXPECT_GE(tav_host_clock::now_us(), deadline);
  // A deadline in the past returns at once.
  const int64_t before = tav_host_clock::now_us();
  tav_host_clock::sleep_until_us(before - 1000000);
  // The deadline lay a full second back; 100 ms leaves room for a busy machine.
  EXPECT_LT(tav_host_clock::now_us() - before, 100000);
}

TEST(Paths, ResourcesAndUserDataFollowTheEnvironment) {
  tav_test::temp_dir dir;
  {
    tav_test::scoped_env resources("TAVOSCOPE_RESOURCES", dir.path() + "/res/");
    EXPECT_EQ(tav_paths::resources_dir(), dir.path() + "/res");
  }
  {
    tav_test::scoped_env resources("TAVOSCOPE_RESOURCES", "");
    const std::string found = tav_paths::resources_dir();
    // rfind from position 0 is a starts-with test: an empty variable counts as unset and the
    // lookup falls back to a folder at or below the executable's.
    EXPECT_EQ(found.rfind(tav_paths::executable_dir(), 0), 0u) << found;
  }
  {
    tav_test::scoped_env data("XDG_DATA_HOME", dir.path() + "/data");
    EXPECT_EQ(tav_paths::user_data_dir(), dir.path() + "/data/tavoscope");
  }
  {
    tav_test::scoped_env data("XDG_DATA_HOME", "");
    tav_test::scoped_env home("HOME", dir.path());
    EXPECT_EQ(tav_paths::user_data_dir(), dir.path() + "/.local/share/tavoscope");
  }
  EXPECT_TRUE(tav_paths::make_dirs(dir.path() + "/a/b/c"));
  EXPECT_TRUE(tav_test::file_exists(dir.path() + "/a/b/c"));
}

using GLFixture = tav_gl_test;

TEST_F(GLFixture, ClearsToAColourAndReadsItBack) {
  glClearColor(1.0f, 0.0f, 0.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  // Pixels are packed with red in the highest byte and alpha in the lowest.
  EXPECT_EQ(pixel(10, 10), 0xFF0000FFu);
  glClearColor(0.0f, 0.0f, 1.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  EXPECT_EQ(pixel(width() - 1, height() - 1), 0x0000FFFFu);
  GLint profile = 0;
  glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &profile);
  EXPECT_EQ(profile & GL_CONTEXT_CORE_PROFILE_BIT, 0) << "a core profile cannot draw the interface";
}
