// The start-up guard: the crash marker in the working directory and the
// start-up and last-known-good copies of the configuration.
#include <app/tav_config.h>
#include <app/tav_startupguard.h>
#include <tests/support/tav_test_support.h>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

// Resources and the user's configuration folder in temporary folders, and a
// temporary working directory for the marker.
class StartupGuard : public ::testing::Test {
protected:
  // Member order matters. The folders are created before the environment variables and working
  // directory that use their paths, and destruction runs backwards, so both are restored before
  // the folders are removed.
  tav_test::temp_dir resources;
  tav_test::temp_dir config_home;
  tav_test::temp_dir work;
  tav_test::scoped_env env{"TAVOSCOPE_RESOURCES", resources.path()};
  tav_test::scoped_env config_env{"XDG_CONFIG_HOME", config_home.path()};
  tav_test::scoped_cwd in_work{work.path()};

  void SetUp() override { mkdir(config_dir().c_str(), 0755); }

  std::string config_dir() const { return config_home.path() + "/tavoscope"; }
  std::string config(const std::string& name) const { return config_dir() + "/" + name; }
  // The path comes from getcwd, which returns it with symbolic links resolved, and not from
  // work.path(). It also follows the process if a test changes directory.
  std::string marker() const {
    char buffer[4096];
    return std::string(getcwd(buffer, sizeof buffer) ? buffer : "") + "/.tav_running";
  }

  // The text is pasted in as raw XML, so callers pass complete, well-formed elements.
  void write_settings(const std::string& settings) {
    tav_test::write_file(config("config.xml"),
                         "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n"
                         "<TavoscopeConfiguration20><Configuration0>" +
                             settings + "</Configuration0></TavoscopeConfiguration20>\n");
  }

  // Runs the constructor and returns what it printed.
  std::string start(std::unique_ptr<startup_guard>& guard) {
    ::testing::internal::CaptureStdout();
    // make_unique builds the new guard before the assignment destroys an old one. Tests that start
    // twice reset the pointer first, or the old destructor would run after the new start.
    guard = std::make_unique<startup_guard>();
    return ::testing::internal::GetCapturedStdout();
  }

  // Runs the constructor of a run that will crash: its destructor never runs.
  static void start_run_that_crashes() {
    // Placement new into static storage means no destructor is ever called, as in a real crash.
    // The storage outlives the function, so the abandoned object's memory stays valid, and a later
    // call simply builds over it.
    alignas(startup_guard) static unsigned char storage[sizeof(startup_guard)];
    ::testing::internal::CaptureStdout();
    new (storage) startup_guard();
    ::testing::internal::GetCapturedStdout();
  }
};

}  // namespace

TEST_F(StartupGuard, MarkerLivesFromStartToNormalExitAndRevealsACrash) {
  std::unique_ptr<startup_guard> guard;
  // With the process mask at zero, the permissions checked below are the ones the guard asked for.
  // The old mask returns right after the start.
  const mode_t old_mask = umask(0);
  const std::string printed = start(guard);
  umask(old_mask);
  EXPECT_EQ(printed, marker() + "\n") << "printed exactly once";
  EXPECT_EQ(startup_marker_path(), marker());
  EXPECT_FALSE(previous_run_crashed);
  struct stat st {};
  ASSERT_EQ(stat(marker().c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 0);
  // The mask 07777 removes the file type bits and keeps every permission bit, so a stray special
  // bit would also fail the comparison.
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  guard.reset();
  EXPECT_FALSE(tav_test::file_exists(marker())) << "removed at a normal exit";
  EXPECT_EQ(startup_marker_path(), "");

  // A run that crashes skips the destructor: the marker stays behind, and
  // the next start sees it, replaces it and still removes it at its exit.
  start_run_that_crashes();
  ASSERT_TRUE(tav_test::file_exists(marker()));
  // Giving the stale marker some content makes its replacement visible: it must be empty again
  // after the next start.
  tav_test::write_file(marker(), "left over");
  start(guard);
  EXPECT_TRUE(previous_run_crashed);
  EXPECT_EQ(tav_test::read_file(marker()), "");
  guard.reset();
  EXPECT_FALSE(tav_test::file_exists(marker()));
}

// Of these rows only the one with a positive log level and kiosk mode off gets a marker. A
// negative level counts like zero, and the path is printed only when a marker is made.
TEST_F(StartupGuard, NoMarkerAtLogLevelZeroOrInKioskMode) {
  struct row {
    const char* settings;
    bool marker;
  };
  const row rows[] = {
      {"<stability loglevel=\"0\"/><windows><misc kiosk_mode=\"0\"/></windows>", false},
      {"<stability loglevel=\"1\"/><windows><misc kiosk_mode=\"1\"/></windows>", false},
      {"<stability loglevel=\"3\"/><windows><misc kiosk_mode=\"0\"/></windows>", true},
      {"<stability loglevel=\"-1\"/>", false},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.settings);
    write_settings(r.settings);
    std::unique_ptr<startup_guard> guard;
    const std::string printed = start(guard);
    EXPECT_EQ(tav_test::file_exists(marker()), r.marker);
    EXPECT_EQ(printed.empty(), !r.marker);
    // Each row removes its marker before the next one starts, so no row may look like the
    // successor of a crash.
    EXPECT_FALSE(previous_run_crashed);
    EXPECT_TRUE(tav_test::file_exists(config("config_startup_copy.xml"))) << "copies are made as usual";
    guard.reset();
    EXPECT_FALSE(tav_test::file_exists(marker()));
  }
}

// The marker is put there by the test and not by the guard. A guard that wants no marker must
// neither read it as a crash at start nor delete it at exit.
TEST_F(StartupGuard, LogLevelZeroLeavesAForeignMarkerAlone) {
  write_settings("<stability loglevel=\"0\"/>");
  tav_test::write_file(marker(), "");
  {
    std::unique_ptr<startup_guard> guard;
    start(guard);
    EXPECT_FALSE(previous_run_crashed) << "no marker is wanted, so none is looked for";
  }
  EXPECT_TRUE(tav_test::file_exists(marker())) << "no marker is created, so none is removed";
}

// The configuration is changed between start and exit, from run A to run B, so each
// last-known-good file can be traced to the moment it was taken.
TEST_F(StartupGuard, KeepsTheStartupAndLastKnownGoodCopies) {
  write_settings("<s run=\"A\"/>");
  const std::string at_start = tav_test::read_file(config("config.xml"));
  std::unique_ptr<startup_guard> guard;
  start(guard);
  EXPECT_EQ(tav_test::read_file(config("config_startup_copy.xml")), at_start);
  EXPECT_EQ(tav_test::read_file(config("config.xml")), at_start)
      << "the defaults the guard read are not saved";

  write_settings("<s run=\"B\"/>");  // the run saves its configuration at shutdown
  const std::string at_exit = tav_test::read_file(config("config.xml"));
  // Only the destructor produces the last-known-good files: one holds the configuration copied at
  // start, the other the file as it stands now.
  guard.reset();
  EXPECT_EQ(tav_test::read_file(config("config-last-known-good-startup.xml")), at_start);
  EXPECT_EQ(tav_test::read_file(config("config-last-known-good-shutdown.xml")), at_exit);
  // The exact listing also shows that config_startup_copy.xml is gone after a normal exit and that
  // nothing else was left behind.
  EXPECT_EQ(tav_test::folder_entries(config_dir()),
            (std::vector<std::string>{"config-last-known-good-shutdown.xml",
                                      "config-last-known-good-startup.xml", "config.xml"}));
}

TEST_F(StartupGuard, FirstStartWithoutAConfiguration) {
  // The folder is still empty, so rmdir can remove it and the guard starts with no configuration
  // folder at all.
  rmdir(config_dir().c_str());
  std::unique_ptr<startup_guard> guard;
  start(guard);
  EXPECT_FALSE(tav_test::file_exists(config("config_startup_copy.xml")));
  EXPECT_FALSE(tav_test::file_exists(config("config.xml")));

  {
    tav_config config;  // the run's shutdown saves what it read
    // Asking for a value with a default gives the configuration something to hold before it is
    // saved.
    config.get_int("/performance/", "framerate", 30);
    ASSERT_TRUE(config.save());
  }
  guard.reset();
  // Nothing existed to copy at start, so there is no start-up version to keep. The shutdown copy
  // is independent of that and is still made.
  EXPECT_FALSE(tav_test::file_exists(config("config-last-known-good-startup.xml")));
  EXPECT_EQ(tav_test::read_file(config("config-last-known-good-shutdown.xml")),
            tav_test::read_file(config("config.xml")));
}

// The last-known-good files are replaced only by a normal exit. After a crash they must still hold
// the older contents, since the configuration of the crashed run may be its cause.
TEST_F(StartupGuard, CrashedRunLeavesThePreviousLastKnownGoodCopies) {
  write_settings("<s run=\"A\"/>");
  tav_test::write_file(config("config-last-known-good-startup.xml"), "older start");
  tav_test::write_file(config("config-last-known-good-shutdown.xml"), "older end");
  start_run_that_crashes();
  EXPECT_EQ(tav_test::read_file(config("config-last-known-good-startup.xml")), "older start");
  EXPECT_EQ(tav_test::read_file(config("config-last-known-good-shutdown.xml")), "older end");
  // No destructor will remove this marker, so the test deletes it itself.
  unlink(marker().c_str());
}

TEST_F(StartupGuard, FailedCopyKeepsTheOldDestination) {
  // The source is 100000 bytes and the limit below 4096, so the copy fails partway through
  // writing, not on opening the file.
  tav_test::write_file(config("big.xml"), std::string(100000, 'x'));
  tav_test::write_file(config("copy.xml"), "previous copy");
  {
    // The limit ends with this block. The same copy succeeds further down, which shows that the
    // limit alone caused the failure.
    tav_test::scoped_file_size_limit limit(4096);
    config_copy_file("big.xml", "copy.xml");
  }
  EXPECT_EQ(tav_test::read_file(config("copy.xml")), "previous copy");
  // A failed copy must clean up after itself as well as keep the old destination, so the folder
  // may hold only the two original files.
  EXPECT_EQ(tav_test::folder_entries(config_dir()), (std::vector<std::string>{"big.xml", "copy.xml"}))
      << "no temporary file left";

  config_copy_file("big.xml", "copy.xml");
  EXPECT_EQ(tav_test::read_file(config("copy.xml")).size(), 100000u);
  config_copy_file("missing.xml", "copy.xml");
  EXPECT_EQ(tav_test::read_file(config("copy.xml")).size(), 100000u) << "a missing source changes nothing";
}

TEST_F(StartupGuard, UnusableWorkingDirectoryMeansNoMarker) {
  // A working directory that no longer exists cannot be read.
  tav_test::temp_dir doomed;
  // The process enters the folder before it is removed, which leaves it in a directory without a
  // path, and getcwd then fails.
  ASSERT_EQ(chdir(doomed.path().c_str()), 0);
  ASSERT_EQ(rmdir(doomed.path().c_str()), 0);
  std::unique_ptr<startup_guard> guard;
  ::testing::internal::CaptureStderr();
  // Standard output is captured inside start while standard error is captured around it. The path
  // line must be missing and the explanation must be on the error stream.
  EXPECT_EQ(start(guard), "");
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(startup_marker_path(), "");
  EXPECT_FALSE(previous_run_crashed);
  EXPECT_NE(said.find("crash detection is off"), std::string::npos) << "said at start: " << said;
  EXPECT_NE(crash_marker_problem().find("crash detection is off"), std::string::npos);
  guard.reset();
  mkdir(doomed.path().c_str(), 0700);  // so the temp folder's clean-up finds it
}

// A working folder where the marker cannot be created turns crash
// detection off: the program says so, on standard error and (through
// crash_marker_problem) in the log.
TEST_F(StartupGuard, AMarkerThatCannotBeCreatedIsSaidAtStart) {
  // Whoever runs the test (root included), a link in the marker's place
  // is never followed.
  ASSERT_EQ(symlink((work.path() + "/elsewhere").c_str(), marker().c_str()), 0);
  // The marker's place is now taken by a link to a file that does not exist. Creating the marker
  // through the link would make that file appear, which the check on "elsewhere" would catch.
  std::unique_ptr<startup_guard> guard;
  ::testing::internal::CaptureStderr();
  start(guard);
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(startup_marker_path(), "");
  EXPECT_FALSE(tav_test::file_exists(work.path() + "/elsewhere"));
  EXPECT_NE(said.find("Cannot create the crash marker " + marker()), std::string::npos) << said;
  EXPECT_NE(said.find("crash detection is off for this run"), std::string::npos) << said;
  // The stored problem text is the printed line from "Cannot" up to the newline, so the log can
  // repeat the same message without whatever precedes it.
  EXPECT_EQ(crash_marker_problem(), said.substr(said.find("Cannot"), said.find('\n') - said.find("Cannot")));
  guard.reset();

  // With the way clear again, the next start marks and says nothing.
  unlink(marker().c_str());
  ::testing::internal::CaptureStderr();
  // A second start in the same process must clear the stored problem as well as stay silent, or
  // the log would repeat an outdated message.
  start(guard);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(crash_marker_problem(), "");
  EXPECT_EQ(startup_marker_path(), marker());
}
