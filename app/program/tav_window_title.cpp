// The main window's title and the edition brand switched on by
// "branding.txt" in the resources.
#include <app/program/tav_app.h>
#include <app/program/tav_frame.h>
#include <app/program/tav_window_title.h>
#include <app/tav_config.h>
#include <app/tav_singleton.h>

#include <wx/convauto.h>
#include <wx/ffile.h>
#include <wx/filename.h>

namespace {

constexpr const char* kBrandSection = "/windows/branding";
constexpr const char* kBrandKey = "oakhaven_branding";
constexpr const char* kBrand = "oakhaven";

// Computed once, at the first title of the run.
bool brand_known = false;
std::string brand_name;

}  // namespace

std::string read_branding_name() {
  const std::string path = resource_path("branding.txt");
  if (!wxFileName::FileExists(wxString::FromUTF8(path))) return std::string();
  wxFFile file(wxString::FromUTF8(path), "rb");
  wxString content;
  // The encoding is taken from a byte-order mark, else UTF-8, else Latin-1.
  if (!file.IsOpened() || !file.ReadAll(&content, wxConvAuto())) return std::string();
  if (content.utf8_string() != kBrand) return std::string();
  tav_singleton_hold<tav_config> config;
  config->set_bool(kBrandSection, kBrandKey, true);
  return kBrand;
}

std::string window_title_text(bool branded, const std::string& brand, const std::string& document) {
  std::string title =
      branded ? std::string(branded_product_name) + " by Tavoscope v" + title_version
              : std::string("Tavoscope ") + standard_edition_name + " " + title_version + " " + brand;
  return title + " " + document;
}

void forget_branding_name() {
  brand_known = false;
  brand_name.clear();
}

wxString tavApp::branded_title() const {
  if (!brand_known) {
    brand_name = read_branding_name();
    brand_known = true;
  }
  bool branded = false;
  {
    tav_singleton_hold<tav_config> config;
    branded = config->get_bool(kBrandSection, kBrandKey, false);
  }
  return wxString::FromUTF8(window_title_text(branded, brand_name, document_name));
}

void tavApp::set_document_name(const std::string& name) {
  document_name = name;
  if (main_frame) main_frame->SetTitle(branded_title());
}

void tavApp::set_document_saved(bool saved) {
  if (main_frame) main_frame->SetTitle(branded_title() + (saved ? " " : "*"));
}
