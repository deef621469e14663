#pragma once
// The media cache in the running program: built at its place in the
// engine's start-up (after the text renderer, before the audio manager),
// its end-of-frame pass and housekeeping once per frame, and its release at
// teardown. While it exists the skin's pictures open through it.
//
// TAVOSCOPE_MEDIA_OPEN may list media names separated by ";" that are
// opened once the audio manager and the movie services exist (so movies
// among them have their sound) and asked for their frame texture every
// frame, as a layer would; what opened, and when each first shows a
// picture, goes to the start-up protocol. It serves installations and tests
// that need media before the layers that normally hold them exist.
void create_media_cache();
void open_environment_media();
void media_cache_frame();
void release_media_cache();
