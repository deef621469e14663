/*
 * Brings a movie's decoded 16-bit audio to the stream's sample rate and passes it, one channel at
 * a time, to the audio manager. setup_audio has to run first with a stream open, since it creates
 * the resamplers and the work buffer; without that buffer blocks are dropped. Blocks are converted
 * whole and then split into planes, except for six-channel sources, which are split first and
 * converted per channel.
 */
#include <app/tav_config.h>
#include <app/tav_singleton.h>
#include <media/tav_audioemitter.h>
#include <media/tav_audiomanager.h>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cstring>

namespace {

// A resampler of 16-bit interleaved audio with the filter the mix was tuned
// with (16 taps, 2^10 phases, no linear interpolation, cut-off 0.8).
SwrContext* make_resampler(int channels, int out_rate, int in_rate) {
  if (channels <= 0 || out_rate <= 0 || in_rate <= 0) return nullptr;
  AVChannelLayout layout;
  av_channel_layout_default(&layout, channels);
  SwrContext* context = nullptr;
  if (swr_alloc_set_opts2(&context, &layout, AV_SAMPLE_FMT_S16, out_rate, &layout, AV_SAMPLE_FMT_S16, in_rate,
                          0, nullptr) < 0) {
    av_channel_layout_uninit(&layout);
    return nullptr;
  }
  av_channel_layout_uninit(&layout);
  // These options take effect in swr_init, so they are set between allocation and that call.
  av_opt_set_int(context, "filter_size", 16, 0);
  av_opt_set_int(context, "phase_shift", 10, 0);
  av_opt_set_int(context, "linear_interp", 0, 0);
  av_opt_set_double(context, "cutoff", 0.8, 0);
  // swr_free also nulls the pointer, so a failed start returns null like the other failures.
  if (swr_init(context) < 0) swr_free(&context);
  return context;
}

// Converts into `out` (at most `capacity` frames); the frames written.
int resample(SwrContext* context, short* out, int capacity, const short* in, int frames) {
  uint8_t* out_planes[1] = {reinterpret_cast<uint8_t*>(out)};
  const uint8_t* in_planes[1] = {reinterpret_cast<const uint8_t*>(in)};
  // Both counts are frames per channel. Input that does not fit the output stays buffered in the
  // resampler for the next call; an error comes back negative and counts as no frames.
  const int done = swr_convert(context, out_planes, capacity, in_planes, frames);
  return done > 0 ? done : 0;
}

}  // namespace

tav_audioemitter::tav_audioemitter() {
  tav_singleton_hold<tav_config> config;
  synctype.store(config->get_int("/audiomanager/audioemitter/", "synctype", 2));
}

tav_audioemitter::~tav_audioemitter() {
  close_resamplers();
  // An emitter that goes without signing off would leave its entries in the
  // channels until the stream closes.
  if (emitted_ && Singleton<tav_audiomanager>::holders() > 0) signoff_audio();
}

void tav_audioemitter::close_resamplers() {
  swr_free(&resampler_);
  for (SwrContext*& mono : mono_resamplers_) swr_free(&mono);
}

int tav_audioemitter::mono_resampler_count() const {
  return static_cast<int>(std::count_if(std::begin(mono_resamplers_), std::end(mono_resamplers_),
                                        [](SwrContext* c) { return c != nullptr; }));
}

void tav_audioemitter::setup_audio(int source_rate, int source_channels) {
  source_rate_ = source_rate;
  source_channels_ = source_channels;
  close_resamplers();
  failed_ = false;
  tav_singleton_hold<tav_audiomanager> manager;
  // Without a stream the setup ends here; it has to be called again once one is open.
  if (manager->get_channel_count() == 0) return;
  const int stream_rate = static_cast<int>(manager->get_sample_rate());
  six_channel_mode_ = source_channels == 6;
  // Equal rates need no resampler; emit_audio then copies the block as it is.
  if (stream_rate != source_rate) {
    if (six_channel_mode_) {
      for (SwrContext*& mono : mono_resamplers_) mono = make_resampler(1, stream_rate, source_rate);
    } else {
      resampler_ = make_resampler(source_channels, stream_rate, source_rate);
      if (resampler_ == nullptr) {
        failed_ = true;
        return;
      }
    }
  }
  work_buffer_.assign(work_buffer_bytes / sizeof(short), 0);
  synctype.store(2);
}

void tav_audioemitter::deinterleave(const short* samples, int channels, int frames) {
  // One vector holds the planes back to back: stereo L0 R0 L1 R1 becomes L0 L1 R0 R1, with plane c
  // starting at c * frames.
  planes_.resize(static_cast<size_t>(channels) * frames);
  for (int c = 0; c < channels; ++c) {
    short* plane = planes_.data() + static_cast<size_t>(c) * frames;
    for (int f = 0; f < frames; ++f) plane[f] = samples[static_cast<size_t>(f) * channels + c];
  }
}

// The channel count has to match the one given to setup_audio, because the resampler reads and
// writes that many samples per frame.
void tav_audioemitter::emit_audio(float unused, int channels, int first_channel, int bytes,
                                  const short* samples, float volume) {
  if (channels <= 0 || bytes <= 0 || samples == nullptr) return;
  tav_singleton_hold<tav_audiomanager> manager;
  if (manager->get_channel_count() == 0) return;
  if (six_channel_mode_) {
    emit_six_channels(unused, channels, first_channel, bytes, samples, volume);
    return;
  }
  if (failed_ || work_buffer_.empty()) return;
  volume_ = volume;
  // A block is one decoded frame and fits the work buffer; a larger one is
  // cut to it rather than written past its end.
  const int capacity = static_cast<int>(work_buffer_.size()) / channels;
  // For stereo the 96000 samples hold 48000 frames, and a block of 4096 bytes is 1024 frames.
  int frames = std::min(bytes / (2 * channels), capacity);
  if (resampler_ != nullptr) {
    frames = resample(resampler_, work_buffer_.data(), capacity, samples, frames);
  } else {
    std::memcpy(work_buffer_.data(), samples, static_cast<size_t>(frames) * channels * sizeof(short));
  }
  // A resampler may hold back its first input while its filter fills and return nothing yet.
  if (frames <= 0) return;
  deinterleave(work_buffer_.data(), channels, frames);
  // From here on the destructor signs off, as channels may hold entries for this emitter.
  emitted_ = true;
  for (int c = 0; c < channels; ++c)
    manager->emit_samples(this, planes_.data() + static_cast<size_t>(c) * frames, frames, first_channel + c,
                          volume_);
}

void tav_audioemitter::emit_six_channels(float, int channels, int first_channel, int bytes,
                                         const short* samples, float volume) {
  if (channels <= 0 || bytes <= 0 || samples == nullptr) return;
  tav_singleton_hold<tav_audiomanager> manager;
  if (manager->get_channel_count() == 0 || work_buffer_.empty()) return;
  volume_ = volume;
  const int frames = bytes / (2 * channels);
  if (frames <= 0) return;
  deinterleave(samples, channels, frames);
  emitted_ = true;
  const int capacity = static_cast<int>(work_buffer_.size());
  for (int c = 0; c < channels; ++c) {
    short* plane = planes_.data() + static_cast<size_t>(c) * frames;
    SwrContext* mono = c < 6 ? mono_resamplers_[c] : nullptr;
    if (mono != nullptr) {
      // Each channel's result overwrites the previous one in the work buffer, so emit_samples has
      // to be done with the samples when it returns.
      const int converted = resample(mono, work_buffer_.data(), capacity, plane, frames);
      manager->emit_samples(this, work_buffer_.data(), converted, first_channel + c, volume_);
    } else {
      manager->emit_samples(this, plane, frames, first_channel + c, volume_);
    }
  }
}

void tav_audioemitter::signoff_audio() {
  tav_singleton_hold<tav_audiomanager> manager;
  manager->signoff_emitter(this);
}
