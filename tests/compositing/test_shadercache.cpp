// The shader cache's key, its record files and the compile-log listing;
// none of it needs a compiler.
#include <compositing/tav_glslproxy.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <tests/support/tav_test_support.h>

#include <string>

TEST(ShaderCacheKey, MurmurHash2MatchesThePublishedFunction) {
  // Reference values of the published 32-bit MurmurHash2.
  EXPECT_EQ(murmur_hash2("", 0, 0), 0u);
  // The arguments are data, length and seed. Even with no data the seed is still mixed.
  EXPECT_EQ(murmur_hash2("", 0, 1), 0x5bd15e36u);
  // The function reads four bytes at a time: "a" and "abc" test the leftover bytes alone, "abcd"
  // one whole block with nothing left over.
  EXPECT_EQ(murmur_hash2("a", 1, 0), 0x92685f5eu);
  EXPECT_EQ(murmur_hash2("abc", 3, 0), 0x13577c9bu);
  EXPECT_EQ(murmur_hash2("abcd", 4, 0), 0x26873021u);
}

TEST(ShaderCacheKey, TheOrderedPairMakesTheKey) {
  const std::string a = "void main(){gl_Position=gl_Vertex;}";
  const std::string b = "void main(){gl_FragColor=vec4(1.0);}";
  EXPECT_NE(shader_source_hash(a, b), shader_source_hash(b, a));
  // Two equal sources must not cancel out, as they would if their hashes were simply combined by
  // exclusive or.
  EXPECT_NE(shader_source_hash(a, a), 0u);
  EXPECT_NE(shader_source_hash(a, a), shader_source_hash(b, b));
  // The border between the two sources counts, not just the joined text.
  EXPECT_NE(shader_source_hash(a + b, ""), shader_source_hash(a, b));
  // What follows a NUL is not source.
  EXPECT_EQ(shader_source_hash(a + std::string(1, '\0') + "x", b), shader_source_hash(a, b));
}

TEST(ShaderCacheRecords, RoundTripThroughTheFolderAndSkipDamagedOnes) {
  tav_test::temp_dir folder;
  tav_glslproxy::set_shader_cache_folder(folder.path() + "/cache");
  tav_glslproxy::shader_cache.clear();
  const std::string v = "vertex text";
  const std::string f = "fragment text";
  const uint32_t h = shader_source_hash(v, f);
  tav_glslproxy::shader_cache[h] = {h, 5, v, f, true};
  // The last field is false, so this entry must not reach the folder.
  tav_glslproxy::shader_cache[7] = {7, 6, "restored", "unused", false};
  tav_glslproxy::write_shader_cache();
  // Only the record used in this run is written, named by its key.
  const std::string path = folder.path() + "/cache/" + std::to_string(h) + ".tav_shadercache";
  EXPECT_EQ(tav_test::folder_entries(folder.path() + "/cache"),
            std::vector<std::string>{std::to_string(h) + ".tav_shadercache"});
  const std::string bytes = tav_test::read_file(path);
  // The layout is version, key and vertex length of four bytes each, the vertex text, a four-byte
  // fragment length and the fragment text: 16 + 11 + 13 = 40 bytes.
  ASSERT_EQ(bytes.size(), 16 + v.size() + f.size());
  EXPECT_EQ(bytes.substr(0, 4), std::string("\x32\x0a\0\0", 4));  // 2610, little-endian

  tav_glslproxy::t_shadercacheitem item;
  // Starts as true, so the check below proves that parse_record sets it.
  bool foreign = true;
  ASSERT_TRUE(tav_glslproxy::parse_record(bytes, item, foreign));
  EXPECT_FALSE(foreign);
  EXPECT_EQ(item.vertex, v);
  EXPECT_EQ(item.fragment, f);
  EXPECT_EQ(item.hash, h);

  // A stored key that does not match the sources is recomputed.
  std::string wrong_key = bytes;
  // Byte 4 is the first byte of the stored key.
  wrong_key[4] ^= 0x55;
  ASSERT_TRUE(tav_glslproxy::parse_record(wrong_key, item, foreign));
  EXPECT_EQ(item.hash, h);

  // The cuts fall before any data, inside the version, inside the vertex length, three bytes into
  // the vertex text and one byte before the end.
  for (size_t cut : {size_t{0}, size_t{3}, size_t{11}, size_t{12 + 3}, bytes.size() - 1}) {
    SCOPED_TRACE(cut);
    EXPECT_FALSE(tav_glslproxy::parse_record(bytes.substr(0, cut), item, foreign));
    // A damaged record is not a foreign one; that flag is for records of another version.
    EXPECT_FALSE(foreign);
  }
  // A length far beyond the file reserves nothing and is refused.
  std::string huge = bytes;
  // Bytes 8 to 11 hold the vertex length, which now reads 4294967295.
  huge[8] = huge[9] = huge[10] = huge[11] = '\xff';
  EXPECT_FALSE(tav_glslproxy::parse_record(huge, item, foreign));

  std::string other_version = bytes;
  // Turns the version from 2610 into 2611.
  other_version[0] = 0x33;
  EXPECT_FALSE(tav_glslproxy::parse_record(other_version, item, foreign));
  EXPECT_TRUE(foreign);

  // Cache and folder are static and would otherwise carry over into other tests.
  tav_glslproxy::shader_cache.clear();
  tav_glslproxy::set_shader_cache_folder(std::string());
}

TEST(ShaderCompileLog, ListsTheLinesBothLogFormsName) {
  const std::string source = "line one\nline two\n\nline four\nline five\n";
  const std::string nvidia = "ERROR: 0:2: 'x' : undeclared identifier\nERROR: 0:4: syntax error\n";
  // Here the line number stands between the second colon and the "0:" in front of it.
  EXPECT_EQ(tav_glslproxy::error_report("track::compile", nvidia, source),
            "Shader Load Error:\n\n" + nvidia +
                "\n\nin shader track::compile.fxpack\n\n---------------------\n\n"
                "(2)\t\tline two\n(4)\t\tline four\n");
  const std::string mesa = "0:5(12): error: `x' undeclared\n0:3(1): warning: unused\n";
  EXPECT_EQ(tav_glslproxy::error_report("fx", mesa, source),
            "Shader Load Error:\n\n" + mesa +
                "\n\nin shader fx.fxpack\n\n---------------------\n\n"
                "(3)\t\t\n(5)\t\tline five\n");
  const std::string clean = "0:1(1): warning: something\n";
  // With warnings only, the report keeps its frame but lists no source lines.
  EXPECT_EQ(tav_glslproxy::error_report("fx", clean, source),
            "Shader Load Error:\n\n" + clean + "\n\nin shader fx.fxpack\n\n---------------------\n\n");
}
