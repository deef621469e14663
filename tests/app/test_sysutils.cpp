/*
 * Checks the time, version, path, colour, number, pixel and unit helpers, mostly by walking tables
 * of inputs and expected results in a loop. Helpers that depend on settings take no argument for
 * them: a tav_log_scope supplies the configuration they read and captures the messages they log,
 * so a test sets the value first, calls the helper, then looks at the result or the captured
 * lines. The unit conversions depend on a canvas source installed for the whole process, which the
 * test using it replaces with an empty one when done.
 */
#include <app/tav_sysutils.h>
#include <tests/app/test_errors_capture.h>

#include <gtest/gtest.h>

#include <wx/event.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

std::string utf8(const wxString& text) { return std::string(text.utf8_str()); }

class SysutilsTimeTexts : public ::testing::Test {
protected:
  // The time helpers take the rate from the configuration and not as an argument, so this has to
  // run before each call whose text contains frames.
  void set_fps(int fps) { scope_.config().set_int("/performance/", "framerate", fps); }
  tav_log_scope scope_;
};

}  // namespace

TEST_F(SysutilsTimeTexts, FormatTable) {
  struct format_case {
    int ms;
    int format;
    int fps;
    const char* text;
  };
  // Format 1 leaves out zero parts, except that zero itself gives 0ms. Format 2 ends in a frame
  // number rounded down: the 500 ms of 3723500 are 12.5 frames at 25 fps, written 12, and exactly
  // 15 at 30 fps. A rate of 0 gives frame 00, and hours run on past 99. Format numbers outside the
  // known ones give an empty text.
  const format_case cases[] = {
      {1500, 0, 25, "1500"},
      {-20, 0, 25, "-20"},
      {0, 1, 25, "0ms"},
      {500, 1, 25, "500ms"},
      {1000, 1, 25, "1s"},
      {1500, 1, 25, "1s 500ms"},
      {60000, 1, 25, "1m"},
      {60500, 1, 25, "1m 500ms"},
      {7200000, 1, 25, "2h"},
      {3661001, 1, 25, "1h 1m 1s 1ms"},
      {3600500, 1, 25, "1h 500ms"},
      {61000, 2, 25, "00:01:01:00"},
      {3723500, 2, 25, "01:02:03:12"},
      {3723500, 2, 30, "01:02:03:15"},
      {3723999, 2, 0, "01:02:03:00"},
      {360000000, 2, 25, "100:00:00:00"},
      {1500, 3, 25, ""},
      {1500, -1, 25, ""},
  };
  for (const format_case& c : cases) {
    SCOPED_TRACE(std::to_string(c.ms) + " format " + std::to_string(c.format));
    set_fps(c.fps);
    EXPECT_EQ(utf8(format_time_ms(c.ms, c.format)), c.text);
  }
}

TEST_F(SysutilsTimeTexts, ParseTable) {
  struct parse_case {
    const char* text;
    int fps;
    int ms;
  };
  // A number without a unit counts as milliseconds, so "3 500ms" is 503. Parts need white space
  // between them, which is why "2h30m" gives 0. With three colons the last field is frames: 12
  // frames at 25 fps are 480 ms, making 1480, and they add nothing at rate 0. Empty leading fields
  // count as zero, an empty last one spoils the text. Values too large for an int stop at
  // 2147483647.
  const parse_case cases[] = {
      {"10", 25, 10},
      {"250", 25, 250},
      {"5 m", 25, 300000},
      {"2 s", 25, 2000},
      {"1.5s", 25, 1500},
      {"250ms", 25, 250},
      {"1h 30m", 25, 5400000},
      {"1.5 h", 25, 5400000},
      {"1s 500", 25, 1500},
      {"3 500ms", 25, 503},
      {"1m\t2s\r\n3ms", 25, 62003},
      {"hello", 25, 0},
      {"", 25, 0},
      {"7 apples", 25, 7},
      {"2h30m", 25, 0},
      {"00:00:01:12", 25, 1480},
      {"00:00:01:12", 0, 1000},
      {"01:02:03:15", 30, 3723500},
      {"::1:5", 25, 1200},
      {"1:2:3:", 25, 0},
      {"1:2", 25, 0},
      {"nan", 25, 0},
      {"inf s", 25, 0},
      {"1e30 h", 25, 2147483647},
  };
  for (const parse_case& c : cases) {
    SCOPED_TRACE(std::string("'") + c.text + "' at " + std::to_string(c.fps));
    set_fps(c.fps);
    EXPECT_EQ(parse_time_ms(c.text), c.ms);
  }
}

TEST_F(SysutilsTimeTexts, FormatsParseBack) {
  // The values sit on both sides of the second and hour carries. A text ending in frames could not
  // pass this: 3723500 ms at 25 fps becomes 01:02:03:12, and 12 frames are only 480 ms.
  for (int ms : {0, 1, 999, 1000, 61001, 3599999, 3600000, 86399999}) {
    EXPECT_EQ(parse_time_ms(format_time_ms(ms, tav_time_standard)), ms) << ms;
    EXPECT_EQ(parse_time_ms(format_time_ms(ms, tav_time_milliseconds)), ms) << ms;
  }
}

TEST(SysutilsHms, ParseTable) {
  struct hms_case {
    const char* text;
    int64_t ms;
  };
  // Fields are read from the left, so a lone "1" is an hour. An unreadable or empty field counts
  // as zero and a fourth one is ignored. 100000 hours already need more than 32 bits, and a
  // product beyond 64 bits stops at INT64_MAX.
  const hms_case cases[] = {
      {"1:2:3", 3723000},
      {"1", 3600000},
      {"::5", 5000},
      {"x:1", 60000},
      {"0:0:0:99", 0},
      {"", 0},
      {"-1:0:0", -3600000},
      {"100000:0:0", 360000000000LL},
      {"9223372036854775807:0:0", INT64_MAX},
  };
  for (const hms_case& c : cases) EXPECT_EQ(parse_hms_ms(c.text), c.ms) << c.text;
}

TEST(SysutilsVersions, CompareTable) {
  tav_log_scope scope;
  struct version_case {
    const char* a;
    const char* b;
    int result;
    bool reported;
  };
  // The result is -1 when the first version is newer and 1 when the second is. Parts compare as
  // numbers, so 2.6.10 is newer than 2.6.9 although it sorts earlier as text. Other than three
  // parts gives 0 and an error, so 0 alone does not prove equality; one trailing dot is accepted.
  const version_case cases[] = {
      {"2.6.10", "2.6.9", -1, false}, {"2.6.9", "2.7.0", 1, false}, {"4.6.10", "4.6.10", 0, false},
      {"4.6.10", "5.0.0", 1, false},  {"1.x.3", "1.y.4", 1, false}, {"1..3", "1..4", 1, false},
      {"1.2.3.", "1.2.4", 1, false},  {"2.6", "2.6.1", 0, true},    {"1.2.3.4", "1.2.3", 0, true},
      {"", "1.2.3", 0, true},
  };
  for (const version_case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    scope.capture().clear();
    // The stored error state is put back along with the capture, so that a row starts the same
    // whether or not the one before it reported an error.
    scope.config().set_string("/stability/", "lasterror", "noerror");
    scope.config().set_int("/stability/", "allerrcount", 0);
    EXPECT_EQ(compare_versions(c.a, c.b), c.result);
    const std::vector<std::string> errors = scope.capture().texts(wxLOG_Error);
    if (c.reported)
      EXPECT_EQ(errors, std::vector<std::string>{"Ill formatted tokens"});
    else
      EXPECT_TRUE(errors.empty());
  }
}

TEST(SysutilsPaths, RelativePathTable) {
  struct path_case {
    const char* path;
    bool inside;
  };
  // "a/../../x" goes up more levels than it entered and is outside, while "a/b/../.." only returns
  // to its start and counts as inside. "..hidden" is an ordinary name, so comparing just the first
  // two characters would be wrong.
  const path_case cases[] = {
      {"", true},         {"media/clip.mov", true}, {"a/../b", true},     {"./../x", true},
      {"a//..//b", true}, {"../x", false},          {"a/../../x", false}, {"a/b/../../..", false},
      {"..", false},      {"a/b/../..", true},      {"..hidden/x", true},
  };
  for (const path_case& c : cases) EXPECT_EQ(relative_path_stays_inside(c.path), c.inside) << c.path;
}

TEST(SysutilsColours, HsvTable) {
  struct hsv_case {
    double r, g, b, h, s, v;
  };
  // The row 1, 0, 0.5 covers the wrap below zero: (0 - 0.5) * 60 is -30, which becomes 330. Greys
  // have no hue of their own and must give 0.
  const hsv_case cases[] = {
      {1, 0, 0, 0, 1, 1},     {0, 1, 0, 120, 1, 1},
      {0, 0, 1, 240, 1, 1},   {1, 1, 0, 60, 1, 1},
      {0, 1, 1, 180, 1, 1},   {1, 0, 1, 300, 1, 1},
      {1, 0, 0.5, 330, 1, 1}, {0.5, 0.5, 0.5, 0, 0, 0.5},
      {0, 0, 0, 0, 0, 0},     {0.5, 0.25, 0.25, 0, 0.5, 0.5},
  };
  for (const hsv_case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.r << "," << c.g << "," << c.b);
    double h = -1, s = -1, v = -1;
    rgb_to_hsv(c.r, c.g, c.b, &h, &s, &v);
    EXPECT_NEAR(h, c.h, 1e-9);
    EXPECT_NEAR(s, c.s, 1e-9);
    EXPECT_NEAR(v, c.v, 1e-9);
    double r = -1, g = -1, b = -1;
    hsv_to_rgb(c.h, c.s, c.v, &r, &g, &b);
    EXPECT_NEAR(r, c.r, 1e-9);
    EXPECT_NEAR(g, c.g, 1e-9);
    EXPECT_NEAR(b, c.b, 1e-9);
  }
}

TEST(SysutilsColours, HueEdges) {
  double r = -1, g = -1, b = -1;
  hsv_to_rgb(360, 1, 1, &r, &g, &b);  // 360 is red again
  EXPECT_DOUBLE_EQ(r, 1);
  EXPECT_DOUBLE_EQ(g, 0);
  EXPECT_DOUBLE_EQ(b, 0);
  r = g = b = -7;
  hsv_to_rgb(400, 1, 1, &r, &g, &b);  // out of range: untouched
  EXPECT_EQ(r, -7);
  EXPECT_EQ(g, -7);
  EXPECT_EQ(b, -7);
  // NaN compares false with both ends of the range, yet it has to be turned away like 400.
  hsv_to_rgb(std::nan(""), 1, 1, &r, &g, &b);
  EXPECT_EQ(r, -7);
}

TEST(SysutilsNumbers, NextPowerOfTwo) {
  // A power of two maps to itself. Above 0x80000000 the next one is 2^32, which an unsigned cannot
  // hold, so the result is 0; the float variant can return it.
  const unsigned cases[][2] = {{0, 0},          {1, 1},       {2, 2},       {3, 4},
                               {17, 32},        {1024, 1024}, {1025, 2048}, {0x80000000u, 0x80000000u},
                               {0x80000001u, 0}};
  for (const auto& c : cases) EXPECT_EQ(next_pow2(c[0]), c[1]) << c[0];
  EXPECT_EQ(next_pow2_float(600), 1024.0f);
  EXPECT_EQ(next_pow2_float(0x80000001u), 4294967296.0f);
  EXPECT_TRUE(is_nan(std::nan("")));
  EXPECT_FALSE(is_nan(1.0));
}

TEST(SysutilsNumbers, KeyCodesFolded) {
  // '@' and '[' are the direct neighbours of 'A' and 'Z', so a range check off by one shows here.
  for (int code : {int('A'), int('M'), int('Z'), int('a'), int('@'), int('['), int(WXK_F1)}) {
    wxKeyEvent event(wxEVT_KEY_DOWN);
    event.m_keyCode = code;
    key_event_lower_case(event);
    EXPECT_EQ(event.m_keyCode, code >= 'A' && code <= 'Z' ? code + 32 : code) << code;
  }
}

// Nine bytes are two pixels and one byte over, and that 9 must survive every step. The calls build
// on each other: 1 2 3 4 rotates to 2 3 4 1, swapping the first and third bytes gives 4 3 2 1, and
// the fourth becomes 255.
TEST(SysutilsPixels, ByteShufflesKeepATrailingPartialPixel) {
  std::vector<uint8_t> bytes = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  rgba_rotate_argb(bytes.data(), bytes.size());
  EXPECT_EQ(bytes, (std::vector<uint8_t>{2, 3, 4, 1, 6, 7, 8, 5, 9}));
  rgba_swap_red_blue(bytes.data(), bytes.size());
  EXPECT_EQ(bytes, (std::vector<uint8_t>{4, 3, 2, 1, 8, 7, 6, 5, 9}));
  rgba_set_opaque(bytes.data(), bytes.size());
  EXPECT_EQ(bytes, (std::vector<uint8_t>{4, 3, 2, 255, 8, 7, 6, 255, 9}));
}

TEST(SysutilsWarnings, MediaFrameRate) {
  tav_log_scope scope;
  // Two frames of 20 ms fill one engine frame of 40 ms, so nothing is logged.
  warn_media_framerate_mismatch(20.0, "/shows/a/movie50.mov");
  EXPECT_TRUE(scope.capture().lines().empty());
  warn_media_framerate_mismatch(1000.0 / 30.0, "/shows/a/movie30.mov");
  EXPECT_EQ(scope.capture().texts(wxLOG_Status),
            std::vector<std::string>{"Quality Warning: Media Frame Rate of movie30.mov ( 33.3333 ms per "
                                     "frame ) is not a multiple of the video engine framerate ( 40 ms per "
                                     "frame )"});
  scope.capture().clear();
  warn_media_framerate_mismatch(0.0, "zero.mov");  // no period at all: warned, not divided by
  EXPECT_EQ(scope.capture().lines().size(), 1u);
  scope.capture().clear();
  scope.config().set_bool("/performance/", "warn_media_framerate_mismatch", false);
  warn_media_framerate_mismatch(1000.0 / 30.0, "movie30.mov");
  EXPECT_TRUE(scope.capture().lines().empty());
}

TEST(SysutilsWarnings, MonitorFrameRateText) {
  EXPECT_EQ(utf8(monitor_framerate_warning("DP-1", 60, 25)),
            "Quality Warning: Display Refresh Rate DP-1 (60Hz) is not a multiple of the video engine "
            "framerate (25Hz)");
  // 50 Hz shows each of the 25 frames exactly twice, whereas 60 / 25 is 2.4. A rate of 0 on either
  // side gives no text.
  EXPECT_TRUE(monitor_framerate_warning("DP-1", 50, 25).empty());
  EXPECT_TRUE(monitor_framerate_warning("DP-1", 0, 25).empty());
  EXPECT_TRUE(monitor_framerate_warning("DP-1", 60, 0).empty());
}

TEST(SysutilsUnits, FollowTheCanvasWidth) {
  // The canvas is 17 units wide, so 1700 pixels make 100 pixels per unit on both axes; the height
  // plays no part.
  t_canvas_source source;
  source.width = [] { return 1700; };
  source.height = [] { return 900; };
  set_canvas_source(source);
  EXPECT_DOUBLE_EQ(gl_units_per_pixel(), 0.01);
  EXPECT_DOUBLE_EQ(gl_pixels_per_unit(), 100.0);
  double ux = 0, uy = 0;
  gl_pixels_to_units(850, 170, &ux, &uy);
  EXPECT_DOUBLE_EQ(ux, 8.5);
  EXPECT_DOUBLE_EQ(uy, 1.7);
  set_canvas_source(t_canvas_source());
  EXPECT_GT(gl_units_per_pixel(), 0.0);  // no canvas yet: finite, not a division by zero
}

TEST(SysutilsStack, AlignedHere) { EXPECT_EQ(check_stack_alignment(), 0); }
