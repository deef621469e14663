#pragma once
// A numbered picture sequence as a frame source: "shot0007.png" stands for
// every "shot????.png" of its folder, in ascending name order; a name
// without trailing digits is a sequence of one. Every frame takes the size
// of the picture the task names (others are rescaled, bilinear).
#include <standalone_encoder/tavse_framesource.h>

#include <vector>

class tavse_picturesource : public tavse_framesource {
public:
  tavse_picturesource(std::string path, int fps);

  int open() override;
  int width() const override { return width_; }
  int height() const override { return height_; }
  double frame_rate() const override { return fps_; }
  int64_t duration_ms() const override;
  int64_t frame_count() const override { return static_cast<int64_t>(files_.size()); }
  int next_frame() override;
  int skip_frames(int count) override;
  int rewind() override;
  const uint8_t* picture() const override { return pixels_.data(); }
  void close() override;

  // The files of the sequence `path` belongs to, sorted; empty when the
  // folder cannot be read.
  static std::vector<std::string> list_sequence(const std::string& path);
  const std::vector<std::string>& files() const { return files_; }

private:
  std::string path_;
  int fps_;
  int width_ = 0;
  int height_ = 0;
  size_t next_ = 0;
  std::vector<std::string> files_;
  std::vector<uint8_t> pixels_;
};

// Loads a picture as 32-bit BGRA rows top to bottom, rescaled to
// width x height unless those are 0; false when it cannot be read.
bool tavse_load_picture(const std::string& path, int& width, int& height, std::vector<uint8_t>& pixels);
