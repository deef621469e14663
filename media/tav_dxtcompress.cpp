#include <media/tav_dxtcompress.h>

#include <emmintrin.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

// Everything below works on one 4x4 block held as four 16-byte rows of
// RGBA pixels. The vector forms give exactly the integer results of the
// scalar rules: inset bounding box, 5:6:5 endpoints, sum-of-absolute-
// difference palette choice, threshold-counting alpha indices.

namespace {

std::atomic<int> worker_priority{10};

struct t_block {
  __m128i row[4];
};

inline t_block load_block(const uint8_t* first, int stride_bytes) {
  t_block b;
  for (int r = 0; r < 4; ++r)
    b.row[r] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(first + r * stride_bytes));
  return b;
}

// Per-channel minimum and maximum over the 16 pixels, each moved inward by
// a sixteenth of the range; both results hold the same pixel in all lanes.
inline void inset_bounds(const t_block& b, __m128i& lo, __m128i& hi) {
  lo = _mm_min_epu8(_mm_min_epu8(b.row[0], b.row[1]), _mm_min_epu8(b.row[2], b.row[3]));
  hi = _mm_max_epu8(_mm_max_epu8(b.row[0], b.row[1]), _mm_max_epu8(b.row[2], b.row[3]));
  lo = _mm_min_epu8(lo, _mm_shuffle_epi32(lo, _MM_SHUFFLE(1, 0, 3, 2)));
  hi = _mm_max_epu8(hi, _mm_shuffle_epi32(hi, _MM_SHUFFLE(1, 0, 3, 2)));
  lo = _mm_min_epu8(lo, _mm_shuffle_epi32(lo, _MM_SHUFFLE(2, 3, 0, 1)));
  hi = _mm_max_epu8(hi, _mm_shuffle_epi32(hi, _MM_SHUFFLE(2, 3, 0, 1)));
  const __m128i inset =
      _mm_and_si128(_mm_srli_epi16(_mm_sub_epi8(hi, lo), 4), _mm_set1_epi8(0x0F));
  lo = _mm_add_epi8(lo, inset);
  hi = _mm_sub_epi8(hi, inset);
}

inline uint16_t to_565(uint32_t rgba) {
  const uint32_t r = rgba & 0xFF, g = (rgba >> 8) & 0xFF, b = (rgba >> 16) & 0xFF;
  return static_cast<uint16_t>(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
}

// The 8-bit colour a decoder reconstructs from the 5:6:5 endpoint.
inline uint32_t expand_565(uint32_t rgba) {
  const uint32_t r = rgba & 0xFF, g = (rgba >> 8) & 0xFF, b = (rgba >> 16) & 0xFF;
  const uint32_t er = (r & 0xF8) | (r >> 5);
  const uint32_t eg = (g & 0xFC) | (g >> 6);
  const uint32_t eb = (b & 0xF8) | (b >> 5);
  return er | (eg << 8) | (eb << 16);
}

inline uint32_t blend_thirds(uint32_t near, uint32_t far) {
  uint32_t out = 0;
  for (int shift = 0; shift < 24; shift += 8) {
    const uint32_t a = (near >> shift) & 0xFF, b = (far >> shift) & 0xFF;
    out |= ((2 * a + b) / 3) << shift;
  }
  return out;
}

// |R - c.R| + |G - c.G| + |B - c.B| of four pixels (alpha already zero in
// both), as four 32-bit sums.
inline __m128i distances(__m128i pixels, __m128i colour) {
  const __m128i diff =
      _mm_or_si128(_mm_subs_epu8(pixels, colour), _mm_subs_epu8(colour, pixels));
  const __m128i pairs =
      _mm_add_epi16(_mm_and_si128(diff, _mm_set1_epi16(0x00FF)), _mm_srli_epi16(diff, 8));
  return _mm_madd_epi16(pairs, _mm_set1_epi16(1));
}

struct t_distances {
  __m128i lo, hi;  // 16-bit distances of pixels 0..7 and 8..15
};

inline t_distances block_distances(const __m128i rgb[4], uint32_t colour) {
  const __m128i c = _mm_set1_epi32(static_cast<int>(colour));
  return {_mm_packs_epi32(distances(rgb[0], c), distances(rgb[1], c)),
          _mm_packs_epi32(distances(rgb[2], c), distances(rgb[3], c))};
}

inline __m128i greater_mask(const t_distances& a, const t_distances& b) {
  return _mm_packs_epi16(_mm_cmpgt_epi16(a.lo, b.lo), _mm_cmpgt_epi16(a.hi, b.hi));
}

// Two index bits per pixel, pixel i in bits 2i..2i+1.
inline uint32_t colour_indices(const t_block& b, uint32_t c0, uint32_t c1) {
  const __m128i rgb_mask = _mm_set1_epi32(0x00FFFFFF);
  const __m128i rgb[4] = {_mm_and_si128(b.row[0], rgb_mask), _mm_and_si128(b.row[1], rgb_mask),
                          _mm_and_si128(b.row[2], rgb_mask), _mm_and_si128(b.row[3], rgb_mask)};
  const t_distances d0 = block_distances(rgb, c0);
  const t_distances d1 = block_distances(rgb, c1);
  const t_distances d2 = block_distances(rgb, blend_thirds(c0, c1));
  const t_distances d3 = block_distances(rgb, blend_thirds(c1, c0));
  const __m128i b0 = greater_mask(d0, d3);
  const __m128i b1 = greater_mask(d1, d2);
  const __m128i b2 = greater_mask(d0, d2);
  const __m128i b3 = greater_mask(d1, d3);
  const __m128i b4 = greater_mask(d2, d3);
  const __m128i low_bit = _mm_and_si128(b0, b4);
  const __m128i high_bit = _mm_or_si128(_mm_and_si128(b1, b2), _mm_and_si128(b0, b3));
  const uint32_t first = static_cast<uint32_t>(_mm_movemask_epi8(_mm_unpacklo_epi8(low_bit, high_bit)));
  const uint32_t second = static_cast<uint32_t>(_mm_movemask_epi8(_mm_unpackhi_epi8(low_bit, high_bit)));
  return (first & 0xFFFF) | (second << 16);
}

// Colour half of a block: both endpoints and the 32 index bits.
inline uint64_t colour_block(const t_block& b, __m128i lo, __m128i hi) {
  const uint32_t max_colour = static_cast<uint32_t>(_mm_cvtsi128_si32(hi));
  const uint32_t min_colour = static_cast<uint32_t>(_mm_cvtsi128_si32(lo));
  const uint16_t col0 = to_565(max_colour);
  const uint16_t col1 = to_565(min_colour);
  // Equal 5:6:5 endpoints expand to four equal palette colours: every
  // distance ties and every index is 0, with no need to measure.
  const uint32_t indices =
      col0 == col1 ? 0u : colour_indices(b, expand_565(max_colour), expand_565(min_colour));
  return static_cast<uint64_t>(col0) | (static_cast<uint64_t>(col1) << 16) |
         (static_cast<uint64_t>(indices) << 32);
}

inline __m128i block_alphas(const t_block& b) {
  const __m128i first = _mm_packs_epi32(_mm_srli_epi32(b.row[0], 24), _mm_srli_epi32(b.row[1], 24));
  const __m128i second = _mm_packs_epi32(_mm_srli_epi32(b.row[2], 24), _mm_srli_epi32(b.row[3], 24));
  return _mm_packus_epi16(first, second);
}

inline __m128i alpha_threshold(int value) {
  return _mm_set1_epi8(static_cast<char>(std::min(value, 255)));
}

// 48 bits of 3-bit alpha indices, pixel i in bits 3i..3i+2.
inline uint64_t alpha_indices(const t_block& b, int max_a, int min_a) {
  const int mid = (max_a - min_a) / 14;
  const int thresholds[7] = {min_a + mid,
                             (6 * max_a + min_a) / 7 + mid,
                             (5 * max_a + 2 * min_a) / 7 + mid,
                             (4 * max_a + 3 * min_a) / 7 + mid,
                             (3 * max_a + 4 * min_a) / 7 + mid,
                             (2 * max_a + 5 * min_a) / 7 + mid,
                             (max_a + 6 * min_a) / 7 + mid};
  const __m128i alphas = block_alphas(b);
  __m128i count = _mm_setzero_si128();
  for (int threshold : thresholds) {
    const __m128i t = alpha_threshold(threshold);
    // a <= t exactly when min(a, t) == a; the mask is -1, so subtract it.
    count = _mm_sub_epi8(count, _mm_cmpeq_epi8(_mm_min_epu8(alphas, t), alphas));
  }
  const __m128i n = _mm_and_si128(_mm_add_epi8(count, _mm_set1_epi8(1)), _mm_set1_epi8(7));
  const __m128i below_two = _mm_cmpeq_epi8(_mm_min_epu8(n, _mm_set1_epi8(1)), n);
  const __m128i idx = _mm_xor_si128(n, _mm_and_si128(below_two, _mm_set1_epi8(1)));
  // Gather the 3-bit fields pairwise: 6 bits per 16, 12 per 32, 24 per 64.
  const __m128i p16 = _mm_or_si128(_mm_and_si128(idx, _mm_set1_epi16(0x00FF)),
                                   _mm_slli_epi16(_mm_srli_epi16(idx, 8), 3));
  const __m128i p32 = _mm_or_si128(_mm_and_si128(p16, _mm_set1_epi32(0xFFFF)),
                                   _mm_slli_epi32(_mm_srli_epi32(p16, 16), 6));
  const __m128i p64 = _mm_or_si128(_mm_and_si128(p32, _mm_set_epi32(0, -1, 0, -1)),
                                   _mm_slli_epi64(_mm_srli_epi64(p32, 32), 12));
  const uint64_t low = static_cast<uint64_t>(_mm_cvtsi128_si64(p64));
  const uint64_t high = static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(p64, p64)));
  return low | (high << 24);
}

inline void store_u64(uint8_t* out, uint64_t value) {
  // Little-endian on every target this program builds for.
  std::memcpy(out, &value, 8);
}

void compress_dxt1_block(const uint8_t* first, int stride, uint8_t* out) {
  const t_block b = load_block(first, stride);
  __m128i lo, hi;
  inset_bounds(b, lo, hi);
  store_u64(out, colour_block(b, lo, hi));
}

void compress_dxt5_block(const uint8_t* first, int stride, uint8_t* out) {
  const t_block b = load_block(first, stride);
  __m128i lo, hi;
  inset_bounds(b, lo, hi);
  const int max_a = static_cast<int>(static_cast<uint32_t>(_mm_cvtsi128_si32(hi)) >> 24);
  const int min_a = static_cast<int>(static_cast<uint32_t>(_mm_cvtsi128_si32(lo)) >> 24);
  const uint64_t alpha_half = static_cast<uint64_t>(max_a) | (static_cast<uint64_t>(min_a) << 8) |
                              (alpha_indices(b, max_a, min_a) << 16);
  store_u64(out, alpha_half);
  store_u64(out + 8, colour_block(b, lo, hi));
}

template <void (*Block)(const uint8_t*, int, uint8_t*), int BlockBytes>
int compress_stripe(const uint8_t* input, uint8_t* output, int width, int height) {
  const int stride = width * 4;
  uint8_t* out = output;
  for (int y = 0; y + 4 <= height; y += 4) {
    const uint8_t* row = input + static_cast<size_t>(y) * stride;
    for (int x = 0; x + 4 <= width; x += 4) {
      Block(row + x * 4, stride, out);
      out += BlockBytes;
    }
  }
  return static_cast<int>(out - output);
}

inline uint8_t clamp_byte(int v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

void to_ycocg(const uint8_t* in, uint8_t* out, size_t pixels) {
  for (size_t i = 0; i < pixels; ++i, in += 4, out += 4) {
    const int r = in[0], g = in[1], b = in[2];
    const int co = r - b;
    const int t = b + co / 2;
    const int cg = g - t;
    const int y = t + cg / 2;
    out[0] = clamp_byte(co + 128);
    out[1] = clamp_byte(cg + 96);
    out[2] = 0;
    out[3] = static_cast<uint8_t>(y);
  }
}

void lower_own_priority(int priority) {
  // wxThread's scale mapped onto nice values: 50 is normal, 0 the lowest.
  if (priority >= 50) return;
  const int nice_value = std::min(19, (50 - priority) * 20 / 50);
  setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), nice_value);
}

// A worker that runs one job function on one job record.
class tav_dxtthread {
public:
  tav_dxtthread(t_dxtjob* job, dxt_job_function function) : job_(job), function_(function) {}
  ~tav_dxtthread() { wait(); }
  tav_dxtthread(const tav_dxtthread&) = delete;
  tav_dxtthread& operator=(const tav_dxtthread&) = delete;

  bool run(int priority) {
    try {
      thread_ = std::thread([this, priority] {
        lower_own_priority(priority);
        entry();
      });
    } catch (const std::system_error&) {
      return false;  // the caller sees fewer bytes written
    }
    return true;
  }
  void wait() {
    if (thread_.joinable()) thread_.join();
  }

private:
  void entry() {
    if (job_ != nullptr && function_ != nullptr) function_(job_);
  }

  t_dxtjob* job_;
  dxt_job_function function_;
  std::thread thread_;
};

dxt_job_function job_function_of(int type) {
  switch (type) {
    case dxt_type_dxt1: return dxt_compress_stripe_dxt1;
    case dxt_type_dxt5: return dxt_compress_stripe_dxt5;
    case dxt_type_ycocg_dxt5: return dxt_compress_stripe_ycocg;
    default: return nullptr;
  }
}

int usable_thread_count(int count) {
  if (count == 1 || count == 2 || count == 4) return count;
  std::fputs("DXT> Errror, number of thread should be 1, 2 or 4\n", stderr);
  if (count < 1) return 0;
  return count & ~1;
}

}  // namespace

void dxt_compress_stripe_dxt1(t_dxtjob* job) {
  job->result = compress_stripe<compress_dxt1_block, 8>(job->input, job->output, job->width,
                                                        job->stripe_height);
}

void dxt_compress_stripe_dxt5(t_dxtjob* job) {
  job->result = compress_stripe<compress_dxt5_block, 16>(job->input, job->output, job->width,
                                                         job->stripe_height);
}

void dxt_compress_stripe_ycocg(t_dxtjob* job) {
  const size_t pixels = static_cast<size_t>(job->width) * static_cast<size_t>(job->stripe_height);
  std::unique_ptr<uint8_t[]> converted(new uint8_t[pixels * 4 + 16]);
  to_ycocg(job->input, converted.get(), pixels);
  job->result = compress_stripe<compress_dxt5_block, 16>(converted.get(), job->output, job->width,
                                                         job->stripe_height);
}

void dxt_set_worker_priority(int priority) { worker_priority = std::clamp(priority, 0, 100); }
int dxt_worker_priority() { return worker_priority; }

int dxt_compress_image(const uint8_t* pixels, uint8_t* output, int width, int height, int type,
                       int thread_count) {
  const int count = usable_thread_count(thread_count);
  if (count < 1 || pixels == nullptr || output == nullptr) return 0;
  const dxt_job_function function = job_function_of(type);
  const int w = width & ~3;
  const int h = height & ~3;
  if (w <= 0 || h <= 0) return 0;
  const int stripe = (h / count) & ~3;
  const size_t in_row_bytes = static_cast<size_t>(w) * 4;
  const size_t out_row_bytes = type == dxt_type_dxt1 ? in_row_bytes / 8 : in_row_bytes / 4;

  std::vector<t_dxtjob> jobs(static_cast<size_t>(count));
  std::vector<std::unique_ptr<tav_dxtthread>> threads;
  threads.reserve(jobs.size());
  const int priority = worker_priority;
  for (int i = 0; i < count; ++i) {
    t_dxtjob& job = jobs[static_cast<size_t>(i)];
    job.width = w;
    job.stripe_height = i == count - 1 ? h - (count - 1) * stripe : stripe;
    job.input = pixels + static_cast<size_t>(i) * stripe * in_row_bytes;
    job.output = output + static_cast<size_t>(i) * stripe * out_row_bytes;
    threads.push_back(std::make_unique<tav_dxtthread>(&job, function));
    threads.back()->run(priority);
  }
  int total = 0;
  for (int i = 0; i < count; ++i) {
    threads[static_cast<size_t>(i)]->wait();
    total += jobs[static_cast<size_t>(i)].result;
  }
  return total;
}
