#pragma once
// The parts of the main window's title (the title itself is
// tavApp::branded_title).
#include <string>

constexpr const char* title_version = "4.6.10";
constexpr const char* standard_edition_name = "Studio";
constexpr const char* branded_product_name = "Oakhaven Stage";

// "oakhaven" when "branding.txt" of the resources holds exactly that text
// (branded mode is then switched on in the configuration); else empty, and
// nothing changes.
std::string read_branding_name();

// Branded: "<product> by Tavoscope v<version> <document>"; standard:
// "Tavoscope <edition> <version> <brand> <document>".
std::string window_title_text(bool branded, const std::string& brand, const std::string& document);

// The brand name is read again at the next title (tests).
void forget_branding_name();
