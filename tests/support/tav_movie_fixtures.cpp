/*
 * Builds small test movies by running ffmpeg and reads frame numbers back out of decoded pictures.
 * path looks up the recipe for a movie, runs the command once and remembers the result in a map,
 * with the files kept in a shared temporary folder. The stripe filter that draws a frame number
 * and the stripes function that reads it must agree on eight stripes, lowest bit on the left.
 */
#include <tests/support/tav_movie_fixtures.h>
#include <tests/support/tav_test_support.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>

namespace movie_test {

namespace {

// Stripe b is white (235) when bit b of frame number N is set, else black (16). Frame 13 is binary
// 1101, so stripes 0, 2 and 3 are white. Eight stripes tell frames 0 to 255 apart, enough for the
// 250 frames of the ten-second movie.
const char* kStripes = "geq=lum='if(mod(floor(N/pow(2\\,floor(X*8/W)))\\,2)\\,235\\,16)':cb=128:cr=128";

std::string pattern_source(const std::string& size, double seconds) {
  return "-f lavfi -i \"nullsrc=s=" + size + ":r=25:d=" + std::to_string(seconds) + ",format=yuv420p," +
         kStripes + "\"";
}

std::string tone(double seconds) {
  return "-f lavfi -i \"sine=frequency=440:sample_rate=44100:duration=" + std::to_string(seconds) +
         "\" -ac 2";
}

struct recipe {
  const char* file;
  std::string arguments;
};

recipe recipe_of(movie which) {
  switch (which) {
    case movie::pattern:
      return {"pattern.mp4", pattern_source("64x48", 2) + " " + tone(2) +
                                 " -c:v libx264 -preset ultrafast -qp 10 -g 12 -c:a aac -shortest"};
    case movie::short_sound:
      // Unlike pattern this has no -shortest, which would cut the picture off with the 0.3 s tone.
      return {"shortsound.mp4", pattern_source("64x48", 2) + " " + tone(0.3) +
                                    " -c:v libx264 -preset ultrafast -qp 10 -g 12 -c:a aac"};
    case movie::audio_only: return {"tone.wav", tone(2) + " -c:a pcm_s16le"};
    case movie::odd_size: return {"odd.mkv", pattern_source("63x37", 1) + " -c:v ffv1"};
    case movie::yuvj:
      return {"yuvj.avi", pattern_source("64x48", 1) + " -vf format=yuvj420p -c:v mjpeg -q:v 2"};
    case movie::alpha: return {"alpha.mov", pattern_source("64x48", 1) + " -vf format=rgba -c:v png"};
    case movie::ten_seconds: return {"ten.mp4", pattern_source("32x32", 10) + " -c:v mpeg4 -q:v 2"};
    case movie::no_count:
      return {"nocount.mkv", pattern_source("64x48", 2) + " -c:v libx264 -preset ultrafast -qp 10"};
    case movie::colours:
      return {"colours.mp4",
              "-f lavfi -i \"color=c=red:s=32x32:r=25:d=1[a];color=c=lime:s=32x32:r=25:d=1[b];"
              "color=c=blue:s=32x32:r=25:d=1[c];color=c=white:s=32x32:r=25:d=1[d];"
              "[a][b]hstack[top];[c][d]hstack[bottom];[top][bottom]vstack,format=yuv420p\" "
              "-c:v libx264 -preset ultrafast -qp 0"};
  }
  return {"none", ""};
}

tav_test::temp_dir& folder() {
  static tav_test::temp_dir dir;  // removed at the end of the run
  return dir;
}

int stripes(const uint8_t* first, int step, int width) {
  int number = 0;
  for (int bit = 0; bit < 8; ++bit) {
    // Samples near the middle of each stripe, away from edges that lossy coding blurs. For width
    // 64 the columns are 4, 12, 20 and so on to 60. The threshold of 128 lies about halfway
    // between the two levels.
    const int x = bit * width / 8 + width / 16;
    if (first[x * step] > 128) number |= 1 << bit;
  }
  return number;
}

}  // namespace

std::string path(movie which) {
  static std::mutex lock;
  static std::map<movie, std::string> made;
  // Held while ffmpeg runs, so a second caller waits for the file instead of making it again.
  std::lock_guard<std::mutex> guard(lock);
  auto found = made.find(which);
  if (found != made.end()) return found->second;
  const recipe r = recipe_of(which);
  const std::string file = folder().file(r.file);
  const std::string command = "ffmpeg -hide_banner -loglevel error -y " + r.arguments + " '" + file + "'";
  const bool ok = std::system(command.c_str()) == 0 && tav_test::file_exists(file);
  // A failure is remembered too, as an empty path, so ffmpeg is not tried again for that movie.
  made[which] = ok ? file : std::string();
  return made[which];
}

int stripes_bgra(const uint8_t* pixels, int width, int row) {
  return stripes(pixels + size_t(row) * width * 4 + 1, 4, width);  // green
}

int stripes_luma(const uint8_t* luma, int width, int row) {
  // Rows must be packed without padding, as the offset uses width as the row length.
  return stripes(luma + size_t(row) * width, 1, width);
}

// Only standard output is collected, and the exit status is dropped. An empty result can mean that
// the command did not start, failed, or printed nothing.
std::string run_command(const std::string& command) {
  std::string output;
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  if (!pipe) return output;
  char buffer[256];
  while (fgets(buffer, sizeof buffer, pipe.get())) output += buffer;
  return output;
}

}  // namespace movie_test
