#include <app/tav_errors.h>
#include <media/tav_mediaclassjitter.h>
#include <platform/tav_ipcmemory.h>
#include <platform/tav_jitterbridge_layout.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {
bool side_in_range(int32_t side) { return side >= 1 && side <= tav_jitterbridge::largest_side; }
}  // namespace

// The text is also kept as the media's error text, for whoever holds the
// refused media (the cache deletes it; tests read it).
bool tav_mediaclassjitter::refuse(const char* text) {
  error_text = text;
  report_error(text);
  return false;
}

tav_mediaclassjitter::tav_mediaclassjitter() = default;

tav_mediaclassjitter::~tav_mediaclassjitter() = default;

std::string tav_mediaclassjitter::display_name(long slot) { return "Jitter " + std::to_string(slot + 1); }

int32_t tav_mediaclassjitter::mapped_bytes() const { return data_ ? data_->size() : 0; }

bool tav_mediaclassjitter::open(const std::string& name) {
  char* end = nullptr;
  errno = 0;
  const long slot = std::strtol(name.c_str(), &end, 10);
  if (name.empty() || end == nullptr || *end != '\0' || errno != 0) {
    return refuse("jitter bridge: jitter bridge index is too high");
  }
  return open_slot(slot);
}

// The slot's size as the external last wrote it. The record is read
// without the control semaphore: the external writes the two words while
// it handles a matrix, and a torn pair only costs one skipped frame.
bool tav_mediaclassjitter::slot_size(int32_t& width, int32_t& height) const {
  if (!control_ || !control_->mapping()) return false;
  const unsigned char* record = control_->mapping() + tav_jitterbridge::slot_offset(slot_);
  std::memcpy(&width, record + offsetof(t_jitterbridge_slot, width), sizeof width);
  std::memcpy(&height, record + offsetof(t_jitterbridge_slot, height), sizeof height);
  return true;
}

bool tav_mediaclassjitter::open_slot(long slot) {
  slot_ = slot;
  source_file = t_media_path::parse(display_name(slot));
  if (slot < 0 || slot >= tav_jitterbridge::slot_count) {
    return refuse("jitter bridge: jitter bridge index is too high");
  }
  control_ = std::make_unique<IPCMemory>(tav_jitterbridge::control_name, tav_jitterbridge::control_bytes);
  if (control_->mapping() && !control_->existed()) {
    return refuse("jitter bridge: jitter must be started before tavoscope");
  }
  // The opening posted the control semaphore once; this take balances it
  // and is not posted back.
  if (!control_->try_take() || !control_->mapping()) {
    return refuse("jitter bridge: connection lost please restart jitter & tav");
  }
  int32_t width = 0, height = 0;
  slot_size(width, height);
  if (width == 0 || height == 0) {
    return refuse("jitter bridge: jitter must send video data before connect");
  }
  // The external never writes more than 1023 x 1023; anything else is not
  // its slot, and its product could reach past the data segment.
  if (!side_in_range(width) || !side_in_range(height)) {
    return refuse("jitter bridge: jitter sent a frame size out of range");
  }
  char name[sizeof(t_jitterbridge_slot::name)];
  tav_jitterbridge::data_segment_name(name, sizeof name, slot);
  const int64_t bytes = int64_t{width} * height * tav_jitterbridge::cell_bytes;
  data_ = std::make_unique<IPCMemory>(name, static_cast<int32_t>(bytes));
  if (!data_->semaphore_open()) return false;
  if (!data_->mapping()) {
    return refuse("jitter bridge: the slot's data segment cannot be mapped");
  }
  set_format(width, height, 1, 40.0f, false, false);
  stream_.init(width, height, true, false);
  return true;
}

// Copies the newest frame when the writer is not inside its own copy and
// the slot still holds the size the segment was opened with (the external
// writes its marker size while it handles a matrix, and a matrix of another
// size has another layout). The semaphore is posted only when it was
// taken, so the count never grows past what the two sides put in.
bool tav_mediaclassjitter::copy_frame(int frame) {
  if (!data_ || !data_->mapping()) return false;
  int32_t width = 0, height = 0;
  if (!slot_size(width, height) || width != this->width() || height != this->height()) return false;
  const int64_t bytes = int64_t{width} * height * tav_jitterbridge::cell_bytes;
  if (bytes > data_->size() || bytes > stream_.frame_bytes()) return false;
  if (!data_->try_take()) return false;
  stream_.upload(data_->mapping(), static_cast<int>(bytes), frame);
  data_->post();
  return true;
}

void tav_mediaclassjitter::get_frame_texture(int& frame_in_texture_out, tav_media_user*, int) {
  if (copy_frame(frame_in_texture_out))
    ++frames_copied_;
  else
    ++frames_skipped_;
  frame_in_texture_out = static_cast<int>(stream_.update());
}
