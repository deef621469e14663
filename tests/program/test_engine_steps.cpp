// The engine's step tables and the extension check text.
#include <app/program/tav_engine.h>
#include <app/program/tav_gl_extensions.h>
#include <app/tav_config.h>
#include <tests/support/tav_test_support.h>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

std::vector<std::string> names(const std::vector<t_engine_step>& steps) {
  std::vector<std::string> out;
  for (const t_engine_step& step : steps) out.push_back(step.name);
  return out;
}

}  // namespace

TEST(EngineSteps, AFailingStepIsReportedAndTheNextRuns) {
  std::vector<std::string> ran;
  std::vector<std::string> failed;
  const std::vector<t_engine_step> steps = {
      {"one", [&] { ran.push_back("one"); }},
      {"two", [&] { throw std::runtime_error("broken"); }},
      {"three", [&] { throw "c string"; }},
      {"four", [&] { throw 42; }},
      {"five", [&] { ran.push_back("five"); }},
  };
  run_guarded_steps(steps, [&](const char* step, const std::string& what) {
    failed.push_back(std::string(step) + ": " + what);
  });
  EXPECT_EQ(ran, (std::vector<std::string>{"one", "five"}));
  EXPECT_EQ(failed, (std::vector<std::string>{"two: broken", "three: c string",
                                              "four: unknown exception"}));
}

TEST(EngineSteps, AConfigurationThatCannotBeSavedFailsItsTeardownStep) {
  const t_engine_step* save = nullptr;
  for (const t_engine_step& step : engine_teardown_steps())
    if (step.name == std::string("save configuration")) save = &step;
  ASSERT_NE(save, nullptr);
  std::string folder;
  {
    tav_test::temp_dir dir;
    folder = dir.path();
    engine_config = new tav_config(folder);
    save->run();  // a folder that exists: saved
    EXPECT_TRUE(tav_test::file_exists(folder + "/config.xml"));
  }
  // The folder is gone: nothing can be written, and the step says so.
  std::vector<std::string> failed;
  run_guarded_steps({*save}, [&](const char* step, const std::string& what) {
    failed.push_back(std::string(step) + ": " + what);
  });
  delete engine_config;
  engine_config = nullptr;
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0], "save configuration: cannot write " + folder + "/config.xml");
}

TEST(EngineSteps, OrderOfCreationFrameAndTeardown) {
  EXPECT_EQ(names(engine_creation_steps()),
            (std::vector<std::string>{"heap manager", "configuration", "text renderer",
                                      "media cache", "audio manager", "movie decoders",
                                      "effect registry", "event dispatcher", "widget resolver", "osc", "dmx", "midi",
                                      "timer device", "keyboard", "tuio", "widget registry",
                                      "track and layer managers", "render output", "set", "editor",
                                      "lower-left panel", "skin",
                                      "widget tree from the environment"}));
  EXPECT_EQ(names(engine_frame_steps()),
            (std::vector<std::string>{"widget pass", "compose tracks", "key event", "osc", "movie decoders",
                                      "media cache", "io devices", "log window"}));
  EXPECT_EQ(names(engine_teardown_steps()),
            (std::vector<std::string>{"osc", "midi", "dmx", "keyboard", "tuio", "timer device",
                                      "widget resolver", "editor", "track and layer managers",
                                      "widget registry", "effect registry",
                                      "movie decoders",
                                      "media cache", "skin", "text renderer", "audio manager",
                                      "event dispatcher", "save configuration",
                                      "release configuration", "heap manager"}));
}

TEST(GlExtensions, MissingOnesOneLineEach) {
  std::set<std::string> all(required_gl_extensions().begin(), required_gl_extensions().end());
  EXPECT_EQ(missing_gl_extensions_text(all), "");

  std::set<std::string> without = all;
  without.erase("GL_EXT_framebuffer_multisample");
  EXPECT_EQ(missing_gl_extensions_text(without),
            "Driver does not support OpenGL Extension GL_EXT_framebuffer_multisample\n");

  without.erase("GL_ARB_fragment_shader");
  EXPECT_EQ(missing_gl_extensions_text(without, "Missing GL version"),
            "OpenGL Extensions Init Error: Missing GL version\n\n"
            "Driver does not support OpenGL Extension GL_ARB_fragment_shader\n"
            "Driver does not support OpenGL Extension GL_EXT_framebuffer_multisample\n");
  EXPECT_EQ(required_gl_extensions().back(), "GL_ARB_vertex_array_object");
}
