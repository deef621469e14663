/*
 * Hands the media cache two factories, one building a bridge from a slot index, the other picked
 * by file extension.
 */
#include <media/tav_bridgekinds.h>
#include <media/tav_globalmediacache.h>
#include <media/tav_mediaclassjitter.h>
#include <media/tav_videobridge.h>
#include <strings.h>

void tav_register_bridge_media_kinds() {
  tav_globalmediacache::register_bridge_kind([](int index) -> std::unique_ptr<tav_cached_media> {
    auto bridge = std::make_unique<tav_mediaclassjitter>();
    // A slot that fails to open gives null, and the bridge is destroyed on return.
    if (!bridge->open_slot(index)) return nullptr;
    return bridge;
  });

  t_media_kind video_bridge;
  video_bridge.kind = media_file_bridge;
  video_bridge.claim_order = tav_media_claim::bridge;
  video_bridge.claims = [](const std::string& path) {
    const t_media_path parsed = t_media_path::parse(path);
    // "a.TAVBRIDGE" matches, but a file named just ".tavbridge" does not: parse() counts a leading
    // dot as part of the name.
    return parsed.has_extension && strcasecmp(parsed.extension.c_str(), "tavbridge") == 0;
  };
  video_bridge.create = [](const std::string&) -> std::unique_ptr<tav_cached_media> {
    return std::make_unique<tav_videobridge>();
  };
  tav_globalmediacache::register_media_kind(video_bridge);
}
