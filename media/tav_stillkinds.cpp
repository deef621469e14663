/*
 * Registers three media kinds with the media cache: pictures, text files known by their extension,
 * and text media known by the start of their name. Each entry pairs a test on the path with a
 * function that makes the object.
 */
#include <media/tav_cached_pic.h>
#include <media/tav_cachedpicturefolder.h>
#include <media/tav_cachedtext.h>
#include <media/tav_freeimage.h>
#include <media/tav_globalmediacache.h>
#include <media/tav_stillkinds.h>
#include <strings.h>

namespace {
bool extension_is(const std::string& path, const char* extension) {
  const t_media_path parsed = t_media_path::parse(path);
  // The case of the letters is ignored, so "a.TAVTEXT" counts as "tavtext" too.
  return parsed.has_extension && strcasecmp(parsed.extension.c_str(), extension) == 0;
}

std::unique_ptr<tav_cached_media> new_text(const std::string&) { return std::make_unique<tav_cachedtext>(); }
}  // namespace

void tav_register_still_media_kinds() {
  t_media_kind picture;
  picture.kind = media_file_picture;
  picture.claim_order = tav_media_claim::picture;
  picture.claims = [](const std::string& path) {
    // FreeImage judges by the file name alone here, so a claim does not open the file.
    return FreeImage_GetFIFFromFilename(path.c_str()) != FIF_UNKNOWN;
  };
  picture.create = [](const std::string& path) -> std::unique_ptr<tav_cached_media> {
    if (tav_cachedpicturefolder::read_as_sequence(path)) return std::make_unique<tav_cachedpicturefolder>();
    return std::make_unique<tav_cached_pic>();
  };
  tav_globalmediacache::register_media_kind(picture);

  t_media_kind text_file;
  text_file.kind = media_file_text;
  text_file.claim_order = tav_media_claim::text_extension;
  text_file.claims = [](const std::string& path) { return extension_is(path, "tavtext"); };
  text_file.create = new_text;
  tav_globalmediacache::register_media_kind(text_file);

  // Copied from text_file, so the kind and the create function stay the same and only the order
  // and the test are replaced.
  t_media_kind text_name = text_file;
  text_name.claim_order = tav_media_claim::text_prefix;
  text_name.claims = [](const std::string& path) {
    // The 10 has to match the length of name_prefix, as up to ten characters of the name are
    // compared with the whole prefix.
    return t_media_path::parse(path).name.compare(0, 10, tav_cachedtext::name_prefix) == 0;
  };
  tav_globalmediacache::register_media_kind(text_name);
}
