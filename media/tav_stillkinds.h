#pragma once
// The media kinds of this library that open from a file name: still
// pictures (and picture folders, when a picture turns out to be one of a
// numbered sequence) and text media. The program registers them at
// start-up, before the media cache is built; other kinds register
// themselves the same way (tav_globalmediacache::register_media_kind).
void tav_register_still_media_kinds();
