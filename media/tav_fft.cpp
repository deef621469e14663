/*
 * Computes radix-2 Fourier transforms in double and float through one shared template. The public
 * functions check their arguments, choose the sign of the angle, run transform and, for an
 * inverse, divide by the length. Input and output must be separate arrays, since the reordering
 * copy would overwrite samples it has yet to read.
 */
#include <media/tav_fft.h>

#include <cmath>
#include <cstdio>

namespace {

constexpr double two_pi = 6.283185307179586476925286766559;

// Bit-reversed copy, then butterflies of block size 2, 4, ..., N with the
// twiddle factors of each block from a three-term recurrence (no sine or
// cosine per element).
template <typename T>
void transform(unsigned n, T angle_numerator, const T* real_in, const T* imag_in, T* real_out, T* imag_out) {
  const unsigned bits = number_of_bits_needed(n);
  for (unsigned j = 0; j < n; ++j) {
    // With n = 8, bits is 3 and element 1 (001) goes to slot 4 (100). A null imag_in stands for a
    // purely real signal.
    const unsigned k = reverse_bits(j, bits);
    real_out[k] = real_in[j];
    imag_out[k] = imag_in ? imag_in[j] : T(0);
  }
  unsigned block_end = 1;
  for (unsigned block_size = 2; block_size <= n; block_size <<= 1) {
    const T delta = angle_numerator / static_cast<T>(block_size);
    const T sm2 = std::sin(-2 * delta), sm1 = std::sin(-delta);
    const T cm2 = std::cos(-2 * delta), cm1 = std::cos(-delta);
    // The recurrence is cos(m*d) = 2*cos(d)*cos((m-1)*d) - cos((m-2)*d), and likewise for the
    // sine. Seeded with the angles -2d and -d, its first step yields 1 and 0, the factor for m =
    // 0.
    const T w = 2 * cm1;
    for (unsigned i = 0; i < n; i += block_size) {
      T ar2 = cm2, ar1 = cm1, ai2 = sm2, ai1 = sm1;
      for (unsigned m = 0; m < block_end; ++m) {
        const T ar0 = w * ar1 - ar2;
        ar2 = ar1;
        ar1 = ar0;
        const T ai0 = w * ai1 - ai2;
        ai2 = ai1;
        ai1 = ai0;
        const unsigned j = i + m;
        const unsigned k = j + block_end;
        const T tr = ar0 * real_out[k] - ai0 * imag_out[k];
        const T ti = ar0 * imag_out[k] + ai0 * real_out[k];
        real_out[k] = real_out[j] - tr;
        imag_out[k] = imag_out[j] - ti;
        real_out[j] += tr;
        imag_out[j] += ti;
      }
    }
    block_end = block_size;
  }
}

template <typename T>
void scale_inverse(unsigned n, T* real_out, T* imag_out) {
  const T denominator = static_cast<T>(n);
  for (unsigned i = 0; i < n; ++i) {
    real_out[i] /= denominator;
    imag_out[i] /= denominator;
  }
}

}  // namespace

bool is_power_of_two(unsigned n) { return n >= 2 && (n & (n - 1)) == 0; }

// Finds the lowest set bit, which is the logarithm only for powers of two: 8 gives 3, but 12 gives
// 2.
unsigned number_of_bits_needed(unsigned n) {
  if (n < 2) return 0;
  unsigned bits = 0;
  while ((n & (1u << bits)) == 0) ++bits;
  return bits;
}

unsigned reverse_bits(unsigned index, unsigned bits) {
  unsigned reversed = 0;
  for (unsigned i = 0; i < bits; ++i) {
    reversed = (reversed << 1) | (index & 1);
    index >>= 1;
  }
  return reversed;
}

// The upper half of the bins holds negative frequencies: with base 44100 and n = 8, index 4 gives
// 22050 and index 6 gives -11025. The first test also covers n = 0, before any division.
double index_to_frequency(unsigned base, unsigned n, unsigned index) {
  if (index >= n) return 0.0;
  if (index <= n / 2) return static_cast<double>(index) / n * base;
  return -static_cast<double>(n - index) / n * base;
}

void fft_double(unsigned n, bool inverse, const double* real_in, const double* imag_in, double* real_out,
                double* imag_out) {
  if (real_in == nullptr || real_out == nullptr || imag_out == nullptr || !is_power_of_two(n)) return;
  // The forward angle is positive here and negative in fft_float, so for the same real input the
  // imaginary parts of the two have opposite signs. Pair each forward transform with the inverse
  // of the same function.
  transform<double>(n, inverse ? -two_pi : two_pi, real_in, imag_in, real_out, imag_out);
  if (inverse) scale_inverse(n, real_out, imag_out);
}

int fft_float(unsigned n, bool inverse, const float* real_in, const float* imag_in, float* real_out,
              float* imag_out) {
  // Unlike fft_double, which returns silently and leaves the output untouched, this reports bad
  // arguments on stderr and returns 0.
  if (!is_power_of_two(n)) {
    std::fprintf(stderr, "Error in fft():  NumSamples=%u is not power of two\n", n);
    return 0;
  }
  const char* missing = real_in == nullptr    ? "RealIn"
                        : real_out == nullptr ? "RealOut"
                        : imag_out == nullptr ? "ImagOut"
                                              : nullptr;
  if (missing) {
    std::fprintf(stderr, "Error in fft_float():  %s == NULL\n", missing);
    return 0;
  }
  transform<float>(n, static_cast<float>(inverse ? two_pi : -two_pi), real_in, imag_in, real_out, imag_out);
  if (inverse) scale_inverse(n, real_out, imag_out);
  return 1;
}
