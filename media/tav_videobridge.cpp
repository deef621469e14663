#include <app/tav_glstate.h>
#include <fcntl.h>
#include <media/tav_videobridge.h>
#include <platform/tav_ipcmemory.h>
#include <sys/stat.h>
#include <tinyxml.h>
#include <unistd.h>

#include <cstring>

namespace {
const char* const no_sizes = "No sizes, no type or typename too long";
const char* const cannot_create = "cannot create ipc";

// The type becomes part of a file name: only letters, digits, '_' and '-',
// so that no description can reach out of the segment folder.
bool type_is_plain(const std::string& type) {
  if (type.empty()) return false;
  for (const char c : type) {
    const bool plain =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!plain) return false;
  }
  return true;
}

int int_attribute(const TiXmlElement* element, const char* name) {
  int value = 0;
  return element->QueryIntAttribute(name, &value) == TIXML_SUCCESS ? value : 0;
}

// A segment file that is already there must be a regular file of this user
// whose own header is sound and whose size holds what that header says: the
// shared-memory class would otherwise grow it, and a writer that still maps
// the shorter file would fault. Its total is what gets mapped.
bool existing_segment_bytes(const std::string& path, int32_t& bytes) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return true;
  if (!S_ISREG(st.st_mode) || st.st_uid != geteuid()) return false;
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  t_videobridge_header found{};
  const ssize_t got = pread(fd, &found, sizeof found, 0);
  close(fd);
  if (got != static_cast<ssize_t>(sizeof found) || !tav_videobridge_layout::header_is_sound(found))
    return false;
  if (found.total_bytes > st.st_size) return false;
  bytes = found.total_bytes;
  return true;
}
}  // namespace

bool tav_videobridge_layout::header_is_sound(const t_videobridge_header& header) {
  if (header.header_bytes != header_bytes) return false;
  if (std::strncmp(header.magic, magic, sizeof header.magic) != 0) return false;
  if (header.channels != 3 && header.channels != 4) return false;
  if (header.size_x <= 0 || header.size_y <= 0) return false;
  const int64_t total = int64_t{header.channels} * header.size_x * header.size_y + header_bytes;
  return total == header.total_bytes;
}

tav_videobridge::tav_videobridge() = default;

tav_videobridge::~tav_videobridge() = default;

int32_t tav_videobridge::mapped_bytes() const { return segment_ ? segment_->size() : 0; }

bool tav_videobridge::read_description(const std::string& file, std::string& type, int& channels, int& index,
                                       int& size_x, int& size_y) {
  TiXmlDocument document;
  if (!document.LoadFile(file.c_str())) return false;
  const TiXmlElement* root = document.RootElement();
  if (root == nullptr || std::strcmp(root->Value(), "TavoscopeBridge") != 0) {
    error_text = "Malformed XML: TavoscopeBridge not defined";
    return false;
  }
  const TiXmlElement* bridge = root->FirstChildElement("Bridge");
  if (bridge == nullptr) {
    error_text = "Malformed XML: Bridge not defined";
    return false;
  }
  const char* type_text = bridge->Attribute("type");
  type = type_text ? type_text : "";
  channels = int_attribute(bridge, "channels");
  index = int_attribute(bridge, "index");
  size_x = int_attribute(bridge, "sizeX");
  size_y = int_attribute(bridge, "sizeY");
  return true;
}

bool tav_videobridge::open(const std::string& description_file) {
  set_file(description_file);
  std::string type;
  int channels = 0, index = 0, size_x = 0, size_y = 0;
  if (!read_description(description_file, type, channels, index, size_x, size_y)) return false;

  const std::string name = type + std::to_string(index);
  const int64_t total = int64_t{channels} * size_x * size_y + tav_videobridge_layout::header_bytes;
  // Every size is checked before it reaches a mapping: channel counts the
  // texture cannot show, negative sizes and totals beyond 32 bits are
  // refused with the text of a missing size.
  const bool sizes_ok = (channels == 3 || channels == 4) && size_x > 0 && size_y > 0 && total <= INT32_MAX;
  if (!sizes_ok || !type_is_plain(type) || name.size() >= sizeof header_.name) {
    error_text = no_sizes;
    return false;
  }
  std::memset(&header_, 0, sizeof header_);
  header_.header_bytes = tav_videobridge_layout::header_bytes;
  std::memcpy(header_.magic, tav_videobridge_layout::magic, sizeof tav_videobridge_layout::magic);
  header_.total_bytes = static_cast<int32_t>(total);
  std::memcpy(header_.name, name.c_str(), name.size() + 1);
  header_.channels = channels;
  header_.size_x = size_x;
  header_.size_y = size_y;

  if (!map_segment() || !take_over_header()) {
    error_text = cannot_create;
    return false;
  }
  t_main_context_scope context;
  set_format(header_.size_x, header_.size_y, 1, 40.0f, false, false);
  stream_.init(width(), height(), header_.channels == 4, false);
  if (int64_t{stream_.frame_bytes()} != int64_t{header_.total_bytes} - tav_videobridge_layout::header_bytes) {
    error_text = cannot_create;
    return false;
  }
  return true;
}

bool tav_videobridge::map_segment() {
  const std::string path = std::string(IPCMemory::folder()) + "/" + IPCMemory::name_prefix() + header_.name;
  int32_t bytes = header_.total_bytes;
  if (!existing_segment_bytes(path, bytes)) return false;
  segment_ = std::make_unique<IPCMemory>(header_.name, bytes);
  return segment_->semaphore_open() && segment_->mapping() != nullptr;
}

// The opening posted the semaphore once and this take balances it. A
// segment whose writer is inside its copy right now can be neither checked
// nor written, so the open is refused and may be tried again.
bool tav_videobridge::take_over_header() {
  if (!segment_->try_take()) return false;
  if (!segment_->existed()) {
    std::memcpy(segment_->mapping(), &header_, sizeof header_);
    return true;
  }
  t_videobridge_header found;
  std::memcpy(&found, segment_->mapping(), sizeof found);
  // The segment's own sizes win, as long as they agree with each other and
  // their pixels lie inside what was mapped.
  if (!tav_videobridge_layout::header_is_sound(found) || found.total_bytes > segment_->size()) return false;
  std::memcpy(found.name, header_.name, sizeof found.name);
  header_ = found;
  return true;
}

// The writer may rewrite the header at any time; pixels are copied only
// while it still describes the picture the texture was made for.
bool tav_videobridge::frame_matches() const {
  t_videobridge_header now;
  std::memcpy(&now, segment_->mapping(), sizeof now);
  return now.channels == header_.channels && now.size_x == header_.size_x && now.size_y == header_.size_y;
}

void tav_videobridge::get_frame_texture(int& frame_in_texture_out, tav_media_user*, int) {
  if (segment_ && segment_->mapping() && frame_matches() && segment_->try_take()) {
    stream_.upload(segment_->mapping() + tav_videobridge_layout::header_bytes,
                   header_.total_bytes - tav_videobridge_layout::header_bytes, frame_in_texture_out);
    segment_->post();
  }
  frame_in_texture_out = static_cast<int>(stream_.update());
}
