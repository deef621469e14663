#pragma once
// A test seam of the program: TAVOSCOPE_TEST_MEDIA_LAYER names a media file
// that is opened through the media cache and shown, playing, on the first
// layer of the first track, so an end-to-end test sees a real media's
// frames composed before clips exist. Each change of where its frames come
// from (decoded, lossless or DXT frame-cache records) is logged.
void place_test_media_layer_from_environment();
