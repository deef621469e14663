// Movie playback beside FFmpeg, on the same generated 1080p H.264 file in
// the same run:
//
//   decode  frames per second of one layer (decode, pack, upload into its
//           ring texture, drawn by the main thread) on the YUV path and on
//           the BGRA path, against `ffmpeg -threads 1 -i FILE -f null -`
//           (and with `-filter_threads 1 -pix_fmt bgra` for the BGRA path);
//   layers  how many 1080p25 layers play at once without a late frame,
//           against how many `ffmpeg -threads 1 -re` processes hold 25 fps.
//
//   bench_media_movie [decode|layers|all] [most layers tried, default 8]
//
// Needs an X display for its GL context (run it under xvfb-run).
#include <X11/Xlib.h>
#include <app/tav_config.h>
#include <app/tav_singleton.h>
#include <bench/support/tav_bench_glwindow.h>
#include <media/tav_globalmediacache.h>
#include <media/tav_moviethreads.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using tav_bench::seconds_since;

using clock_type = std::chrono::steady_clock;
constexpr int kSeconds = 4;
constexpr int kFrames = kSeconds * 25;

std::string make_movie() {
  char folder[] = "/tmp/tavbench-XXXXXX";
  if (!mkdtemp(folder)) return "";
  const std::string file = std::string(folder) + "/movie1080.mp4";
  const std::string command =
      "ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc2=s=1920x1080:r=25:d=" +
      std::to_string(kSeconds) + " -pix_fmt yuv420p -c:v libx264 -preset veryfast -crf 20 -g 25 '" + file +
      "'";
  return std::system(command.c_str()) == 0 ? file : "";
}

// Frames per second of an ffmpeg command over the file, timed by ffmpeg's
// own -benchmark report (its real time without the process start).
double ffmpeg_rate(const std::string& file, const std::string& options) {
  const std::string command =
      "ffmpeg -hide_banner -nostdin -benchmark -threads 1 -i '" + file + "' " + options + " -f null - 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return 0.0;
  std::string text;
  char buffer[4096];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, got);
  pclose(pipe);
  const size_t at = text.rfind("rtime=");
  const double seconds = at == std::string::npos ? 0.0 : std::atof(text.c_str() + at + 6);
  return seconds > 0 ? kFrames / seconds : 0.0;
}

// A clip that stands at the frame its decoder delivered last, so the next
// one is due at once (as fast as possible), or at the frame of a real-time
// clock.
class bench_clip : public tav_syncmaster {
public:
  double get_volume() override { return 1.0; }
  double get_audio_skew() override { return 0.0; }
  void get_play_state(double* position_ms, double* seek_ms, double* frame) override {
    const t_decoder* decoder = follow.load();
    *frame = decoder ? decoder->frames_delivered() : current.load();
    *position_ms = *frame * 40.0;
    *seek_ms = -1.0;
  }
  int get_audio_channel() override { return 0; }
  std::atomic<int> current{0};
  std::atomic<const t_decoder*> follow{nullptr};
};

double our_rate(const std::string& file, bool yuv) {
  bench_clip clip;
  t_decoder decoder(std::make_unique<tav_moviedecoder>(file), yuv);
  clip.follow = &decoder;
  decoder.set_syncmaster(&clip);
  const auto start = clock_type::now();
  decoder.run();
  // The main thread's frames: each takes the newest texture.
  while (decoder.frames_delivered() < kFrames - 2 && seconds_since(start) < 60) {
    decoder.get_frame_texture(decoder.frames_delivered(), 0);
    std::this_thread::yield();
  }
  decoder.get_frame_texture(decoder.frames_delivered(), 0);
  glFinish();
  const double rate = (decoder.frames_delivered() + 1) / seconds_since(start);
  decoder.retire();
  while (!decoder.finished()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return rate;
}

struct t_spread {
  double best = 0.0, worst = 1e9;
  void add(double value) {
    best = std::max(best, value);
    worst = std::min(worst, value);
  }
};

// Best of five runs each, taken in turns, so that the load of a shared
// machine hits both sides alike; the spread is that of the ratios of the
// runs. Both sides get one thread per layer for each stage: ffmpeg decodes
// with one thread and converts with one filter thread (its default would
// convert on every core), ours decodes on the unpacker thread and converts
// on the decoder thread.
void bench_decode(const std::string& file) {
  constexpr int kRuns = 5;
  double bare = 0, bare_bgra = 0, ours_yuv = 0, ours_bgra = 0;
  t_spread yuv_ratio, bgra_ratio;
  for (int run = 0; run < kRuns; ++run) {
    const double bare_now = ffmpeg_rate(file, "");
    const double yuv_now = our_rate(file, true);
    const double bgra_base_now = ffmpeg_rate(file, "-filter_threads 1 -pix_fmt bgra");
    const double bgra_now = our_rate(file, false);
    bare = std::max(bare, bare_now);
    ours_yuv = std::max(ours_yuv, yuv_now);
    bare_bgra = std::max(bare_bgra, bgra_base_now);
    ours_bgra = std::max(ours_bgra, bgra_now);
    if (bare_now > 0) yuv_ratio.add(yuv_now / bare_now);
    if (bgra_base_now > 0) bgra_ratio.add(bgra_now / bgra_base_now);
  }
  std::printf("decode, 1080p H.264, one thread per layer and stage, best of %d\n", kRuns);
  std::printf("  ffmpeg -threads 1 -f null:                          %7.1f fps\n", bare);
  std::printf("  ffmpeg -threads 1 -filter_threads 1 -pix_fmt bgra: %7.1f fps\n", bare_bgra);
  std::printf(
      "  ours, YUV path (decode+pack+upload):                %7.1f fps  ratio %.3f (target >= 0.95), runs "
      "%.3f..%.3f\n",
      ours_yuv, ours_yuv / bare, yuv_ratio.worst, yuv_ratio.best);
  std::printf(
      "  ours, BGRA path (decode+pack+upload):               %7.1f fps  ratio %.3f (target >= 1.00), runs "
      "%.3f..%.3f\n",
      ours_bgra, ours_bgra / bare_bgra, bgra_ratio.worst, bgra_ratio.best);
}

// Plays `count` layers in real time; true when no frame came late.
bool layers_hold(const std::string& file, int count, bool yuv) {
  std::vector<std::unique_ptr<bench_clip>> clips;
  std::vector<std::unique_ptr<t_decoder>> decoders;
  for (int i = 0; i < count; ++i) {
    clips.push_back(std::make_unique<bench_clip>());
    decoders.push_back(std::make_unique<t_decoder>(std::make_unique<tav_moviedecoder>(file), yuv));
    decoders.back()->set_syncmaster(clips.back().get());
    decoders.back()->run();
  }
  // Start-up: every layer shows its first frame.
  const auto warm = clock_type::now();
  for (bool all = false; !all && seconds_since(warm) < 10;) {
    all = true;
    for (auto& decoder : decoders) {
      decoder->get_frame_texture(1, 0);
      all = all && decoder->frames_delivered() > 0;
    }
  }
  int late = 0;
  const auto start = clock_type::now();
  for (int frame = 1; frame < kFrames - 3; ++frame) {
    const auto deadline = start + std::chrono::microseconds(frame * 40000);
    std::this_thread::sleep_until(deadline);
    for (size_t i = 0; i < decoders.size(); ++i) {
      // Frame f was due by now: the decoder hands over f while the clip is at f - 1.
      if (decoders[i]->frames_delivered() < frame) ++late;
      clips[i]->current = frame;
      decoders[i]->get_frame_texture(frame, 0);
    }
    glFinish();
  }
  for (auto& decoder : decoders) decoder->retire();
  for (auto& decoder : decoders)
    while (!decoder->finished()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  decoders.clear();
  return late == 0;
}

// `count` ffmpeg -re processes at once; true when each held real time.
bool ffmpeg_processes_hold(const std::string& file, int count) {
  std::vector<std::string> logs;
  std::string command;
  for (int i = 0; i < count; ++i) {
    logs.push_back("/tmp/tavbench_re_" + std::to_string(getpid()) + "_" + std::to_string(i) + ".log");
    command +=
        "ffmpeg -hide_banner -nostdin -threads 1 -re -i '" + file + "' -f null - 2>" + logs.back() + " & ";
  }
  command += "wait";
  if (std::system(command.c_str()) != 0) return false;
  bool held = true;
  for (const std::string& log : logs) {
    FILE* in = std::fopen(log.c_str(), "r");
    std::string text;
    char buffer[4096];
    size_t got;
    while (in && (got = std::fread(buffer, 1, sizeof buffer, in)) > 0) text.append(buffer, got);
    if (in) std::fclose(in);
    std::remove(log.c_str());
    const size_t at = text.rfind("speed=");
    const double speed = at == std::string::npos ? 0.0 : std::atof(text.c_str() + at + 6);
    held = held && speed >= 0.98;
  }
  return held;
}

// A count holds when one of two tries holds, on both sides alike: a load
// spike of the shared machine in one try then costs neither side a count.
int most_that_hold(int most, const std::function<bool(int)>& holds) {
  int good = 0;
  for (int count = 1; count <= most; count = count < 4 ? count + 1 : count + 2) {
    if (!holds(count) && !holds(count)) break;
    good = count;
  }
  return good;
}

void bench_layers(const std::string& file, int most) {
  const int ffmpeg = most_that_hold(most, [&](int n) { return ffmpeg_processes_hold(file, n); });
  const int ours = most_that_hold(most, [&](int n) { return layers_hold(file, n, true); });
  std::printf("layers, 1080p25 H.264, tried up to %d\n", most);
  std::printf("  ffmpeg -threads 1 -re processes holding 25 fps: %d\n", ffmpeg);
  std::printf("  our layers without a late frame (YUV path):     %d  ratio %.2f (target >= 0.9)\n", ours,
              ffmpeg > 0 ? double(ours) / ffmpeg : 0.0);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string what = argc > 1 ? argv[1] : "all";
  const int most = argc > 2 ? std::atoi(argv[2]) : 8;
  char config_folder[] = "/tmp/tavbench-config-XXXXXX";
  if (mkdtemp(config_folder)) tav_config::set_config_folder(config_folder);
  tav_singleton_hold<tav_config> config;
  if (!tav_bench::make_window_gl_context()) {
    std::fprintf(stderr, "no GL context: run under xvfb-run\n");
    return 1;
  }
  tav_globalmediacache::init_texture_pool();
  const std::string file = make_movie();
  if (file.empty()) {
    std::fprintf(stderr, "ffmpeg could not make the test movie\n");
    return 1;
  }
  if (what == "decode" || what == "all") bench_decode(file);
  if (what == "layers" || what == "all") bench_layers(file, most);
  std::remove(file.c_str());
  return 0;
}
