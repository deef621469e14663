#pragma once
// The frame-cache movie kind in the kind table, and the frame suspension its
// compression dialog sets while it runs.
void register_cached_movie_kind();
