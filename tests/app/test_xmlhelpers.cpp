// Real numbers, colours, Base64 and compressed text in XML documents.
#include <app/tav_errors.h>
#include <app/tav_xmlhelpers.h>
#include <tests/support/tav_test_support.h>

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Switches the whole process to a decimal-comma locale for a scope.
class scoped_decimal_comma_locale {
public:
  // Querying with a null pointer returns the current locale's name. It is copied into old_ before
  // the switch, since a later setlocale call may overwrite the returned buffer.
  scoped_decimal_comma_locale() : old_(setlocale(LC_ALL, nullptr)) {
    // setlocale returns null and changes nothing when the system lacks the locale, so active()
    // must be checked before a test relies on the comma.
    active_ = setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
  }
  ~scoped_decimal_comma_locale() { setlocale(LC_ALL, old_.c_str()); }
  bool active() const { return active_; }

private:
  std::string old_;
  bool active_ = false;
};

// The returned string is a copy, made before the local element that holds the attribute text is
// destroyed.
std::string formatted(double value) {
  TiXmlElement element("e");
  xml_set_double(&element, "v", value);
  return element.Attribute("v");
}

// Collects the lines report_error and log_message produce.
class collected_log : public tav_log_receiver {
public:
  // Registers itself for its lifetime. The destructor clears the receiver rather than restoring an
  // earlier one, so two collectors must not overlap.
  collected_log() { set_log_receiver(this); }
  ~collected_log() override { set_log_receiver(nullptr); }
  void receive_log(wxLogLevel, const wxString& text, time_t) override {
    std::lock_guard<std::mutex> guard(lock_);
    lines_.push_back(text.ToStdString());
  }
  std::vector<std::string> lines() {
    std::lock_guard<std::mutex> guard(lock_);
    return lines_;
  }

private:
  std::mutex lock_;
  std::vector<std::string> lines_;
};

std::string encode(const std::string& bytes) {
  return base64_encode(reinterpret_cast<const unsigned char*>(bytes.data()),
                       static_cast<unsigned>(bytes.size()));
}

}  // namespace

TEST(XmlDouble, WritesSixSignificantDigitsInTheCLocale) {
  // Fixed notation holds while the decimal exponent is from -4 to 5: 100000 stays whole, 1000000
  // turns into 1e+06 and 0.00001 into 1e-05. 1234567 has seven digits, so it is rounded to
  // 1.23457e+06.
  const struct {
    double value;
    const char* text;
  } rows[] = {
      {0.5, "0.5"},     {25.0, "25"}, {1.0 / 3, "0.333333"}, {1234567, "1.23457e+06"}, {0.00001, "1e-05"},
      {-0.25, "-0.25"}, {0.1, "0.1"}, {100000, "100000"},    {1000000, "1e+06"},
  };
  for (const auto& row : rows) EXPECT_EQ(formatted(row.value), row.text) << row.value;

  TiXmlElement element("e");
  xml_set_double(&element, "v", 1.0);
  xml_set_double(&element, "w", 2.0);
  xml_set_double(&element, "v", 3.0);
  EXPECT_STREQ(element.Attribute("v"), "3") << "replaced in place";
  EXPECT_STREQ(element.FirstAttribute()->Name(), "v");
}

TEST(XmlDouble, DecimalCommaLocaleChangesNothing) {
  scoped_decimal_comma_locale locale;
  ASSERT_TRUE(locale.active()) << "scripts/setup generates de_DE.UTF-8";
  // An independent printf probe: if it printed a point, the checks below would pass without
  // proving anything.
  char probe[32];
  snprintf(probe, sizeof probe, "%g", 0.5);
  ASSERT_STREQ(probe, "0,5") << "the locale really uses a decimal comma";

  EXPECT_EQ(formatted(0.5), "0.5");
  EXPECT_EQ(formatted(25.0), "25");
  EXPECT_EQ(formatted(0.00001), "1e-05");
  EXPECT_EQ(formatted(2.5), "2.5");

  // A reader that followed the locale would stop at the point and return 2.
  TiXmlElement element("e");
  element.SetAttribute("v", "2.5");
  double value = 0;
  xml_get_double(&element, "v", &value);
  EXPECT_DOUBLE_EQ(value, 2.5);

  // The round trip catches a locale used in one direction only: either mismatch would cut 0.25
  // down to 0.
  const float color[4] = {1.0f, 0.5f, 0.25f, 0.75f};
  TiXmlElement parent("p");
  xml_write_color(color, &parent);
  float back[4] = {};
  xml_read_color(back, parent.FirstChildElement("color"));
  EXPECT_FLOAT_EQ(back[2], 0.25f);
  EXPECT_FLOAT_EQ(back[3], 0.75f);
}

TEST(XmlDouble, Reading) {
  TiXmlElement element("e");
  element.SetAttribute("comma", "3,5");
  element.SetAttribute("word", "none");
  element.SetAttribute("exp", "  1.5e3px");

  // The starting value of 9 tells a written result from an untouched one. Parsing stops at the
  // comma, so "3,5" yields 3, while the returned text stays whole.
  double value = 9.0;
  EXPECT_STREQ(xml_get_double(&element, "comma", &value), "3,5");
  EXPECT_DOUBLE_EQ(value, 3.0);
  value = 9.0;
  EXPECT_STREQ(xml_get_double(&element, "word", &value), "none");
  EXPECT_DOUBLE_EQ(value, 9.0) << "not a number: the caller's value stays";
  // Leading blanks are skipped and the trailing "px" is ignored, so 1.5e3 is read.
  EXPECT_NE(xml_get_double(&element, "exp", &value), nullptr);
  EXPECT_DOUBLE_EQ(value, 1500.0);
  // A missing attribute differs from a malformed one: it returns null and overwrites the 1500 left
  // in value with 0.
  EXPECT_EQ(xml_get_double(&element, "missing", &value), nullptr);
  EXPECT_DOUBLE_EQ(value, 0.0);
  EXPECT_STREQ(xml_get_double(&element, "word", nullptr), "none");
}

TEST(XmlColor, ElementFormAndRoundTrip) {
  TiXmlElement parent("parent");
  parent.LinkEndChild(new TiXmlElement("first"));
  const float color[4] = {1.0f, 0.5f, 0.0f, 1.0f};
  xml_write_color(color, &parent);

  const TiXmlElement* element = parent.FirstChildElement()->NextSiblingElement();
  ASSERT_NE(element, nullptr);
  EXPECT_STREQ(element->Value(), "color");
  EXPECT_EQ(element->NextSiblingElement(), nullptr) << "appended as the last child";
  std::vector<std::string> attributes;
  for (const TiXmlAttribute* a = element->FirstAttribute(); a; a = a->Next())
    attributes.push_back(std::string(a->Name()) + "=" + a->Value());
  EXPECT_EQ(attributes, (std::vector<std::string>{"r=1", "g=0.5", "b=0", "a=1"}));

  float back[4] = {};
  xml_read_color(back, element);
  for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(back[i], color[i]);

  // xml_get_double alone would set a missing component to 0; here the absent "a" must leave 0.6 in
  // place.
  TiXmlElement partial("color");
  partial.SetAttribute("r", "0.25");
  partial.SetAttribute("g", "junk");
  float kept[4] = {0.9f, 0.8f, 0.7f, 0.6f};
  xml_read_color(kept, &partial);
  EXPECT_FLOAT_EQ(kept[0], 0.25f);
  EXPECT_FLOAT_EQ(kept[1], 0.8f) << "a malformed component keeps its value";
  EXPECT_FLOAT_EQ(kept[3], 0.6f) << "a missing component keeps its value";
}

TEST(Base64, KnownVectors) {
  const struct {
    const char* bytes;
    const char* text;
  } rows[] = {{"", ""},
              {"f", "Zg=="},
              {"fo", "Zm8="},
              {"foo", "Zm9v"},
              {"foob", "Zm9vYg=="},
              {"fooba", "Zm9vYmE="},
              {"foobar", "Zm9vYmFy"}};
  for (const auto& row : rows) {
    EXPECT_EQ(encode(row.bytes), row.text);
    EXPECT_EQ(base64_decode(row.text), row.bytes);
  }
  EXPECT_EQ(base64_encode(nullptr, 0), "");
}

TEST(Base64, RoundTripOfZeroToFiveBytesAndEveryByteValue) {
  // The explicit length keeps the zero bytes; without it the string would end before its first
  // byte.
  const std::string pool("\x00\xff\x10\x00\x80\x7f", 6);
  for (size_t n = 0; n <= 5; ++n) {
    const std::string bytes = pool.substr(0, n);
    const std::string text = encode(bytes);
    // Each started group of three bytes becomes four characters: 4 bytes give (4 + 2) / 3 * 4 = 8,
    // with integer division.
    EXPECT_EQ(text.size(), (n + 2) / 3 * 4);
    EXPECT_EQ(base64_decode(text), bytes) << n;
  }
  std::string all;
  // 256 bytes encode to 344 characters, well past the 76 at which MIME encoders break lines, so
  // the check for line breaks means something.
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  const std::string text = encode(all);
  EXPECT_EQ(text.find_first_of("\r\n \t"), std::string::npos) << "one line";
  EXPECT_EQ(base64_decode(text), all);
}

TEST(Base64, BadInputStopsDecoding) {
  // Each character carries six bits: two characters of an unfinished group hold one whole byte and
  // three hold two, even without padding. Decoding keeps what came before the stop instead of
  // discarding it.
  const struct {
    const char* text;
    const char* bytes;
  } rows[] = {
      {"Zg==Zm9v", "f"},  // nothing after the first padding
      {"Zm8=Zm9v", "fo"},
      {"Zm9vYmFy\nZm9v", "foobar"},  // a line break is outside the alphabet
      {"Zm9v*mFy", "foo"},
      {"Zm9vY", "foo"},  // a lone last character carries no whole byte
      {"Zm9vYm", "foob"},
      {"Zm9vYmE", "fooba"},
      {"=", ""},
      {"Z", ""},
      {"\xc3\xa9\xc3\xa9", ""},
  };
  for (const auto& row : rows) EXPECT_EQ(base64_decode(row.text), row.bytes) << row.text;
}

TEST(CompressedText, RoundTrip) {
  EXPECT_EQ(encode_compressed_text(""), "");
  EXPECT_EQ(decode_compressed_text(""), "");

  std::string script;
  for (int i = 0; i < 200; ++i)
    script += "if (value > 0.5) send(\"/layer/" + std::to_string(i % 7) + "\");\n";
  const std::vector<std::string> texts = {"x", "short script", script};
  for (const std::string& text : texts) {
    const std::string blob = encode_compressed_text(text);
    EXPECT_EQ(blob.find_first_of("\r\n"), std::string::npos);
    EXPECT_EQ(decode_compressed_text(blob), text);
  }
  EXPECT_LT(encode_compressed_text(script).size(), script.size() / 4) << "the blob is compressed";
  EXPECT_EQ(decode_compressed_text(encode_compressed_text(std::string("ab\0cd", 5))), "ab")
      << "the text ends at its first zero byte";
}

TEST(CompressedText, CorruptBlobGivesEmptyTextAndAReport) {
  tav_test::temp_dir resources;
  tav_test::scoped_env env("TAVOSCOPE_RESOURCES", resources.path());
  collected_log log;

  std::string script;
  for (int i = 0; i < 100; ++i) script += "line " + std::to_string(i) + " of a script\n";
  // Removing the Base64 layer gives the raw compressed bytes. The damaged versions are encoded
  // again, so the failure arises in decompression, not in Base64 decoding.
  const std::string compressed = base64_decode(encode_compressed_text(script));
  const std::vector<std::string> blobs = {
      encode(compressed.substr(0, compressed.size() / 2)),  // cut short
      encode(std::string("\xff\xff\xff\xff\xff\xff", 6)),   // back reference before the start
      encode(std::string(64, '\x1f')),                      // literal runs past the end
  };
  for (const std::string& blob : blobs) EXPECT_EQ(decode_compressed_text(blob), "") << blob;
  const std::vector<std::string> lines = log.lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines.front().find("corrupt"), std::string::npos) << lines.front();
}
