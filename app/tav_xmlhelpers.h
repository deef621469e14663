#pragma once
// What every XML document of the program shares: real numbers in attributes
// (always the "C" locale, 6 significant digits, like printf "%g"), RGBA
// colours as an element "color", binary data as one line of Base64, and
// text compressed with LZF before Base64 where a format asks for it.
#include <string>

#include <tinyxml.h>

// Sets (or replaces) the attribute to the value as "%g" writes it in the "C"
// locale: 0.5 -> "0.5", 25.0 -> "25", 0.00001 -> "1e-05".
void xml_set_double(TiXmlElement* element, const char* name, double value);

// The attribute's text, or null when it is missing. When `value` is given:
// a missing attribute stores 0.0; otherwise the leading number is parsed in
// the "C" locale ("1.5e3px" -> 1500, "3,5" -> 3), and text that does not
// begin with a number leaves *value unchanged.
const char* xml_get_double(const TiXmlElement* element, const char* name, double* value);

// Appends <color r= g= b= a=/> as the parent's last child.
void xml_write_color(const float color[4], TiXmlElement* parent);
// Reads "r", "g", "b", "a" of the colour element itself; a missing or
// non-numeric component keeps its value in `color`.
void xml_read_color(float color[4], const TiXmlElement* element);

// RFC 4648 Base64 with "=" padding, on one line.
std::string base64_encode(const unsigned char* bytes, unsigned int count);
// Decodes up to the first "=", the end of the text, or the first character
// outside the alphabet (white space included), whichever comes first. A
// trailing group of one character carries no whole byte and is dropped.
std::string base64_decode(const std::string& text);

// LZF-compressed bytes of the text, as Base64; "" for an empty text.
std::string encode_compressed_text(const std::string& text);
// The text back, up to its first zero byte. A blob that does not
// decompress within a bounded buffer is reported and gives "".
std::string decode_compressed_text(const std::string& blob);
