#include <media/tav_dxtcompress.h>

#include <media/tav_dxtworkers.h>

#include <emmintrin.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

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
  const __m128i inset = _mm_and_si128(_mm_srli_epi16(_mm_sub_epi8(hi, lo), 4), _mm_set1_epi8(0x0F));
  lo = _mm_add_epi8(lo, inset);
  hi = _mm_sub_epi8(hi, inset);
}

inline uint16_t to_565(uint32_t rgba) {
  const uint32_t r = rgba & 0xFF, g = (rgba >> 8) & 0xFF, b = (rgba >> 16) & 0xFF;
  return static_cast<uint16_t>(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
}

// The four palette colours c0 (expanded maximum), c1 (expanded minimum),
// c2 = (2 c0 + c1) / 3 and c3 = (c0 + 2 c1) / 3 as 32-bit lanes with alpha
// 0. Each channel is expanded from 5:6:5 by bit replication, (c & 0xF8) |
// (c >> 5) for red and blue, (c & 0xFC) | (c >> 6) for green; the shifts
// are multiplications by 2^11 and 2^10 keeping the high half, and x / 3 is
// (x * 21846) >> 16, exact for every x up to 765.
inline __m128i palette(__m128i lo, __m128i hi) {
  const __m128i ends = _mm_unpacklo_epi8(_mm_unpacklo_epi32(hi, lo), _mm_setzero_si128());
  const __m128i mask = _mm_setr_epi16(0xF8, 0xFC, 0xF8, 0, 0xF8, 0xFC, 0xF8, 0);
  const __m128i shift = _mm_setr_epi16(2048, 1024, 2048, 0, 2048, 1024, 2048, 0);
  const __m128i e = _mm_or_si128(_mm_and_si128(ends, mask), _mm_mulhi_epu16(ends, shift));
  const __m128i twice_plus_other =
      _mm_add_epi16(_mm_add_epi16(e, e), _mm_shuffle_epi32(e, _MM_SHUFFLE(1, 0, 3, 2)));
  const __m128i thirds = _mm_mulhi_epu16(twice_plus_other, _mm_set1_epi16(21846));
  return _mm_packus_epi16(e, thirds);
}

// |R - c.R| + |G - c.G| + |B - c.B| of the eight pixels of two rows, as
// 16-bit lanes in pixel order. _mm_sad_epu8 sums the absolute differences
// of eight bytes, so each 64-bit half holds one pixel (alpha cleared) beside
// zeros, as does the colour; spread[k] pairs pixel k of the first row with
// pixel k of the second, so the four sums land in pixel order once shifted
// together.
struct t_row_pair {
  __m128i spread[4];
};

inline t_row_pair spread_rows(__m128i first_row, __m128i second_row) {
  const __m128i rgb_mask = _mm_set1_epi32(0x00FFFFFF);
  const __m128i zero = _mm_setzero_si128();
  const __m128i first = _mm_and_si128(first_row, rgb_mask);
  const __m128i second = _mm_and_si128(second_row, rgb_mask);
  const __m128i low = _mm_unpacklo_epi32(first, second);
  const __m128i high = _mm_unpackhi_epi32(first, second);
  return {{_mm_unpacklo_epi32(low, zero), _mm_unpackhi_epi32(low, zero), _mm_unpacklo_epi32(high, zero),
           _mm_unpackhi_epi32(high, zero)}};
}

inline __m128i pair_distances(const t_row_pair& rows, __m128i colour) {
  const __m128i d0 = _mm_sad_epu8(rows.spread[0], colour);
  const __m128i d1 = _mm_slli_epi64(_mm_sad_epu8(rows.spread[1], colour), 16);
  const __m128i d2 = _mm_slli_epi64(_mm_sad_epu8(rows.spread[2], colour), 32);
  const __m128i d3 = _mm_slli_epi64(_mm_sad_epu8(rows.spread[3], colour), 48);
  return _mm_or_si128(_mm_or_si128(d0, d1), _mm_or_si128(d2, d3));
}

// The two index bits of eight pixels as 16-bit masks:
// low = (d0 > d3) & (d2 > d3), high = ((d1 > d2) & (d0 > d2)) | ((d0 > d3) & (d1 > d3)).
inline void pair_index_bits(__m128i first_row, __m128i second_row, const __m128i colours[4], __m128i& low,
                            __m128i& high) {
  const t_row_pair rows = spread_rows(first_row, second_row);
  const __m128i d0 = pair_distances(rows, colours[0]);
  const __m128i d1 = pair_distances(rows, colours[1]);
  const __m128i d2 = pair_distances(rows, colours[2]);
  const __m128i d3 = pair_distances(rows, colours[3]);
  const __m128i b0 = _mm_cmpgt_epi16(d0, d3);
  const __m128i b1 = _mm_cmpgt_epi16(d1, d2);
  const __m128i b2 = _mm_cmpgt_epi16(d0, d2);
  const __m128i b3 = _mm_cmpgt_epi16(d1, d3);
  const __m128i b4 = _mm_cmpgt_epi16(d2, d3);
  low = _mm_and_si128(b0, b4);
  high = _mm_or_si128(_mm_and_si128(b1, b2), _mm_and_si128(b0, b3));
}

// Two index bits per pixel, pixel i in bits 2i..2i+1.
inline uint32_t colour_indices(const t_block& b, __m128i lo, __m128i hi) {
  const __m128i pal = palette(lo, hi);
  const __m128i zero = _mm_setzero_si128();
  // Each palette colour once in each 64-bit half, beside zeros.
  const __m128i colours[4] = {_mm_unpacklo_epi32(_mm_shuffle_epi32(pal, 0x00), zero),
                              _mm_unpacklo_epi32(_mm_shuffle_epi32(pal, 0x55), zero),
                              _mm_unpacklo_epi32(_mm_shuffle_epi32(pal, 0xAA), zero),
                              _mm_unpacklo_epi32(_mm_shuffle_epi32(pal, 0xFF), zero)};
  __m128i low0, high0, low1, high1;
  pair_index_bits(b.row[0], b.row[1], colours, low0, high0);
  pair_index_bits(b.row[2], b.row[3], colours, low1, high1);
  const __m128i low_bit = _mm_packs_epi16(low0, low1);
  const __m128i high_bit = _mm_packs_epi16(high0, high1);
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
  const uint32_t indices = col0 == col1 ? 0u : colour_indices(b, lo, hi);
  return static_cast<uint64_t>(col0) | (static_cast<uint64_t>(col1) << 16) |
         (static_cast<uint64_t>(indices) << 32);
}

inline __m128i block_alphas(const t_block& b) {
  const __m128i first = _mm_packs_epi32(_mm_srli_epi32(b.row[0], 24), _mm_srli_epi32(b.row[1], 24));
  const __m128i second = _mm_packs_epi32(_mm_srli_epi32(b.row[2], 24), _mm_srli_epi32(b.row[3], 24));
  return _mm_packus_epi16(first, second);
}

inline __m128i alpha_threshold(int value) { return _mm_set1_epi8(static_cast<char>(std::min(value, 255))); }

// Index 1 (alpha 1) for all sixteen pixels: what a block of one alpha gets,
// every pixel being at or below all seven thresholds.
constexpr uint64_t all_alpha_one = 0x249249249249ull;

// 48 bits of 3-bit alpha indices, pixel i in bits 3i..3i+2.
inline uint64_t alpha_indices(const t_block& b, int max_a, int min_a) {
  if (max_a == min_a) return all_alpha_one;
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
  const __m128i p16 =
      _mm_or_si128(_mm_and_si128(idx, _mm_set1_epi16(0x00FF)), _mm_slli_epi16(_mm_srli_epi16(idx, 8), 3));
  const __m128i p32 =
      _mm_or_si128(_mm_and_si128(p16, _mm_set1_epi32(0xFFFF)), _mm_slli_epi32(_mm_srli_epi32(p16, 16), 6));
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

// Compresses `block_rows` rows of blocks. YCoCg pictures are converted one
// block row at a time into `scratch` (4 x width pixels), which stays in the
// first-level cache for the compression that follows.
int compress_block_rows(int type, const uint8_t* input, uint8_t* output, int width, int block_rows,
                        uint8_t* scratch) {
  const int rows = block_rows * 4;
  switch (type) {
    case dxt_type_dxt1: return compress_stripe<compress_dxt1_block, 8>(input, output, width, rows);
    case dxt_type_dxt5: return compress_stripe<compress_dxt5_block, 16>(input, output, width, rows);
    case dxt_type_ycocg_dxt5: {
      if (scratch == nullptr) return 0;
      const size_t row_pixels = static_cast<size_t>(width) * 4;
      int written = 0;
      for (int r = 0; r < block_rows; ++r) {
        to_ycocg(input + row_pixels * 4 * r, scratch, row_pixels);
        written += compress_stripe<compress_dxt5_block, 16>(scratch, output + written, width, 4);
      }
      return written;
    }
    default: return 0;
  }
}

// One picture shared by the workers of a call. The picture is cut into
// short runs of block rows that the workers take in turn, so a worker that
// the scheduler holds back (the machine is rarely idle during a show) leaves
// its share to the others instead of keeping the whole call waiting; each
// block's place in the output is fixed, so who compresses it does not
// change a byte.
struct t_picture_task {
  int type = 0;
  const uint8_t* input = nullptr;
  uint8_t* output = nullptr;
  int width = 0;
  int block_rows = 0;
  int rows_per_run = 1;
  size_t in_block_row_bytes = 0;
  size_t out_block_row_bytes = 0;
  std::atomic<int> next_block_row{0};
  std::atomic<int> written{0};
};

void compress_picture_part(void* context, int /*worker*/) {
  t_picture_task& task = *static_cast<t_picture_task*>(context);
  std::unique_ptr<uint8_t[]> scratch;
  // Without the small conversion buffer this worker takes no rows; the
  // others take them, or the caller sees fewer bytes written.
  if (task.type == dxt_type_ycocg_dxt5) {
    scratch.reset(new (std::nothrow) uint8_t[task.in_block_row_bytes + 16]);
    if (!scratch) return;
  }
  int written = 0;
  for (;;) {
    const int first = task.next_block_row.fetch_add(task.rows_per_run, std::memory_order_relaxed);
    if (first >= task.block_rows) break;
    const int rows = std::min(task.rows_per_run, task.block_rows - first);
    written +=
        compress_block_rows(task.type, task.input + task.in_block_row_bytes * first,
                            task.output + task.out_block_row_bytes * first, task.width, rows, scratch.get());
  }
  task.written.fetch_add(written, std::memory_order_relaxed);
}

// Block rows per run: about 64 KB of input, long enough for the hardware
// prefetcher, and short enough that every worker gets several runs.
int rows_per_run(size_t in_block_row_bytes, int block_rows, int workers) {
  const int by_size = static_cast<int>(std::max<size_t>(1, 65536 / in_block_row_bytes));
  const int by_share = std::max(1, block_rows / (4 * workers));
  return std::min(by_size, by_share);
}

bool known_type(int type) {
  return type == dxt_type_dxt1 || type == dxt_type_dxt5 || type == dxt_type_ycocg_dxt5;
}

int usable_thread_count(int count) {
  if (count == 1 || count == 2 || count == 4) return count;
  std::fputs("DXT> Errror, number of thread should be 1, 2 or 4\n", stderr);
  if (count < 1) return 0;
  return count & ~1;
}

}  // namespace

void dxt_compress_stripe_dxt1(t_dxtjob* job) {
  job->result =
      compress_stripe<compress_dxt1_block, 8>(job->input, job->output, job->width, job->stripe_height);
}

void dxt_compress_stripe_dxt5(t_dxtjob* job) {
  job->result =
      compress_stripe<compress_dxt5_block, 16>(job->input, job->output, job->width, job->stripe_height);
}

void dxt_compress_stripe_ycocg(t_dxtjob* job) {
  std::unique_ptr<uint8_t[]> scratch(new uint8_t[static_cast<size_t>(job->width) * 16 + 16]);
  job->result = compress_block_rows(dxt_type_ycocg_dxt5, job->input, job->output, job->width,
                                    job->stripe_height / 4, scratch.get());
}

void dxt_set_worker_priority(int priority) { worker_priority = std::clamp(priority, 0, 100); }
int dxt_worker_priority() { return worker_priority; }

int dxt_compress_image(const uint8_t* pixels, uint8_t* output, int width, int height, int type,
                       int thread_count) {
  const int count = usable_thread_count(thread_count);
  if (count < 1 || pixels == nullptr || output == nullptr || !known_type(type)) return 0;
  const int w = width & ~3;
  const int h = height & ~3;
  if (w <= 0 || h <= 0) return 0;

  t_picture_task task;
  task.type = type;
  task.input = pixels;
  task.output = output;
  task.width = w;
  task.block_rows = h / 4;
  task.in_block_row_bytes = static_cast<size_t>(w) * 16;
  task.out_block_row_bytes = static_cast<size_t>(w / 4) * (type == dxt_type_dxt1 ? 8 : 16);
  const int workers = std::min({count, task.block_rows, tav_dxtworkers::max_workers});
  task.rows_per_run = rows_per_run(task.in_block_row_bytes, task.block_rows, workers);

  // The caller waits for the picture anyway; when it runs at no higher a
  // priority than the workers would, it takes a share itself, and a single
  // share needs no worker at all.
  const int priority = worker_priority;
  const bool caller_works = tav_dxtworkers::caller_may_take_part(priority);
  if (workers == 1 && caller_works) {
    compress_picture_part(&task, 0);
    return task.written.load(std::memory_order_relaxed);
  }
  tav_dxtworker_lease lease(priority);
  const int ran =
      lease.pool() != nullptr ? lease.pool()->run(workers, compress_picture_part, &task, caller_works) : 0;
  // No worker could start, or the process is exiting: the caller does the work.
  if (ran == 0) compress_picture_part(&task, 0);
  return task.written.load(std::memory_order_relaxed);
}
