// Effects: the source parser's table of cases, effect packs built here as
// ZIP archives, the registry's scan rules, and effect passes read back
// (inverting, a history sampler, an accumulation buffer of two owners).
#include <compositing/tav_effectbase.h>
#include <compositing/tav_effectregistry.h>
#include <compositing/tav_fbo.h>
#include <compositing/tav_fxpack.h>
#include <compositing/tav_render.h>
#include <gtest/gtest.h>
#include <media/tav_globalmediacache.h>
#include <tinyxml.h>
#include <widgets/tav_colorpicker.h>
#include <widgets/tav_slider.h>
#include <wx/wfstream.h>
#include <wx/zipstrm.h>

#include <array>
#include <filesystem>
#include <map>
#include <string>

#include "tav_gl_compositing_fixture.h"

namespace {

// An effect whose load is its parse (what a pack does after unpacking).
struct parsed_effect : tav_effectbase {
  bool load() override { return true; }
};

// A ZIP archive of (member name, bytes).
void write_zip(const std::string& path, const std::vector<std::pair<std::string, std::string>>& members) {
  wxFFileOutputStream file(path);
  wxZipOutputStream zip(file);
  for (const auto& member : members) {
    zip.PutNextEntry(member.first);
    zip.Write(member.second.data(), member.second.size());
  }
  // Writes the archive's directory; without it a reader finds no members.
  zip.Close();
}

// Inverts red, green and blue and keeps alpha. The uniform's name tells the parser what to bind:
// plus_0 receives the effect's input.
const char* const invert_source =
    "uniform sampler2D tav_tex_plus_0_tav;\n"
    "void main() { vec4 c = texture2D(tav_tex_plus_0_tav, gl_TexCoord[0].xy);"
    " gl_FragColor = vec4(1.0 - c.rgb, c.a); }\n";

// A 2 x 2 grey PGM picture.
const char* const grey_pgm = "P2\n2 2\n255\n10 20\n30 40\n";

// Packs have to be written before make_registry(), because the registry scans the folder as it is
// built; packs changed later need scan_effects. An effect is then run with run(), and the texture
// it returns is read with pixel().
class GLEffects : public tav_gl_compositing_test {
protected:
  void SetUp() override {
    tav_gl_compositing_test::SetUp();
    // The folder is a static setting shared by all effects, so TearDown has to reset it.
    tav_effectbase::set_texture_folder(textures.path());
  }
  void TearDown() override {
    // The registry goes first, while env with its managers and widget registry still exists; the
    // base TearDown destroys those.
    registry.reset();
    tav_effectbase::set_texture_folder(std::string());
    tav_gl_compositing_test::TearDown();
  }
  void make_registry() { registry = std::make_unique<tav_effectregistry>(folder.path()); }
  std::string pack(const std::string& name, const std::string& source,
                   std::vector<std::pair<std::string, std::string>> extra = {}) {
    // The source becomes the first member and carries the pack's name under effects/; a pack
    // without such a member is refused.
    extra.insert(extra.begin(), {"effects/" + name + ".tvf", source});
    const std::string path = folder.file(name + ".fxpack");
    write_zip(path, extra);
    return path;
  }
  // Fills a texture of render size with one opaque colour. A uniform input gives the effects used
  // here a uniform result, so pixel() needs to look at only one corner.
  GLuint solid(uint8_t r, uint8_t g, uint8_t b) {
    std::vector<uint8_t> p(static_cast<size_t>(w()) * h() * 4);
    for (size_t i = 0; i < p.size(); i += 4) {
      p[i] = r;
      p[i + 1] = g;
      p[i + 2] = b;
      p[i + 3] = 255;
    }
    GLuint t = tav_globalmediacache::get_texture(w(), h(), texture_kept, texture_uncompressed, GL_RGBA);
    glBindTexture(GL_TEXTURE_2D, t);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w(), h(), GL_RGBA, GL_UNSIGNED_BYTE, p.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    owned.push_back(t);
    return t;
  }
  std::array<int, 4> pixel(GLuint texture) {
    const std::vector<uint8_t> p = texture_pixels(texture, w(), h());
    return {p[0], p[1], p[2], p[3]};
  }
  // One pass in the registry, as the render output runs its final effect.
  long run(const std::string& name, GLuint input, tav_widget* owner) {
    // The matrix push and pop must stay paired, and the framebuffer is released in between, so
    // later drawing does not land in the effect's target. A positive result is the output
    // texture's name; a missing effect gives tav_effectregistry::unavailable.
    gl_push_identity_2d();
    t_saved_viewport saved;
    const long result = registry->render_effect(name, nullptr, input, tav_wptr<tav_widget>(owner), w(), h());
    FramebufferObject::disable();
    gl_pop_identity_2d();
    return result;
  }
  int w() const { return compositing_env::render_w; }
  int h() const { return compositing_env::render_h; }

  tav_test::temp_dir folder, textures;
  std::unique_ptr<tav_effectregistry> registry;
  std::vector<GLuint> owned;
};

}  // namespace

TEST_F(GLEffects, TheParserReadsTheNamingConventions) {
  struct row {
    const char* declaration;
    bool ok;
    const char* error;  // start of the message, "" when none
    size_t params, builtins, samplers;
  };
  // An x stands for the decimal point, which GLSL names cannot hold: 0x5 is 0.5. A slider with two
  // or four numbers instead of three is accepted but yields no parameter. In an aux texture's name
  // the last underscore becomes the dot, missing_png to missing.png, and the effect's name is put
  // in front. The blank before a semicolon keeps millis from being counted as a builtin.
  const row rows[] = {
      {"uniform float tav_speed_tav;", false, "unknown uniform named speed Fx", 0, 0, 0},
      {"uniform float tav_wrongwidget_A_0_1_0_tav;", false,
       "unknown effect widget type (token,fx name) wrongwidget,Fx", 0, 0, 0},
      {"uniform float tav_vertslider_A_0_one_0_tav;", false, "ill formatted number (token,fx name) one,Fx", 0,
       0, 0},
      {"uniform sampler2D tav_tex_missing_png_tav;", false,
       "corrupt shader missing aux texture Fxmissing.png Fx", 0, 0, 0},
      {"uniform float tav_vertslider_Mix_0_1_0x5_tav;", true, "", 1, 0, 0},
      {"uniform float tav_vertslider_Gain_0_2_tav;", true, "", 0, 0, 0},
      {"uniform float tav_vertslider_Gain_0_2_0_1_tav;", true, "", 0, 0, 0},
      {"uniform vec4 tav_colorcontrol_Tint_1_0x5_0_1_tav;", true, "", 1, 0, 0},
      {"uniform float tav_millis_tav ;", true, "", 0, 0, 0},
      {"uniform float tav_outputLuminance1x1_tav;", true, "", 0, 1, 0},
      {"uniform sampler2D tav_tex_minus_2_tav;", true, "", 0, 0, 1},
      {"/* uniform float tav_speed_tav; */ uniform float tav_millis_tav;", true, "", 0, 1, 0},
      {"// uniform float tav_speed_tav;\nuniform float tav_millis_tav;", true, "", 0, 1, 0},
      // "/*/" closes itself: what follows is read.
      {"/*/ uniform float tav_speed_tav; */", false, "unknown uniform named speed Fx", 0, 0, 0},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.declaration);
    parsed_effect fx;
    fx.name = "Fx";
    std::string error;
    const std::string source = std::string(r.declaration) + "\nvoid main() { gl_FragColor = vec4(1.0); }\n";
    EXPECT_EQ(fx.parse_source(source, error), r.ok);
    EXPECT_EQ(error, r.error);
    EXPECT_EQ(fx.params.size(), r.params);
    EXPECT_EQ(fx.builtins.size(), r.builtins);
    EXPECT_EQ(fx.samplers.size(), r.samplers);
  }
  // Sliders and colours share params, textures share samplers, and each list keeps the order of
  // declaration.
  parsed_effect fx;
  fx.name = "Fx";
  std::string error;
  ASSERT_TRUE(
      fx.parse_source("uniform float tav_vertslider_Mix_0_1_0x5_tav;\n"
                      "uniform vec4 tav_colorcontrol_Tint_1_0x5_0_1_tav;\n"
                      "uniform sampler2D tav_tex_minus_2_tav;\n"
                      "uniform sampler2D tav_tex_render_minus_3_tav;\n"
                      "uniform sampler2D tav_accum_buffer_0_tav;\n"
                      "void main() { gl_FragColor = vec4(1.0); }\n",
                      error));
  EXPECT_EQ(fx.params[0].label, "Mi.");
  // For a slider the third number, the default, lands in c; for the colour below, the second
  // number, green, lands in b.
  EXPECT_DOUBLE_EQ(fx.params[0].c, 0.5);
  EXPECT_EQ(fx.params[1].type, tav_effectbase::param_colour);
  EXPECT_DOUBLE_EQ(fx.params[1].b, 0.5);
  EXPECT_EQ(fx.samplers[0].offset, -2);
  EXPECT_EQ(fx.samplers[1].kind, tav_effectbase::sampler_kind::history);
  EXPECT_EQ(fx.samplers[1].offset, -3);
  // Attachment 0 takes the picture; accumulation buffer 0 adds attachment 1.
  EXPECT_EQ(fx.draw_buffers, (std::vector<unsigned>{GL_COLOR_ATTACHMENT0_EXT, GL_COLOR_ATTACHMENT1_EXT}));
  EXPECT_EQ(fx.extra_samplers.size(), 3u);
  // A version 130 source is refused; in a comment it does no harm.
  EXPECT_FALSE(fx.parse_source("#version 130\nvoid main() {}\n", error));
  EXPECT_TRUE(fx.parse_source("// #version 130\nvoid main() { gl_FragColor = vec4(1.0); }\n", error));
}

TEST_F(GLEffects, BufferNumbersAndHistoryLengthsAreCappedWithANote) {
  parsed_effect fx;
  fx.name = "Fx";
  std::string error;
  ASSERT_TRUE(fx.parse_source(
      "uniform sampler2D tav_accum_buffer_999_tav;\nuniform sampler2D tav_tex_render_minus_100000_tav;\n"
      "void main() { gl_FragColor = vec4(1.0); }\n",
      error));
  // For an accumulation sampler, offset holds the buffer number, counted from 0, so 999 becomes
  // the maximum less one. History offsets are negative, so -100000 is raised to
  // -max_history_frames. Parsing still succeeds, and the two caps leave two notes.
  EXPECT_EQ(fx.samplers[0].offset, tav_effectbase::max_accumulation_buffers() - 1);
  EXPECT_EQ(fx.samplers[1].offset, -tav_effectbase::max_history_frames);
  EXPECT_EQ(fx.notes.size(), 2u);
}

TEST_F(GLEffects, APackUnpacksItsTexturesPrivatelyAndParses) {
  const std::string source =
      "uniform sampler2D tav_tex_my_noise_pgm_tav;\nvoid main() { gl_FragColor = "
      "texture2D(tav_tex_my_noise_pgm_tav, gl_TexCoord[0].xy); }\n";
  tav_fxpack fx("Grain");
  // The second extra member's name climbs out of its folder with "..". The pack must still load,
  // without a file appearing beside the textures folder.
  ASSERT_TRUE(fx.load_from(
      pack("Grain", source, {{"textures/my_noise.pgm", grey_pgm}, {"textures/../../evil", "x"}})));
  EXPECT_TRUE(fx.is_valid());
  ASSERT_EQ(fx.samplers.size(), 1u);
  EXPECT_EQ(fx.samplers[0].image_w, 2);
  // The pack's name is put before the file name, so equal file names in two packs do not collide.
  const std::string unpacked = textures.path() + "/Grainmy_noise.pgm";
  ASSERT_TRUE(std::filesystem::exists(unpacked));
  EXPECT_EQ(std::filesystem::status(unpacked).permissions() & std::filesystem::perms::group_all,
            std::filesystem::perms::none);
  EXPECT_FALSE(std::filesystem::exists(textures.path() + "/../evil"));
  // No source: refused.
  tav_fxpack empty("Empty");
  write_zip(folder.file("Empty.fxpack"), {{"textures/a.pgm", grey_pgm}});
  EXPECT_FALSE(empty.load_from(folder.file("Empty.fxpack")));
}

TEST_F(GLEffects, TheRegistryScansSortedAndHidesSystemAndDraftPacks) {
  const std::string plain = "void main() { gl_FragColor = vec4(1.0); }\n";
  // The packs are written out of order, so the sorting shows. Capitals come before small letters,
  // which puts sys_yuv420bgra last.
  pack("Zeta", plain);
  pack("Alpha", plain);
  pack("sys_yuv420bgra", plain);
  pack("_Draft", plain);
  // A .zip is scanned like a .fxpack. Both Alpha files stay in the list under the same name rather
  // than one replacing the other.
  write_zip(folder.file("Alpha.zip"), {{"effects/Alpha.tvf", plain}});
  make_registry();
  EXPECT_EQ(registry->effect_names(), (std::vector<std::string>{"Alpha", "Alpha", "Zeta", "sys_yuv420bgra"}));
  EXPECT_EQ(registry->selectable_names(),
            (std::vector<std::string>{tav_render::no_effect, "Alpha", "Alpha", "Zeta"}));
  // System packs are hidden only from the selectable list and still load by name; a leading
  // underscore keeps a pack out altogether.
  EXPECT_TRUE(registry->ensure_loaded("sys_yuv420bgra"));
  EXPECT_FALSE(registry->ensure_loaded("_Draft"));
  // A rescan rebuilds the list; adding to the old one would give 8.
  registry->scan_effects();
  EXPECT_EQ(registry->effect_names().size(), 4u);
}

TEST_F(GLEffects, ShippedEffectsAllCompile) {
  registry = std::make_unique<tav_effectregistry>(std::string(TAV_TEST_RESOURCES_DIR) + "/effects/");
  ASSERT_GE(registry->effect_names().size(), 16u);
  for (const std::string& name : registry->effect_names()) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(registry->ensure_loaded(name));
    EXPECT_TRUE(registry->effect(name)->is_valid());
  }
  for (const char* display : {"0-No-Effect", "sys_yuv420bgra", "sys_FFMpegBGRA", "sys_jitter",
                              "sys_SlowMotion", "sys_yuv420bgra_slomo", "sys_FFMpegBGRASlowMotion"})
    EXPECT_NE(registry->effect(display), nullptr) << display;
  // Every one runs over a picture for the render output.
  env->make_managers();
  // The render output is a local made after the managers, so it is gone before TearDown deletes
  // them.
  tav_render render;
  const GLuint input = solid(100, 150, 200);
  for (const std::string& name : registry->effect_names()) EXPECT_GT(run(name, input, &render), 0) << name;
}

TEST_F(GLEffects, AnInvertingEffectReadsBack) {
  pack("Invert", invert_source);
  make_registry();
  env->make_managers();
  tav_render render;
  const long result = run("Invert", solid(10, 100, 250), &render);
  // The result is used as a texture name next, so an error code must stop the test here.
  ASSERT_GT(result, 0);
  EXPECT_EQ(pixel(static_cast<GLuint>(result)), (std::array<int, 4>{245, 155, 5, 255}));
  EXPECT_EQ(run("Missing", solid(0, 0, 0), &render), tav_effectregistry::unavailable);
}

TEST_F(GLEffects, AHistorySamplerSeesThePreviousOutput) {
  pack("Echo",
       "uniform sampler2D tav_tex_plus_0_tav;\nuniform sampler2D tav_tex_render_minus_1_tav;\n"
       "void main() { gl_FragColor = texture2D(tav_tex_render_minus_1_tav, gl_TexCoord[1].xy)"
       " + 0.001 * texture2D(tav_tex_plus_0_tav, gl_TexCoord[0].xy); }\n");
  // The input is weighted by 0.001 and rounds away in 8 bits: blue 3 adds 0.003 of a step. The
  // term still keeps the input sampler in use, as GLSL compilers may drop unused uniforms.
  make_registry();
  env->make_managers();
  tav_render render;
  const uint8_t red[4] = {255, 0, 0, 255}, green[4] = {0, 255, 0, 255};
  tav_wptr<tav_layer> layer =
      env->track(0)->place_clip(tav_wptr<tav_widget>(new tav_solid_source(4, 4, red)), 0);
  const GLuint input = solid(1, 2, 3);
  run("Echo", input, &render);  // asks for the history: it grows from the next frame on
  // Reading one frame back takes two entries, the current picture and the one before.
  EXPECT_EQ(render.history_length(), 2);
  render.compose();
  render.compose();
  env->track(0)->place_clip(tav_wptr<tav_widget>(new tav_solid_source(4, 4, green)), 0);
  render.compose();  // now green, the entry before it red
  // Red proves the sampler reads the entry before the newest; the newest itself is green.
  EXPECT_EQ(pixel(static_cast<GLuint>(run("Echo", input, &render))), (std::array<int, 4>{255, 0, 0, 255}));
}

// The shader writes the sum twice: gl_FragData[0] is the picture read back, gl_FragData[1] goes
// into the buffer for the owner's next pass.
TEST_F(GLEffects, AnAccumulationBufferIsKeptPerOwnerOverPasses) {
  // Each pass adds a quarter of the input to what the buffer held.
  pack("Accumulate",
       "uniform sampler2D tav_tex_plus_0_tav;\nuniform sampler2D tav_accum_buffer_0_tav;\n"
       "void main() { vec4 c = texture2D(tav_accum_buffer_0_tav, gl_TexCoord[1].xy)"
       " + 0.25 * texture2D(tav_tex_plus_0_tav, gl_TexCoord[0].xy);"
       " gl_FragData[0] = c; gl_FragData[1] = c; }\n");
  make_registry();
  env->make_managers();
  tav_render first, second;
  const GLuint input = solid(200, 100, 40);
  // From an empty buffer, red 200 adds 50 a pass: the first owner holds 100 after two passes, the
  // second 50 after one, and a third pass for the first gives 150. With one shared buffer the
  // second owner would already show 150.
  run("Accumulate", input, &first);
  const long twice = run("Accumulate", input, &first);
  const long once = run("Accumulate", input, &second);
  ASSERT_GT(twice, 0);
  ASSERT_GT(once, 0);
  const auto a = pixel(static_cast<GLuint>(twice)), b = pixel(static_cast<GLuint>(once));
  EXPECT_NEAR(a[0], 100, 2);
  EXPECT_NEAR(a[1], 50, 2);
  EXPECT_NEAR(b[0], 50, 2);
  EXPECT_NEAR(b[2], 10, 2);
  // Forgetting one owner leaves the other's buffer.
  registry->forget_owner(&second);
  EXPECT_NEAR(pixel(static_cast<GLuint>(run("Accumulate", input, &first)))[0], 150, 2);
}

TEST_F(GLEffects, ParameterWidgetsFollowTheDeclarationPerOwner) {
  pack("Levels",
       "uniform sampler2D tav_tex_plus_0_tav;\nuniform float tav_vertslider_Gain_2_10_0x5_tav;\n"
       "uniform float tav_vertslider_Level_0_10_0x5_tav;\n"
       "void main() { gl_FragColor = texture2D(tav_tex_plus_0_tav, gl_TexCoord[0].xy)"
       " * (tav_vertslider_Gain_2_10_0x5_tav + tav_vertslider_Level_0_10_0x5_tav) / 20.0; }\n");
  make_registry();
  env->make_managers();
  tav_render owner;
  auto* gain = dynamic_cast<tav_slider_ext*>(
      registry->param_widget("Levels", tav_wptr<tav_widget>(&owner), 0).get_or_null());
  auto* level = dynamic_cast<tav_slider_ext*>(
      registry->param_widget("Levels", tav_wptr<tav_widget>(&owner), 1).get_or_null());
  ASSERT_NE(gain, nullptr);
  ASSERT_NE(level, nullptr);
  EXPECT_FLOAT_EQ(gain->loval, 1.0f);
  EXPECT_FLOAT_EQ(gain->hival, 10.0f);
  // Level's declared default is a share of its range: 0.5 of 0 to 10 is 5.
  EXPECT_FLOAT_EQ(level->get_value(), 5.0f);
  std::map<std::string, float> values;
  registry->store_param_values("Levels", "p", values, tav_wptr<tav_widget>(&owner));
  EXPECT_EQ(values.size(), 2u);
  // Keys are the given prefix followed by the parameter's index, so p1 is Level.
  EXPECT_FLOAT_EQ(values["p1"], 5.0f);
  // A rescan releases the widgets; the owner gets fresh ones with the defaults.
  level->set_value(1.0f);
  // The pointer turns null once its widget is released. The raw pointers gain and level must not
  // be used after the rescan.
  tav_wptr<tav_widget> old(level);
  registry->scan_effects();
  EXPECT_FALSE(old);
  EXPECT_FLOAT_EQ(registry->param_widget("Levels", tav_wptr<tav_widget>(&owner), 1)->get_value(), 5.0f);
}

// A colour control is the toolkit's colour picker: it starts at the
// declared colour, feeds the effect an opaque colour whatever its alpha
// slider says, sits beside sliders in declaration order, and persists.
TEST_F(GLEffects, ColourControlsGetAPickerThatFeedsTheEffect) {
  // The shader routes the colour's alpha into blue, where the output can show it, and scales red
  // by the gain to show that both widgets feed their own uniforms.
  pack("Tint",
       "uniform vec4 tav_colorcontrol_Tint_1_0x5_0_0x3_tav;\nuniform float tav_vertslider_Gain_0_1_1_tav;\n"
       "void main() { vec4 t = tav_colorcontrol_Tint_1_0x5_0_0x3_tav;"
       " gl_FragColor = vec4(t.r * tav_vertslider_Gain_0_1_1_tav, t.g, t.a, 1.0); }\n");
  make_registry();
  env->make_managers();
  tav_render owner;
  const tav_wptr<tav_widget> self(&owner);
  auto* picker = dynamic_cast<tav_colorpicker*>(registry->param_widget("Tint", self, 0).get_or_null());
  ASSERT_NE(picker, nullptr);
  EXPECT_EQ(picker->type_id(), tav_effectbase::param_colour);
  EXPECT_EQ(picker->get_caption(), "Tint");
  EXPECT_EQ(registry->color_widget("Tint", self, 0).get_or_null(), picker);
  EXPECT_FLOAT_EQ(picker->alpha()->get_value(), 0.3f);  // the declared alpha sets only the slider
  auto* gain = dynamic_cast<tav_slider_ext*>(registry->param_widget("Tint", self, 1).get_or_null());
  ASSERT_NE(gain, nullptr);
  // The picker at its declared colour, the gain at 1: red 1, green 0.5, and
  // an alpha of 1 in blue.
  const GLuint input = solid(0, 0, 0);
  std::array<int, 4> p = pixel(static_cast<GLuint>(run("Tint", input, &owner)));
  EXPECT_EQ(p[0], 255);
  EXPECT_NEAR(p[1], 128, 1);
  EXPECT_EQ(p[2], 255);
  // The operator's choice reaches the next pass; the slider after the
  // picker is still the gain.
  picker->set_rgba(0.2f, 0.4f, 0.6f, 0.0f);
  gain->set_value(0.5f);
  p = pixel(static_cast<GLuint>(run("Tint", input, &owner)));
  // Red is 0.2 * 0.5 * 255 = 25.5 and green 0.4 * 255 = 102. Blue stays full although the picker's
  // alpha is now 0.
  EXPECT_NEAR(p[0], 26, 1);
  EXPECT_NEAR(p[1], 102, 1);
  EXPECT_EQ(p[2], 255);
  // Saved in declaration order, and loaded back into fresh widgets.
  TiXmlElement saved("Effect");
  registry->save_params("Tint", self, &saved);
  TiXmlElement* first = saved.FirstChildElement();
  ASSERT_NE(first, nullptr);
  EXPECT_STREQ(first->Value(), "ColorPicker");
  ASSERT_NE(first->NextSiblingElement(), nullptr);
  // Drops the current widgets, so the values checked below can only come from the saved element.
  // picker and gain must not be used from here on.
  registry->forget_owner(&owner);
  registry->load_param("Tint", self, 0, first, 0);
  auto* loaded = dynamic_cast<tav_colorpicker*>(registry->param_widget("Tint", self, 0).get_or_null());
  ASSERT_NE(loaded, nullptr);
  float rgb[4];
  loaded->get_rgb(rgb);
  EXPECT_FLOAT_EQ(rgb[0], 0.2f);
  EXPECT_FLOAT_EQ(rgb[2], 0.6f);
  // The picker was saved with alpha 0, yet get_rgb reports an opaque colour.
  EXPECT_FLOAT_EQ(rgb[3], 1.0f);
  // The owner is a local and goes before TearDown drops the registry, so its widgets are released
  // while it still exists.
  registry->forget_owner(&owner);
}

TEST_F(GLEffects, TheRenderOutputRunsItsFinalEffectAndKeepsThePictureWhenItIsMissing) {
  pack("Invert", invert_source);
  make_registry();
  env->make_managers();
  tav_render render;
  const uint8_t colour[4] = {10, 100, 250, 255};
  env->track(0)->place_clip(tav_wptr<tav_widget>(new tav_solid_source(4, 4, colour)), 0);
  render.refresh_effect_names();
  ASSERT_TRUE(render.set_final_effect("Invert"));
  render.compose();
  EXPECT_NE(render.output_texture(true), render.pre_effect_texture());
  auto p = pixel(render.output_texture(true));
  EXPECT_NEAR(p[0], 245, 1);
  EXPECT_NEAR(p[2], 5, 1);
  // The history holds the output after the final effect.
  render.history_texture(-1);
  // The first history_texture call asks for the history, as the first pass does in the Echo test;
  // the two frames composed next fill it.
  render.compose();
  render.compose();
  EXPECT_NEAR(pixel(render.history_texture(-1))[0], 245, 1);
  // The effect disappears (a rescan without it): the mixed picture stays the output.
  std::filesystem::remove(folder.file("Invert.fxpack"));
  registry->scan_effects();
  render.compose();
  EXPECT_EQ(render.output_texture(true), render.pre_effect_texture());
  EXPECT_NEAR(pixel(render.output_texture(true))[0], 10, 1);
  // The set element names the final effect.
  TiXmlElement parent("Render");
  // The chosen name is kept although the effect is gone, so saving now still writes "Invert".
  render.save_xml(&parent);
  EXPECT_STREQ(parent.FirstChildElement("RenderOutput")->FirstChildElement("FinalFX")->Attribute("name"),
               "Invert");
}
