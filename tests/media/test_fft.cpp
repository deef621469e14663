// Both transforms against a plain DFT with their own sign conventions, the
// inverse round trip, the refusals, and the bin frequencies.
#include <gtest/gtest.h>
#include <media/tav_fft.h>

#include <cmath>
#include <complex>
#include <random>
#include <vector>

namespace {

// X[k] = sum x[n] e^(sign 2 pi i k n / N)
std::vector<std::complex<double>> plain_dft(const std::vector<double>& re, const std::vector<double>& im,
                                            int sign) {
  const size_t n = re.size();
  std::vector<std::complex<double>> out(n);
  // Bins start at zero because the vector value-initialises its elements. The index product is
  // reduced modulo n before it becomes an angle, which leaves the value unchanged and keeps the
  // argument within one turn: with n = 1024 and k = j = 1023 the product 1046529 leaves 1, so no
  // precision is lost to a large angle.
  for (size_t k = 0; k < n; ++k)
    for (size_t j = 0; j < n; ++j)
      out[k] += std::complex<double>(re[j], im[j]) *
                std::polar(1.0, sign * 2.0 * M_PI * static_cast<double>(k * j % n) / static_cast<double>(n));
  return out;
}

// The two routines use opposite forward signs, so fft_double is compared with the sum taken with
// +1 and fft_float with the one taken with -1. The generator has a fixed seed, so a failure
// repeats with the same input.
TEST(FFT, BothRoutinesMatchAPlainDftWithTheirSignConventions) {
  std::mt19937 random(7);
  std::uniform_real_distribution<double> value(-1.0, 1.0);
  for (const unsigned n : {2u, 4u, 8u, 64u, 256u, 1024u}) {
    SCOPED_TRACE(n);
    std::vector<double> re(n), im(n);
    for (unsigned i = 0; i < n; ++i) re[i] = value(random), im[i] = value(random);
    const auto plus = plain_dft(re, im, +1);
    const auto minus = plain_dft(re, im, -1);

    std::vector<double> dre(n), dim(n);
    fft_double(n, false, re.data(), im.data(), dre.data(), dim.data());
    std::vector<float> fre(re.begin(), re.end()), fim(im.begin(), im.end()), fore(n), foim(n);
    ASSERT_EQ(fft_float(n, false, fre.data(), fim.data(), fore.data(), foim.data()), 1);
    // Single precision with the twiddle recurrence: about 1e-4 of the sum.
    const double float_tolerance = 1e-4 * n;
    // The float tolerance grows with n because each bin adds up n terms: 0.0002 for 2 points,
    // about 0.1 for 1024.
    for (unsigned k = 0; k < n; ++k) {
      EXPECT_NEAR(dre[k], plus[k].real(), 1e-9) << k;
      EXPECT_NEAR(dim[k], plus[k].imag(), 1e-9) << k;
      EXPECT_NEAR(fore[k], minus[k].real(), float_tolerance) << k;
      EXPECT_NEAR(foim[k], minus[k].imag(), float_tolerance) << k;
    }

    // The inverses take the opposite sign and the 1/N scale: back to x.
    std::vector<double> bre(n), bim(n);
    // Each inverse is fed its own routine's forward output, so the float check carries the
    // rounding of both passes, while the double check stays at 1e-10.
    fft_double(n, true, dre.data(), dim.data(), bre.data(), bim.data());
    std::vector<float> gre(n), gim(n);
    ASSERT_EQ(fft_float(n, true, fore.data(), foim.data(), gre.data(), gim.data()), 1);
    for (unsigned i = 0; i < n; ++i) {
      // The twiddle recurrence runs over a whole block: single precision
      // drifts by a few parts in 10^4 at 1024 points.
      EXPECT_NEAR(bre[i], re[i], 1e-10);
      EXPECT_NEAR(bim[i], im[i], 1e-10);
      EXPECT_NEAR(gre[i], re[i], 4e-6 * n);
      EXPECT_NEAR(gim[i], im[i], 4e-6 * n);
    }
  }
}

// A null imaginary input counts as all zeros. Equal samples add up only in bin 0, giving 1024; in
// the other bins the terms cancel.
TEST(FFT, ConstantAndImpulseInputsWithoutAnImaginaryPart) {
  constexpr unsigned n = 1024;
  std::vector<double> ones(n, 1.0), re(n), im(n);
  fft_double(n, false, ones.data(), nullptr, re.data(), im.data());
  EXPECT_NEAR(re[0], 1024.0, 1e-9);
  for (unsigned k = 1; k < n; ++k) ASSERT_NEAR(std::hypot(re[k], im[k]), 0.0, 1e-9) << k;

  std::vector<double> impulse(n, 0.0);
  // An impulse at sample 1 turns bin k into e^(±2 pi i k / n), so each magnitude is 1 and only the
  // angle depends on the sign.
  impulse[1] = 1.0;
  fft_double(n, false, impulse.data(), nullptr, re.data(), im.data());
  std::vector<float> fimpulse(n, 0.0f), fre(n), fim(n);
  fimpulse[1] = 1.0f;
  ASSERT_EQ(fft_float(n, false, fimpulse.data(), nullptr, fre.data(), fim.data()), 1);
  for (unsigned k = 0; k < n; ++k) ASSERT_NEAR(std::hypot(re[k], im[k]), 1.0, 1e-9) << k;
  // Bin n/4 = 256 is a quarter turn, where the value is purely imaginary and its sign alone tells
  // the two conventions apart.
  EXPECT_GT(im[n / 4], 0.99) << "e^(+i pi/2)";
  EXPECT_LT(fim[n / 4], -0.99f) << "e^(-i pi/2)";
}

// One sample is refused although 1 is 2^0. The outputs are filled with 42 beforehand because
// fft_double returns nothing: untouched arrays are its only sign of refusal.
TEST(FFT, SizesThatAreNoPowerOfTwoAndMissingArraysAreRefused) {
  for (const unsigned n : {0u, 1u, 1000u}) {
    SCOPED_TRACE(n);
    std::vector<double> in(1024, 1.0), re(1024, 42.0), im(1024, 42.0);
    fft_double(n, false, in.data(), nullptr, re.data(), im.data());
    EXPECT_EQ(re[0], 42.0);
    EXPECT_EQ(im[0], 42.0);
    std::vector<float> fin(1024, 1.0f), fre(1024, 42.0f), fim(1024, 42.0f);
    testing::internal::CaptureStderr();
    EXPECT_EQ(fft_float(n, false, fin.data(), nullptr, fre.data(), fim.data()), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Error in fft():  NumSamples=" + std::to_string(n) + " is not power of two\n");
    EXPECT_EQ(fre[0], 42.0f);
  }
  std::vector<double> d(8, 1.0);
  fft_double(8, false, nullptr, nullptr, d.data(), d.data());
  EXPECT_EQ(d[0], 1.0);
  std::vector<float> f(8, 1.0f), g(8), h(8);
  struct t_case {
    const float* in;
    float *re, *im;
    const char* name;
  };
  // The last row has all three arrays missing and still names RealIn, which fixes the order of the
  // checks. The imaginary input is null in each row and is not reported.
  for (const t_case& c :
       {t_case{nullptr, g.data(), h.data(), "RealIn"}, t_case{f.data(), nullptr, h.data(), "RealOut"},
        t_case{f.data(), g.data(), nullptr, "ImagOut"}, t_case{nullptr, nullptr, nullptr, "RealIn"}}) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(fft_float(8, false, c.in, nullptr, c.re, c.im), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              std::string("Error in fft_float():  ") + c.name + " == NULL\n");
  }
}

TEST(FFT, HelpersAndBinFrequencies) {
  EXPECT_FALSE(is_power_of_two(0));
  EXPECT_FALSE(is_power_of_two(1));
  EXPECT_TRUE(is_power_of_two(2));
  EXPECT_TRUE(is_power_of_two(1024));
  EXPECT_FALSE(is_power_of_two(1000));
  EXPECT_EQ(number_of_bits_needed(1), 0u);
  // The count is the position of the lowest set bit, so it equals log2 only for powers of two: 12
  // is binary 1100 and gives 2.
  EXPECT_EQ(number_of_bits_needed(1024), 10u);
  EXPECT_EQ(number_of_bits_needed(12), 2u) << "the lowest set bit";
  EXPECT_EQ(reverse_bits(1, 10), 512u);
  EXPECT_EQ(reverse_bits(6, 3), 3u);
  // Only the low four bits take part, so 0xFF reverses to 15 and not to something larger.
  EXPECT_EQ(reverse_bits(0xFF, 4), 15u);
  EXPECT_DOUBLE_EQ(index_to_frequency(44100, 1024, 512), 22050.0);
  // Bins above the middle stand for negative frequencies: 513 lies 511 bins below 1024, and 511 *
  // 44100 / 1024 is 22006.93.
  EXPECT_NEAR(index_to_frequency(44100, 1024, 513), -22006.93359375, 1e-6);
  EXPECT_DOUBLE_EQ(index_to_frequency(44100, 1024, 1024), 0.0);
  EXPECT_DOUBLE_EQ(index_to_frequency(44100, 1024, 1), 44100.0 / 1024);
}

}  // namespace
