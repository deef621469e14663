/*
 * Registers two kinds with the media cache: SWF files, claimed by their name, and capture devices,
 * found by listing them. Each create function wraps the new object in a unique_ptr, which passes
 * ownership to the caller.
 */
#include <media/tav_cached_swf.h>
#include <media/tav_globalmediacache.h>
#include <media/tav_livecapture.h>
#include <media/tav_livekinds.h>
#include <strings.h>

void tav_register_live_media_kinds() {
  t_media_kind swf;
  swf.kind = media_file_swf;
  swf.claim_order = tav_media_claim::swf;
  swf.claims = [](const std::string& path) {
    const t_media_path parsed = t_media_path::parse(path);
    // Case is ignored, so "intro.SWF" is claimed too.
    return parsed.has_extension && strcasecmp(parsed.extension.c_str(), "swf") == 0;
  };
  swf.create = [](const std::string&) { return std::unique_ptr<tav_cached_media>(tav_create_swf()); };
  tav_globalmediacache::register_media_kind(swf);

  t_capture_kind capture;
  capture.list_devices = [] {
    std::vector<std::string> names;
    tav_livecapture::list_devices(names);
    return names;
  };
  capture.create = [] { return std::unique_ptr<tav_cached_media>(tav_create_livecapture()); };
  tav_globalmediacache::register_capture_kind(capture);
}
