#pragma once
// A test seam of the program: TAVOSCOPE_TEST_LAYERS puts solid-colour test
// media on the layers of the first track, so an end-to-end test sees a
// composed picture before clips exist. Each entry, separated by ";", is
// "R,G,B,Mode,Opacity" (0..255, a layer-mode name, 0..1), placed bottom
// slot first. An entry "clip:<play mode>:<speed>:<media path>" places a
// clip of that media instead, playing in that mode at that speed (-5..5);
// a numbered picture in a folder opens as the folder's sequence, as the
// operator's answer to the sequence question would. Unset or empty:
// nothing happens.
void place_test_layers_from_environment();
