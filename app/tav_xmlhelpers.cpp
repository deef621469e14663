/*
 * Writes and reads numbers, colours, bytes and text for the program's XML documents, on top of
 * TinyXML and liblzf. The colour functions go through the number helpers, so colours keep the same
 * locale-independent form as other reals. Compressed text passes through LZF and then Base64 on
 * the way out, and through the same two steps in reverse on the way in. Failures to compress or
 * decompress go to report_error and give an empty string, so callers get no other sign of them.
 */
#include <app/tav_xmlhelpers.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include <lzf.h>

#include <app/tav_errors.h>
#include <platform/tav_c_locale.h>

namespace {

// Indexed by a 6-bit value; base64_position is the inverse, so a change to one needs the same
// change in the other.
const char base64_alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Both markers are negative, so the decoder's single test for a value below zero stops at padding
// and at foreign characters alike.
constexpr int base64_not_in_alphabet = -1;
constexpr int base64_padding = -2;

int base64_position(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  if (c == '=') return base64_padding;
  return base64_not_in_alphabet;
}

// The largest buffer a compressed blob may decompress into. LZF cannot
// expand data by more than a little under 100 to 1, so a blob that needs
// more than that is corrupt; the absolute cap keeps a large corrupt blob from
// exhausting memory.
constexpr size_t lzf_max_ratio = 128;
constexpr size_t lzf_max_output_bytes = size_t(64) << 20;

// Writes to value only when at least one character was parsed; an end pointer still at the start
// means there was no number. The read functions rely on this to keep the caller's old value.
bool parse_leading_double(const char* text, double* value) {
  const char* end = nullptr;
  const double parsed = tav_c_locale::to_double(text, &end);
  if (end == text) return false;
  *value = parsed;
  return true;
}

}  // namespace

void xml_set_double(TiXmlElement* element, const char* name, double value) {
  if (!element || !name) return;
  element->SetAttribute(name, tav_c_locale::format("%g", value).c_str());
}

const char* xml_get_double(const TiXmlElement* element, const char* name, double* value) {
  const char* text = (element && name) ? element->Attribute(name) : nullptr;
  if (!value) return text;
  if (!text) {
    *value = 0.0;
    return nullptr;
  }
  // The result is ignored because the text is returned either way; a caller that must detect
  // non-numeric text has to examine it.
  parse_leading_double(text, value);
  return text;
}

void xml_write_color(const float color[4], TiXmlElement* parent) {
  if (!parent) return;
  TiXmlElement element("color");
  xml_set_double(&element, "r", color[0]);
  xml_set_double(&element, "g", color[1]);
  xml_set_double(&element, "b", color[2]);
  xml_set_double(&element, "a", color[3]);
  // InsertEndChild stores a copy of the local element, so the attributes must be set before this
  // call.
  parent->InsertEndChild(element);
}

void xml_read_color(float color[4], const TiXmlElement* element) {
  if (!element) return;
  static const char* const names[4] = {"r", "g", "b", "a"};
  for (int i = 0; i < 4; ++i) {
    const char* text = element->Attribute(names[i]);
    double value = 0.0;
    if (text && parse_leading_double(text, &value)) color[i] = static_cast<float>(value);
  }
}

std::string base64_encode(const unsigned char* bytes, unsigned int count) {
  std::string result;
  if (!bytes || count == 0) return result;
  // Rounds up to whole groups of three: 4 bytes give (4 + 2) / 3 * 4 = 8 characters. Widening
  // first keeps the addition from wrapping for a count near the unsigned maximum.
  result.reserve((static_cast<size_t>(count) + 2) / 3 * 4);
  for (size_t i = 0; i < count; i += 3) {
    const bool has_b1 = i + 1 < count;
    const bool has_b2 = i + 2 < count;
    const unsigned b0 = bytes[i];
    const unsigned b1 = has_b1 ? bytes[i + 1] : 0;
    const unsigned b2 = has_b2 ? bytes[i + 2] : 0;
    // Missing bytes count as zero, and their characters become padding. The single byte 65 gives
    // 65 >> 2 = 16 and (65 << 4) & 63 = 16, so the result is "QQ==".
    result += base64_alphabet[b0 >> 2];
    result += base64_alphabet[((b0 << 4) & 63) | (b1 >> 4)];
    result += has_b1 ? base64_alphabet[((b1 << 2) & 63) | (b2 >> 6)] : '=';
    result += has_b2 ? base64_alphabet[b2 & 63] : '=';
  }
  return result;
}

std::string base64_decode(const std::string& text) {
  std::string result;
  const size_t length = text.size();
  result.reserve(length / 4 * 3 + 3);
  for (size_t i = 0; i + 1 < length; i += 4) {
    const int p0 = base64_position(text[i]);
    const int p1 = base64_position(text[i + 1]);
    if (p0 < 0 || p1 < 0) break;
    result += static_cast<char>((p0 << 2) | ((p1 >> 4) & 3));
    // Text may end without padding: "QQ" yields the same single byte as "QQ==".
    if (i + 2 >= length) break;
    const int p2 = base64_position(text[i + 2]);
    if (p2 < 0) break;
    // The mask drops the high bits of p1, which already went into the previous byte.
    result += static_cast<char>(((p1 << 4) | ((p2 >> 2) & 15)) & 0xff);
    if (i + 3 >= length) break;
    const int p3 = base64_position(text[i + 3]);
    if (p3 < 0) break;
    result += static_cast<char>(((p2 << 6) | p3) & 0xff);
  }
  return result;
}

std::string encode_compressed_text(const std::string& text) {
  if (text.empty()) return std::string();
  // Twice the length plus a little: liblzf wants a few bytes of slack, so a
  // buffer of exactly twice a very short text (one character) is too small.
  std::vector<unsigned char> compressed(text.size() * 2 + 16, 0);
  const unsigned int size = lzf_compress(text.data(), static_cast<unsigned int>(text.size()),
                                         compressed.data(), static_cast<unsigned int>(compressed.size()));
  if (size == 0) {
    report_error(
        tav_c_locale::format("Could not compress a text of %u bytes.", static_cast<unsigned>(text.size()))
            .c_str());
    return std::string();
  }
  std::string encoded = base64_encode(compressed.data(), size);
  for (size_t pos = encoded.find("\r\n"); pos != std::string::npos; pos = encoded.find("\r\n", pos))
    encoded.erase(pos, 2);
  return encoded;
}

std::string decode_compressed_text(const std::string& blob) {
  const std::string compressed = base64_decode(blob);
  if (compressed.empty()) return std::string();
  const size_t limit = std::min(compressed.size() * lzf_max_ratio, lzf_max_output_bytes);
  // Grows the buffer from 4 times the input by doubling: 10 compressed bytes try 40, 80, 160, 320,
  // 640 and finally 1280, which is the limit. When 4 times the input already exceeds the absolute
  // cap, no attempt is made and the blob is reported.
  for (size_t capacity = compressed.size() * 4; capacity <= limit; capacity *= 2) {
    std::vector<char> output(capacity, 0);
    // liblzf sets errno only on failure, so a stale value is cleared before each attempt.
    errno = 0;
    const unsigned int size = lzf_decompress(compressed.data(), static_cast<unsigned int>(compressed.size()),
                                             output.data(), static_cast<unsigned int>(output.size()));
    // The output has no guaranteed terminator, so the search for a zero byte is bounded by the
    // decompressed size.
    if (size > 0) return std::string(output.data(), strnlen(output.data(), size));
    if (errno != E2BIG) break;  // the data itself is corrupt; a bigger buffer will not help
  }
  report_error(tav_c_locale::format("A compressed text of %u bytes is corrupt and was not read.",
                                    static_cast<unsigned>(compressed.size()))
                   .c_str());
  return std::string();
}
