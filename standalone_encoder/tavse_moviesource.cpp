// The encoder's movie source over the program's shared movie decoder
// object, so the encoder reads every movie exactly as the program plays
// it. It decodes the video in order and hands out each picture as BGRA.
#include <platform/decoder/tav_moviedecoder.h>

extern "C" {
#include <libavutil/frame.h>
}
#include <standalone_encoder/tavse_framesource.h>

#include <algorithm>
#include <memory>
#include <thread>

namespace {

// The decoder object's result codes in the encoder's terms.
int source_result(int decoder_code) {
  switch (decoder_code) {
    case decoder_ok: return source_ok;
    case decoder_cannot_open: return source_file_open_error;
    case decoder_no_stream_info: return 2;  // format not supported
    case decoder_codec_failed: return 4;    // codec unsupported
    case decoder_decode_error: return source_decoder_error;
    case decoder_end_of_stream: return source_end;
    case decoder_seek_failed: return 6;  // frame action error
    case decoder_not_open: return source_not_initialized;
    case decoder_no_memory: return source_memory_error;
    case decoder_already_open: return 15;    // already initialised
    case decoder_no_such_stream: return 17;  // no media stream
    case decoder_bad_argument: return 14;    // incorrect arguments
    default: return 12;                      // generic error
  }
}

class tavse_moviesource : public tavse_framesource {
public:
  explicit tavse_moviesource(std::string path) : path_(std::move(path)) {}

  int open() override;
  int width() const override { return decoder_ ? decoder_->width() : 0; }
  int height() const override { return decoder_ ? decoder_->height() : 0; }
  double frame_rate() const override { return decoder_ ? decoder_->frame_rate() : 0.0; }
  int64_t duration_ms() const override { return decoder_ ? int64_t(decoder_->duration_s() * 1000.0) : 0; }
  int64_t frame_count() const override { return decoder_ ? decoder_->frame_count() : 0; }
  int next_frame() override;
  // Rewinding opens the file again: the one way back to frame 0 that every
  // container and codec honours exactly; it happens once per movie.
  int rewind() override { return open(); }
  // Converted on demand: counting and skipping never need the pixels.
  const uint8_t* picture() const override { return decoder_ ? decoder_->bgra_picture() : nullptr; }
  bool share_picture(uint8_t* scratch, const uint8_t*& first_row, std::ptrdiff_t& stride,
                     std::shared_ptr<const void>& owner) override;
  void close() override { decoder_.reset(); }

private:
  std::string path_;
  std::unique_ptr<tav_moviedecoder> decoder_;
};

int tavse_moviesource::open() {
  close();
  // The encoder is the only user of the machine's cores while it decodes.
  tav_moviedecoder::settings options;
  options.frame_threads = int(std::clamp(std::thread::hardware_concurrency(), 1u, 16u));
  auto decoder = std::make_unique<tav_moviedecoder>(path_, options);
  const int code = decoder->open();
  if (code != decoder_ok) return source_result(code);
  if (!decoder->has_video()) return 3;  // no video stream
  if (decoder->width() <= 0 || decoder->height() <= 0) return 1;
  decoder_ = std::move(decoder);
  return source_ok;
}

// A BGRA picture (raw movies, most lossless intermediates) is shared as a
// reference to the decoder's own buffer; every other format is converted
// straight into the compressor's buffer, one pass instead of a conversion
// and a copy.
bool tavse_moviesource::share_picture(uint8_t* scratch, const uint8_t*& first_row, std::ptrdiff_t& stride,
                                      std::shared_ptr<const void>& owner) {
  if (!decoder_ || !decoder_->has_picture()) return false;
  AVFrame* reference = decoder_->reference_picture();
  if (reference == nullptr) return false;
  std::shared_ptr<AVFrame> picture(reference, [](AVFrame* frame) { tav_moviedecoder::free_picture(frame); });
  const int w = width();
  const int h = height();
  if (picture->format == AV_PIX_FMT_BGRA && picture->width == w && picture->height == h &&
      picture->linesize[0] >= w * 4) {
    first_row = picture->data[0];
    stride = picture->linesize[0];
    owner = std::move(picture);
    return true;
  }
  if (scratch == nullptr || !decoder_->bgra_picture_into(scratch)) return false;
  first_row = scratch;
  stride = static_cast<std::ptrdiff_t>(w) * 4;
  owner.reset();
  return true;
}

int tavse_moviesource::next_frame() {
  if (!decoder_) return source_not_initialized;
  return source_result(decoder_->next_video_frame());
}

}  // namespace

std::unique_ptr<tavse_framesource> tavse_make_movie_source(const std::string& path) {
  return std::make_unique<tavse_moviesource>(path);
}
