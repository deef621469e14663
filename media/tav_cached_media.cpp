#include <media/tav_cached_media.h>

#include <app/tav_config.h>
#include <app/tav_dialog_seam.h>
#include <app/tav_errors.h>
#include <app/tav_sysutils.h>
#include <media/tav_framecachefile.h>
#include <media/tav_globalmediacache.h>
#include <media/tav_media_hooks.h>
#include <media/tav_memcachefile.h>
#include <platform/tav_paths.h>
#include <platform/tav_saturate.h>

#include <wx/defs.h>
#include <wx/thread.h>

#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>

namespace {

bool folder_exists(const std::string& path) {
  struct stat info {};
  return !path.empty() && stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string with_separator(std::string folder) {
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder;
}

// The configured absolute cache folder, or a replacement when it is gone.
std::string absolute_cache_base(tav_config& config) {
  const std::string fallback = tav_paths::user_data_dir() + "/cache/";
  std::string folder = with_separator(config.get_string("/filecache/", "abspath", fallback));
  if (!folder_exists(folder)) tav_paths::make_dirs(folder, 0777);
  if (folder_exists(folder)) return folder;

  const std::string text = "The previous cachepath '" + folder + "' does not exist anymore.";
  if (!wxThread::IsMain()) {
    report_error(
        (text + " / cannot handle under remote control. serve default path. performance warning").c_str());
    tav_paths::make_dirs(fallback, 0777);
    return fallback;
  }
  t_dialog_request request;
  request.kind = tav_dialog_kind::directory;
  request.title = text + " Please Choose another one.";
  request.message = request.title;
  request.default_dir = fallback;
  const t_dialog_answer answer = dialog_seam().ask(request);
  if (answer.result == wxID_OK && !answer.text.empty()) {
    folder = with_separator(answer.text);
    config.set_string("/filecache/", "abspath", folder);
  }
  return folder;
}

}  // namespace

// ---- t_media_path -----------------------------------------------------------

t_media_path t_media_path::parse(const std::string& full_path) {
  t_media_path path;
  const size_t slash = full_path.rfind('/');
  std::string file = full_path;
  if (slash != std::string::npos) {
    path.folder = full_path.substr(0, slash + 1);
    file = full_path.substr(slash + 1);
  }
  const size_t dot = file.rfind('.');
  if (dot != std::string::npos && dot > 0) {
    path.name = file.substr(0, dot);
    path.extension = file.substr(dot + 1);
    path.has_extension = true;
  } else {
    path.name = file;
  }
  return path;
}

std::string t_media_path::full_name() const { return has_extension ? name + "." + extension : name; }

std::string t_media_path::full_path() const { return folder + full_name(); }

// ---- construction -----------------------------------------------------------

tav_cached_media::tav_cached_media() = default;

tav_cached_media::~tav_cached_media() {
  tav_memcachefile::drop_media(this);
  frames_.clear();
  clips_.clear();
  tav_region_guard guard(users_lock_);
  active_users_.clear();
}

// ---- base behaviour of the virtual operations --------------------------------

void tav_cached_media::write_xml(TiXmlElement*) {}
void tav_cached_media::read_xml(TiXmlElement*) {}
bool tav_cached_media::handle_command(const std::vector<std::string>&, const std::string&) { return false; }
void tav_cached_media::users_changed(int) {}

void tav_cached_media::set_active_user(bool add, tav_media_user* user) {
  tav_region_guard guard(users_lock_);
  if (add)
    active_users_.insert(user);
  else
    active_users_.erase(user);
  users_changed(static_cast<int>(active_users_.size()));
}

void tav_cached_media::end_frame() {}
void tav_cached_media::set_speed(const void*, double&) {}
void tav_cached_media::seek(const void*, float, int) {}
bool tav_cached_media::is_ready(const void*) { return true; }
bool tav_cached_media::has_alpha() const { return has_alpha_; }
void tav_cached_media::set_lossless(bool lossless) { lossless_ = lossless; }
bool tav_cached_media::is_lossless() const { return lossless_; }
bool tav_cached_media::has_timeline() const { return false; }
bool tav_cached_media::is_yuv() const { return false; }
std::string tav_cached_media::get_shader_name() const { return "0-No-Effect"; }
std::string tav_cached_media::get_slowmotion_shader_name() const { return "sys_SlowMotion"; }
void tav_cached_media::notify_mouse(float, float, int) {}
void tav_cached_media::release_clip(const void*) {}
void tav_cached_media::preload() {}
bool tav_cached_media::can_reload() const { return false; }
std::string tav_cached_media::get_name() const { return source_file.full_name(); }

bool tav_cached_media::set_released(bool released) {
  released_ = released;
  return released;
}

bool tav_cached_media::uses_decoders() const { return false; }

tav_cachedmediaframe* tav_cached_media::get_frame(unsigned index) {
  const unsigned count = frame_count_;
  if (count == 0) return nullptr;
  std::call_once(frames_made_, [this, count] {
    frames_.reserve(count);
    for (unsigned i = 0; i < count; ++i)
      frames_.push_back(std::make_unique<tav_cachedmediaframe>(this, static_cast<int>(i)));
  });
  if (index > count - 1) index = count - 1;
  // The records were made for the frame count of the first call; a later
  // set_format with more frames must not index past them.
  if (index >= frames_.size()) index = static_cast<unsigned>(frames_.size() - 1);
  return frames_[index].get();
}

bool tav_cached_media::set_format(int width, int height, unsigned frames, float frame_duration_ms, bool alpha,
                                  bool lossless) {
  if (frames == 0) {
    // Kept as the media's error text, so the media cache's "not opening"
    // report says why.
    error_text = "Cannot open media. Media has zero length\n";
    return false;
  }
  {
    tav_region_guard guard(format_lock_);
    width_ = width;
    height_ = height;
  }
  frame_count_ = frames;
  frame_duration_ms_ = frame_duration_ms;
  has_alpha_ = alpha;
  lossless_ = lossless;
  texture_width_ = width;
  texture_height_ = height;
  texture_scale_u_ = texture_width_ != 0 ? static_cast<float>(static_cast<unsigned>(width)) /
                                               static_cast<float>(static_cast<unsigned>(texture_width_))
                                         : 1.0f;
  texture_scale_v_ = texture_height_ != 0 ? static_cast<float>(static_cast<unsigned>(height)) /
                                                static_cast<float>(static_cast<unsigned>(texture_height_))
                                          : 1.0f;
  compressed_frame_bytes_ = compressed_texture_size(
      width, height, alpha ? GL_COMPRESSED_RGBA_S3TC_DXT5_EXT : GL_COMPRESSED_RGB_S3TC_DXT1_EXT);
  if (frames > 1)
    warn_media_framerate_mismatch(frame_duration_ms, wxString::FromUTF8(source_file.full_path()));
  return true;
}

// ---- files and folders -------------------------------------------------------

bool tav_cached_media::set_file(const std::string& file_name) {
  source_file = t_media_path::parse(file_name);
  if (stored_kind < 3) {
    struct stat info {};
    if (stat(file_name.c_str(), &info) == 0) modification_time = static_cast<int64_t>(info.st_mtime);
  }
  cache_folder = get_cache_dir(source_file, stored_kind);
  return tav_paths::make_dirs(cache_folder, 0777);
}

// Cache folder rule: picture folders, and every media while "usecache" is
// 1, keep their cache beside the source ("<folder>/<relpath>/"); with 0 or
// 2 the configured absolute folder is used; the movie kinds and picture
// folders (stored kinds 0..2) get a folder of their own inside it, named
// after the file's name and extension ("clip.mov" -> "clipmov/").
std::string tav_cached_media::get_cache_dir(const t_media_path& source, int kind) {
  tav_singleton_hold<tav_config> config;
  const int usecache = config->get_int("/filecache/", "usecache", 2);
  std::string base;
  if (kind == media_kind_picturefolder || usecache == 1)
    base = source.folder + config->get_string("/filecache/", "relpath", "cache") + "/";
  else if (usecache == 2 || usecache == 0)
    base = absolute_cache_base(*config.get());
  if (kind >= 0 && kind <= 2) base += source.name + source.extension + "/";
  return base;
}

std::string tav_cached_media::make_cache_file_name(int frame) const {
  return cache_folder + tav_framecache::block_file_name(frame);
}

int tav_cached_media::wrap_frame(float frame) const {
  const uint32_t count = frame_count_;
  if (count == 0) return 0;
  const uint32_t position = count + static_cast<uint32_t>(tav_saturating_cast<int64_t>(std::floor(frame)));
  return static_cast<int>(position % count);
}

void tav_cached_media::register_clip(bool add, tav_media_user* clip) {
  if (add)
    clips_.insert(clip);
  else
    clips_.erase(clip);
}

void tav_cached_media::reset_all_clips() {
  const std::set<tav_media_user*> copy = clips_;
  for (tav_media_user* clip : copy)
    if (clip != nullptr) clip->reset_controls();
}

int tav_cached_media::width() const {
  tav_region_guard guard(format_lock_);
  return width_;
}

int tav_cached_media::height() const {
  tav_region_guard guard(format_lock_);
  return height_;
}

int64_t tav_cached_media::raw_frame_bytes() const {
  tav_region_guard guard(format_lock_);
  return static_cast<int64_t>(width_) * height_ * 4;
}

int64_t tav_cached_media::rgb_frame_bytes() const {
  tav_region_guard guard(format_lock_);
  return static_cast<int64_t>(width_) * height_ * 3;
}

int64_t tav_cached_media::packed_frame_bytes() const {
  return is_lossless() ? raw_frame_bytes() : compressed_frame_bytes_;
}

int tav_cached_media::active_user_count() const {
  tav_region_guard guard(users_lock_);
  return static_cast<int>(active_users_.size());
}

std::vector<tav_media_user*> tav_cached_media::active_users() const {
  tav_region_guard guard(users_lock_);
  return std::vector<tav_media_user*>(active_users_.begin(), active_users_.end());
}

std::vector<int> tav_cached_media::lookahead_positions(int count) {
  std::vector<int> positions;
  tav_region_guard guard(users_lock_);
  try {
    for (tav_media_user* user : active_users_)
      if (user != nullptr) user->lookahead_positions(positions, count);
  } catch (...) {
    report_error("tav_queueingcacheloader::Entry(): clip null ref");
    active_users_.clear();
    positions.clear();
  }
  return positions;
}

// ---- reading a block ---------------------------------------------------------

namespace {

// Reads the whole file into a new memory block; null when it cannot. A
// file larger than `limit` is not read: no block of this media can be
// that large, and a damaged size must not decide what is allocated.
std::unique_ptr<tav_memcachefile> load_file(const std::string& path, tav_cached_media* media, int64_t limit,
                                            bool& delete_file) {
  delete_file = false;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return nullptr;
  struct stat info {};
  const int64_t length = fstat(fileno(file), &info) == 0 ? static_cast<int64_t>(info.st_size) : -1;
  if (length <= 0 || length > limit) {
    std::fclose(file);
    delete_file = length == 0;
    return nullptr;
  }
  auto block = std::make_unique<tav_memcachefile>(length, media);
  if (block->buffer() == nullptr) {
    std::fclose(file);
    return nullptr;
  }
  const size_t read = std::fread(block->buffer(), 1, static_cast<size_t>(length), file);
  std::fclose(file);
  if (read != static_cast<size_t>(length)) return nullptr;
  return block;
}

// Whether a block that parsed belongs to this media as it is now. The
// header's width, height and tag decide the size every record unpacks to,
// so a block that disagrees with the media would play nothing or another
// picture; the first record must unpack to that size, so a damaged tag is
// found here and not at upload. A block written before its source file
// last changed holds old frames. Headers too old to carry a tag are
// checked against the media's own format.
bool block_fits_media(const tav_framecache::t_scan& scan, const uint8_t* data, tav_cached_media& media) {
  const tav_framecache::t_header& h = scan.header;
  if (h.width != media.width() || h.height != media.height()) return false;
  if (media.modification_time >= 0 &&
      h.written_time < tav_framecache::local_time_seconds(media.modification_time))
    return false;
  int64_t expected = media.packed_frame_bytes();
  if (scan.has_codec) {
    if (h.codec == tav_framecache::tag_lossless)
      expected = media.raw_frame_bytes();
    else if (h.codec == (media.has_alpha() ? tav_framecache::tag_dxt5 : tav_framecache::tag_dxt1))
      expected = media.compressed_frame_bytes();
    else
      return false;
  }
  if (expected <= 0 || scan.records.empty()) return false;
  const tav_framecache::t_record& first = scan.records.front();
  std::vector<uint8_t> frame(static_cast<size_t>(expected));
  return tav_framecache::unpack_record(data + first.offset, first.size, frame.data(), expected);
}

// The largest block file the media can have: a full block of records that
// LZF could not shrink, each at most a raw frame (a lossless block).
int64_t block_file_limit(const tav_cached_media& media) {
  const int64_t record = 4 + tav_framecache::packed_capacity(media.raw_frame_bytes());
  const int64_t limit = tav_framecache::first_record_offset + tav_framecache::frames_per_block * record;
  return std::min<int64_t>(limit, INT32_MAX);  // record offsets are int32
}

}  // namespace

bool tav_cached_media::read_cache_block(int frame) {
  const int wrapped = wrap_frame(static_cast<float>(frame));
  const std::string path = make_cache_file_name(wrapped);
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return false;
  if (!tav_cache_locks::try_lock_read(path)) return false;
  bool delete_file = false;
  std::unique_ptr<tav_memcachefile> block = load_file(path, this, block_file_limit(*this), delete_file);
  if (delete_file) std::remove(path.c_str());
  tav_cache_locks::unlock_read();
  if (!block) return false;

  const tav_framecache::t_scan scan = tav_framecache::scan_block(
      block->buffer(), static_cast<size_t>(block->size()), wrapped, static_cast<int>(frame_count()));
  if (scan.verdict == tav_framecache::t_verdict::delete_file) {
    std::remove(path.c_str());
    return false;
  }
  if (scan.records_scanned) {
    const int read = static_cast<int>(scan.records.size());
    tav_memcachefile::log_load({this, scan.first_frame, scan.first_frame + read - 1, scan.total_bytes});
  }
  if (scan.verdict != tav_framecache::t_verdict::accepted) return false;
  // A block that does not fit is stale: the compression thread rebuilds it.
  if (!block_fits_media(scan, block->buffer(), *this)) return false;
  // Only an accepted block may change the media, and only to a duration it
  // can play.
  if (scan.has_codec) {
    set_lossless(scan.lossless);
    if (scan.frame_duration_ms > 0.0 && scan.frame_duration_ms < 3.6e6)
      set_frame_duration_ms(static_cast<float>(scan.frame_duration_ms));
  }
  for (const tav_framecache::t_record& record : scan.records)
    block->add_record(record.offset, record.size, record.frame);
  block.release()->attach_frames();  // registered: the block map owns it now
  return true;
}

// ---- block-file locks --------------------------------------------------------

namespace tav_cache_locks {
namespace {
tav_critical_region& lock() {
  static tav_critical_region region;
  return region;
}
std::string& write_path() {
  static std::string path;
  return path;
}
std::string& read_path() {
  static std::string path;
  return path;
}
}  // namespace

bool try_lock_read(const std::string& path) {
  tav_region_guard guard(lock());
  if (path.empty() || path == write_path() || path == read_path()) return false;
  read_path() = path;
  return true;
}

void unlock_read() {
  tav_region_guard guard(lock());
  read_path() = "noreadlockedfile";
}

bool try_lock_write(const std::string& path) {
  tav_region_guard guard(lock());
  if (path.empty() || path == read_path() || path == write_path()) return false;
  write_path() = path;
  return true;
}

void unlock_write() {
  tav_region_guard guard(lock());
  write_path() = "nowritelockedfile";
}

std::string write_locked_path() {
  tav_region_guard guard(lock());
  return write_path();
}

std::string read_locked_path() {
  tav_region_guard guard(lock());
  return read_path();
}

}  // namespace tav_cache_locks
