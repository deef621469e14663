#pragma once
// The discrete Fourier transform of a power-of-two number of samples
// (iterative radix-2 Cooley-Tukey, no window). The two routines differ in
// their sign convention, which the analyser that uses the double one relies
// on:
//   fft_double forward: X[k] = sum x[n] e^(+2 pi i k n / N)
//   fft_float  forward: X[k] = sum x[n] e^(-2 pi i k n / N)
// and each inverse applies the opposite sign and the 1/N scale, so that
// inverse(forward(x)) == x. Output arrays hold N values and must not overlap
// the inputs.

// True when n >= 2 and n is a power of two.
bool is_power_of_two(unsigned n);
// 0 for n < 2, else the position of the lowest set bit (log2 n for a power
// of two).
unsigned number_of_bits_needed(unsigned n);
// The lowest `bits` bits of `index` in reverse order.
unsigned reverse_bits(unsigned index, unsigned bits);
// The frequency of bin `index` of an N-point transform of samples taken at
// `base` Hz: 0 for index >= N, negative for the upper half.
double index_to_frequency(unsigned base, unsigned n, unsigned index);

// Does nothing when real_in, real_out or imag_out is null or N is not a
// power of two of at least 2. imag_in may be null (all zero).
void fft_double(unsigned n, bool inverse, const double* real_in, const double* imag_in, double* real_out,
                double* imag_out);
// 1 on success; 0 after printing why to the standard error stream.
int fft_float(unsigned n, bool inverse, const float* real_in, const float* imag_in, float* real_out,
              float* imag_out);
