// Cost of the audio callback's work beside plain baselines, per 1024-frame
// buffer at 44100 Hz (a real-time budget of 23.2 ms):
//   - the channel buffer's mix (ring read, per-sample gain ramp in double,
//     saturation) of E emitters into one channel, against a plain integer
//     sum of the same samples with clamping, the least any mix must do;
//   - the 1024-point double FFT of the analyser, against a direct DFT.
//
//   bench_media_audio_mix [seconds per measurement, default 1]
//
// Each line gives microseconds per buffer, the ratio to its baseline and
// the share of the real-time budget. Run it a few times on a shared machine.
#include <media/tav_channelaudiobuffer.h>
#include <media/tav_fft.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

namespace {

constexpr unsigned frames = 1024;
constexpr double budget_us = 1e6 * frames / 44100.0;
double seconds_per_run = 1.0;

// Microseconds per call of `work`, repeated for about seconds_per_run.
double measure_us(const std::function<void()>& work) {
  using clock = std::chrono::steady_clock;
  work();
  long calls = 0;
  const auto start = clock::now();
  auto now = start;
  while (now - start < std::chrono::duration<double>(seconds_per_run)) {
    work();
    ++calls;
    now = clock::now();
  }
  return std::chrono::duration<double, std::micro>(now - start).count() / static_cast<double>(calls);
}

void mix_line(int emitters) {
  tav_channel_audio_buffer<short> buffer(44100.0, 0.0);
  std::vector<char> keys(emitters);
  std::vector<short> block(frames), out(frames), scratch;
  for (unsigned i = 0; i < frames; ++i) block[i] = static_cast<short>((i * 37) % 20000 - 10000);
  const auto feed = [&] {
    for (int e = 0; e < emitters; ++e) {
      std::vector<short> copy = block;
      buffer.read(reinterpret_cast<const tav_audioemitter*>(&keys[e]), copy.data(), frames, 1.0, 0.7);
    }
  };
  const double ours = measure_us([&] {
    feed();
    buffer.write(out.data(), frames, scratch);
  });
  const double feed_only = measure_us(feed);
  std::vector<std::vector<short>> sources(emitters, block);
  const double baseline = measure_us([&] {
    std::fill(out.begin(), out.end(), 0);
    for (const auto& source : sources)
      for (unsigned i = 0; i < frames; ++i)
        out[i] = static_cast<short>(std::clamp(out[i] + source[i], -32767, 32766));
  });
  const double mix_us = std::max(ours - feed_only, 0.0);
  std::printf("mix %2d emitters: %8.2f us/buffer (plain sum %6.2f us, ratio %5.2f), %.3f%% of budget\n",
              emitters, mix_us, baseline, baseline > 0 ? mix_us / baseline : 0.0, 100.0 * mix_us / budget_us);
}

void fft_line() {
  std::vector<double> in(frames), re(frames), im(frames);
  for (unsigned i = 0; i < frames; ++i) in[i] = std::sin(i * 0.1) + 0.3 * std::cos(i * 0.71);
  const double ours =
      measure_us([&] { fft_double(frames, false, in.data(), nullptr, re.data(), im.data()); });
  const double dft = measure_us([&] {
    for (unsigned k = 0; k < frames; ++k) {
      double sr = 0.0, si = 0.0;
      for (unsigned j = 0; j < frames; ++j) {
        const double angle = 6.283185307179586 * static_cast<double>((k * j) % frames) / frames;
        sr += in[j] * std::cos(angle);
        si += in[j] * std::sin(angle);
      }
      re[k] = sr;
      im[k] = si;
    }
  });
  std::printf("fft 1024 double: %8.2f us/buffer (direct DFT %9.2f us, speed-up %6.1f), %.3f%% of budget\n",
              ours, dft, ours > 0 ? dft / ours : 0.0, 100.0 * ours / budget_us);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) seconds_per_run = std::max(0.05, std::atof(argv[1]));
  for (const int emitters : {1, 4, 16}) mix_line(emitters);
  fft_line();
  return 0;
}
