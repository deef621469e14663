/*
 * Plays a movie with two threads. The unpacker thread decodes ahead into a sound queue and a
 * picture queue; the decoder thread follows the clip's position, passes due sound to the audio
 * sink and the due picture to the frame target, and drops what is behind. decoder_lock keeps
 * decoding and seeking apart, queue_lock guards the queues and sync_lock_ the clip pointer; where
 * they nest, they are taken in that order. Whoever takes a record out of a queue must release it.
 */
#include <media/tav_moviethreads.h>

#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Decides between malloc and the pooled heap, in make_record and again in release_record, so the
// length of a data record must not change in between.
constexpr unsigned kSmallRecordBytes = 4096;
// 1536 bytes are 384 stereo frames of 16-bit sound; the size also divides evenly for 1, 4, 6 or 8
// channels.
constexpr unsigned kAudioChunkBytes = 1536;
// Failed pictures in a row after which the stream counts as ended.
constexpr int kMaxFailedPictures = 16;

std::atomic<void (*)(t_decoder*)> orphan_sink{nullptr};

}  // namespace

// ---- t_unpacker -------------------------------------------------------------

t_unpacker::t_unpacker() = default;

// The thread is joined first, so nothing is queued behind the clearing.
t_unpacker::~t_unpacker() {
  stop();
  tav_region_guard guard(queue_lock);
  clear_audio();
  clear_video();
}

// For YUV the height is cut to a multiple of 16 and 16 is added, even if it was a multiple
// already: 1080 gives 1088, 720 gives 736. Two quarter-size chroma planes follow, so 1920x1080
// takes 2088960 + 2 * 522240 = 3133440 bytes. hand_over_frame lays out its planes by the same
// formula.
int64_t t_unpacker::video_record_bytes(int width, int height, bool yuv) {
  if (!yuv) return int64_t(width) * height * 4;
  const int64_t luma = int64_t(height / 16 * 16 + 16) * width;
  return luma + 2 * (luma / 4);
}

void t_unpacker::start() {
  if (thread_.joinable()) return;
  end_ = false;
  thread_ = std::thread([this] { entry(); });
}

// The post ends a wait on a full queue. The call may be repeated, since a joined thread is no
// longer joinable.
void t_unpacker::stop() {
  end_ = true;
  wake.post();
  if (thread_.joinable()) thread_.join();
}

// A length of 0 still allocates one byte, so a null pointer means that memory ran out.
t_unpacked_frame t_unpacker::make_record(unsigned length) {
  t_unpacked_frame record;
  record.length = length;
  record.data = static_cast<uint8_t*>(length < kSmallRecordBytes ? std::malloc(length ? length : 1)
                                                                 : heap_->acquire(length));
  return record;
}

void t_unpacker::release_record(t_unpacked_frame& record) {
  // This test must come first: a picture record has no data buffer, and its length is the size of
  // the later upload.
  if (record.picture) {
    tav_moviedecoder::free_picture(record.picture);
    return;
  }
  if (record.length < kSmallRecordBytes)
    std::free(record.data);
  else
    heap_->release(record.data);
  record.data = nullptr;
}

// The caller holds queue_lock, as for pop_video and the two clear functions.
void t_unpacker::pop_audio() {
  if (audio_queue_.empty()) return;
  release_record(audio_queue_.front());
  audio_queue_.pop_front();
}

void t_unpacker::pop_video() {
  if (video_queue_.empty()) return;
  release_record(video_queue_.front());
  video_queue_.pop_front();
}

void t_unpacker::clear_audio() {
  while (!audio_queue_.empty()) pop_audio();
}

void t_unpacker::clear_video() {
  while (!video_queue_.empty()) pop_video();
}

// Holds the thread here while paused, checking every 5 ms, and returns true once it has to end. A
// pause therefore takes effect between fills, not within one.
bool t_unpacker::should_end() {
  while (paused_.load() && !end_.load()) sleep_ms(5);
  return end_.load();
}

void t_unpacker::entry() {
  while (!decoder_object_.load()) {
    if (end_.load()) return;
    sleep_ms(1);
  }
  last_result = 0;
  while (!should_end()) {
    size_t queued = 0;
    {
      tav_region_guard guard(queue_lock);
      queued = video_queue_.size();
    }
    // Three pictures are a full queue. The decoder thread posts the semaphore when it takes one
    // out.
    if (queued > 2) {
      while (!wake.wait_for_ms(5))
        if (should_end()) return;
      if (should_end()) return;
    }
    // The thread idles after the end, filling no sound either, until a seek sets the result back
    // to 0.
    if (last_result.load() == decoder_end_of_stream) {
      sleep_ms(10);
      continue;
    }
    // Held for one round of both fills and released at the end of each pass, which is where a
    // waiting seek gets in.
    tav_region_guard guard(decoder_lock);
    fill_audio();
    fill_video();
  }
}

void t_unpacker::fill_audio() {
  tav_moviedecoder* object = decoder_object_.load();
  if (!object->has_audio()) return;
  // A byte count worth about half a second of 16-bit sound: stereo at 48000 Hz gives 2 * 48 * 1000
  // = 96000 bytes.
  const int64_t target = int64_t(object->channels()) * (object->sample_rate() / 1000) * 1000;
  int64_t sum = 0;
  {
    tav_region_guard guard(queue_lock);
    for (const t_unpacked_frame& record : audio_queue_) sum += record.length;
  }
  // The sound's own end does not count as the stream's end: a movie whose
  // sound stops before its pictures goes on with silence.
  while (sum < target) {
    const int result = object->next_audio_packet();
    if (result != decoder_ok) {
      // Silence up to the target, so the sound goes on in step.
      t_unpacked_frame silence = make_record(unsigned(target - sum));
      if (!silence.data) return;
      std::memset(silence.data, 0, silence.length);
      silence.time = object->audio_time_s();
      tav_region_guard guard(queue_lock);
      audio_queue_.push_back(silence);
      return;
    }
    const uint8_t* data = object->audio_buffer();
    // A packet is queued whole even if it passes the target. 4000 bytes become records of 1536,
    // 1536 and 928, all with the packet's time.
    for (int offset = 0; offset < object->audio_bytes(); offset += kAudioChunkBytes) {
      const unsigned length = unsigned(std::min<int>(kAudioChunkBytes, object->audio_bytes() - offset));
      t_unpacked_frame record = make_record(length);
      if (!record.data) return;
      std::memcpy(record.data, data + offset, length);
      record.time = object->audio_time_s();
      tav_region_guard guard(queue_lock);
      audio_queue_.push_back(record);
      sum += length;
    }
  }
}

void t_unpacker::fill_video() {
  tav_moviedecoder* object = decoder_object_.load();
  for (;;) {
    {
      tav_region_guard guard(queue_lock);
      if (video_queue_.size() >= 3) return;
    }
    t_unpacked_frame record;
    // A movie without pictures gets a zeroed 4-byte pixel per index, matching the 1x1 texture of
    // init_outputs, so the frame counter and the queue work as usual.
    if (!object->has_video()) {
      record = make_record(4);
      if (!record.data) return;
      std::memset(record.data, 0, 4);
      last_result = 0;
    } else {
      const int result = object->next_video_frame();
      last_result = result;
      if (result != decoder_ok && result != decoder_end_of_stream) {
        // A picture that keeps failing ends the stream; the decoder lock
        // is let go between the tries, so seeks get through.
        if (++refused_in_a_row_ >= kMaxFailedPictures) last_result = decoder_end_of_stream;
        // The result kept in last_result is not the end code before the limit is reached, so
        // entry() comes back for another try.
        return;
      }
      refused_in_a_row_ = 0;
      if (!object->has_picture()) return;
      const int w = object->width();
      const int h = object->height();
      // The bytes the upload will need, not memory held by the record.
      record.length = unsigned(video_record_bytes(w, h, yuv_));
      // The record holds its own reference to the picture, which release_record gives back.
      record.picture = object->reference_picture();
      if (!record.picture) return;
      record.time = object->current_time_s();
      if (result == decoder_end_of_stream) {
        // The last picture once more under the next index, then idle.
        record.frame_index = frame_counter++;
        tav_region_guard guard(queue_lock);
        video_queue_.push_back(record);
        return;
      }
    }
    record.frame_index = frame_counter++;
    tav_region_guard guard(queue_lock);
    video_queue_.push_back(record);
  }
}

// ---- t_decoder --------------------------------------------------------------

void t_decoder::set_orphan_sink(void (*sink)(t_decoder*)) { orphan_sink = sink; }

t_decoder::t_decoder(std::unique_ptr<tav_moviedecoder> object, bool yuv, tav_frame_target* target)
    : object_(std::move(object)), yuv_(yuv), target_(target) {
  if (!target_) {
    ring_ = std::make_unique<tav_ringstreamtexture>();
    target_ = ring_.get();
  }
  // Opened before init_outputs, which reads the size, rates and channels from the object.
  object_->open();  // an object that is open already stays as it is
  unpacker_.set_yuv(yuv_);
  init_outputs();
}

// Both threads use the decoding object, so they are joined before it is closed. The destructor
// must not run on the decoder's own thread, which would then have to join itself.
t_decoder::~t_decoder() {
  if (thread_.joinable()) {
    retire();
    thread_.join();
  }
  {
    tav_region_guard guard(sync_lock_);
    syncmaster_ = nullptr;
  }
  unpacker_.stop();
  {
    tav_region_guard guard(unpacker_.queue_lock);
    unpacker_.clear_audio();
    unpacker_.clear_video();
  }
  object_->close();
  tav_moviedecoder::free_converter(converter_);
}

void t_decoder::init_outputs() {
  const bool video = object_->has_video();
  // Only the decoder's own ring is sized here; a target passed in by the caller is left alone.
  if (ring_) {
    if (video)
      ring_->init(object_->width(), object_->height(), true, yuv_);
    else
      ring_->init(1, 1, true, false);
    if (video && !yuv_) texel_order_ = ring_->use_driver_order();
  }
  if (object_->has_audio() && object_->channels() > 0) {
    audio_ = make_movie_audio_sink();
    if (audio_) audio_->setup_audio(object_->sample_rate(), object_->channels());
  }
  if (video && object_->frame_rate() > 0) {
    // At 25 frames per second this gives 0.04 s and a wait of 40 ms; the wait is cut to whole
    // milliseconds, so 29.97 gives 33.
    frame_period_s_ = 1.0 / object_->frame_rate();
    wait_ms_ = int(1000.0 / object_->frame_rate());
  }
  // Comes last, because a set object is what lets t_unpacker::entry leave its first loop.
  unpacker_.set_decoder_object(object_.get());
}

// Returns true when the thread already runs, and false when the system cannot start one.
bool t_decoder::run() {
  if (thread_.joinable()) return true;
  try {
    thread_ = std::thread([this] { entry(); });
  } catch (...) {
    return false;
  }
  return true;
}

void t_decoder::join() {
  if (thread_.joinable()) thread_.join();
}

// The decoder thread calls the clip only under this lock, so after the call returns it no longer
// uses the previous one.
void t_decoder::set_syncmaster(tav_syncmaster* master) {
  tav_region_guard guard(sync_lock_);
  syncmaster_ = master;
}

void t_decoder::set_speed(double speed) {
  // Four decimals are kept, so that the exact comparisons with 1.0 and 0.0 work: 0.99999 becomes
  // 1.0 and 0.00004 becomes 0.
  const double rounded = std::floor(10000.0 * speed + 0.5) / 10000.0;
  speed_ = rounded;
  tav_region_guard guard(unpacker_.queue_lock);
  if (rounded == 0.0)
    unpacker_.set_paused(true);
  else if (unpacker_.paused())
    unpacker_.set_paused(false);
}

// Returns 0 when the decoder delivers to a caller's target, which has no ring texture.
GLuint t_decoder::get_frame_texture(long frame_index, int depth) {
  // The decoder is woken first: it copies the next frame into the buffer
  // that the update below offers while this thread still moves the last
  // one into the texture.
  if (waiting_.exchange(false)) wake_.post();
  return ring_ ? ring_->get_frame_texture(frame_index, depth) : 0;
}

// Asks the thread to end but does not wait for it. Without a clip, wait_for_syncmaster sees the
// stop flag and entry() leaves its loop.
void t_decoder::retire() {
  {
    tav_region_guard guard(sync_lock_);
    syncmaster_ = nullptr;
  }
  stop_ = true;
  wake_.post();
  if (audio_) audio_->sign_off();
}

int t_decoder::seek(int target_ms, bool flush, double* position_out) {
  if (target_ms < 0) return decoder_bad_argument;
  // Waits for the unpacker's current round, then keeps it from decoding until the new position and
  // counters are set.
  tav_region_guard decoding(unpacker_.decoder_lock);
  tav_moviedecoder& object = *object_;
  if (object.has_video()) {
    const double now_s = object.current_time_s();
    // Jumps shorter than four frames are not carried out, and position_out is left untouched. At
    // 25 frames per second that is 160 ms: from 10.0 s a target of 10100 ms is ignored, one of
    // 10200 ms is not.
    const double tolerance_s = 4.0 * frame_period_s_;
    if (now_s <= tolerance_s && target_ms == 0) {
      samples_written_ = 0;
      return decoder_ok;
    }
    if (target_ms != 0 && std::abs(int(now_s * 1000.0 - target_ms)) < tolerance_s * 1000.0) return decoder_ok;
  }
  // Without the flush, records decoded before the jump stay queued and are handled by their old
  // indices.
  if (flush) {
    tav_region_guard guard(unpacker_.queue_lock);
    unpacker_.clear_video();
    unpacker_.clear_audio();
  }
  int result = object.seek_ms(target_ms);
  if (position_out && object.duration_s() > 0) *position_out = object.current_time_s() / object.duration_s();
  if (object.has_audio()) {
    // The demuxer already stands at the target; decoding the sound from
    // the start of a long file would hold the lock for seconds.
    result = object.audio_preroll_ms(int64_t(target_ms) - 1000);
    if (result != decoder_ok) result = object.audio_seek_ms(target_ms);
  }
  // Wakes an unpacker that idles at the end of the stream.
  unpacker_.last_result = 0;
  // Numbering resumes at the position reached. Without pictures an index stands for 50 ms, so 3000
  // ms gives 60.
  unpacker_.frame_counter =
      object.has_video() ? int(object.current_frame_index()) : int(object.position_ms() * 20 / 1000);
  const double audio_s = object.has_video() ? object.audio_time_s() : object.position_ms() / 1000.0;
  // Counts the samples of all channels, the unit hand_over_audio compares in: 2 s of stereo at
  // 48000 Hz are 192000.
  samples_written_ = int64_t(audio_s * object.sample_rate() * object.channels());
  return result;
}

// Checks every 10 ms and returns false only on a stop. The clip can be cleared again right after,
// so read_play_state tests it once more.
bool t_decoder::wait_for_syncmaster() {
  for (;;) {
    {
      tav_region_guard guard(sync_lock_);
      if (syncmaster_) return true;
    }
    if (stop_.load()) return false;
    sleep_ms(10);
  }
}

bool t_decoder::read_play_state(double& position_s, double& seek_ms, double& current_frame) {
  tav_region_guard guard(sync_lock_);
  if (!syncmaster_) return false;
  double position_ms = 0.0;
  // A negative value means no jump; get_play_state overwrites it when the clip asks for one.
  seek_ms = -1.0;
  syncmaster_->get_play_state(&position_ms, &seek_ms, &current_frame);
  position_s = position_ms * 0.001;
  const int channel = syncmaster_->get_audio_channel();
  // On a change of output channel the sink leaves its old channels, so the next block starts
  // afresh on the new one.
  if (channel != last_audio_channel_ && last_audio_channel_ != -33 && audio_) audio_->sign_off();
  last_audio_channel_ = channel;
  return true;
}

// Each round reads the clip's state, carries out a jump, hands over sound and one due picture,
// then waits for the main thread or for one frame period.
void t_decoder::entry() {
  unpacker_.start();
  double current_frame = 0.0;
  while (!stop_.load()) {
    if (!wait_for_syncmaster()) break;
    double position_s = 0.0;
    double seek_request_ms = -1.0;
    if (!read_play_state(position_s, seek_request_ms, current_frame)) continue;
    if (seek_request_ms >= 0.0) seek(int(seek_request_ms), true, nullptr);
    // Sound is handed over only at speed 1. At other speeds an empty picture queue wakes the
    // unpacker and the round starts again.
    if (speed_.load() != 1.0) {
      bool empty = false;
      {
        tav_region_guard guard(unpacker_.queue_lock);
        empty = unpacker_.video_queue().empty();
      }
      if (empty) {
        unpacker_.wake.post();
        sleep_ms(5);
        continue;
      }
    } else if (audio_ && audio_->synctype() == 2) {
      hand_over_audio(position_s);
    }
    hand_over_frame(current_frame);
    // A stop may have arrived during the hand-over, so it is checked before the wait.
    if (stop_.load()) {
      sleep_ms(1);
      break;
    }
    // Stays set until get_frame_texture clears it. If the wait times out first, the next round
    // still hands over sound, but hand_over_frame holds back the next picture.
    waiting_ = true;
    unpacker_.wake.post();
    wake_.wait_for_ms(wait_ms_);
  }
  unpacker_.stop();
  finished_ = true;
  // The sink runs on this very thread, which the destructor joins, so it may pass the decoder on
  // but not delete it.
  if (void (*sink)(t_decoder*) = orphan_sink.load()) sink(this);
}

void t_decoder::hand_over_audio(double position_s) {
  tav_region_guard queue(unpacker_.queue_lock);
  tav_region_guard sync(sync_lock_);
  if (!syncmaster_) return;
  const double rate = object_->sample_rate();
  const int channels = object_->channels();
  // How far the sound runs ahead of the clip. With no skew, 0.02 s latency and 25 frames per
  // second it is 0.14 s, so at position 10 s stereo at 48000 Hz is due up to sample 10.14 * 96000
  // = 973440.
  const double lead = syncmaster_->get_audio_skew() + movie_output_latency_s() + 3.0 * frame_period_s_;
  const int64_t target = int64_t((lead + position_s) * rate * channels);
  // In the same example the limit is 2 * 0.14 * 48000 = 13440 samples, or 0.14 s of stereo. Beyond
  // it the due records are counted and dropped unheard, which catches up with the clip.
  const bool late = double(target - samples_written_.load()) > 2.0 * lead * rate;
  const bool quiet = late || movie_startup_running();
  const float volume = float(syncmaster_->get_volume());
  auto& queue_records = unpacker_.audio_queue();
  while (!queue_records.empty() && target > samples_written_.load()) {
    const t_unpacked_frame& record = queue_records.front();
    if (!quiet) audio_->emit_audio(1.0, channels, last_audio_channel_, record.length, record.data, volume);
    // Two bytes per sample, so a full chunk of 1536 bytes adds 768. The record is a reference into
    // the queue and must be read before the pop.
    samples_written_ += record.length / 2;
    unpacker_.pop_audio();
  }
}

void t_decoder::hand_over_frame(double current_frame) {
  // At clip frame 41.3 the limit is 42.3 and frame 42 is due: 40 and 41 are dropped, 42 is taken
  // and 43 stays queued.
  const double limit = current_frame + 1.0;
  const long due = long(std::floor(limit));
  t_unpacked_frame taken;
  {
    tav_region_guard guard(unpacker_.queue_lock);
    auto& frames = unpacker_.video_queue();
    bool handed = false;
    while (!frames.empty() && frames.front().frame_index <= limit) {
      // The main thread has not come for a texture since the last round, so the queue is left as
      // it is; the flag also keeps the speed-0 pop below from running.
      if (waiting_.load()) {
        handed = true;
        break;
      }
      const bool is_due = frames.front().frame_index == due;
      if (is_due) {
        // Out of the queue, still owned here: no copy of the picture.
        taken = frames.front();
        frames.pop_front();
      } else {
        unpacker_.pop_video();  // behind the clip: dropped
      }
      // Either way a place came free, so the unpacker can refill.
      unpacker_.wake.post();
      if (is_due) {
        handed = true;
        break;
      }
    }
    // While the clip stands still, a front record past the limit is discarded instead of blocking
    // the queue.
    if (!handed && speed_.load() == 0.0) unpacker_.pop_video();
  }
  // Outside the queue lock: the main thread takes it too (speed, seek), and
  // the ring texture may wait for the main thread here.
  bool delivered = false;
  if (taken.picture) {
    // Packed or converted straight into the buffer the texture offers.
    const int w = object_->width();
    const int h = object_->height();
    const AVFrame* picture = taken.picture;
    delivered = target_->upload_with(int(taken.length), taken.frame_index, [&](uint8_t* out) {
      if (!yuv_ && texel_order_ == tav_texel_order::rgba)
        return tav_moviedecoder::convert_rgba(picture, w, h, out, converter_);
      if (!yuv_) return tav_moviedecoder::convert_bgra(picture, w, h, out, converter_);
      // The chroma planes follow the padded luma plane: for 1920x1080 they start at bytes 2088960
      // and 2611200.
      const int64_t luma = int64_t(h / 16 * 16 + 16) * w;
      return tav_moviedecoder::copy_yuv420(picture, w, h, out, out + luma, out + luma + luma / 4);
    });
  } else if (taken.data) {
    delivered = target_->upload(taken.data, int(taken.length), taken.frame_index);
  }
  if (delivered) ++frames_delivered_;
  // Released whether or not the target took it, and only after the upload, which reads the picture
  // directly.
  if (taken.data || taken.picture) unpacker_.release_record(taken);
}
