// The mode files: line splitting, the layer-mode and wipe formats, and the
// files the program ships.
#include <compositing/tav_modefiles.h>
#include <gtest/gtest.h>
#include <tests/support/tav_test_support.h>

#include <algorithm>
#include <string>
#include <vector>

using strings = std::vector<std::string>;

TEST(ModeFiles, LinesEndAtLfCrAndCrlfAndTheLastLineNeedsNoTerminator) {
  // CR followed by LF is one line end, so no empty line appears between c and d.
  EXPECT_EQ(split_mode_file_lines("a\nb\rc\r\nd"), (strings{"a", "b", "c", "d"}));
  // A blank line in the middle is kept, while the final terminator does not open another line.
  EXPECT_EQ(split_mode_file_lines("a\r\n\r\nb\n"), (strings{"a", "", "b"}));
  EXPECT_EQ(split_mode_file_lines(" x \t\n"), (strings{" x \t"}));  // nothing trimmed
  EXPECT_TRUE(split_mode_file_lines("").empty());
}

TEST(ModeFiles, LayerModeLinesSplitAtTheFirstSemicolon) {
  // The result must not depend on the platform the file was written on.
  for (const char* eol : {"\n", "\r", "\r\n"}) {
    SCOPED_TRACE(testing::PrintToString(std::string(eol)));
    const std::string file = std::string("// a comment") + eol + eol + "c = LAYCOL;//Normal" + eol +
                             "a;b;//x" + eol + "//second comment" + eol + "no semicolon" + eol +
                             "s = 1;  //spaced" + eol + "  // not a comment";
    strings snippets, names;
    parse_layer_modes(file, snippets, names);
    // Blank lines and lines that start with // are skipped. A line without a semicolon still gives
    // an entry, with an empty snippet, so both lists stay equally long.
    EXPECT_EQ(snippets, (strings{"c = LAYCOL;", "a;", "", "s = 1;", ""}));
    // The name is what remains after dropping two characters behind the first semicolon, whatever
    // they are. "a;b;//x" loses "b;" and keeps "//x"; with no semicolon the line itself loses two,
    // so "no semicolon" becomes " semicolon".
    EXPECT_EQ(names, (strings{"Normal", "//x", " semicolon", "//spaced", "// not a comment"}));
  }
}

TEST(ModeFiles, WipeNamesAndLibraryAreIndependent) {
  strings names;
  std::string library;
  parse_wipe_modes("//--Left\r\nvec2 f();\r\n// comment\r\n\r\n//--Fade\r\n//--\n", names, library);
  // A bare //-- still counts as a wipe, with an empty name.
  EXPECT_EQ(names, (strings{"Left", "Fade", ""}));
  // Comments, blank lines and name lines stay out, and the kept line ends in LF although the input
  // had CRLF.
  EXPECT_EQ(library, "vec2 f();\n");
}

TEST(ModeFiles, ShippedFilesGiveEveryModeAStatementAndEveryWipeItsFunctions) {
  std::string bytes;
  ASSERT_TRUE(
      read_mode_file(std::string(TAV_TEST_RESOURCES_DIR) + "/layer-wipe-track/layermodes.txt", bytes));
  strings snippets, names;
  parse_layer_modes(bytes, snippets, names);
  ASSERT_GE(names.size(), 10u);
  for (const char* expected : {"Normal", "Add", "Subtract", "Multiply", "Screen", "Overlay", "Difference",
                               "Lighten", "Darken", "Alpha"})
    EXPECT_NE(std::find(names.begin(), names.end(), expected), names.end()) << expected;
  for (size_t i = 0; i < snippets.size(); ++i) {
    // The first semicolon must be the last character, so each snippet is a single statement.
    EXPECT_EQ(snippets[i].find(';'), snippets[i].size() - 1) << names[i];
    EXPECT_NE(snippets[i].find("BUFCOL"), std::string::npos) << names[i];
    EXPECT_NE(snippets[i].find("OPACITY"), std::string::npos) << names[i];
  }

  ASSERT_TRUE(read_mode_file(std::string(TAV_TEST_RESOURCES_DIR) + "/layer-wipe-track/wipemodes.txt", bytes));
  strings wipes;
  std::string library;
  parse_wipe_modes(bytes, wipes, library);
  ASSERT_GE(wipes.size(), 4u);
  for (const std::string& wipe : wipes) {
    // A wipe's name is part of its function names, as in coord_Left for "Left". The search is for
    // literal text, so spacing in the shipped file matters too.
    EXPECT_NE(library.find("vec2 coord_" + wipe + "(float t, vec2 uv)"), std::string::npos) << wipe;
    EXPECT_NE(library.find("float color_" + wipe + "(float t, vec2 uv, vec4 c)"), std::string::npos) << wipe;
  }
  EXPECT_FALSE(read_mode_file("/nonexistent/layermodes.txt", bytes));
}
