// The engine's step tables and the extension check text.
#include <app/program/tav_engine.h>
#include <app/program/tav_gl_extensions.h>
#include <app/tav_config.h>
#include <tests/support/tav_test_support.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <stdexcept>

namespace {

// Copies the step names in table order, so an index in the result is also the step's position in
// the table.
std::vector<std::string> names(const std::vector<t_engine_step>& steps) {
  std::vector<std::string> out;
  for (const t_engine_step& step : steps) out.push_back(step.name);
  return out;
}

}  // namespace

// Steps two, three and four each throw a different kind of value, and "five" in ran proves that
// the run went on past all three.
TEST(EngineSteps, AFailingStepIsReportedAndTheNextRuns) {
  std::vector<std::string> ran;
  std::vector<std::string> failed;
  const std::vector<t_engine_step> steps = {
      {"one", [&] { ran.push_back("one"); }},   {"two", [&] { throw std::runtime_error("broken"); }},
      {"three", [&] { throw "c string"; }},     {"four", [&] { throw 42; }},
      {"five", [&] { ran.push_back("five"); }},
  };
  run_guarded_steps(steps, [&](const char* step, const std::string& what) {
    failed.push_back(std::string(step) + ": " + what);
  });
  EXPECT_EQ(ran, (std::vector<std::string>{"one", "five"}));
  // The reported text depends on what was thrown: a std::exception gives its what(), a C string
  // gives itself, and anything else, here the int 42, gives a fixed text.
  EXPECT_EQ(failed, (std::vector<std::string>{"two: broken", "three: c string", "four: unknown exception"}));
}

TEST(EngineSteps, AConfigurationThatCannotBeSavedFailsItsTeardownStep) {
  // Points into the teardown table and is used after the loop, so that table has to outlive the
  // call that returns it.
  const t_engine_step* save = nullptr;
  for (const t_engine_step& step : engine_teardown_steps())
    if (step.name == std::string("save configuration")) save = &step;
  ASSERT_NE(save, nullptr);
  // Declared outside the block because the path is still needed for the expected message once the
  // folder is gone.
  std::string folder;
  {
    tav_test::temp_dir dir;
    folder = dir.path();
    // The save step takes no arguments and works on this global, so the test installs its own
    // configuration and must free it again.
    engine_config = new tav_config(folder);
    save->run();  // a folder that exists: saved
    EXPECT_TRUE(tav_test::file_exists(folder + "/config.xml"));
  }
  // The folder is gone: nothing can be written, and the step says so.
  std::vector<std::string> failed;
  // The braces copy the step into a one-element list, so the failure arrives through the callback
  // instead of ending the test.
  run_guarded_steps({*save}, [&](const char* step, const std::string& what) {
    failed.push_back(std::string(step) + ": " + what);
  });
  // Released before the assertion below, which returns on failure and would otherwise leave the
  // global set for later tests.
  delete engine_config;
  engine_config = nullptr;
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0], "save configuration: cannot write " + folder + "/config.xml");
}

// What the order must keep, not the whole list: services come up before
// their users and go down after them, and nothing is lost at shutdown.
class EngineStepOrder : public ::testing::Test {
protected:
  // A missing name records a failure and yields steps.size(), one past the last valid index. The
  // check is an EXPECT because a fatal assertion cannot be used in a function that returns a
  // value.
  static size_t index_of(const std::vector<t_engine_step>& steps, const std::string& name) {
    const std::vector<std::string> all = names(steps);
    const auto found = std::find(all.begin(), all.end(), name);
    EXPECT_NE(found, all.end()) << "no step \"" << name << "\"";
    return static_cast<size_t>(found - all.begin());
  }
  // The set drops duplicates, so names a, b, b give 2 against 3. index_of finds only the first
  // match, so the order checks rely on this.
  static void expect_unique(const std::vector<t_engine_step>& steps) {
    const std::vector<std::string> all = names(steps);
    const std::set<std::string> unique(all.begin(), all.end());
    EXPECT_EQ(unique.size(), all.size()) << "a step name says which step failed: each once";
  }
};

TEST_F(EngineStepOrder, CreationStartsWithTheServicesAndLoadsTheWidgetTreeLast) {
  const std::vector<t_engine_step>& steps = engine_creation_steps();
  expect_unique(steps);
  EXPECT_EQ(index_of(steps, "heap manager"), 0u) << "large buffers for everything after it";
  EXPECT_EQ(index_of(steps, "configuration"), 1u) << "every later step reads settings";
  EXPECT_LT(index_of(steps, "event dispatcher"), index_of(steps, "widget registry"));
  EXPECT_LT(index_of(steps, "widget registry"), index_of(steps, "widget tree from the environment"));
  EXPECT_EQ(index_of(steps, "widget tree from the environment"), steps.size() - 1)
      << "a loaded tree is drawn above the program's own widgets";
}

TEST_F(EngineStepOrder, AFrameDrawsWidgetsFirstAndFlushesTheLogLast) {
  const std::vector<t_engine_step>& steps = engine_frame_steps();
  expect_unique(steps);
  EXPECT_EQ(index_of(steps, "widget pass"), 0u);
  EXPECT_LT(index_of(steps, "widget pass"), index_of(steps, "key event"))
      << "a key press is seen by one pass";
  EXPECT_EQ(index_of(steps, "log window"), steps.size() - 1)
      << "what the other steps logged shows this frame";
}

TEST_F(EngineStepOrder, TeardownSavesTheConfigurationBeforeReleasingIt) {
  const std::vector<t_engine_step>& steps = engine_teardown_steps();
  expect_unique(steps);
  const size_t save = index_of(steps, "save configuration");
  const size_t release = index_of(steps, "release configuration");
  // Requires direct neighbours, not just the right order: with the save at 8 the release must be
  // at 9, so no step between them can change a setting that is then lost.
  EXPECT_EQ(release, save + 1) << "the last release drops the store unsaved";
  // Every step that may still change a setting runs before the save.
  for (const char* user :
       {"widget registry", "media cache", "audio manager", "event dispatcher", "osc", "show documents"})
    EXPECT_LT(index_of(steps, user), save) << user;
  // Mirrors creation, where the heap manager comes first.
  EXPECT_EQ(index_of(steps, "heap manager"), steps.size() - 1) << "buffers of every other step go back first";
}

TEST(GlExtensions, MissingOnesOneLineEach) {
  std::set<std::string> all(required_gl_extensions().begin(), required_gl_extensions().end());
  EXPECT_EQ(missing_gl_extensions_text(all), "");

  std::set<std::string> without = all;
  without.erase("GL_EXT_framebuffer_multisample");
  EXPECT_EQ(missing_gl_extensions_text(without),
            "Driver does not support OpenGL Extension GL_EXT_framebuffer_multisample\n");

  // Adds to the earlier erase, so two extensions are now missing and two lines are expected. The
  // second argument puts a heading and a blank line before them.
  without.erase("GL_ARB_fragment_shader");
  EXPECT_EQ(missing_gl_extensions_text(without, "Missing GL version"),
            "OpenGL Extensions Init Error: Missing GL version\n\n"
            "Driver does not support OpenGL Extension GL_ARB_fragment_shader\n"
            "Driver does not support OpenGL Extension GL_EXT_framebuffer_multisample\n");
  // Pins the end of the list: an extension appended after this one makes the test fail.
  EXPECT_EQ(required_gl_extensions().back(), "GL_ARB_vertex_array_object");
}
