#pragma once
// The frame-cache check of movies and picture folders that play from
// frame-cache files: finds the missing blocks, releases a media whose blocks
// all exist, and otherwise asks the operator ("Compress To Hardware")
// whether and how to compress the missing ones, which then go to the
// compression thread.
#include <vector>

class tav_cached_media;

// True when the media may open; false when the operator declined.
bool check_compress_to_cache(tav_cached_media* media);

// The block starts the last check found missing (main thread).
const std::vector<int>& compress_check_missing_blocks();

// Where the queued blocks go; the compression thread unless a test sets
// another (nullptr restores it).
void set_compress_check_queue(void (*queue)(tav_cached_media* media, int frame));
