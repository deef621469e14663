// A streamed movie in the real program: the probe named by
// TAVOSCOPE_PROBE_MOVIE opens at start-up, its decoder threads deliver
// frames in the frame loop, and the teardown ends them.
#include <gtest/gtest.h>
#include <tests/program/tav_e2e_support.h>
#include <tests/support/tav_movie_fixtures.h>

using namespace tav_e2e;

TEST(E2EMovies, AProbeMovieOpensDecodesAndEndsWithTheProgram) {
  if (getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X server";
  const std::string movie = movie_test::path(movie_test::movie::pattern);
  ASSERT_FALSE(movie.empty());
  installation setup;
  setup.set_env("TAVOSCOPE_PROBE_MOVIE", movie);
  const pid_t pid = setup.start();
  ASSERT_TRUE(setup.wait_for_log("movie probe: 25 frames decoded")) << setup.log();
  const std::string log = setup.log();
  EXPECT_NE(log.find("Init protocol: movie probe: opened 64x48, 50 frames of 40.00 ms, YUV 4:2:0"),
            std::string::npos)
      << log;
  EXPECT_EQ(setup.stop(pid, SIGTERM), 0) << setup.log();
  const std::string after = setup.log();
  EXPECT_NE(after.find("Shutdown protocol: movie decoders"), std::string::npos) << after;
  EXPECT_EQ(after.find("movie decoders still running"), std::string::npos) << after;
}

TEST(E2EMovies, AFileThatIsNoMovieIsReportedAndTheProgramGoesOn) {
  if (getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X server";
  installation setup;
  const std::string file = setup.file("notes.mov");
  tav_test::write_file(file, "no movie at all");
  setup.set_env("TAVOSCOPE_PROBE_MOVIE", file);
  const pid_t pid = setup.start();
  ASSERT_TRUE(setup.wait_for_log("Frame loop: 50 frames drawn")) << setup.log();
  EXPECT_NE(setup.log().find("movie probe: cannot open " + file + ": cannot open stream"), std::string::npos)
      << setup.log();
  EXPECT_EQ(setup.stop(pid, SIGTERM), 0) << setup.log();
}

// A movie named like any other media goes through the media cache's kind
// table to the FFmpeg movie media, and its decoders end with the cache.
TEST(E2EMovies, AMovieOpensThroughTheMediaCacheAsAStreamedMovie) {
  if (getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X server";
  const std::string movie = movie_test::path(movie_test::movie::pattern);
  ASSERT_FALSE(movie.empty());
  installation setup;
  setup.set_env("TAVOSCOPE_MEDIA_OPEN", movie);
  const pid_t pid = setup.start();
  ASSERT_TRUE(setup.wait_for_log("Frame loop: 50 frames drawn")) << setup.log();
  EXPECT_NE(setup.log().find("media cache: opened " + movie + " as kind 7"), std::string::npos)
      << setup.log();
  EXPECT_EQ(setup.stop(pid, SIGTERM), 0) << setup.log();
  const std::string after = setup.log();
  // The movie and the program's virtual camera.
  EXPECT_NE(after.find("media cache: released 2 media"), std::string::npos) << after;
  EXPECT_EQ(after.find("movie decoders still running"), std::string::npos) << after;
}
