#pragma once
// A live picture that a Max/Jitter patch sends through the jit.tavoscope
// external: one of its four slots, read from the shared segments the
// external writes (layout in platform/tav_jitterbridge_layout.h) and shown
// through a stream texture. The media cache opens one per configured slot
// at start-up; there is no reconnect, so the external has to run first.
//
// Main thread only: open and every frame's copy run where the GL calls of
// the stream texture do. Neither side ever waits on the other: both try
// the data segment's semaphore and skip their copy when it is taken.
#include <media/tav_cached_media.h>
#include <media/tav_streamtexture.h>

#include <memory>
#include <string>

class IPCMemory;

class tav_mediaclassjitter : public tav_cached_media {
public:
  tav_mediaclassjitter();
  ~tav_mediaclassjitter() override;

  // "Jitter " and the slot counted from 1: the name the cache lists it by.
  static std::string display_name(long slot);

  int get_kind() override { return media_kind_jitter; }
  // `name` holds the slot index in decimal (the cache hands the index over
  // where other kinds get a file name).
  bool open(const std::string& name) override;
  bool open_slot(long slot);
  void request_frame(int, int) override {}
  void get_frame_texture(int& frame_in_texture_out, tav_media_user* user, int offset) override;
  std::string get_shader_name() const override { return "sys_jitter"; }

  long slot() const { return slot_; }
  const tav_streamtexture& stream() const { return stream_; }
  int32_t mapped_bytes() const;
  // Frames copied into the stream texture, and frames skipped because the
  // writer held the segment or the slot showed another size.
  long frames_copied() const { return frames_copied_; }
  long frames_skipped() const { return frames_skipped_; }

private:
  bool refuse(const char* text);
  bool slot_size(int32_t& width, int32_t& height) const;
  bool copy_frame(int frame);

  std::unique_ptr<IPCMemory> control_;
  std::unique_ptr<IPCMemory> data_;
  long slot_ = 0;
  tav_streamtexture stream_;
  long frames_copied_ = 0;
  long frames_skipped_ = 0;
};
