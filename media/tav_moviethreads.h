#pragma once
// The two threads that stream one movie for one clip around one decoder
// object. The unpacker reads ahead and keeps two short queues filled
// (decoded pictures, decoded audio); the decoder thread follows its clip
// (the sync master) once per frame period: it forwards seeks, feeds the
// sound that is due to its audio emitter and hands the picture that is due
// to its ring stream texture, from which the main thread draws.
//
// Lock order: the queue lock before the sync lock. The decoder lock
// serialises the decoder object between decoding and seeking.
#include <GL/glew.h>
#include <media/tav_heapmanager.h>
#include <media/tav_movie_hooks.h>
#include <media/tav_streamtexture.h>
#include <platform/decoder/tav_moviedecoder.h>
#include <platform/tav_critical_region.h>
#include <platform/tav_semaphore.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <thread>

// One queue record. Data under 4096 bytes comes from malloc, larger data
// from the pooled heap. A picture travels as a reference to the decoded
// picture instead, and the decoder thread packs or converts it straight
// into the texture's buffer: the unpacker, the slowest stage, only decodes.
struct t_unpacked_frame {
  unsigned length = 0;
  uint8_t* data = nullptr;
  AVFrame* picture = nullptr;
  double time = 0.0;  // decoder position in seconds, informational
  int frame_index = 0;
};

class t_unpacker {
public:
  t_unpacker();
  ~t_unpacker();
  t_unpacker(const t_unpacker&) = delete;
  t_unpacker& operator=(const t_unpacker&) = delete;

  void start();
  // Asks the thread to end and waits for it.
  void stop();
  bool running() const { return thread_.joinable(); }
  void set_paused(bool paused) { paused_ = paused; }
  bool paused() const { return paused_.load(); }

  void set_decoder_object(tav_moviedecoder* object) { decoder_object_ = object; }
  void set_yuv(bool yuv) { yuv_ = yuv; }

  // Queue access; callers hold the queue lock.
  std::deque<t_unpacked_frame>& audio_queue() { return audio_queue_; }
  std::deque<t_unpacked_frame>& video_queue() { return video_queue_; }
  void pop_audio();
  void pop_video();
  void clear_audio();
  void clear_video();
  // Frees the data of a record taken out of a queue.
  void release_record(t_unpacked_frame& record);

  tav_critical_region queue_lock;
  tav_critical_region decoder_lock;
  tav_semaphore wake{0, 1};
  std::atomic<int> last_result{0};
  std::atomic<int> frame_counter{0};

  // Bytes of the record of one picture: the packed 4:2:0 planes with the
  // YUV flag, else width x height x 4.
  static int64_t video_record_bytes(int width, int height, bool yuv);

private:
  void entry();
  bool should_end();
  void fill_audio();
  void fill_video();
  t_unpacked_frame make_record(unsigned length);

  std::atomic<tav_moviedecoder*> decoder_object_{nullptr};
  std::deque<t_unpacked_frame> audio_queue_;
  std::deque<t_unpacked_frame> video_queue_;
  bool yuv_ = false;
  int refused_in_a_row_ = 0;
  std::atomic<bool> end_{false};
  std::atomic<bool> paused_{false};
  tav_heap_hold heap_;
  std::thread thread_;
};

class t_decoder {
public:
  // Main thread with the GL context current, unless `target` is given: a
  // decoder for a test or a tool then hands its frames there and owns no
  // texture. Takes ownership of the decoder object.
  t_decoder(std::unique_ptr<tav_moviedecoder> object, bool yuv, tav_frame_target* target = nullptr);
  ~t_decoder();
  t_decoder(const t_decoder&) = delete;
  t_decoder& operator=(const t_decoder&) = delete;

  // Starts the decoder thread (which starts the unpacker); false when no
  // thread could be made.
  bool run();
  void set_syncmaster(tav_syncmaster* master);
  void set_speed(double speed);
  double speed() const { return speed_.load(); }
  // 14 for a negative target; else the decoder object's result.
  int seek(int target_ms, bool flush, double* position_out);
  // Main thread: the ring texture's frame for the index (or its last one).
  GLuint get_frame_texture(long frame_index, int depth);
  // Main thread: the thread ends within one cycle and then puts this
  // decoder on the orphaned-decoder list.
  void retire();
  // Waits for the thread (the orphan sweep; it ended its work already).
  void join();
  bool finished() const { return finished_.load(); }

  tav_moviedecoder* decoder_object() const { return object_.get(); }
  tav_ringstreamtexture* ring_texture() const { return ring_.get(); }
  t_unpacker& unpacker() { return unpacker_; }
  int64_t samples_written() const { return samples_written_.load(); }
  // Frames the ring texture (or the target) accepted.
  int frames_delivered() const { return frames_delivered_.load(); }
  tav_movie_audio_sink* audio_sink() const { return audio_.get(); }

  // Where retired decoders go as their thread's last step; set by the
  // movie media (null: the decoder only marks itself finished).
  static void set_orphan_sink(void (*sink)(t_decoder*));

private:
  void init_outputs();
  void entry();
  bool wait_for_syncmaster();
  bool read_play_state(double& position_s, double& seek_ms, double& current_frame);
  void hand_over_audio(double position_s);
  void hand_over_frame(double current_frame);

  std::unique_ptr<tav_moviedecoder> object_;
  t_unpacker unpacker_;
  std::atomic<double> speed_{1.0};
  bool yuv_ = false;
  tav_syncmaster* syncmaster_ = nullptr;
  tav_critical_region sync_lock_;
  std::atomic<int64_t> samples_written_{0};
  int last_audio_channel_ = -33;
  std::atomic<bool> stop_{false};
  std::atomic<bool> waiting_{false};
  std::atomic<bool> finished_{false};
  std::atomic<int> frames_delivered_{0};
  tav_semaphore wake_{0, 1};
  std::unique_ptr<tav_ringstreamtexture> ring_;
  tav_frame_target* target_ = nullptr;
  std::unique_ptr<tav_movie_audio_sink> audio_;
  SwsContext* converter_ = nullptr;  // BGRA pictures, on the decoder thread
  // What the ring texture takes; BGRA for a test's or a tool's target.
  tav_texel_order texel_order_ = tav_texel_order::bgra;
  double frame_period_s_ = 0.05;
  int wait_ms_ = 50;
  std::thread thread_;
};
