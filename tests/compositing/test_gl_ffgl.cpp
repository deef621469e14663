// The FreeFrameGL host with the test plug-ins built beside these tests:
// parameters as sliders (64 of 70), one instance per owner, a resize making
// the instance once again, broken libraries refused without harm.
#include <compositing/tav_compositing_hooks.h>
#include <compositing/tav_effectregistry.h>
#include <compositing/tav_fbo.h>
#include <compositing/tav_fxffgl.h>
#include <compositing/tav_render.h>
#include <gtest/gtest.h>
#include <media/tav_globalmediacache.h>
#include <widgets/tav_slider.h>

#include <filesystem>
#include <fstream>

#include "tav_gl_compositing_fixture.h"

namespace {

// Stands in for a clip (its type id): it gets the size it asks for.
struct owner_widget : tav_widget {
  int type_id() override { return 55; }
};

// Gives each test a plug-in folder of its own. A test first copies libraries in with install(),
// then makes the registry on that folder, and addresses a plug-in by its file name without the
// extension. run() renders one owner through the plug-in, and first_pixel() reads the result back.
class GLFreeFrame : public tav_gl_compositing_test {
protected:
  void SetUp() override {
    tav_gl_compositing_test::SetUp();
    // copy_file() does not create missing directories, so install() depends on this one.
    std::filesystem::create_directories(folder.path() + "/plugins");
  }
  void TearDown() override {
    // As a member the registry would otherwise live until the fixture is destroyed, which is after
    // the base TearDown.
    registry.reset();
    tav_gl_compositing_test::TearDown();
  }
  // Throws if the target name is already present, so each name can be installed once per test.
  void install(const char* plugin, const std::string& as) {
    std::filesystem::copy_file(std::string(TAV_FFGL_TEST_DIR) + "/" + plugin + ".so",
                               folder.path() + "/plugins/" + as);
  }
  GLuint solid(int w, int h, uint8_t r, uint8_t g, uint8_t b) {
    // The cast comes first so that the whole product is computed in size_t. Each pixel takes four
    // bytes, with alpha fixed at 255.
    std::vector<uint8_t> p(static_cast<size_t>(w) * h * 4);
    for (size_t i = 0; i < p.size(); i += 4) {
      p[i] = r;
      p[i + 1] = g;
      p[i + 2] = b;
      p[i + 3] = 255;
    }
    GLuint t = tav_globalmediacache::get_texture(w, h, texture_kept, texture_uncompressed, GL_RGBA);
    glBindTexture(GL_TEXTURE_2D, t);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, p.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return t;
  }
  // Renders with identity matrices and ends any framebuffer binding left over before the caller
  // reads pixels. On success the result is a texture name; otherwise it is a status such as
  // unavailable, hence the signed type.
  long run(tav_widget& owner, GLuint input, int w, int h) {
    gl_push_identity_2d();
    t_saved_viewport saved;
    const long result = registry->render_effect("Invert", nullptr, input, tav_wptr<tav_widget>(&owner), w, h);
    FramebufferObject::disable();
    gl_pop_identity_2d();
    return result;
  }
  // w and h must be the size of the texture. One pixel is enough because the inputs are a single
  // colour.
  std::vector<uint8_t> first_pixel(long texture, int w, int h) {
    std::vector<uint8_t> p = texture_pixels(static_cast<GLuint>(texture), w, h);
    return {p[0], p[1], p[2], p[3]};
  }

  tav_test::temp_dir folder;
  std::unique_ptr<tav_effectregistry> registry;
};

}  // namespace

TEST_F(GLFreeFrame, APlugInShows64SlidersAndInvertsPerOwner) {
  install("ffgl_invert", "Invert.so");
  registry = std::make_unique<tav_effectregistry>(folder.path());
  ASSERT_TRUE(registry->ensure_loaded("Invert"));
  // Plug-ins are reachable by name, never offered for selection.
  EXPECT_EQ(std::count(registry->selectable_names().begin(), registry->selectable_names().end(), "Invert"),
            0);
  auto* plugin = dynamic_cast<tav_fxffgl*>(registry->effect("Invert"));
  ASSERT_NE(plugin, nullptr);
  EXPECT_EQ(plugin->params.size(), 64u);
  EXPECT_EQ(plugin->params[0].label, "Amount");

  owner_widget a, b;
  const GLuint input = solid(32, 32, 10, 100, 250);
  // Each colour channel becomes 255 minus its input: 10 gives 245, 100 gives 155, 250 gives 5.
  // Alpha stays 255.
  EXPECT_EQ(first_pixel(run(a, input, 32, 32), 32, 32), (std::vector<uint8_t>{245, 155, 5, 255}));
  // The second clip turns its Amount down: its own instance shows the input.
  registry->param_widget("Invert", tav_wptr<tav_widget>(&b), 0)->set_value(0.0f);
  EXPECT_EQ(first_pixel(run(b, input, 32, 32), 32, 32), (std::vector<uint8_t>{10, 100, 250, 255}));
  // a is rendered again after b to show that b's slider value did not reach a's instance.
  EXPECT_EQ(first_pixel(run(a, input, 32, 32), 32, 32), (std::vector<uint8_t>{245, 155, 5, 255}));
  ASSERT_NE(plugin->instance_of(&a), nullptr);
  ASSERT_NE(plugin->instance_of(&b), nullptr);
  EXPECT_NE(plugin->instance_of(&a)->id, plugin->instance_of(&b)->id);

  // A new size makes the instance again, once.
  EXPECT_EQ(plugin->instance_of(&a)->instantiations, 1);
  const GLuint larger = solid(48, 40, 10, 100, 250);
  run(a, larger, 48, 40);
  // The second run at 48 by 40 must reuse the instance, so the count goes from 1 to 2 and not to
  // 3.
  run(a, larger, 48, 40);
  EXPECT_EQ(plugin->instance_of(&a)->instantiations, 2);
  EXPECT_EQ(plugin->instance_of(&a)->width, 48);

  // The owners are locals of this test, so their instances are dropped while the pointers are
  // still valid.
  registry->forget_owner(&a);
  registry->forget_owner(&b);
  EXPECT_EQ(plugin->instance_of(&a), nullptr);
}

// The plug-in gets its clip's play position in seconds; an owner the clip
// hook does not know (the render output, a clip while no hook is installed)
// runs at 0.
TEST_F(GLFreeFrame, PlugInsRunAtTheirClipsPlayTime) {
  install("ffgl_invert", "Invert.so");
  registry = std::make_unique<tav_effectregistry>(folder.path());
  ASSERT_TRUE(registry->ensure_loaded("Invert"));
  owner_widget clip, other;
  for (owner_widget* owner : {&clip, &other}) {
    // Parameter 1 makes the output depend on the time. It is switched on for both owners, so they
    // differ only in what the hook answers.
    tav_wptr<tav_widget> show_time = registry->param_widget("Invert", tav_wptr<tav_widget>(owner), 1);
    ASSERT_TRUE(show_time);
    EXPECT_EQ(show_time->get_caption(), "Show time");
    show_time->set_value(1.0f);
  }
  double position_ms = 4000.0;
  // Captures by reference: changing position_ms in the loop changes the next answer, and the hook
  // must not outlive these locals.
  compositing_host().clip_play_state = [&](tav_widget& owner, double& ms, double&) {
    if (&owner != &clip) return false;
    ms = position_ms;
    return true;
  };
  const GLuint input = solid(16, 16, 10, 100, 250);
  struct row {
    owner_widget* owner;
    double position_ms;
    int red, green;
  };
  // Red grows with the seconds: 4.0 s gives 255 * 0.4 = 102, and 7.5 s gives 255 * 0.75 = 191.25,
  // so 191. The last row also sets 4000 ms, but the hook refuses that owner and it renders at 0.
  const row rows[] = {{&clip, 4000.0, 102, 255}, {&clip, 7500.0, 191, 255}, {&other, 4000.0, 0, 0}};
  for (const row& r : rows) {
    position_ms = r.position_ms;
    const std::vector<uint8_t> p = first_pixel(run(*r.owner, input, 16, 16), 16, 16);
    EXPECT_NEAR(p[0], r.red, 1) << r.position_ms << (r.owner == &clip ? " clip" : " other");
    EXPECT_EQ(p[1], r.green) << r.position_ms;
  }
  // Removes the references to this test's locals, and lets the next line check that the clip falls
  // back to 0 without a hook.
  compositing_host().clip_play_state = nullptr;
  EXPECT_EQ(first_pixel(run(clip, input, 16, 16), 16, 16)[1], 0);
  registry->forget_owner(&clip);
  registry->forget_owner(&other);
}

TEST_F(GLFreeFrame, BrokenLibrariesAreRefusedWithAReport) {
  install("ffgl_noentry", "NoEntry.so");
  install("ffgl_crash", "Crash.so");
  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // registry is made.
  std::ofstream(folder.path() + "/plugins/Text.so") << "not a library";
  registry = std::make_unique<tav_effectregistry>(folder.path());
  for (const char* name : {"NoEntry", "Crash", "Text"}) {
    SCOPED_TRACE(name);
    // The name is still registered; the refusal only comes when the library is loaded.
    ASSERT_NE(registry->effect(name), nullptr);
    EXPECT_FALSE(registry->ensure_loaded(name));
    owner_widget owner;
    EXPECT_EQ(registry->render_effect(name, nullptr, 1, tav_wptr<tav_widget>(&owner), 16, 16),
              tav_effectregistry::unavailable);
  }
  std::string why;
  EXPECT_FALSE(tav_fxffgl::probe_in_child(folder.path() + "/plugins/NoEntry.so", why));
  EXPECT_EQ(why, "it has no entry point plugMain");
  // The crash has to stay out of the test process, which goes on to read the reason from why.
  EXPECT_FALSE(tav_fxffgl::probe_in_child(folder.path() + "/plugins/Crash.so", why));
  EXPECT_EQ(why, "the plug-in crashed in its probe");
}
