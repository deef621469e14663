// A temporary movie source straight over libavformat / libavcodec, kept to
// this one file: the program's shared movie decoder object takes its place
// behind tavse_make_movie_source(). It decodes the best video stream in
// order and converts every frame to BGRA.
#include <standalone_encoder/tavse_framesource.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <vector>

namespace {

// Data runs from format_ through packet_ into codec_, then out into frame_; pixels_ is filled only
// when a caller asks for the picture. open() must succeed before frames can be read, and a later
// open() starts over from the beginning.
class tavse_moviesource : public tavse_framesource {
 public:
  explicit tavse_moviesource(std::string path) : path_(std::move(path)) {}
  ~tavse_moviesource() override { close(); }

  int open() override;
  int width() const override { return width_; }
  int height() const override { return height_; }
  double frame_rate() const override { return frame_rate_; }
  int64_t duration_ms() const override { return duration_ms_; }
  int64_t frame_count() const override;
  int next_frame() override;
  int rewind() override;
  // Converted on demand: counting and skipping never need the pixels.
  const uint8_t* picture() const override;
  void close() override;

 private:
  // Returns a source result code, or -1 when the decoder needs another packet. The -1 stays inside
  // next_frame().
  int receive();
  bool convert() const;

  std::string path_;
  AVFormatContext* format_ = nullptr;
  AVCodecContext* codec_ = nullptr;
  AVFrame* frame_ = nullptr;
  AVPacket* packet_ = nullptr;
  int stream_ = -1;
  bool draining_ = false;
  int width_ = 0;
  int height_ = 0;
  double frame_rate_ = 0.0;
  int64_t duration_ms_ = 0;
  // Mutable, like the two fields below, because the const picture() converts lazily and remembers
  // the result.
  mutable SwsContext* scaler_cache_ = nullptr;
  mutable bool converted_ = false;
  mutable std::vector<uint8_t> pixels_;
};

// The shortcut needs rows without padding, since callers expect exactly width x 4 bytes per row: a
// frame 1366 wide qualifies only with a linesize of 5464. The pointer it returns belongs to frame_
// and holds only until the next next_frame() or close().
const uint8_t* tavse_moviesource::picture() const {
  // Frames already in the delivered layout are handed out as they are.
  if (frame_ != nullptr && frame_->data[0] != nullptr && frame_->format == AV_PIX_FMT_BGRA &&
      frame_->linesize[0] == width_ * 4)
    return frame_->data[0];
  // The flag spares a second conversion when the same frame is asked for again; receive() clears
  // it for each new frame.
  if (!converted_) converted_ = convert();
  return pixels_.data();
}

// An early error return leaves the members allocated so far in place; the next close(), from a new
// open() or the destructor, frees them.
int tavse_moviesource::open() {
  close();
  if (avformat_open_input(&format_, path_.c_str(), nullptr, nullptr) < 0) return source_file_open_error;
  if (avformat_find_stream_info(format_, nullptr) < 0) return 2;  // format not supported
  const AVCodec* decoder = nullptr;
  stream_ = av_find_best_stream(format_, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
  if (stream_ < 0) return 3;  // no video stream
  if (decoder == nullptr) return 4;
  codec_ = avcodec_alloc_context3(decoder);
  if (codec_ == nullptr) return source_memory_error;
  AVStream* stream = format_->streams[stream_];
  if (avcodec_parameters_to_context(codec_, stream->codecpar) < 0) return 1;
  codec_->thread_count = 0;  // the library's choice
  if (avcodec_open2(codec_, decoder, nullptr) < 0) return 4;
  frame_ = av_frame_alloc();
  packet_ = av_packet_alloc();
  if (frame_ == nullptr || packet_ == nullptr) return source_memory_error;
  width_ = codec_->width;
  height_ = codec_->height;
  // The average rate is preferred, with the stream's base rate as the fallback. A fraction such as
  // 30000/1001 becomes about 29.97.
  AVRational rate = stream->avg_frame_rate.num > 0 ? stream->avg_frame_rate : stream->r_frame_rate;
  frame_rate_ = rate.num > 0 && rate.den > 0 ? av_q2d(rate) : 0.0;
  // The container's duration counts microseconds, so 2500000 becomes 2500 ms. The stream's own
  // duration is used only when the container gives none, and needs rescaling from the stream's
  // time base.
  if (format_->duration > 0)
    duration_ms_ = format_->duration / (AV_TIME_BASE / 1000);
  else if (stream->duration > 0)
    duration_ms_ = av_rescale_q(stream->duration, stream->time_base, AVRational{1, 1000});
  if (width_ <= 0 || height_ <= 0) return 1;
  // The buffer is sized once here, which is why receive() rejects frames of another size.
  pixels_.assign(static_cast<size_t>(width_) * height_ * 4, 0);
  return source_ok;
}

int64_t tavse_moviesource::frame_count() const {
  if (format_ != nullptr && stream_ >= 0 && format_->streams[stream_]->nb_frames > 0)
    return format_->streams[stream_]->nb_frames;
  // An estimate from duration and rate, cut to a whole number: 2500 ms at 25 frames per second
  // gives 62.
  return static_cast<int64_t>(static_cast<double>(duration_ms_) / 1000.0 * frame_rate_);
}

int tavse_moviesource::receive() {
  const int result = avcodec_receive_frame(codec_, frame_);
  if (result == 0) {
    converted_ = false;
    // A frame whose size differs from the one found at opening is reported as 6, frame action
    // error, because convert() reads and writes with the opening size.
    return frame_->width == width_ && frame_->height == height_ ? source_ok : 6;
  }
  if (result == AVERROR_EOF) return source_end;
  if (result == AVERROR(EAGAIN)) return -1;
  return source_decoder_error;
}

// Asks the decoder for a frame before feeding it, since one packet may yield no frame or several.
// Packets are read only while the decoder reports that it needs input.
int tavse_moviesource::next_frame() {
  if (codec_ == nullptr) return source_not_initialized;
  for (;;) {
    const int received = receive();
    if (received != -1) return received;
    if (draining_) return source_end;
    const int read = av_read_frame(format_, packet_);
    if (read < 0) {
      draining_ = true;
      // A null packet makes the decoder give out the frames it still holds back. The loop then
      // goes on receiving until the decoder reports its end, so the last frames are not lost.
      avcodec_send_packet(codec_, nullptr);
      continue;
    }
    // Packets of other streams, such as audio, count as sent and are just released.
    const int sent = packet_->stream_index == stream_ ? avcodec_send_packet(codec_, packet_) : 0;
    av_packet_unref(packet_);
    if (sent < 0 && sent != AVERROR(EAGAIN)) return source_decoder_error;
  }
}

bool tavse_moviesource::convert() const {
  if (frame_ == nullptr || frame_->data[0] == nullptr) return false;
  // The cached context is reused while the parameters stay the same and replaced when they change,
  // so a new pixel format in mid-stream gets a fitting converter. Source and target sizes are
  // equal, so the picture is not resized.
  scaler_cache_ =
      sws_getCachedContext(scaler_cache_, width_, height_, static_cast<AVPixelFormat>(frame_->format), width_,
                           height_, AV_PIX_FMT_BGRA, SWS_POINT, nullptr, nullptr, nullptr);
  if (scaler_cache_ == nullptr) return false;
  uint8_t* planes[4] = {pixels_.data(), nullptr, nullptr, nullptr};
  int strides[4] = {width_ * 4, 0, 0, 0};
  sws_scale(scaler_cache_, frame_->data, frame_->linesize, 0, height_, planes, strides);
  return true;
}

// Reopening is the one way back to frame 0 that every container and codec
// honours exactly; it happens once per movie.
int tavse_moviesource::rewind() {
  return open();
}

// Can be called repeatedly and after a partly failed open(): the libav free functions used here
// accept null and reset the pointers they are given. Only the scaler is freed by value and needs
// clearing by hand. Size, rate and duration keep their last values.
void tavse_moviesource::close() {
  if (scaler_cache_ != nullptr) sws_freeContext(scaler_cache_);
  scaler_cache_ = nullptr;
  converted_ = false;
  av_packet_free(&packet_);
  av_frame_free(&frame_);
  avcodec_free_context(&codec_);
  if (format_ != nullptr) avformat_close_input(&format_);
  stream_ = -1;
  draining_ = false;
}

}  // namespace

// Only stores the path; until open() succeeds in creating a decoder, next_frame() returns
// source_not_initialized.
std::unique_ptr<tavse_framesource> tavse_make_movie_source(const std::string& path) {
  return std::make_unique<tavse_moviesource>(path);
}
