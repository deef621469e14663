#pragma once
// A live picture that another program on this machine writes into a named
// shared segment, opened through a small ".tavbridge" description file:
//
//   <TavoscopeBridge><Bridge type="cam" name="..." channels="4" index="0"
//                            sizeX="640" sizeY="480"/></TavoscopeBridge>
//
// The segment is "<type><index>" (a file in the IPCMemory folder and a
// named semaphore), 120 header bytes followed by sizeY rows of sizeX pixels
// of `channels` bytes (B, G, R[, A]). Whoever comes first writes the header;
// a reader that finds one takes its sizes over the description's.
//
// Main thread only. Neither side waits: each tries the semaphore and skips
// its copy when it is taken.
#include <media/tav_cached_media.h>
#include <media/tav_streamtexture.h>

#include <cstdint>
#include <memory>
#include <string>

class IPCMemory;

struct t_videobridge_header {
  char reserved[32];
  char name[32];
  char magic[36];
  int32_t channels;
  int32_t size_x;
  int32_t size_y;
  int32_t total_bytes;
  int32_t header_bytes;
};
static_assert(sizeof(t_videobridge_header) == 120, "video bridge header is 120 bytes");

namespace tav_videobridge_layout {
constexpr char magic[] = "ThisIsATAVVideoIPC";
constexpr int32_t header_bytes = 120;
// Whether a header's numbers agree with each other; the pixel bytes are
// computed in 64 bits, so no product can wrap.
bool header_is_sound(const t_videobridge_header& header);
}  // namespace tav_videobridge_layout

class tav_videobridge : public tav_cached_media {
public:
  tav_videobridge();
  ~tav_videobridge() override;

  int get_kind() override { return media_kind_videobridge; }
  bool open(const std::string& description_file) override;
  void request_frame(int, int) override {}
  void get_frame_texture(int& frame_in_texture_out, tav_media_user* user, int offset) override;

  const t_videobridge_header& header() const { return header_; }
  const tav_streamtexture& stream() const { return stream_; }
  int32_t mapped_bytes() const;
  std::string segment_name() const { return header_.name; }

private:
  bool read_description(const std::string& file, std::string& type, int& channels, int& index, int& size_x,
                        int& size_y);
  bool map_segment();
  bool take_over_header();
  bool frame_matches() const;

  tav_streamtexture stream_;
  std::unique_ptr<IPCMemory> segment_;
  t_videobridge_header header_{};
};
