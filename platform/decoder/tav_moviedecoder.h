#pragma once
// The movie decoder object: one open movie file over FFmpeg's
// send/receive API. The main program's movie decoders and the standalone
// encoder both read movies through it. One object is used by one thread
// at a time (the movie threads serialise it with their decoder lock).
//
// Every operation that can fail answers a result code: 0 success, 5 no
// more packets (end of the stream or a read error), anything else a
// failure; result_text() names them.
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/pixfmt.h>
}

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct SwrContext;
struct SwsContext;

enum tav_decoder_result : int {
  decoder_ok = 0,
  decoder_cannot_open = 1,
  decoder_no_stream_info = 2,
  decoder_codec_failed = 3,
  decoder_decode_error = 4,
  decoder_end_of_stream = 5,
  decoder_seek_failed = 6,
  decoder_not_open = 7,
  decoder_no_memory = 8,
  decoder_already_open = 9,
  decoder_no_such_stream = 10,
  decoder_bad_argument = 14,
};

class tav_moviedecoder {
public:
  struct settings {
    // FFmpeg's frame threads per video decoder; one keeps every clip on
    // one core, so many clips spread over the machine.
    int frame_threads = 1;
    // Record every key picture decoded as a seek point of the video
    // stream: containers without an index of their own (SWF) can then seek
    // back to where the reading has been.
    bool index_key_frames = false;
  };

  explicit tav_moviedecoder(std::string file_name);
  tav_moviedecoder(std::string file_name, const settings& options);
  ~tav_moviedecoder();
  tav_moviedecoder(const tav_moviedecoder&) = delete;
  tav_moviedecoder& operator=(const tav_moviedecoder&) = delete;

  static const char* result_text(int result);

  // Opens the file and the codecs of its best video and audio streams.
  // An object that is already open answers decoder_already_open and stays
  // as it is.
  int open();
  void close();
  bool is_open() const { return format_ != nullptr; }
  const std::string& file_name() const { return file_name_; }

  // ---- probe ----
  bool has_video() const { return video_ != nullptr; }
  bool has_audio() const { return audio_ != nullptr; }
  const AVCodecContext* video_codec_context() const { return video_; }
  // The container's own id of the video stream (in an SWF file, the
  // character id of the stream); -1 without video.
  int video_stream_id() const;
  const AVCodecContext* audio_codec_context() const { return audio_; }
  int width() const;
  int height() const;
  double frame_rate() const { return frame_rate_; }
  double duration_s() const { return duration_s_; }
  // Frames of the video: the container's count, else the packets counted
  // in a pass of its own over the file (done once); 0 without video.
  int64_t frame_count();
  AVPixelFormat pixel_format() const;
  // Planar 4:2:0 in either range (YUV420P, YUVJ420P).
  bool is_yuv420() const;
  // Full-range (JPEG) levels instead of the video range.
  bool is_full_range() const;
  // The pixel format carries an alpha channel.
  bool has_alpha() const;
  int sample_rate() const;
  int channels() const;

  // ---- video ----
  // Decodes the next picture; on 0 it is the current picture.
  int next_video_frame();
  // The current picture as width x height x 4 bytes of BGRA, top row
  // first; null without a picture.
  const uint8_t* bgra_picture();
  // Converts the current picture straight into `destination` (width x
  // height x 4 bytes), saving a copy; false without a picture.
  bool bgra_picture_into(uint8_t* destination);
  // Copies the current picture's planes: Y rows of width bytes, U and V
  // rows of width / 2 bytes ((height + 1) / 2 rows each), tightly packed.
  // False without a 4:2:0 picture.
  bool copy_yuv420(uint8_t* y, uint8_t* u, uint8_t* v) const;
  // A reference to the current picture that outlives the next decode (the
  // codec keeps its buffer until the reference is freed), so that another
  // thread can copy it; null without a picture.
  AVFrame* reference_picture() const;
  // The copy of copy_yuv420 from such a reference, cropped to the size.
  static bool copy_yuv420(const AVFrame* picture, int width, int height, uint8_t* y, uint8_t* u, uint8_t* v);
  static void free_picture(AVFrame*& picture);
  // Converts such a reference into width x height x 4 bytes of BGRA with a
  // converter of the caller's (made on first use, freed with free_converter).
  static bool convert_bgra(const AVFrame* picture, int width, int height, uint8_t* destination,
                           SwsContext*& converter);
  // The same in red, green, blue, alpha byte order, for textures whose
  // driver stores that order and would otherwise swap every texel on upload.
  static bool convert_rgba(const AVFrame* picture, int width, int height, uint8_t* destination,
                           SwsContext*& converter);
  static void free_converter(SwsContext*& converter);
  int64_t current_frame_index() const { return frame_index_; }
  double current_time_s() const { return video_time_s_; }
  bool has_picture() const { return have_picture_; }

  // ---- audio ----
  // Decodes the next audio packet into 16-bit interleaved samples.
  int next_audio_packet();
  const uint8_t* audio_buffer() const { return audio_out_.data(); }
  int audio_bytes() const { return audio_bytes_; }
  double audio_time_s() const { return audio_time_s_; }

  // ---- position ----
  // Of the video stream, or of the audio stream without video.
  int64_t position_ms() const;
  // Seeks so that the next picture is the one shown at `target_ms`: the
  // demuxer jumps to the key frame before it, both decoders are flushed
  // and the pictures before the target are decoded and dropped.
  int seek_ms(int64_t target_ms);
  // Decodes audio until the audio time reaches the target (less one
  // packet); the samples are dropped.
  int audio_preroll_ms(int64_t target_ms);
  int audio_seek_ms(int64_t target_ms);

private:
  struct packet_queue {
    std::deque<AVPacket*> packets;
    bool flushed = false;  // the draining null packet was sent
  };

  int open_codec(int stream_index, AVCodecContext*& context);
  int setup_resampler();
  // The next packet of the stream (the demuxer's packets of the other
  // stream are queued for it); null at the end of the file.
  AVPacket* next_packet(int stream_index);
  int receive(AVCodecContext* context, int stream_index, packet_queue& queue);
  void take_video_frame();
  int convert_audio_frame();
  void flush_all();
  void clear_queue(packet_queue& queue);
  double stream_time_s(int stream_index, int64_t pts) const;

  std::string file_name_;
  settings settings_;
  AVFormatContext* format_ = nullptr;
  AVCodecContext* video_ = nullptr;
  AVCodecContext* audio_ = nullptr;
  int video_stream_ = -1;
  int audio_stream_ = -1;
  double frame_rate_ = 0.0;
  double duration_s_ = 0.0;
  int64_t counted_frames_ = -1;
  AVFrame* frame_ = nullptr;    // the current picture
  AVFrame* scratch_ = nullptr;  // frames being received
  AVPacket* packet_ = nullptr;
  packet_queue video_queue_;
  packet_queue audio_queue_;
  bool end_of_file_ = false;
  bool have_picture_ = false;
  bool pending_picture_ = false;  // a seek left the target picture unread
  int64_t frame_index_ = 0;
  double video_time_s_ = 0.0;
  SwsContext* scaler_ = nullptr;
  std::vector<uint8_t> bgra_;
  bool bgra_current_ = false;
  SwrContext* resampler_ = nullptr;
  int out_channels_ = 0;
  std::vector<uint8_t> audio_out_;
  int audio_bytes_ = 0;
  double audio_time_s_ = 0.0;
};
