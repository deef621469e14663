#pragma once
// The pictures of an SWF file's video stream, read through the movie
// decoder object over FFmpeg's SWF demuxer and uploaded into a texture of
// its own. The SWF kit says which picture a frame shows; this decodes up to
// it, seeking (or reading again from the start) when the movie went back or
// jumped far ahead. Main thread only, with the main context current.
#include <GL/glew.h>

#include <memory>
#include <string>

class tav_moviedecoder;

class tav_swf_video {
public:
  explicit tav_swf_video(std::string path);
  ~tav_swf_video();
  tav_swf_video(const tav_swf_video&) = delete;
  tav_swf_video& operator=(const tav_swf_video&) = delete;

  // Opens the file's video stream; false (and `error`) when FFmpeg cannot.
  bool open(std::string& error);
  // The stream's character id in the SWF file; -1 before open.
  int stream_id() const { return stream_id_; }
  int width() const { return width_; }
  int height() const { return height_; }

  // A texture holding picture `picture` of the stream (the last one the
  // file has, when it ends before it); 0 when no picture can be decoded.
  GLuint texture_for(int picture);
  // The picture the texture holds; -1 before the first.
  int shown_picture() const { return shown_; }
  // Decoder restarts from the first picture (a seek that failed or landed
  // after the picture); tests see how the way back went.
  int restarts() const { return restarts_; }

  // Pictures read forward before a jump is done by seeking instead.
  static constexpr int max_read_ahead = 48;

private:
  bool reopen();
  bool decode_to(int picture);
  void upload();

  std::string path_;
  std::unique_ptr<tav_moviedecoder> decoder_;
  int stream_id_ = -1;
  int width_ = 0, height_ = 0;
  GLuint texture_ = 0;
  int shown_ = -1;
  int restarts_ = 0;
};
