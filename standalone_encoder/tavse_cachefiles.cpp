/*
 * Works out and creates a source's cache folder, and puts files into it so that a reader finds
 * them whole or not at all. Blocks and the info file go the same way: the contents are finished
 * under a temporary name, renamed, and the folder is then flushed so that the rename lasts.
 */
#include <app/tav_config.h>
#include <fcntl.h>
#include <media/tav_framecachefile.h>
#include <platform/tav_paths.h>
#include <standalone_encoder/tavse_cachefiles.h>
#include <tinyxml.h>
#include <unistd.h>

#include <cstdio>

namespace tavse_cachefiles {
namespace {

// Keeps the final slash, so a file name can be added directly. A path without a slash gives "",
// the current directory.
std::string folder_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Name and extension without the dot, run together: "clip.mov" -> "clipmov".
std::string folder_name_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const size_t dot = name.rfind('.');
  // Only the last dot goes, and a leading one stays: "a.b.mov" becomes "a.bmov", ".clip" is
  // unchanged.
  if (dot != std::string::npos && dot > 0) name.erase(dot, 1);
  return name;
}

// Works on folders as well as files. Failures are ignored, so they don't change the callers'
// results.
void sync_path(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

std::string cache_directory(const std::string& source_path, bool relative, const std::string& absolute_base) {
  std::string base;
  if (relative) {
    tav_singleton_hold<tav_config> config;
    // With the default, "/v/clip.mov" leads to "/v/cache/clipmov/".
    base = folder_of(source_path) + config->get_string("/filecache/", "relpath", "cache") + "/";
  } else {
    base = absolute_base;
    if (base.empty()) return std::string();
    if (base.back() != '/') base += '/';
  }
  const std::string folder = base + folder_name_of(source_path) + "/";
  return tav_paths::make_dirs(folder, 0755) ? folder : std::string();
}

std::string cache_file_name(int frame) { return tav_framecache::block_file_name(frame); }

int block_first_frame(int frame) { return tav_framecache::block_first_frame(frame); }

bool write_video_info(const std::string& folder, int width, int height, int length, int frame_duration_ms) {
  TiXmlDocument document;
  auto* root = new TiXmlElement("TAVVideoinfo");
  root->SetAttribute("tavversion", tav_framecache::version_standalone_encoder);
  auto* info = new TiXmlElement("videoinfo");
  info->SetAttribute("width", width);
  info->SetAttribute("height", height);
  info->SetAttribute("length", length);
  info->SetAttribute("millisperframe", frame_duration_ms);
  // LinkEndChild() takes ownership, so the elements are freed with the document.
  root->LinkEndChild(info);
  document.LinkEndChild(root);
  TiXmlPrinter printer;
  document.Accept(&printer);
  return replace_file(folder + video_info_name, printer.CStr());
}

// The one place where blocks become visible under their final name; the
// program's shared atomic-write helper belongs here once it exists.
bool commit_block(tav_framecache::tav_framecache_writer& writer) {
  const std::string path = writer.path();
  if (!writer.commit()) return false;
  sync_path(path);
  sync_path(folder_of(path));
  return true;
}

bool replace_file(const std::string& path, const std::string& contents) {
  // In the same folder, so the rename stays within one file system and replaces the old file in
  // one step.
  const std::string temporary = path + ".part";
  std::FILE* file = std::fopen(temporary.c_str(), "wb");
  if (file == nullptr) return false;
  bool ok = std::fwrite(contents.data(), 1, contents.size(), file) == contents.size();
  // "&& ok" comes last so that each call runs even after a failure, and the file gets closed.
  // fflush() must precede fsync(), which can't see data still in the stdio buffer.
  ok = std::fflush(file) == 0 && ok;
  ok = ::fsync(fileno(file)) == 0 && ok;
  ok = std::fclose(file) == 0 && ok;
  if (!ok || std::rename(temporary.c_str(), path.c_str()) != 0) {
    std::remove(temporary.c_str());
    return false;
  }
  sync_path(folder_of(path));
  return true;
}

}  // namespace tavse_cachefiles
