/*
 * Demuxes one movie file with FFmpeg and decodes it to pictures and 16-bit samples. open() chooses
 * the streams and builds a codec for each; after that, video and audio reads both run through
 * receive(), which feeds the codec from next_packet(). The two streams share one demuxer position,
 * so packets met while reading for one are queued for the other. A seek therefore has to drop
 * queued packets and flush the codecs before decoding goes on. Decoded video passes from scratch_
 * to frame_, from which the conversions and plane copies read.
 */
#include <platform/decoder/tav_moviedecoder.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Packets of the stream nobody reads (the encoder never asks for audio)
// would pile up for the whole file; the oldest are dropped beyond this.
constexpr size_t kMaxQueuedAudioPackets = 1024;
// Consecutive packets the codec refuses before the stream counts as ended.
constexpr int kMaxRefusedPackets = 64;

}  // namespace

tav_moviedecoder::tav_moviedecoder(std::string file_name)
    : tav_moviedecoder(std::move(file_name), settings{}) {}

tav_moviedecoder::tav_moviedecoder(std::string file_name, const settings& options)
    : file_name_(std::move(file_name)), settings_(options) {}

tav_moviedecoder::~tav_moviedecoder() { close(); }

const char* tav_moviedecoder::result_text(int result) {
  switch (result) {
    case decoder_ok: return "no error";
    case decoder_cannot_open: return "cannot open file";
    case decoder_no_stream_info: return "cannot read stream information";
    case decoder_codec_failed: return "cannot open codec";
    case decoder_decode_error: return "decoding error";
    case decoder_end_of_stream: return "end of stream";
    case decoder_seek_failed: return "seek failed";
    case decoder_not_open: return "not open";
    case decoder_no_memory: return "out of memory";
    case decoder_already_open: return "already open";
    case decoder_no_such_stream: return "no such stream";
    case decoder_bad_argument: return "bad argument";
    default: return "unknown error";
  }
}

// ---- open and close ---------------------------------------------------------

int tav_moviedecoder::open() {
  if (format_) return decoder_already_open;
  // FFmpeg frees the context itself when this fails, so there is nothing to close and open() can
  // be tried again.
  if (avformat_open_input(&format_, file_name_.c_str(), nullptr, nullptr) < 0) {
    format_ = nullptr;
    return decoder_cannot_open;
  }
  if (avformat_find_stream_info(format_, nullptr) < 0) {
    close();
    return decoder_no_stream_info;
  }
  frame_ = av_frame_alloc();
  scratch_ = av_frame_alloc();
  packet_ = av_packet_alloc();
  if (!frame_ || !scratch_ || !packet_) {
    close();
    return decoder_no_memory;
  }
  // Embedded cover art is reported as a video stream, and the disposition test keeps it from being
  // played as a movie. A stream whose codec does not open is left out as well. open() still
  // answers decoder_ok then, even with neither stream, so callers check has_video() and
  // has_audio().
  const int video = av_find_best_stream(format_, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (video >= 0 && !(format_->streams[video]->disposition & AV_DISPOSITION_ATTACHED_PIC) &&
      open_codec(video, video_) == decoder_ok)
    video_stream_ = video;
  // Passing the video stream makes FFmpeg prefer audio that belongs to the same program.
  const int audio = av_find_best_stream(format_, AVMEDIA_TYPE_AUDIO, -1, video, nullptr, 0);
  if (audio >= 0 && open_codec(audio, audio_) == decoder_ok) {
    audio_stream_ = audio;
    // Audio without a resampler is given up here, so a non-null audio_ after open() means
    // resampler_ exists too. convert_audio_frame() and the seeks rely on that.
    if (setup_resampler() != decoder_ok) {
      avcodec_free_context(&audio_);
      audio_stream_ = -1;
    }
  }
  for (unsigned i = 0; i < format_->nb_streams; ++i)
    if (int(i) != video_stream_ && int(i) != audio_stream_) format_->streams[i]->discard = AVDISCARD_ALL;

  if (video_) {
    const AVRational rate = av_guess_frame_rate(format_, format_->streams[video_stream_], nullptr);
    // The fallback of 25 keeps the rate above zero whenever there is video; seek_ms() divides by
    // it.
    frame_rate_ = rate.num > 0 && rate.den > 0 ? av_q2d(rate) : 25.0;
  }
  // The container's duration counts in AV_TIME_BASE units (microseconds), a stream's in its own
  // time base: 450000 ticks of 1/90000 s are 5 s. With neither known the duration stays 0.
  if (format_->duration != AV_NOPTS_VALUE && format_->duration > 0) {
    duration_s_ = double(format_->duration) / AV_TIME_BASE;
  } else {
    const int stream = video_ ? video_stream_ : audio_stream_;
    if (stream >= 0 && format_->streams[stream]->duration != AV_NOPTS_VALUE)
      duration_s_ = format_->streams[stream]->duration * av_q2d(format_->streams[stream]->time_base);
  }
  return decoder_ok;
}

int tav_moviedecoder::video_stream_id() const {
  return format_ != nullptr && video_stream_ >= 0 ? format_->streams[video_stream_]->id : -1;
}

// Builds a decoder for one stream. The caller's pointer is null again after a failure past the
// allocation, because avcodec_free_context clears it, and so has_video() and has_audio() stay
// false.
int tav_moviedecoder::open_codec(int stream_index, AVCodecContext*& context) {
  const AVStream* stream = format_->streams[stream_index];
  const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
  if (!codec) return decoder_codec_failed;
  context = avcodec_alloc_context3(codec);
  if (!context) return decoder_no_memory;
  if (avcodec_parameters_to_context(context, stream->codecpar) < 0) {
    avcodec_free_context(&context);
    return decoder_codec_failed;
  }
  context->pkt_timebase = stream->time_base;
  if (codec->type == AVMEDIA_TYPE_VIDEO) {
    // With more than one frame thread the codec hands pictures out later than their packets went
    // in; the draining in receive() brings out the last ones.
    context->thread_count = std::max(1, settings_.frame_threads);
    context->thread_type = FF_THREAD_FRAME;
  }
  if (avcodec_open2(context, codec, nullptr) < 0) {
    avcodec_free_context(&context);
    return decoder_codec_failed;
  }
  return decoder_ok;
}

// Only the sample format and the channel layout change, never the rate, so sample counts and times
// hold on both sides of the conversion.
int tav_moviedecoder::setup_resampler() {
  out_channels_ = audio_->ch_layout.nb_channels;
  if (out_channels_ <= 0 || audio_->sample_rate <= 0) return decoder_codec_failed;
  AVChannelLayout out_layout;
  av_channel_layout_default(&out_layout, out_channels_);
  const int made =
      swr_alloc_set_opts2(&resampler_, &out_layout, AV_SAMPLE_FMT_S16, audio_->sample_rate,
                          &audio_->ch_layout, audio_->sample_fmt, audio_->sample_rate, 0, nullptr);
  av_channel_layout_uninit(&out_layout);
  if (made < 0 || swr_init(resampler_) < 0) {
    swr_free(&resampler_);
    return decoder_codec_failed;
  }
  return decoder_ok;
}

// Works on a half-opened object too, which the failure paths of open() depend on: the FFmpeg free
// functions used here accept null. All state goes back to its initial values, so open() can
// follow; the file name and the settings stay.
void tav_moviedecoder::close() {
  clear_queue(video_queue_);
  clear_queue(audio_queue_);
  avcodec_free_context(&video_);
  avcodec_free_context(&audio_);
  if (format_) avformat_close_input(&format_);
  av_frame_free(&frame_);
  av_frame_free(&scratch_);
  av_packet_free(&packet_);
  sws_freeContext(scaler_);
  // sws_freeContext takes the pointer by value and cannot clear it, unlike the other free calls
  // here.
  scaler_ = nullptr;
  swr_free(&resampler_);
  video_stream_ = audio_stream_ = -1;
  frame_rate_ = duration_s_ = 0.0;
  counted_frames_ = -1;
  end_of_file_ = have_picture_ = pending_picture_ = bgra_current_ = false;
  frame_index_ = 0;
  video_time_s_ = audio_time_s_ = 0.0;
  audio_bytes_ = 0;
  out_channels_ = 0;
}

// ---- probe ------------------------------------------------------------------

int tav_moviedecoder::width() const { return video_ ? video_->width : 0; }
int tav_moviedecoder::height() const { return video_ ? video_->height : 0; }
AVPixelFormat tav_moviedecoder::pixel_format() const { return video_ ? video_->pix_fmt : AV_PIX_FMT_NONE; }

bool tav_moviedecoder::is_yuv420() const {
  const AVPixelFormat format = pixel_format();
  return format == AV_PIX_FMT_YUV420P || format == AV_PIX_FMT_YUVJ420P;
}

// The YUVJ420P format is full range by definition. Other formats count only when they are YUV with
// at least three components and the codec marks them as JPEG range, so RGB and grey pictures
// answer false.
bool tav_moviedecoder::is_full_range() const {
  if (!video_) return false;
  if (video_->pix_fmt == AV_PIX_FMT_YUVJ420P) return true;
  const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(video_->pix_fmt);
  const bool yuv = descriptor && !(descriptor->flags & AV_PIX_FMT_FLAG_RGB) && descriptor->nb_components >= 3;
  return yuv && video_->color_range == AVCOL_RANGE_JPEG;
}

bool tav_moviedecoder::has_alpha() const {
  const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(pixel_format());
  return descriptor && (descriptor->flags & AV_PIX_FMT_FLAG_ALPHA);
}

int tav_moviedecoder::sample_rate() const { return audio_ ? audio_->sample_rate : 0; }
int tav_moviedecoder::channels() const { return audio_ ? out_channels_ : 0; }

int64_t tav_moviedecoder::frame_count() {
  if (!video_) return 0;
  const AVStream* stream = format_->streams[video_stream_];
  if (stream->nb_frames > 0) return stream->nb_frames;
  // Minus one means not counted yet. The count is set to 0 before the file is opened again, so a
  // failed pass is remembered as 0 and not repeated until close().
  if (counted_frames_ >= 0) return counted_frames_;
  // A pass of its own, so the decoding position stays where it is.
  counted_frames_ = 0;
  AVFormatContext* counting = nullptr;
  if (avformat_open_input(&counting, file_name_.c_str(), nullptr, nullptr) < 0) return 0;
  if (avformat_find_stream_info(counting, nullptr) >= 0 && video_stream_ < int(counting->nb_streams)) {
    AVPacket* packet = av_packet_alloc();
    while (packet && av_read_frame(counting, packet) >= 0) {
      if (packet->stream_index == video_stream_) ++counted_frames_;
      av_packet_unref(packet);
    }
    av_packet_free(&packet);
  }
  avformat_close_input(&counting);
  return counted_frames_;
}

// ---- packets ----------------------------------------------------------------

void tav_moviedecoder::clear_queue(packet_queue& queue) {
  // Clearing flushed as well lets receive() feed the codec again after a seek away from the end of
  // the file.
  for (AVPacket* packet : queue.packets) av_packet_free(&packet);
  queue.packets.clear();
  queue.flushed = false;
}

// Hands out the stream's next packet, which the caller then owns and must free. Queued packets go
// first because they were read from the file earlier than anything the demuxer would give now.
AVPacket* tav_moviedecoder::next_packet(int stream_index) {
  packet_queue& own = stream_index == video_stream_ ? video_queue_ : audio_queue_;
  packet_queue& other = stream_index == video_stream_ ? audio_queue_ : video_queue_;
  const int other_index = stream_index == video_stream_ ? audio_stream_ : video_stream_;
  if (!own.packets.empty()) {
    AVPacket* packet = own.packets.front();
    own.packets.pop_front();
    return packet;
  }
  while (!end_of_file_) {
    if (av_read_frame(format_, packet_) < 0) {
      // A read error ends the file just as its real end does. The flag stays set until a seek or
      // close().
      end_of_file_ = true;
      break;
    }
    if (packet_->stream_index == stream_index) {
      // The clone holds its own reference to the data, so packet_ can be emptied and used for the
      // next read.
      AVPacket* packet = av_packet_clone(packet_);
      av_packet_unref(packet_);
      return packet;
    }
    if (packet_->stream_index == other_index) {
      other.packets.push_back(av_packet_clone(packet_));
      // Only the audio queue is capped: the 1025th packet pushes out the oldest, and audio read
      // later resumes after the gap. Video packets are kept, since later pictures may be decoded
      // from earlier ones.
      if (other_index == audio_stream_ && other.packets.size() > kMaxQueuedAudioPackets) {
        av_packet_free(&other.packets.front());
        other.packets.pop_front();
      }
    }
    av_packet_unref(packet_);
  }
  return nullptr;
}

// Receives one frame into scratch_: 0, decoder_end_of_stream, or
// decoder_decode_error after too many refused packets.
int tav_moviedecoder::receive(AVCodecContext* context, int stream_index, packet_queue& queue) {
  // Asks the codec for a frame first and feeds it a packet only when it wants more input, as one
  // packet may yield no frame or several. Refusals are counted per call, and an accepted packet in
  // between does not reset the count; the 64th ends the call with decoder_decode_error.
  int refused = 0;
  for (;;) {
    const int got = avcodec_receive_frame(context, scratch_);
    if (got == 0) return decoder_ok;
    if (got == AVERROR_EOF) return decoder_end_of_stream;
    if (got != AVERROR(EAGAIN)) return decoder_decode_error;
    if (queue.flushed) return decoder_end_of_stream;
    AVPacket* packet = next_packet(stream_index);
    if (!packet) {
      // The null packet starts draining: the codec gives out the frames it still holds and then
      // answers AVERROR_EOF. flushed keeps it from being sent twice.
      queue.flushed = true;
      avcodec_send_packet(context, nullptr);
      continue;
    }
    const int sent = avcodec_send_packet(context, packet);
    av_packet_free(&packet);
    if (sent < 0 && sent != AVERROR(EAGAIN) && ++refused >= kMaxRefusedPackets) return decoder_decode_error;
  }
}

// Seconds since the start of the stream. With a time base of 1/90000 and a start of 9000, a pts of
// 189000 gives 180000 / 90000 = 2 s. The pts must be a real one, so callers test for
// AV_NOPTS_VALUE first.
double tav_moviedecoder::stream_time_s(int stream_index, int64_t pts) const {
  const AVStream* stream = format_->streams[stream_index];
  const int64_t start = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
  return (pts - start) * av_q2d(stream->time_base);
}

// ---- video ------------------------------------------------------------------

void tav_moviedecoder::take_video_frame() {
  // The old picture must be released before the move, which overwrites frame_ without freeing what
  // it holds. The move leaves scratch_ empty for the next receive.
  av_frame_unref(frame_);
  av_frame_move_ref(frame_, scratch_);
  const int64_t pts = frame_->best_effort_timestamp;
  if (settings_.index_key_frames && pts != AV_NOPTS_VALUE && frame_->pkt_pos >= 0 &&
      (frame_->key_frame || frame_->pict_type == AV_PICTURE_TYPE_I))
    av_add_index_entry(format_->streams[video_stream_], frame_->pkt_pos, pts, 0, 0, AVINDEX_KEYFRAME);
  if (pts != AV_NOPTS_VALUE) {
    video_time_s_ = stream_time_s(video_stream_, pts);
    // Rounding absorbs inexact timestamps: at 25 frames a second, 1.001 s is 25.025 and becomes
    // frame 25.
    frame_index_ = std::llround(video_time_s_ * frame_rate_);
  } else {
    // Without a timestamp, pictures are simply counted from 0 and the time is derived from the
    // count.
    frame_index_ = have_picture_ ? frame_index_ + 1 : 0;
    video_time_s_ = frame_rate_ > 0 ? frame_index_ / frame_rate_ : 0.0;
  }
  have_picture_ = true;
  bgra_current_ = false;
}

int tav_moviedecoder::next_video_frame() {
  if (!format_) return decoder_not_open;
  if (!video_) return decoder_no_such_stream;
  // After seek_ms() the target picture is already decoded and current. The first call only hands
  // it out; decoding here would skip it.
  if (pending_picture_) {
    pending_picture_ = false;
    return decoder_ok;
  }
  const int result = receive(video_, video_stream_, video_queue_);
  // At the end of the stream or after an error the previous picture stays current.
  if (result == decoder_ok) take_video_frame();
  return result;
}

// Converts each picture at most once, however often it is asked for. The buffer belongs to the
// decoder and is overwritten when a later picture is converted.
const uint8_t* tav_moviedecoder::bgra_picture() {
  if (!have_picture_) return nullptr;
  if (bgra_current_) return bgra_.data();
  bgra_.resize(size_t(width()) * height() * 4);
  if (!bgra_picture_into(bgra_.data())) return nullptr;
  bgra_current_ = true;
  return bgra_.data();
}

bool tav_moviedecoder::bgra_picture_into(uint8_t* destination) {
  if (!have_picture_ || !destination) return false;
  // Copies the finished conversion when bgra_picture() has already made one. A direct conversion
  // into the caller's buffer does not set bgra_current_, because bgra_ was not filled.
  if (bgra_current_ && destination != bgra_.data()) {
    std::memcpy(destination, bgra_.data(), size_t(width()) * height() * 4);
    return true;
  }
  return convert_bgra(frame_, width(), height(), destination, scaler_);
}

namespace {

bool convert_packed(const AVFrame* picture, int width, int height, uint8_t* destination,
                    SwsContext*& converter, AVPixelFormat packed_format) {
  if (!picture || !destination) return false;
  const int w = picture->width;
  const int h = picture->height;
  if (w != width || h != height) return false;  // a mid-stream size change is not followed
  // Returns the same converter while size and formats stay the same, otherwise frees it and makes
  // a new one. The caller's pointer may therefore change, and using one converter for both BGRA
  // and RGBA rebuilds it at each switch.
  converter = sws_getCachedContext(converter, w, h, AVPixelFormat(picture->format), w, h, packed_format,
                                   SWS_BICUBIC, nullptr, nullptr, nullptr);
  if (!converter) return false;
  uint8_t* planes[4] = {destination, nullptr, nullptr, nullptr};
  // Rows are written without padding: 640 pixels take 2560 bytes.
  int strides[4] = {w * 4, 0, 0, 0};
  sws_scale(converter, picture->data, picture->linesize, 0, h, planes, strides);
  return true;
}

}  // namespace

bool tav_moviedecoder::convert_bgra(const AVFrame* picture, int width, int height, uint8_t* destination,
                                    SwsContext*& converter) {
  return convert_packed(picture, width, height, destination, converter, AV_PIX_FMT_BGRA);
}

bool tav_moviedecoder::convert_rgba(const AVFrame* picture, int width, int height, uint8_t* destination,
                                    SwsContext*& converter) {
  return convert_packed(picture, width, height, destination, converter, AV_PIX_FMT_RGBA);
}

void tav_moviedecoder::free_converter(SwsContext*& converter) {
  sws_freeContext(converter);
  converter = nullptr;
}

bool tav_moviedecoder::copy_yuv420(uint8_t* y, uint8_t* u, uint8_t* v) const {
  return have_picture_ && copy_yuv420(frame_, width(), height(), y, u, v);
}

// The new frame shares the pixel buffers instead of copying them. The caller owns it and has to
// pass it to free_picture().
AVFrame* tav_moviedecoder::reference_picture() const {
  return have_picture_ ? av_frame_clone(frame_) : nullptr;
}

void tav_moviedecoder::free_picture(AVFrame*& picture) { av_frame_free(&picture); }

bool tav_moviedecoder::copy_yuv420(const AVFrame* picture, int width, int height, uint8_t* y, uint8_t* u,
                                   uint8_t* v) {
  if (!picture || !y || !u || !v) return false;
  const AVPixelFormat format = AVPixelFormat(picture->format);
  if (format != AV_PIX_FMT_YUV420P && format != AV_PIX_FMT_YUVJ420P) return false;
  const int w = std::min(picture->width, width);
  const int h = std::min(picture->height, height);
  // An odd width rounds down and an odd height rounds up: 641 x 481 gives chroma planes of 320 x
  // 241.
  const int chroma_w = w / 2;
  const int chroma_h = (h + 1) / 2;
  // Source rows are linesize bytes apart, which can include padding, so each row is copied
  // separately to pack the destination tightly.
  for (int row = 0; row < h; ++row)
    std::memcpy(y + size_t(row) * w, picture->data[0] + row * picture->linesize[0], w);
  for (int row = 0; row < chroma_h; ++row) {
    std::memcpy(u + size_t(row) * chroma_w, picture->data[1] + row * picture->linesize[1], chroma_w);
    std::memcpy(v + size_t(row) * chroma_w, picture->data[2] + row * picture->linesize[2], chroma_w);
  }
  return true;
}

// ---- audio ------------------------------------------------------------------

int tav_moviedecoder::convert_audio_frame() {
  // This is an upper limit that includes samples the resampler still holds. The buffer is sized
  // for it, while audio_bytes_ counts what was really written: 1024 stereo samples make 1024 * 2 *
  // 2 = 4096 bytes. Readers must go by audio_bytes(), not by the buffer's size.
  const int out_samples = swr_get_out_samples(resampler_, scratch_->nb_samples);
  if (out_samples < 0) return decoder_decode_error;
  audio_out_.resize(size_t(out_samples) * out_channels_ * 2);
  uint8_t* out[1] = {audio_out_.data()};
  const int converted =
      swr_convert(resampler_, out, out_samples, const_cast<const uint8_t**>(scratch_->extended_data),
                  scratch_->nb_samples);
  if (converted < 0) return decoder_decode_error;
  audio_bytes_ = converted * out_channels_ * 2;
  const int64_t pts = scratch_->best_effort_timestamp;
  // The audio time is the end of the decoded packet, not its start: 1024 samples at 48000 Hz
  // starting at 2 s give about 2.021 s. Without a timestamp the packet's length is added to the
  // previous time.
  if (pts != AV_NOPTS_VALUE)
    audio_time_s_ = stream_time_s(audio_stream_, pts) + double(scratch_->nb_samples) / audio_->sample_rate;
  else
    audio_time_s_ += double(scratch_->nb_samples) / audio_->sample_rate;
  av_frame_unref(scratch_);
  return decoder_ok;
}

int tav_moviedecoder::next_audio_packet() {
  if (!format_) return decoder_not_open;
  if (!audio_) return decoder_no_such_stream;
  // Cleared first, so that a failed call does not report the previous packet's samples as new.
  audio_bytes_ = 0;
  const int result = receive(audio_, audio_stream_, audio_queue_);
  return result == decoder_ok ? convert_audio_frame() : result;
}

// ---- position ---------------------------------------------------------------

int64_t tav_moviedecoder::position_ms() const {
  return std::llround((video_ ? video_time_s_ : audio_time_s_) * 1000.0);
}

// Belongs after a successful demuxer seek: queued packets, the codecs' reference frames and the
// resampler's leftover samples all come from the old position. Flushing also takes a drained codec
// out of its end state, so decoding works again after the end of the stream.
void tav_moviedecoder::flush_all() {
  clear_queue(video_queue_);
  clear_queue(audio_queue_);
  if (video_) avcodec_flush_buffers(video_);
  if (audio_) avcodec_flush_buffers(audio_);
  if (resampler_) swr_init(resampler_);
  end_of_file_ = false;
  pending_picture_ = false;
}

int tav_moviedecoder::seek_ms(int64_t target_ms) {
  if (!format_) return decoder_not_open;
  if (target_ms < 0) return decoder_bad_argument;
  const int64_t start = format_->start_time != AV_NOPTS_VALUE ? format_->start_time : 0;
  // Milliseconds become microseconds, counted from the container's start time: 1500 ms is 1500000
  // past it.
  const int64_t target = start + target_ms * (AV_TIME_BASE / 1000);
  // The target is also the upper limit, so the demuxer lands at or before it, and the older call
  // is tried if that fails. When both fail, nothing has been flushed yet.
  if (avformat_seek_file(format_, -1, INT64_MIN, target, target, AVSEEK_FLAG_BACKWARD) < 0 &&
      av_seek_frame(format_, -1, target, AVSEEK_FLAG_BACKWARD) < 0)
    return decoder_seek_failed;
  flush_all();
  if (!video_) {
    audio_time_s_ = target_ms / 1000.0;
    return decoder_ok;
  }
  // Half a frame early counts as there: timestamps are rounded.
  const double wanted_s = target_ms / 1000.0 - 0.5 / frame_rate_;
  // At 25 frames a second and a target of 1000 ms, wanted_s is 0.98: the picture at 0.96 s is
  // dropped and the one at 1.00 s kept. Audio packets met on the way are queued for
  // next_audio_packet(). If the stream ends first, that result is returned and no picture is
  // pending.
  for (;;) {
    const int result = receive(video_, video_stream_, video_queue_);
    if (result != decoder_ok) return result;
    take_video_frame();
    if (video_time_s_ >= wanted_s) break;
  }
  pending_picture_ = true;
  return decoder_ok;
}

int tav_moviedecoder::audio_preroll_ms(int64_t target_ms) {
  if (!audio_) return decoder_no_such_stream;
  const double wanted_s = target_ms / 1000.0;
  for (;;) {
    const int result = next_audio_packet();
    if (result != decoder_ok) return result;
    // The time compared is the end of the packet, so the loop stops at the packet that reaches the
    // target. Its samples remain in audio_buffer() until the next audio call.
    if (audio_time_s_ >= wanted_s) return decoder_ok;
  }
}

int tav_moviedecoder::audio_seek_ms(int64_t target_ms) {
  if (!audio_) return decoder_no_such_stream;
  if (target_ms < 0) return decoder_bad_argument;
  const AVStream* stream = format_->streams[audio_stream_];
  const int64_t start = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
  // Seeking by stream index needs the stream's own units, not microseconds: 1500 ms in a time base
  // of 1/48000 is 72000, added to the stream's start.
  const int64_t target = start + av_rescale_q(target_ms, AVRational{1, 1000}, stream->time_base);
  if (av_seek_frame(format_, audio_stream_, target, AVSEEK_FLAG_BACKWARD) < 0) return decoder_seek_failed;
  clear_queue(audio_queue_);
  avcodec_flush_buffers(audio_);
  swr_init(resampler_);
  end_of_file_ = false;
  // Stands in as the audio time until a decoded packet brings its own timestamp.
  audio_time_s_ = target_ms / 1000.0;
  return decoder_ok;
}
