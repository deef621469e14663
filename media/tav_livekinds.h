#pragma once
// The media kinds of this library that play live or animated sources: SWF
// animations (kind 5, from the file name) and capture devices (kind 6,
// opened from the device list when the cache is built). The program
// registers them at start-up beside the still and movie kinds.
void tav_register_live_media_kinds();
