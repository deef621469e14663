/*
 * Turns a picture number of an SWF video stream into a texture. open has to succeed first;
 * texture_for then has decode_to move the decoder to the picture and upload copy it into a single
 * texture that is reused for the object's whole life. The decoder keeps its position between
 * calls, so playing forward costs one decode per picture, while going back needs a seek or a
 * restart.
 */
#include <media/tav_swf_video.h>
#include <platform/decoder/tav_moviedecoder.h>

#include <cmath>

tav_swf_video::tav_swf_video(std::string path) : path_(std::move(path)) {}

tav_swf_video::~tav_swf_video() {
  if (texture_ != 0) glDeleteTextures(1, &texture_);
}

bool tav_swf_video::open(std::string& error) {
  tav_moviedecoder::settings options;
  options.index_key_frames = true;  // the SWF demuxer has no index to seek by
  decoder_ = std::make_unique<tav_moviedecoder>(path_, options);
  const int result = decoder_->open();
  if (result != decoder_ok || !decoder_->has_video() || decoder_->width() <= 0 || decoder_->height() <= 0) {
    error =
        result != decoder_ok ? tav_moviedecoder::result_text(result) : "no video stream FFmpeg can decode";
    // Without a decoder texture_for answers 0, so a failed open leaves an object that can still be
    // asked.
    decoder_.reset();
    return false;
  }
  stream_id_ = decoder_->video_stream_id();
  width_ = decoder_->width();
  height_ = decoder_->height();
  return true;
}

bool tav_swf_video::reopen() {
  // Counted before the attempt, so failed restarts are included.
  ++restarts_;
  decoder_->close();
  return decoder_->open() == decoder_ok && decoder_->has_video();
}

bool tav_swf_video::decode_to(int picture) {
  const bool have = decoder_->has_picture();
  const int64_t at = have ? decoder_->current_frame_index() : -1;
  // With picture 10 current, 10 to 58 are reached by reading forward; 9 or 59 starts a seek.
  // Before the first picture there is no seek, however far the target.
  if (have && (picture < at || picture > at + max_read_ahead)) {
    const double rate = decoder_->frame_rate() > 0 ? decoder_->frame_rate() : 25.0;
    // Rounded down so the seek does not aim past the picture: number 100 at 30 pictures a second
    // gives 3333 ms.
    const auto target_ms = static_cast<int64_t>(std::floor(picture * 1000.0 / rate));
    // A demuxer without an index may seek nowhere or past the picture: then
    // the stream is read again from its start.
    if (decoder_->seek_ms(target_ms) != decoder_ok || !decoder_->has_picture() ||
        decoder_->current_frame_index() > picture) {
      if (!reopen()) return false;
    }
  }
  while (!decoder_->has_picture() || decoder_->current_frame_index() < picture) {
    const int64_t before = decoder_->has_picture() ? decoder_->current_frame_index() : -1;
    if (decoder_->next_video_frame() != decoder_ok) break;  // the file ends first: keep its last picture
    // A seek leaves its target pending: a second read of the same picture moves on.
    if (decoder_->current_frame_index() == before && decoder_->next_video_frame() != decoder_ok) break;
  }
  // Also true when the file ended early, with its last picture still current.
  return decoder_->has_picture();
}

void tav_swf_video::upload() {
  const uint8_t* pixels = decoder_->bgra_picture();
  if (pixels == nullptr) return;
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  // The size is fixed by open, so storage is allocated once and later pictures overwrite it in
  // place.
  if (texture_ == 0) {
    glGenTextures(1, &texture_);
    glBindTexture(GL_TEXTURE_2D, texture_);
    // The default minifying filter needs mipmaps, and without them the texture would be
    // incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width_, height_, 0, GL_BGRA, GL_UNSIGNED_BYTE, pixels);
  } else {
    glBindTexture(GL_TEXTURE_2D, texture_);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width_, height_, GL_BGRA, GL_UNSIGNED_BYTE, pixels);
  }
  glBindTexture(GL_TEXTURE_2D, 0);
}

GLuint tav_swf_video::texture_for(int picture) {
  if (!decoder_ || picture < 0) return 0;
  if (picture == shown_ && texture_ != 0) return texture_;
  // Keeps the previous picture on screen, or answers 0 when there was none.
  if (!decode_to(picture)) return texture_;
  upload();
  // Stores the number asked for, not the one reached: asking again for picture 60 of a 50-picture
  // file then returns at once.
  shown_ = picture;
  return texture_;
}
