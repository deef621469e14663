// The ring and the channel buffer's mix: ring sizes and the silence ahead
// of a new emitter, gain ramps on start, underrun and sign-off, saturation,
// and removal of signed-off emitters one per callback.
#include <gtest/gtest.h>
#include <media/tav_audio_ring.h>
#include <media/tav_channelaudiobuffer.h>

#include <cmath>
#include <cstdint>
#include <thread>
#include <vector>

namespace {

using channel_buffer = tav_channel_audio_buffer<short>;

// Emitters are keys only; two distinct addresses, in map order.
const tav_audioemitter* emitter_key(int n) {
  // Elements of one array have ascending addresses, so n also gives the order. Valid n are 0 to 3,
  // and the tests never read through the pointers.
  static const char keys[4] = {};
  return reinterpret_cast<const tav_audioemitter*>(&keys[n]);
}

TEST(AudioRing, WrapsAroundAndDropsWhatDoesNotFit) {
  tav_audio_ring ring;
  EXPECT_FALSE(ring.initialize(1000));
  EXPECT_FALSE(ring.initialize(1));
  ASSERT_TRUE(ring.initialize(16));
  uint8_t in[12], out[16] = {};
  for (int i = 0; i < 12; ++i) in[i] = static_cast<uint8_t>(i + 1);
  EXPECT_EQ(ring.write(in, 12), 12u);
  EXPECT_EQ(ring.read(out, 10), 10u);
  // Two bytes, 11 and 12, are still unread, so 12 more make 14 of 16. The next write finds room
  // for 2, and the ring then uses its whole storage, with no slot kept free.
  EXPECT_EQ(ring.write(in, 12), 12u) << "across the end of the storage";
  EXPECT_EQ(ring.write(in, 12), 2u) << "only the free space is taken";
  EXPECT_EQ(ring.write_available(), 0u);
  EXPECT_EQ(ring.read(out, 16), 16u);
  const uint8_t expected[16] = {11, 12, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 1, 2};
  for (int i = 0; i < 16; ++i) EXPECT_EQ(out[i], expected[i]) << i;
  EXPECT_EQ(ring.read(out, 1), 0u);
  ring.write(in, 5);
  ring.flush();
  EXPECT_EQ(ring.read_available(), 0u);
}

TEST(AudioRing, OneWriterAndOneReaderOnTwoThreadsSeeEveryByteInOrder) {
  tav_audio_ring ring;
  ASSERT_TRUE(ring.initialize(256));
  constexpr uint32_t total = 200000;
  std::thread writer([&] {
    uint32_t next = 0;
    while (next < total) {
      uint32_t value = next;
      // The ring holds 256 / 4 = 64 values and both sides move 4 bytes at a time, so the free
      // space stays a multiple of 4 and a write takes a whole value or nothing.
      if (ring.write(&value, sizeof value) == sizeof value)
        ++next;
      else
        std::this_thread::yield();
    }
  });
  uint32_t expected = 0;
  bool in_order = true;
  while (expected < total) {
    uint32_t value = 0;
    if (ring.read_available() < sizeof value) {
      std::this_thread::yield();
      continue;
    }
    ASSERT_EQ(ring.read(&value, sizeof value), sizeof value);
    // Collected in a flag, so that one lost value is reported once and not for each value after
    // it.
    in_order = in_order && value == expected;
    ++expected;
  }
  writer.join();
  EXPECT_TRUE(in_order);
}

TEST(ChannelBuffer, RingSizeAndSilenceAheadFollowRateAndLatency) {
  struct t_case {
    double rate, latency;
    size_t ring, prefill;
  };
  // The ring sizes are the next power of two above one second of 2-byte samples: 44100 * 2 = 88200
  // gives 131072. The silence is the latency in bytes, rounded up to a multiple of 1024: 4410
  // samples are 8820 bytes and give 9216, while 512 samples are 1024 bytes and stay so.
  for (const t_case& c :
       {t_case{44100, 0.1, 131072, 9216}, t_case{48000, 0.05, 131072, 5120}, t_case{96000, 0.0, 262144, 0},
        t_case{22050, 0.0116, 65536, 1024}, t_case{8000, 0.064, 16384, 1024}}) {
    SCOPED_TRACE(c.rate);
    EXPECT_EQ(audio_ring_bytes(c.rate), c.ring);
    EXPECT_EQ(audio_prefill_bytes(c.rate, c.latency), c.prefill);
    channel_buffer buffer(c.rate, c.latency);
    short sample = 0;
    // The first read creates the entry with its silence and a gain of 0. last_written counts the
    // one sample and leaves the silence out.
    buffer.read(emitter_key(0), &sample, 1, 1.0, 1.0);
    const channel_buffer::t_entry_view view = buffer.view(emitter_key(0));
    ASSERT_TRUE(view.exists);
    EXPECT_EQ(view.ring_size, c.ring);
    EXPECT_EQ(view.ring_fill, c.prefill + 2) << "the silence, then the first sample";
    EXPECT_EQ(view.gain, 0.0);
    EXPECT_EQ(view.last_written, 2);
  }
}

TEST(ChannelBuffer, StoredSamplesAreScaledTowardZeroAndAFullRingDropsTheRest) {
  channel_buffer buffer(44100, 0.0);
  std::vector<short> samples = {1000, -3, 3, -32768, 32767};
  // The fourth argument scales the samples in the caller's own array: -3 * 0.5 = -1.5 becomes -1.
  buffer.read(emitter_key(0), samples.data(), 5, 0.5, 1.0);
  EXPECT_EQ(samples, (std::vector<short>{500, -1, 1, -16384, 16383}));

  // The five samples above left 10 bytes in the ring, so 131062 of these 140000 bytes fit.
  std::vector<short> lots(70000, 1);
  buffer.read(emitter_key(0), lots.data(), 70000, 1.0, 1.0);
  const channel_buffer::t_entry_view view = buffer.view(emitter_key(0));
  EXPECT_EQ(view.ring_fill, 131072u);
  EXPECT_EQ(view.last_written, 131072 - 10) << "what the full ring still took";
}

// A mix of `frames` frames of `buffer`.
std::vector<short> mix(channel_buffer& buffer, unsigned frames) {
  static std::vector<short> scratch;
  // The nonzero fill shows up if write leaves a sample untouched or adds to it.
  std::vector<short> out(frames, 777);
  buffer.write(out.data(), frames, scratch);
  return out;
}

TEST(ChannelBuffer, GainRampsInOnStartOutOnUnderrunAndBackIn) {
  constexpr unsigned n = 64;
  channel_buffer buffer(44100, 0.0);
  std::vector<short> block(n, 10000);
  buffer.read(emitter_key(0), block.data(), n, 1.0, 1.0);
  std::vector<short> out = mix(buffer, n);
  // Sample 0 is silent and the last one reaches 63/64 of the volume; full gain starts with the
  // next callback.
  for (unsigned i = 0; i < n; ++i) EXPECT_EQ(out[i], std::trunc(10000.0 * i / n)) << i;

  block.assign(n, 10000);
  buffer.read(emitter_key(0), block.data(), n, 1.0, 1.0);
  out = mix(buffer, n);
  EXPECT_EQ(out, std::vector<short>(n, 10000)) << "steady at the volume";

  // Half a buffer: what there is fades out, the rest is silence.
  block.assign(n / 2, 10000);
  buffer.read(emitter_key(0), block.data(), n / 2, 1.0, 1.0);
  out = mix(buffer, n);
  // The slope is laid over all 64 samples though 32 are there: the last one stands at 33/64, or
  // 5156, and silence follows at once.
  for (unsigned i = 0; i < n / 2; ++i) EXPECT_EQ(out[i], std::trunc(10000.0 * (1.0 - double(i) / n))) << i;
  for (unsigned i = n / 2; i < n; ++i) EXPECT_EQ(out[i], 0) << i;
  EXPECT_EQ(buffer.view(emitter_key(0)).gain, 0.0);

  block.assign(n, 10000);
  buffer.read(emitter_key(0), block.data(), n, 1.0, 1.0);
  out = mix(buffer, n);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[n / 2], 5000) << "back in over one buffer";

  // A lower volume is the next ramp's target.
  block.assign(n, 10000);
  // The fifth argument is the volume the ramp aims at. Half way from 1.0 to 0.5 the gain is 0.75,
  // hence 7500.
  buffer.read(emitter_key(0), block.data(), n, 1.0, 0.5);
  out = mix(buffer, n);
  EXPECT_EQ(out[n / 2], 7500);
  EXPECT_EQ(buffer.view(emitter_key(0)).gain, 0.5);
}

TEST(ChannelBuffer, SumsBeyondSixteenBitsSaturateOneShortOfTheLimits) {
  constexpr unsigned n = 32;
  for (const short value : {short(30000), short(-30000)}) {
    SCOPED_TRACE(value);
    channel_buffer buffer(44100, 0.0);
    // Two rounds feed two callbacks: the first is spent on the ramp, the second has both emitters
    // at full gain and a sum of 60000 or -60000.
    for (int round = 0; round < 2; ++round)
      for (int e = 0; e < 2; ++e) {
        std::vector<short> block(n, value);
        buffer.read(emitter_key(e), block.data(), n, 1.0, 1.0);
      }
    mix(buffer, n);  // both ramp in
    const std::vector<short> out = mix(buffer, n);
    EXPECT_EQ(out, std::vector<short>(n, value > 0 ? 32766 : -32767));
  }
  // The limits themselves pass unchanged; a sum beyond them lands one short.
  EXPECT_EQ(audio_mix_saturate(32767.0), 32767);
  EXPECT_EQ(audio_mix_saturate(32768.0), 32766);
  EXPECT_EQ(audio_mix_saturate(-32768.0), -32768);
  EXPECT_EQ(audio_mix_saturate(-32769.0), -32767);
}

TEST(ChannelBuffer, TwoSignOffsFadeTogetherAndLeaveOverTwoCallbacks) {
  constexpr unsigned n = 16;
  channel_buffer buffer(44100, 0.0);
  // Three blocks per emitter cover three callbacks: ramp in, steady, fade out.
  for (int round = 0; round < 3; ++round)
    for (int e = 0; e < 2; ++e) {
      std::vector<short> block(n, 1000);
      buffer.read(emitter_key(e), block.data(), n, 1.0, 1.0);
    }
  mix(buffer, n);
  EXPECT_EQ(mix(buffer, n), std::vector<short>(n, 2000));
  buffer.signoff(emitter_key(0));
  buffer.signoff(emitter_key(1));
  buffer.signoff(emitter_key(3));  // no entry: nothing happens
  const std::vector<short> out = mix(buffer, n);
  // Each emitter falls from 1000 to 0 over 16 samples, so at sample 8 two times 500 remain.
  EXPECT_EQ(out[0], 2000);
  EXPECT_EQ(out[n / 2], 1000) << "both fade to 0 within the callback";
  // The last met in map order leaves now; the other, silent, next time.
  EXPECT_EQ(buffer.emitter_count(), 1u);
  EXPECT_TRUE(buffer.view(emitter_key(0)).exists);
  EXPECT_FALSE(buffer.view(emitter_key(1)).exists);
  EXPECT_EQ(mix(buffer, n), std::vector<short>(n, 0));
  EXPECT_EQ(buffer.emitter_count(), 0u);

  // Samples after the removal start a fresh entry with a fresh ramp.
  std::vector<short> block(n, 1000);
  buffer.read(emitter_key(0), block.data(), n, 1.0, 1.0);
  // A gain kept from the old entry would give 1000 here.
  EXPECT_EQ(mix(buffer, n)[0], 0);
}

}  // namespace
