// Program holders and the shader cache against the real compiler, and the
// mode files' GLSL compiled as the generators use it.
#include <compositing/tav_compositing_gl.h>
#include <compositing/tav_modefiles.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <string>
#include <vector>

#include "tav_gl_compositing_fixture.h"

namespace {

// Counts the compile, link and uniform lookup calls that reach the driver, to tell a cached answer
// from real work. The fixture wraps those three entries of the GL table and resets the counters
// for each test. Holders get their programs through a static cache keyed by a hash of both
// sources; the first living holder restores it from a folder and the last one writes it back.
// Because that cache is shared between tests, they use distinct sources or clear it where a count
// depends on it. The last two tests compile the shader text of the mode files.
int compiles = 0;
int links = 0;
int uniform_queries = 0;

const char* const vertex = "void main(){gl_Position = ftransform(); gl_TexCoord[0] = gl_MultiTexCoord0;}";
// k feeds the output colour, so the linker keeps it as an active uniform and its location can be
// found.
const char* const fragment = "uniform float k;\nvoid main(){gl_FragColor = vec4(k);}";

class GLShaderCache : public tav_gl_compositing_test {
protected:
  void SetUp() override {
    tav_gl_compositing_test::SetUp();
    compiles = links = uniform_queries = 0;
    // Counts, then calls the default table; going through compositing_gl() would call this wrapper
    // again.
    compositing_gl().CompileShader = [](GLuint shader) {
      ++compiles;
      compositing_gl_default().CompileShader(shader);
    };
    compositing_gl().LinkProgram = [](GLuint program) {
      ++links;
      compositing_gl_default().LinkProgram(program);
    };
    compositing_gl().GetUniformLocation = [](GLuint program, const GLchar* name) {
      ++uniform_queries;
      return compositing_gl_default().GetUniformLocation(program, name);
    };
  }
  void TearDown() override {
    compositing_gl() = compositing_gl_default();
    tav_gl_compositing_test::TearDown();
  }
};

}  // namespace

TEST_F(GLShaderCache, TwoHoldersShareOneProgramAndSwappedSourcesDoNot) {
  // The added comment changes the source text, so the entry made from the plain fragment in other
  // tests is not hit and the first compile is a real one.
  const std::string unique = std::string(fragment) + "\n// share " + std::to_string(rand());
  tav_glslproxy first, second, third;
  ASSERT_TRUE(first.compile("first", vertex, unique));
  EXPECT_EQ(compiles, 2);
  EXPECT_EQ(links, 1);
  ASSERT_TRUE(second.compile("second", vertex, unique));
  // Still two stages and one link: the second holder was served from the cache.
  EXPECT_EQ(compiles, 2);
  EXPECT_EQ(links, 1);
  EXPECT_EQ(second.program(), first.program());
  // The exchanged pair is another program (here: one whose stages do not
  // compile, so it is not linked either).
  EXPECT_FALSE(third.compile("swapped", unique, vertex));
  // Both stages are tried even though the pair fails, so 2 becomes 4.
  EXPECT_EQ(compiles, 4);
  EXPECT_EQ(links, 1);
  EXPECT_NE(third.program(), first.program());
}

TEST_F(GLShaderCache, UniformLocationsAreAskedOncePerNameAndCompile) {
  tav_glslproxy holder;
  ASSERT_TRUE(holder.compile("uniforms", vertex, fragment));
  // GL answers -1 for an unknown name, which is 0xFFFFFFFF as an unsigned value.
  EXPECT_EQ(holder.uniform_location("nothing"), 0xFFFFFFFFu);
  EXPECT_EQ(holder.uniform_location("nothing"), 0xFFFFFFFFu);
  // A name that was not found is remembered too, so the second request costs no driver call.
  EXPECT_EQ(uniform_queries, 1);
  EXPECT_NE(holder.uniform_location("k"), 0xFFFFFFFFu);
  EXPECT_EQ(uniform_queries, 2);
  // Compiling again drops the remembered locations even though the sources are the same, so
  // "nothing" is asked once more.
  ASSERT_TRUE(holder.compile("uniforms", vertex, fragment));
  holder.uniform_location("nothing");
  EXPECT_EQ(uniform_queries, 3);
}

TEST_F(GLShaderCache, AFailedCompileLeavesNoProgramAndIsTriedAgain) {
  tav_glslproxy holder;
  const std::string broken = "void main(){ gl_FragColor = undefined_thing; }";
  EXPECT_FALSE(holder.compile("broken", vertex, broken));
  EXPECT_FALSE(holder.is_valid());
  EXPECT_EQ(holder.program(), 0u);
  EXPECT_EQ(links, 0) << "a stage that did not compile is never linked";
  const int before = compiles;
  EXPECT_FALSE(holder.compile("broken", vertex, broken));
  // A failure is not kept as an answer: both stages go to the compiler again.
  EXPECT_EQ(compiles, before + 2);
  // An empty fragment source leaves that stage fixed-function.
  EXPECT_TRUE(holder.compile("vertex only", vertex, ""));
}

TEST_F(GLShaderCache, RecordsRoundTripThroughTheUserFolderAndDamagedOnesAreSkipped) {
  tav_test::temp_dir folder;
  tav_glslproxy::set_shader_cache_folder(folder.path());
  const std::string v = vertex;
  const std::string f = std::string(fragment) + "\n// round trip";
  // Restoring and writing depend on the first and last living holder, so one left over from
  // elsewhere would prevent both.
  ASSERT_EQ(tav_glslproxy::live_count, 0);
  // Leaves only this test's program to be written.
  tav_glslproxy::shader_cache.clear();
  {
    tav_glslproxy holder;
    ASSERT_TRUE(holder.compile("round trip", v, f));
  }  // the last holder writes the cache
  const uint32_t key = shader_source_hash(v, f);
  const std::string record = folder.file(std::to_string(key) + ".tav_shadercache");
  ASSERT_TRUE(tav_test::file_exists(record));
  const std::string bytes = tav_test::read_file(record);
  // Three bytes short, this stands for a record whose end is missing.
  tav_test::write_file(folder.file("1.tav_shadercache"), bytes.substr(0, bytes.size() - 3));
  std::string foreign = bytes;
  // Only the first byte differs from a good record, and that must be enough for it to be ignored.
  foreign[0] = 0x01;
  tav_test::write_file(folder.file("2.tav_shadercache"), foreign);
  const std::string other_f = std::string(fragment) + "\n// nobody used this for long";
  tav_glslproxy::t_shadercacheitem old_item{shader_source_hash(v, other_f), 0, v, other_f, true};
  // This record is well formed, so its age is the only reason for it to go.
  tav_test::write_file(folder.file("3.tav_shadercache"), tav_glslproxy::record_bytes(old_item));
  struct utimbuf long_ago {};
  // Dates the file 200 days back.
  long_ago.actime = long_ago.modtime = time(nullptr) - 200L * 24 * 3600;
  utime(folder.file("3.tav_shadercache").c_str(), &long_ago);

  // Empties the memory side, so whatever the next holder finds must come from the folder.
  tav_glslproxy::shader_cache.clear();
  compiles = 0;
  {
    tav_glslproxy holder;  // the first holder restores
    // Asserted before the lookup by operator[] below, which would insert an empty item for a
    // missing key.
    ASSERT_EQ(tav_glslproxy::shader_cache.count(key), 1u);
    EXPECT_EQ(tav_glslproxy::shader_cache.size(), 1u);
    EXPECT_TRUE(glIsProgram(tav_glslproxy::shader_cache[key].program));
    // Restoring builds the program from the stored sources, one compile for each stage.
    EXPECT_EQ(compiles, 2);
    ASSERT_TRUE(holder.compile("again", v, f));
    EXPECT_EQ(compiles, 2);  // a lookup
  }
  // Unreadable records stay on disk untouched; only the outdated one is deleted.
  EXPECT_TRUE(tav_test::file_exists(folder.file("1.tav_shadercache")));
  EXPECT_EQ(tav_test::read_file(folder.file("2.tav_shadercache")), foreign);
  EXPECT_FALSE(tav_test::file_exists(folder.file("3.tav_shadercache")));
  // Points the cache back at the environment's folder before the temporary one goes away.
  tav_glslproxy::set_shader_cache_folder(env->cache_folder_.path());
}

TEST_F(GLShaderCache, EveryLayerModeCompilesInATrackProgram) {
  env->make_managers();
  const std::vector<std::string>& snippets = env->track_manager->layer_mode_snippets;
  ASSERT_FALSE(snippets.empty());
  // Takes eight modes per program and leaves unused slots at -1. Ten snippets would give 0 to 7,
  // then 8 and 9 followed by six times -1.
  for (size_t first = 0; first < snippets.size(); first += 8) {
    std::vector<int> modes(8, -1);
    for (size_t i = 0; i < 8 && first + i < snippets.size(); ++i) modes[i] = static_cast<int>(first + i);
    tav_glslproxy holder;
    EXPECT_TRUE(holder.compile("track::compile", tav_track::vertex_source(),
                               tav_track::fragment_source(modes, snippets)))
        << tav_track::fragment_source(modes, snippets);
  }
}

TEST_F(GLShaderCache, EveryWipeCompilesInAMixProgram) {
  env->make_managers();
  const tav_trackmanager& manager = *env->track_manager;
  ASSERT_FALSE(manager.wipe_mode_names.empty());
  std::string text =
      manager.wipe_library + "uniform sampler2D TSAMP0;\nuniform float TSTAT0;\nvoid main()\n{\n";
  // Calls both functions of each wipe, coord_ and color_ plus its name, so that one program checks
  // them all. Each result gets its own variable, c0, c1 and so on.
  for (size_t i = 0; i < manager.wipe_mode_names.size(); ++i) {
    const std::string c = "c" + std::to_string(i);
    const std::string& w = manager.wipe_mode_names[i];
    text += "\tvec4 " + c + " = texture2D(TSAMP0,coord_" + w + "(TSTAT0,gl_TexCoord[0].xy));\n\t" + c +
            " *= color_" + w + "(TSTAT0, gl_TexCoord[0].xy," + c + ");\n";
  }
  // Names c0 and c1, so the text only compiles with at least two wipes. Later ones do not reach
  // the output but still have to compile.
  text += "\tgl_FragColor = gl_Color * (c0 + c1);\n}\n";
  tav_glslproxy holder;
  EXPECT_TRUE(holder.compile("tav_render::compile", vertex, text)) << text;
}
