#pragma once
// Where the encoder puts a source's frame-cache blocks and what it writes
// beside them.
#include <string>

namespace tav_framecache {
class tav_framecache_writer;
}

namespace tavse_cachefiles {

// The cache folder of a source, created (0755, with its parents) when
// missing. Relative: "<source folder>/<relpath>/<name><ext>/" (relpath from
// the configuration store, default "cache"); absolute:
// "<base><name><ext>/". "" when the folder cannot be had.
std::string cache_directory(const std::string& source_path, bool relative, const std::string& absolute_base);
// "__<first frame of the block>.tvc".
std::string cache_file_name(int frame);
int block_first_frame(int frame);

// "tavvideoinfo.tavvideoinfo" in the folder: width, height, length in
// frames, frame duration in ms. Replaces an existing file whole.
bool write_video_info(const std::string& folder, int width, int height, int length, int frame_duration_ms);
constexpr const char* video_info_name = "tavvideoinfo.tavvideoinfo";

// Finishes a block: closes it, renames it from its temporary name to its
// own and flushes it to disk, so that a crash never leaves a block under
// its final name that is not whole.
bool commit_block(tav_framecache::tav_framecache_writer& writer);
// Writes a small file through a temporary name in the same folder.
bool replace_file(const std::string& path, const std::string& contents);

}  // namespace tavse_cachefiles
