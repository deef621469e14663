// The generated track program, character for character.
#include <compositing/tav_track.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
// Compares the shader text that two static functions of tav_track return, so neither a track
// object nor GL is needed. Each snippet is a blend statement with the placeholders BUFCOL, LAYCOL
// and OPACITY, and a table of modes says which snippet a slot uses. The expected strings are
// exact, down to tabs and line ends.
const std::vector<std::string> snippets = {"BUFCOL = mix(BUFCOL, LAYCOL, OPACITY);",
                                           "BUFCOL = BUFCOL + LAYCOL * OPACITY + LAYCOL;"};
// Builds the table of eight slots, with -1 for an empty one. The pair {5, 0} puts snippet 0 in
// slot 5; slots must lie between 0 and 7.
std::vector<int> modes(std::initializer_list<std::pair<int, int>> present) {
  std::vector<int> m(8, -1);
  for (const auto& slot : present) m[slot.first] = slot.second;
  return m;
}
}  // namespace

TEST(TrackProgram, NoLayerStartsAndEndsInOpaqueBlack) {
  EXPECT_EQ(tav_track::fragment_source(modes({}), snippets),
            "\nvoid main()\n{\n\tvec4 c = vec4(0.0,0.0,0.0,1.0);\n\tgl_FragColor = c;\n}\n\n");
}

TEST(TrackProgram, OneLayerInSlotFiveDeclaresOnlyItsUniforms) {
  // The slot number appears in the sampler, the opacity uniform and the texture coordinate, so a
  // lone layer keeps number 5 and is not renumbered to 0.
  EXPECT_EQ(tav_track::fragment_source(modes({{5, 0}}), snippets),
            "\nuniform sampler2D L5;\nuniform float opacityL5;\nvoid main()\n{\n"
            "\tvec4 c = vec4(0.0,0.0,0.0,1.0);\n"
            "\tc = mix(c, texture2D(L5,gl_TexCoord[5].xy), opacityL5);\n"
            "\tgl_FragColor = c;\n}\n\n");
}

TEST(TrackProgram, TwoLayersReplaceEveryPlaceholderInSlotOrder) {
  // Slot 1 is listed before slot 0, yet the output runs upwards by slot. Snippet 1 names LAYCOL
  // twice, which catches a replacement that stops after the first hit.
  EXPECT_EQ(tav_track::fragment_source(modes({{1, 1}, {0, 0}}), snippets),
            "\nuniform sampler2D L0;\nuniform float opacityL0;\nuniform sampler2D L1;\nuniform float "
            "opacityL1;\nvoid main()\n{\n\tvec4 c = vec4(0.0,0.0,0.0,1.0);\n"
            "\tc = mix(c, texture2D(L0,gl_TexCoord[0].xy), opacityL0);\n"
            "\tc = c + texture2D(L1,gl_TexCoord[1].xy) * opacityL1 + texture2D(L1,gl_TexCoord[1].xy);\n"
            "\tgl_FragColor = c;\n}\n\n");
}

TEST(TrackProgram, AModeBeyondTheTableTakesTheLastSnippetAndNoTableGivesNoStatement) {
  const std::string last = tav_track::fragment_source(modes({{2, 1}}), snippets);
  EXPECT_EQ(tav_track::fragment_source(modes({{2, 99}}), snippets), last);
  // The largest int would overflow in a bounds check that adds to the mode.
  EXPECT_EQ(tav_track::fragment_source(modes({{2, 0x7fffffff}}), snippets), last);
  // The uniforms are still declared; the statement's line holds just its tab.
  EXPECT_EQ(tav_track::fragment_source(modes({{2, 3}}), {}),
            "\nuniform sampler2D L2;\nuniform float opacityL2;\nvoid main()\n{\n"
            "\tvec4 c = vec4(0.0,0.0,0.0,1.0);\n\t\n\tgl_FragColor = c;\n}\n\n");
}

TEST(TrackProgram, VertexTextPassesAllEightTextureCoordinates) {
  std::string expected =
      "void main(void){\ngl_Position= gl_ModelViewProjectionMatrix * gl_Vertex;\ngl_FrontColor = gl_Color;\n";
  for (int i = 0; i < 8; ++i)
    expected += "gl_TexCoord[" + std::to_string(i) + "] = gl_TextureMatrix[" + std::to_string(i) +
                "] * gl_MultiTexCoord" + std::to_string(i) + ";\n";
  expected += "} //vertexshader end\n";
  EXPECT_EQ(tav_track::vertex_source(), expected);
}
