#pragma once
// Where the encoder's frames come from: a movie or a numbered picture
// sequence. The encoder only ever asks for the next frame in order, and
// once, after counting a movie's frames, to start again at frame 0.
//
// Result codes are those of the movie decoder object; a code counts as
// success only when it is 0, and 5 marks the end of the stream.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

enum tavse_source_result : int {
  source_ok = 0,
  source_end = 5,
  source_decoder_error = 7,
  source_memory_error = 10,
  source_not_initialized = 11,
  source_file_open_error = 13,
  source_no_frame = 18,
};

// The decoder's text for a result code ("Ok", "Video end reached", ...).
std::string tavse_result_text(int code);

class tavse_framesource {
public:
  virtual ~tavse_framesource() = default;

  virtual int open() = 0;
  virtual int width() const = 0;
  virtual int height() const = 0;
  // Frames per second; 0 when the source does not say.
  virtual double frame_rate() const = 0;
  virtual int64_t duration_ms() const = 0;
  // Frames the source announces (a movie's container may be wrong; the
  // encoder counts movies by decoding them).
  virtual int64_t frame_count() const = 0;
  // Decodes the following frame: 0, 5 at the end, or another error code.
  virtual int next_frame() = 0;
  // Passes over frames without needing their pictures.
  virtual int skip_frames(int count);
  // Starts again so that the next next_frame() gives frame 0.
  virtual int rewind() = 0;
  // The frame of the last successful next_frame(): width x height x 4
  // bytes, blue, green, red, alpha, rows top to bottom, no padding.
  virtual const uint8_t* picture() const = 0;
  // The same frame for a consumer that keeps it past the next next_frame():
  // rows top to bottom, `stride` bytes apart, valid while `owner` lives. A
  // source that holds the frame as such rows already shares them without a
  // copy; the others convert or copy into `scratch` (width x height x 4
  // bytes) and leave `owner` empty. False without a frame, and when only a
  // copy would do and `scratch` is null.
  virtual bool share_picture(uint8_t* scratch, const uint8_t*& first_row, std::ptrdiff_t& stride,
                             std::shared_ptr<const void>& owner);
  virtual void close() = 0;
};

// Whether the picture library knows the file name's extension; every other
// file is opened as a movie.
bool tavse_is_picture_file(const std::string& path);

// The movie source over the shared movie decoder object.
std::unique_ptr<tavse_framesource> tavse_make_movie_source(const std::string& path);
// The numbered picture sequence that `path` belongs to, played at `fps`.
std::unique_ptr<tavse_framesource> tavse_make_picture_source(const std::string& path, int fps);
