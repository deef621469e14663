// Speed and quality of the real-time DXT compressor beside stb_dxt and
// libsquish's range fit, on a clean test picture and a noisy one, and the
// cost of reading back and unpacking a 50-frame 1080p frame-cache block.
//
//   bench_media_dxt [seconds per measurement, default 1]
//
// Each line gives MPix/s on average, for the median call and for the
// fastest call; the real-time lines also give the speed-up over one thread
// by median and by fastest call. The comparison of the real-time
// compressor with stb_dxt and libsquish runs them in turn on one pinned
// core (tav_bench::alternate) and gives the median of the per-round ratios.
//
// The pictures come from FFmpeg's testsrc2 source at run time; without
// ffmpeg on the PATH a synthetic gradient picture stands in.
#include <bench/support/tav_bench_alternate.h>
#include <media/tav_dxtcompress.h>
#include <media/tav_framecachefile.h>

#include <squish.h>
#include <stb_dxt.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

using bytes = std::vector<uint8_t>;
constexpr int W = 1920, H = 1080;
double seconds_per_run = 1.0;

// testsrc2, optionally through FFmpeg's noise filter ("" for none).
bytes testsrc2(const std::string& filter) {
  bytes rgba(static_cast<size_t>(W) * H * 4);
  const std::string command = "ffmpeg -v error -f lavfi -i testsrc2=s=1920x1080 " +
                              (filter.empty() ? std::string() : "-vf " + filter + " ") +
                              "-frames:v 1 -f rawvideo -pix_fmt rgba - 2>/dev/null";
  std::FILE* pipe = popen(command.c_str(), "r");
  size_t got = 0;
  if (pipe != nullptr) {
    got = std::fread(rgba.data(), 1, rgba.size(), pipe);
    pclose(pipe);
  }
  if (got != rgba.size()) {
    std::fprintf(stderr, "ffmpeg unavailable: using a synthetic picture\n");
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        uint8_t* p = &rgba[(static_cast<size_t>(y) * W + x) * 4];
        p[0] = static_cast<uint8_t>(x / 8);
        p[1] = static_cast<uint8_t>(y / 5);
        p[2] = static_cast<uint8_t>((x / 60 + y / 60) % 2 ? 200 : 30);
        p[3] = 255;
      }
  }
  return rgba;
}

bytes with_grain(const bytes& clean) {
  bytes noisy = clean;
  std::mt19937 rng(7);
  std::normal_distribution<double> grain(0.0, 24.0);
  for (size_t i = 0; i < noisy.size(); ++i) {
    if (i % 4 == 3) continue;
    noisy[i] = static_cast<uint8_t>(std::clamp(noisy[i] + grain(rng), 0.0, 255.0));
  }
  return noisy;
}

double psnr(const bytes& original, const bytes& blocks, bool dxt5) {
  bytes decoded(original.size());
  squish::DecompressImage(decoded.data(), W, H, blocks.data(), dxt5 ? squish::kDxt5 : squish::kDxt1);
  double sum = 0;
  size_t n = 0;
  for (size_t i = 0; i < original.size(); ++i) {
    if (i % 4 == 3) continue;
    const double d = static_cast<double>(original[i]) - decoded[i];
    sum += d * d;
    ++n;
  }
  const double mse = sum / static_cast<double>(n);
  return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

// Megapixels per second of `run` over the picture: on average, for the
// median call and for the fastest call. The machine is shared, so the
// median and the fastest call say more about the compressor than the mean.
struct t_speed {
  double mean = 0, median = 0, best = 0;
};

t_speed measure(const std::function<void()>& run) {
  using clock = std::chrono::steady_clock;
  run();  // warm up
  std::vector<double> calls;
  const auto start = clock::now();
  double elapsed = 0;
  do {
    const auto t0 = clock::now();
    run();
    const auto t1 = clock::now();
    calls.push_back(std::chrono::duration<double>(t1 - t0).count());
    elapsed = std::chrono::duration<double>(t1 - start).count();
  } while (elapsed < seconds_per_run);
  const double mpix = static_cast<double>(W) * H / 1e6;
  std::sort(calls.begin(), calls.end());
  t_speed speed;
  speed.mean = static_cast<double>(calls.size()) * mpix / elapsed;
  speed.median = mpix / calls[calls.size() / 2];
  speed.best = mpix / calls.front();
  return speed;
}

void stb_compress(const bytes& rgba, bytes& out, bool dxt5) {
  const int block_bytes = dxt5 ? 16 : 8;
  uint8_t block[64];
  uint8_t* o = out.data();
  for (int by = 0; by < H; by += 4)
    for (int bx = 0; bx < W; bx += 4, o += block_bytes) {
      for (int r = 0; r < 4; ++r)
        std::memcpy(block + r * 16, &rgba[((static_cast<size_t>(by) + r) * W + bx) * 4], 16);
      stb_compress_dxt_block(o, block, dxt5 ? 1 : 0, STB_DXT_NORMAL);
    }
}

// Runs with stderr closed: 8 threads is outside the documented counts and
// reports that on every call.
template <typename F>
auto quietly(F f) {
  std::fflush(stderr);
  const int saved = dup(2);
  const int null_fd = open("/dev/null", O_WRONLY);
  dup2(null_fd, 2);
  auto result = f();
  std::fflush(stderr);
  dup2(saved, 2);
  close(saved);
  close(null_fd);
  return result;
}

void print_speed(const char* picture_name, const char* format, const char* name, int threads,
                 const t_speed& speed) {
  std::printf("%-6s %s  %-9s  %d thread%s  mean %7.1f  median %7.1f  best %7.1f MPix/s", picture_name, format,
              name, threads, threads == 1 ? " " : "s", speed.mean, speed.median, speed.best);
}

void compressors(const char* picture_name, const bytes& rgba) {
  for (const bool dxt5 : {false, true}) {
    const char* format = dxt5 ? "DXT5" : "DXT1";
    bytes out(static_cast<size_t>(W) * H);
    const int type = dxt5 ? dxt_type_dxt5 : dxt_type_dxt1;
    t_speed single;
    for (int threads : {1, 2, 4, 8}) {
      const t_speed speed = quietly(
          [&] { return measure([&] { dxt_compress_image(rgba.data(), out.data(), W, H, type, threads); }); });
      if (threads == 1) single = speed;
      print_speed(picture_name, format, "real-time", threads, speed);
      std::printf("  x%.2f median x%.2f best  PSNR %.2f dB\n", speed.median / single.median,
                  speed.best / single.best, psnr(rgba, out, dxt5));
    }
    const t_speed stb = measure([&] { stb_compress(rgba, out, dxt5); });
    print_speed(picture_name, format, "stb_dxt", 1, stb);
    std::printf("  PSNR %.2f dB\n", psnr(rgba, out, dxt5));
    const int flags = (dxt5 ? squish::kDxt5 : squish::kDxt1) | squish::kColourRangeFit;
    const t_speed sq = measure([&] { squish::CompressImage(rgba.data(), W, H, out.data(), flags); });
    print_speed(picture_name, format, "squish rf", 1, sq);
    std::printf("  PSNR %.2f dB\n", psnr(rgba, out, dxt5));
    // The comparison itself: the three take turns on one pinned core.
    bytes out_stb(out.size()), out_squish(out.size());
    const tav_bench::t_alternation run =
        tav_bench::alternate({[&] { dxt_compress_image(rgba.data(), out.data(), W, H, type, 1); },
                              [&] { stb_compress(rgba, out_stb, dxt5); },
                              [&] { squish::CompressImage(rgba.data(), W, H, out_squish.data(), flags); }},
                             3.0 * seconds_per_run);
    std::printf(
        "%-6s %s  real-time / faster of the two, alternating on core %d, %zu rounds: x%.2f median "
        "(stb_dxt x%.2f, squish rf x%.2f)\n\n",
        picture_name, format, run.core, run.rounds(), run.median_speedup_over_fastest(0, {1, 2}),
        run.median_ratio(1, 0), run.median_ratio(2, 0));
  }
}

void block_readback(const bytes& rgba) {
  const std::string path = "/tmp/tav_bench_block_" + std::to_string(getpid()) + ".tvc";
  const int64_t frame_bytes = static_cast<int64_t>(W) * H / 2;
  {
    tav_framecache::tav_framecache_writer writer;
    if (!writer.open(path)) return;
    tav_framecache::t_header header;
    header.frames = 50;
    header.width = W;
    header.height = H;
    writer.write_header(header);
    bytes shifted(rgba.size()), dxt(static_cast<size_t>(frame_bytes));
    bytes packed(static_cast<size_t>(tav_framecache::packed_capacity(frame_bytes)));
    for (int f = 0; f < 50; ++f) {
      // Each frame the picture moves a little, as a movie does.
      const size_t shift = static_cast<size_t>(f) * 16 * 4;
      std::memcpy(shifted.data(), rgba.data() + shift, rgba.size() - shift);
      dxt_compress_image(shifted.data(), dxt.data(), W, H, dxt_type_dxt1, 4);
      const int64_t length = tav_framecache::pack_record(dxt.data(), frame_bytes, packed.data(),
                                                         static_cast<int64_t>(packed.size()));
      writer.append_record(packed.data(), length);
    }
    writer.commit();
  }
  bytes out(static_cast<size_t>(frame_bytes));
  using clock = std::chrono::steady_clock;
  int frames = 0;
  double read_s = 0, unpack_s = 0;
  int64_t file_bytes = 0;
  const auto start = clock::now();
  while (std::chrono::duration<double>(clock::now() - start).count() < seconds_per_run * 2) {
    const auto t0 = clock::now();
    std::FILE* file = std::fopen(path.c_str(), "rb");
    std::fseek(file, 0, SEEK_END);
    file_bytes = std::ftell(file);
    std::fseek(file, 0, SEEK_SET);
    bytes buffer(static_cast<size_t>(file_bytes));
    const size_t got = std::fread(buffer.data(), 1, buffer.size(), file);
    std::fclose(file);
    const tav_framecache::t_scan scan = tav_framecache::scan_block(buffer.data(), got, 0, 50);
    const auto t1 = clock::now();
    for (const tav_framecache::t_record& r : scan.records)
      if (tav_framecache::unpack_record(buffer.data() + r.offset, r.size, out.data(), frame_bytes)) ++frames;
    const auto t2 = clock::now();
    read_s += std::chrono::duration<double>(t1 - t0).count();
    unpack_s += std::chrono::duration<double>(t2 - t1).count();
  }
  std::remove(path.c_str());
  std::printf("block  1080p DXT1, 50 frames, %.1f MB on disk (%.0f%% of raw DXT)\n", file_bytes / 1e6,
              100.0 * file_bytes / (50.0 * frame_bytes));
  std::printf("block  read + scan  %8.1f frames/s per core (page cache warm)\n", frames / read_s);
  std::printf("block  LZF unpack   %8.1f frames/s per core\n", frames / unpack_s);
  std::printf("block  together     %8.1f frames/s per core\n", frames / (read_s + unpack_s));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) seconds_per_run = std::max(0.1, std::atof(argv[1]));
  dxt_set_worker_priority(50);  // measure the compressor, not the scheduler
  const bytes clean = testsrc2("");
  bytes noisy = testsrc2("noise=alls=30:allf=t");
  if (noisy == clean) noisy = with_grain(clean);  // no ffmpeg: grain of our own
  compressors("clean", clean);
  compressors("noisy", noisy);
  block_readback(clean);
  return 0;
}
