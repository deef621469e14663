// The real program started with a show on its command line: a show file
// whose set lies beside it, then a packed show that "Save" (Ctrl+S) writes
// back before the program is ended with SIGTERM; and a ".tav" that is no
// ZIP archive, which is refused and left as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tav_e2e_support.h"

using namespace tav_e2e;
using namespace std::chrono_literals;

namespace {

namespace fs = std::filesystem;

// A set of two patches without tracks: the program keeps their titles, and
// writes its own tracks and render settings beside them when it saves.
const char* const kSet =
    "<TavoscopeSet_V2_0><Environment><Tracks/><Render/></Environment>"
    "<TavoscopePatch_V2_0 fade_in_mode=\"Normal\" fade_in_time=\"0\" keep_running=\"0\" title=\"Opening "
    "scene\"/>"
    "<TavoscopePatch_V2_0 fade_in_mode=\"Normal\" fade_in_time=\"0\" keep_running=\"0\" title=\"Finale\"/>"
    "</TavoscopeSet_V2_0>\n";

std::string quoted(const std::string& text) { return "'" + text + "'"; }

std::string entry_of(const std::string& archive, const std::string& entry) {
  return run_command("unzip -p " + quoted(archive) + " " + entry + " 2>/dev/null");
}

// Whether the main window's title comes to name the document.
bool title_names(const std::string& document, std::chrono::seconds timeout = 30s) {
  return eventually(
      [&] {
        const std::string window = main_window_id(2s, true);
        return !window.empty() && window_name(window).find(document) != std::string::npos;
      },
      timeout, 300ms);
}

// Acknowledges every error box until none is left.
void dismiss_errors() {
  const auto until = std::chrono::steady_clock::now() + 60s;
  std::string error;
  while (!(error = window_id("Error", 2s, true)).empty() && std::chrono::steady_clock::now() < until) {
    run_command("xdotool mousemove --window " + error + " 20 20 key Return");
    std::this_thread::sleep_for(500ms);
  }
}

}  // namespace

TEST(E2EShow, ShowFileAndPackedShowFromTheCommandLineLoadAndSaveBack) {
  if (getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X server";
  installation setup;
  const std::string temporary = setup.file("tmp");
  fs::create_directories(temporary);
  setup.set_env("TMPDIR", temporary);
  const std::string shows = setup.file("shows");
  fs::create_directories(shows + "/sets");
  tav_test::write_file(shows + "/sets/opening.tvs", kSet);
  tav_test::write_file(shows + "/sets/bank.tavpreload", "<tavoscope_preload_file version=\"2610\"/>\n");

  // The show file names its set relative to its own folder, not to the
  // program's working folder.
  const std::string showfile = shows + "/evening.tavshowfile";
  tav_test::write_file(
      showfile,
      "<tav_showfile tav_showfile=\"2610\"><showfilemembers setfile=\"sets/opening.tvs\" "
      "preloadfile=\"sets/bank.tavpreload\" playlistfile=\"\" keystonefile=\"\" midifile=\"\" dmxfile=\"\" "
      "keyboardfile=\"\"/></tav_showfile>");
  pid_t pid = setup.start({showfile});
  ASSERT_TRUE(setup.wait_for_log("Frame loop: 50 frames drawn")) << setup.log();
  EXPECT_TRUE(title_names(shows + "/sets/opening.tvs")) << setup.log();
  EXPECT_EQ(setup.stop(pid, SIGTERM), 0) << setup.log();

  // The same set packed by Info-ZIP.
  run_command("cd " + quoted(shows + "/sets") +
              " && cp opening.tvs tav_saved.tvs && cp bank.tavpreload tav_saved.tavpreload && zip -q " +
              quoted(shows + "/evening.tav") + " tav_saved.tvs tav_saved.tavpreload && rm tav_saved.*");
  const std::string packed = shows + "/evening.tav";
  ASSERT_NE(entry_of(packed, "tav_saved.tvs").find("Finale"), std::string::npos);
  ASSERT_EQ(entry_of(packed, "tav_saved.tvs").find("<Track "), std::string::npos);
  pid = setup.start({packed});
  ASSERT_TRUE(setup.wait_for_log("Frame loop: 50 frames drawn")) << setup.log();
  ASSERT_TRUE(title_names(packed)) << window_name(main_window_id(5s, true)) << setup.log();

  // "Save": the loaded show is its current file, so no dialog asks. The
  // program's own set file holds its tracks.
  run_command("xdotool mousemove 400 400");
  EXPECT_TRUE(eventually(
      [&] {
        run_command("xdotool key --clearmodifiers ctrl+s");
        std::this_thread::sleep_for(500ms);
        return entry_of(packed, "tav_saved.tvs").find("<Track ") != std::string::npos;
      },
      60s, 300ms))
      << setup.log();
  EXPECT_EQ(setup.stop(pid, SIGTERM), 0) << setup.log();

  EXPECT_EQ(run_command("unzip -Z1 " + quoted(packed)), "tav_saved.tvs\ntav_saved.tavpreload\n");
  EXPECT_NE(entry_of(packed, "tav_saved.tavpreload").find("<tavoscope_preload_file"), std::string::npos);
  EXPECT_NE(run_command("unzip -t " + quoted(packed)).find("No errors detected"), std::string::npos);
  const std::string set = entry_of(packed, "tav_saved.tvs");
  EXPECT_NE(set.find("title=\"Opening scene\""), std::string::npos) << set;
  EXPECT_LT(set.find("Opening scene"), set.find("Finale")) << set;
  EXPECT_EQ(tav_test::folder_entries(shows),
            (std::vector<std::string>{"evening.tav", "evening.tavshowfile", "sets"}));
  EXPECT_TRUE(tav_test::folder_entries(temporary).empty());
  for (const std::string& name : tav_test::folder_entries(setup.work()))
    EXPECT_EQ(name.find("tav_saved"), std::string::npos) << "left in the working folder: " << name;
}

TEST(E2EShow, ANonZipShowIsRefusedAndNothingIsOverwritten) {
  if (getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X server";
  installation setup;
  const std::string fake = setup.file("not-a-show.tav");
  const std::string bytes = "<TavoscopeSet_V2_0/>\nthis was never a ZIP archive\n";
  tav_test::write_file(fake, bytes);
  const pid_t pid = setup.start({fake});
  ASSERT_FALSE(window_id("Error", 120s, true).empty()) << setup.log();
  dismiss_errors();
  ASSERT_TRUE(setup.wait_for_log("Frame loop: 50 frames drawn")) << setup.log();
  // Refused: the title does not name it, and "Save" has no file to write to.
  EXPECT_FALSE(title_names(fake, 3s));
  EXPECT_EQ(setup.stop(pid, SIGTERM), 0) << setup.log();

  EXPECT_EQ(tav_test::read_file(fake), bytes);
  EXPECT_FALSE(tav_test::file_exists(fake + ".tmp"));
  const std::string config = tav_test::read_file(setup.config_file("config.xml"));
  EXPECT_NE(config.find("lasterror=\"The file " + fake + " is not a packed show file\""), std::string::npos)
      << config;
}
