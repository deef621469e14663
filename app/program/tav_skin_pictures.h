#pragma once
// Skin pictures from the global media cache: the program installs the
// skin's opener once the cache exists, so each skin picture is opened once,
// as an internal media, and loaded by the cache's loader like any other
// picture. Before the cache goes the opener is taken out again and the
// skin forgets the pictures it had, so nothing keeps a media of the old
// cache; later requests fall back to the skin's own loader.
void install_skin_media_opener();
void remove_skin_media_opener();
