// Encoding a 1080p movie at "Fast": the encoder converts a movie of raw BGRA
// frames into frame-cache blocks on N threads, against
//   ffmpeg -c:v hap -compressor snappy -threads N
// on the same raw frames. Prints frames per second, bytes per frame and PSNR
// (RGB, against the source) of both and the ratios.
//
// usage: bench_standalone_encoder [frames=24] [threads=4]
#include <media/tav_dxtcompress.h>
#include <media/tav_framecachefile.h>
#include <standalone_encoder/tavse_cachefiles.h>
#include <standalone_encoder/tavse_encoder.h>
#include <standalone_encoder/tavse_framecompressor.h>
#include <standalone_encoder/tavse_task.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int width = 1920;
constexpr int height = 1080;
constexpr size_t frame_bytes = size_t{width} * height * 4;

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

int run(const std::string& command) { return std::system(command.c_str()); }

void colour565(uint16_t c, int out[3]) {
  out[0] = (c >> 11 & 31) * 255 / 31;
  out[1] = (c >> 5 & 63) * 255 / 63;
  out[2] = (c & 31) * 255 / 31;
}

// Squared error of a DXT1 frame stored bottom row first against the BGRA
// source frame (top row first).
double dxt1_squared_error(const uint8_t* blocks, const uint8_t* source) {
  double sum = 0.0;
  const int bw = width / 4;
  for (int by = 0; by < height / 4; ++by)
    for (int bx = 0; bx < bw; ++bx) {
      const uint8_t* b = blocks + (static_cast<size_t>(by) * bw + bx) * 8;
      const uint16_t c0 = static_cast<uint16_t>(b[0] | b[1] << 8);
      const uint16_t c1 = static_cast<uint16_t>(b[2] | b[3] << 8);
      int p[4][3];
      colour565(c0, p[0]);
      colour565(c1, p[1]);
      for (int c = 0; c < 3; ++c) {
        p[2][c] = c0 > c1 ? (2 * p[0][c] + p[1][c]) / 3 : (p[0][c] + p[1][c]) / 2;
        p[3][c] = c0 > c1 ? (p[0][c] + 2 * p[1][c]) / 3 : 0;
      }
      const uint32_t bits = static_cast<uint32_t>(b[4] | b[5] << 8 | b[6] << 16) | static_cast<uint32_t>(b[7])
                                                                                       << 24;
      for (int i = 0; i < 16; ++i) {
        const int x = bx * 4 + i % 4;
        const int stored_y = by * 4 + i / 4;
        const uint8_t* s = source + (static_cast<size_t>(height - 1 - stored_y) * width + x) * 4;
        const int* d = p[bits >> (2 * i) & 3];
        for (int c = 0; c < 3; ++c) {
          const double e = d[c] - s[2 - c];
          sum += e * e;
        }
      }
    }
  return sum;
}

double psnr(double squared_error, int frames) {
  const double mse = squared_error / (double(frames) * width * height * 3);
  return mse > 0.0 ? 10.0 * std::log10(255.0 * 255.0 / mse) : 99.0;
}

struct t_result {
  double fps = 0.0;
  double bytes_per_frame = 0.0;
  double psnr = 0.0;
};

// The whole conversion as the encoding thread runs it: open, counting pass,
// decoding, compression, block files and video info.
t_result bench_encoder(const std::string& movie, const std::string& folder, int frames, int threads,
                       const std::vector<uint8_t>& sources) {
  t_result result;
  compressiontask task;
  task.file_name = movie;
  task.quality = quality_fast;
  t_encoder_context context;
  context.cache_path = folder;
  context.threads = threads;
  const auto start = std::chrono::steady_clock::now();
  const std::string text = tavse_encoder(context).encode_task(task);
  const double elapsed = seconds_since(start);
  if (text != tavse_text::no_error) {
    std::fprintf(stderr, "encoder: %s\n", text.c_str());
    return result;
  }
  result.fps = frames / elapsed;
  double error = 0.0;
  int64_t bytes = 0;
  std::vector<uint8_t> dxt(size_t{width} * height / 2);
  for (int first = 0; first < frames; first += 50) {
    std::FILE* file =
        std::fopen((folder + "framesnut/" + tavse_cachefiles::cache_file_name(first)).c_str(), "rb");
    if (file == nullptr) return result;
    std::vector<uint8_t> block;
    uint8_t chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) block.insert(block.end(), chunk, chunk + n);
    std::fclose(file);
    const auto scan = tav_framecache::scan_block(block.data(), block.size(), first, frames);
    for (const auto& record : scan.records) {
      bytes += 4 + record.size;
      if (!tav_framecache::unpack_record(block.data() + record.offset, record.size, dxt.data(),
                                         static_cast<int64_t>(dxt.size())))
        return result;
      error += dxt1_squared_error(dxt.data(), sources.data() + frame_bytes * record.frame);
    }
  }
  result.bytes_per_frame = double(bytes) / frames;
  result.psnr = psnr(error, frames);
  return result;
}

t_result bench_hap(const std::string& raw_path, const std::string& out, int frames, int threads,
                   const std::vector<uint8_t>& sources) {
  t_result result;
  const std::string command = "ffmpeg -v error -y -i '" + raw_path + "' -threads " + std::to_string(threads) +
                              " -c:v hap -format hap -compressor snappy '" + out + "'";
  const auto start = std::chrono::steady_clock::now();
  if (run(command) != 0) return result;
  const double elapsed = seconds_since(start);
  result.fps = frames / elapsed;
  // Packet bytes only, without the container: ffprobe sums them.
  std::FILE* probe = popen(
      ("ffprobe -v error -select_streams v:0 -show_entries packet=size -of csv=p=0 '" + out + "'").c_str(),
      "r");
  double bytes = 0.0;
  int packets = 0;
  char line[64];
  while (probe != nullptr && std::fgets(line, sizeof line, probe)) {
    bytes += std::atof(line);
    ++packets;
  }
  if (probe != nullptr) pclose(probe);
  result.bytes_per_frame = packets > 0 ? bytes / packets : 0.0;
  std::FILE* decoded = popen(("ffmpeg -v error -i '" + out + "' -f rawvideo -pix_fmt bgra -").c_str(), "r");
  std::vector<uint8_t> frame(frame_bytes);
  double error = 0.0;
  int count = 0;
  while (decoded != nullptr && count < frames &&
         std::fread(frame.data(), 1, frame_bytes, decoded) == frame_bytes) {
    const uint8_t* s = sources.data() + frame_bytes * count;
    for (size_t i = 0; i < frame_bytes; i += 4)
      for (int c = 0; c < 3; ++c) {
        const double e = double(frame[i + c]) - s[i + c];
        error += e * e;
      }
    ++count;
  }
  if (decoded != nullptr) pclose(decoded);
  result.psnr = psnr(error, count > 0 ? count : 1);
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 24;
  const int threads = argc > 2 ? std::max(1, std::atoi(argv[2])) : 4;
  char folder_template[] = "/tmp/tavse_bench_XXXXXX";
  if (mkdtemp(folder_template) == nullptr) return 1;
  const std::string folder = std::string(folder_template) + "/";
  const std::string raw = folder + "frames.bgra";
  // A moving test picture with fine detail and gradients: what a show clip
  // looks like to a block compressor.
  if (run("ffmpeg -v error -y -f lavfi -i testsrc2=s=1920x1080:r=25 -frames:v " + std::to_string(frames) +
          " -pix_fmt bgra -f rawvideo '" + raw + "'") != 0) {
    std::fprintf(stderr, "ffmpeg could not make the test frames\n");
    return 1;
  }
  std::vector<uint8_t> sources(frame_bytes * frames);
  std::FILE* in = std::fopen(raw.c_str(), "rb");
  const size_t got = in != nullptr ? std::fread(sources.data(), 1, sources.size(), in) : 0;
  if (in != nullptr) std::fclose(in);
  if (got != sources.size()) return 1;

  dxt_set_worker_priority(50);  // measured at normal priority, as ffmpeg runs
  // Both read the same raw BGRA frames from one movie file.
  const std::string movie = folder + "frames.nut";
  if (run("ffmpeg -v error -y -f rawvideo -pix_fmt bgra -s 1920x1080 -r 25 -i '" + raw +
          "' -c:v rawvideo -pix_fmt bgra '" + movie + "'") != 0)
    return 1;
  // Best of three runs each, taken in turns, so that the load of a shared
  // machine hits both sides alike; the spread is that of the runs' ratios.
  constexpr int runs = 3;
  t_result ours, hap;
  double worst_ratio = 1e9, best_ratio = 0.0;
  for (int i = 0; i < runs; ++i) {
    run("rm -rf '" + folder + "framesnut'");  // no block left to skip
    const t_result ours_now = bench_encoder(movie, folder, frames, threads, sources);
    const t_result hap_now = bench_hap(movie, folder + "hap.mov", frames, threads, sources);
    if (ours_now.fps > ours.fps) ours = ours_now;
    if (hap_now.fps > hap.fps) hap = hap_now;
    if (hap_now.fps > 0.0) {
      worst_ratio = std::min(worst_ratio, ours_now.fps / hap_now.fps);
      best_ratio = std::max(best_ratio, ours_now.fps / hap_now.fps);
    }
  }
  std::printf("1080p, %d frames, %d threads, best of %d\n", frames, threads, runs);
  std::printf("  encoder Fast       : %8.1f fps  %10.0f bytes/frame  PSNR %.2f dB\n", ours.fps,
              ours.bytes_per_frame, ours.psnr);
  std::printf("  ffmpeg hap snappy  : %8.1f fps  %10.0f bytes/frame  PSNR %.2f dB\n", hap.fps,
              hap.bytes_per_frame, hap.psnr);
  if (hap.fps > 0.0 && hap.bytes_per_frame > 0.0)
    std::printf(
        "  ratio              : %8.2fx fps  %9.3fx bytes (target >= 2x fps, <= 1x bytes), runs "
        "%.2fx..%.2fx\n",
        ours.fps / hap.fps, ours.bytes_per_frame / hap.bytes_per_frame, worst_ratio, best_ratio);
  run("rm -rf '" + folder + "'");
  return 0;
}
