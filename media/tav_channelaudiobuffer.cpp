#include <app/tav_sysutils.h>
#include <media/tav_channelaudiobuffer.h>

size_t audio_ring_bytes(double sample_rate) {
  const double clamped = sample_rate < 1.0 ? 1.0 : (sample_rate > 1.0e6 ? 1.0e6 : sample_rate);
  return 2 * static_cast<size_t>(next_pow2(static_cast<unsigned>(clamped)));
}

size_t audio_prefill_bytes(double sample_rate, double output_latency_s) {
  const double bytes = 2.0 * output_latency_s * sample_rate;
  if (!(bytes >= 1.0)) return 0;
  // Never more than the ring holds: a latency report of seconds would
  // otherwise fill it with nothing but silence.
  const size_t wanted = static_cast<size_t>(bytes);
  const size_t blocks = (wanted + 1023) / 1024;
  const size_t limit = audio_ring_bytes(sample_rate) / 1024;
  return (blocks < limit ? blocks : limit) * 1024;
}

short audio_mix_saturate(double sum) {
  if (sum > 32767.0) return 32766;
  if (sum < -32768.0) return -32767;
  return static_cast<short>(sum);
}
