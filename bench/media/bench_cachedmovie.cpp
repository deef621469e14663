// Playing a 1080p movie from its frame-cache files beside playing it
// through the movie decoder, in the same run on the same generated file:
//
//   frame cache  per frame: the block read from disk when a new block of 50
//                begins, the record unpacked (LZF) and uploaded as DXT1 into
//                the media's texture;
//   decoder      per frame: decoded by tav_moviedecoder, converted to BGRA
//                and uploaded into a texture of the same size.
//
// glFinish ends every frame of both, so each pays for its upload. The
// frame-cache files are built first by the compression thread's own block
// header writer and the real-time DXT1 compressor, which is not timed.
//
//   bench_media_cachedmovie [frames, default 100]
//
// Needs an X display for its GL context (run it under xvfb-run).
#include <X11/Xlib.h>
#include <app/tav_config.h>
#include <app/tav_singleton.h>
#include <app/tav_sysutils.h>
#include <bench/support/tav_bench_glwindow.h>
#include <media/tav_cachedmediaframe.h>
#include <media/tav_cachedquicktime.h>
#include <media/tav_compressthread.h>
#include <media/tav_dxtcompress.h>
#include <media/tav_framecachefile.h>
#include <media/tav_heapmanager.h>
#include <media/tav_media_hooks.h>
#include <platform/decoder/tav_moviedecoder.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using tav_bench::seconds_since;

using clock_type = std::chrono::steady_clock;

// The compression thread builds blocks only while somebody listens.
struct quiet_listener : tav_compression_listener {
  void compression_tasks_changed(const tav_cachetask_map&) override {}
  void compression_progress_update(tav_cached_media*, int, int) override {}
};

double play_decoder(const std::string& movie, int frames) {
  tav_moviedecoder decoder(movie);
  if (decoder.open() != decoder_ok) return 0;
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, decoder.width(), decoder.height(), 0, GL_BGRA,
               GL_UNSIGNED_INT_8_8_8_8_REV, nullptr);
  int shown = 0;
  const auto start = clock_type::now();
  for (; shown < frames && decoder.next_video_frame() == decoder_ok; ++shown) {
    const uint8_t* bgra = decoder.bgra_picture();
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, decoder.width(), decoder.height(), GL_BGRA,
                    GL_UNSIGNED_INT_8_8_8_8_REV, bgra);
    glFinish();
  }
  const double seconds = seconds_since(start);
  glDeleteTextures(1, &texture);
  return seconds > 0 ? shown / seconds : 0;
}

// One block of DXT1 records, compressed with the real-time compressor (the
// compression thread's own fast path needs seconds per 1080p frame here).
bool build_dxt_block(tav_cachedquicktime& media, int first) {
  tav_framecache::tav_framecache_writer writer;
  if (!writer.open(media.make_cache_file_name(first))) return false;
  tav_compressthread::write_cache_header(writer, &media, first);
  const int64_t raw = media.raw_frame_bytes();
  std::vector<uint8_t> pixels(static_cast<size_t>(raw)), dxt(static_cast<size_t>(raw));
  std::vector<uint8_t> packed(static_cast<size_t>(tav_framecache::packed_capacity(raw)));
  for (int frame = first; frame < first + 50 && frame < static_cast<int>(media.frame_count()); ++frame) {
    media.request_frame(frame, 4);
    tav_cachedmediaframe* record = media.get_frame(static_cast<unsigned>(frame));
    if (!record->fetch(pixels.data(), raw)) return false;
    record->clear();
    rgba_swap_red_blue(pixels.data(), pixels.size());
    const int bytes =
        dxt_compress_image(pixels.data(), dxt.data(), media.width(), media.height(), dxt_type_dxt1, 4);
    const int64_t length =
        tav_framecache::pack_record(dxt.data(), bytes, packed.data(), static_cast<int64_t>(packed.size()));
    if (length <= 0 || !writer.append_record(packed.data(), length)) return false;
  }
  return writer.commit();
}

double play_cache(tav_cachedquicktime& media, int frames) {
  int shown = 0;
  const auto start = clock_type::now();
  for (int frame = 0; frame < frames; ++frame) {
    if (frame % 50 == 0 && !media.read_cache_block(frame)) break;
    int texture = frame;
    media.tav_pooledmedia::get_frame_texture(texture, nullptr, 0);
    glFinish();
    ++shown;
  }
  const double seconds = seconds_since(start);
  return seconds > 0 ? shown / seconds : 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  const int frames = argc > 1 ? std::max(50, std::atoi(argv[1])) / 50 * 50 : 100;
  if (!tav_bench::make_window_gl_context()) {
    std::fprintf(stderr, "no GL context: run under xvfb-run\n");
    return 1;
  }
  const std::string folder =
      (std::filesystem::temp_directory_path() / ("bench_cachedmovie_" + std::to_string(getpid()))).string();
  std::filesystem::create_directories(folder);
  const std::string movie = folder + "/movie1080.mov";
  const std::string command = "ffmpeg -v error -y -f lavfi -i testsrc2=s=1920x1080:r=25 -frames:v " +
                              std::to_string(frames) + " -c:v libx264 -preset veryfast -pix_fmt yuv420p " +
                              movie;
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "ffmpeg could not make the movie\n");
    return 1;
  }
  int result = 0;
  {
    tav_singleton_hold<tav_heapmanager> heap;
    tav_singleton_hold<tav_config> config;
    config->set_int("/filecache/", "usecache", 1);
    config->set_string("/filecache/", "relpath", "cache");
    config->set_int("/compression/", "quality", 0);
    config->set_int("/stability/", "runcount", 0);
    quiet_listener listener;
    set_compression_listener(&listener);
    tav_cachedquicktime media;
    if (!media.open(movie)) {
      std::fprintf(stderr, "cannot open the movie: %s\n", media.error_text.c_str());
      result = 1;
    } else {
      const auto build_start = clock_type::now();
      for (int block = 0; block < frames; block += 50)
        if (!build_dxt_block(media, block)) std::printf("block %d failed\n", block);
      std::printf("frame-cache files built in %.1f s (not timed below)\n", seconds_since(build_start));
      media.set_released(true);
      const double decoder_fps = play_decoder(movie, frames);
      const double cache_fps = play_cache(media, frames);
      std::printf("1080p, %d frames\n", frames);
      std::printf("  frame cache (read, unpack, upload DXT1): %8.1f fps\n", cache_fps);
      std::printf("  movie decoder (decode, BGRA, upload):    %8.1f fps\n", decoder_fps);
      std::printf("  ratio frame cache / decoder: %.2f (target at least 3)\n",
                  decoder_fps > 0 ? cache_fps / decoder_fps : 0.0);
    }
    set_compression_listener(nullptr);
  }
  std::filesystem::remove_all(folder);
  return result;
}
