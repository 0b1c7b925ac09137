// Spectrum_test.cpp
//
// The Welch estimator on inputs small enough to work out by hand. The
// estimator lives in the noisecurve program, so its source is compiled in.
// All tests share one control file: Hann taper over the whole half segment.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "../../noisecurve/Spectrum.cpp"

//--- FIXTURES_DIR, or the fixtures beside this file's directory.
static std::string fixtures_dir(void)
{
  const char* dir = std::getenv("FIXTURES_DIR");
  if (dir != nullptr) return dir;
  const std::string here = __FILE__;
  return here.substr(0, here.rfind("/unit/")) + "/fixtures";
}

static Spectrum make_spectrum(int n, int segments, double fs)
{
  Control::getInstance(fixtures_dir() + "/spectrum_hann_full.ctl");
  return Spectrum(n, segments, fs);
}

// Closed forms of the two taper shapes at a few points.
TEST(Spectrum, TaperShapes)
{
  Spectrum s = make_spectrum(8, 2, 1.0);
  struct { double x, parzen, hann; } table[] = {
      {0.0, 1.0, 1.0},
      {0.25, 1.0 - 6.0 / 16 + 6.0 / 64, 0.5 * (std::sqrt(0.5) + 1.0)},
      {0.5, 0.25, 0.5},  // both Parzen pieces give 1/4 here
      {0.75, 2.0 / 64, 0.5 * (1.0 - std::sqrt(0.5))},
      {1.0, 0.0, 0.0},
  };
  for (const auto& row : table) {
    EXPECT_NEAR(s.Parzen(row.x), row.parzen, 1e-15) << "x=" << row.x;
    EXPECT_NEAR(s.Hann(row.x), row.hann, 1e-15) << "x=" << row.x;
  }
}

// Hann over the whole half of L = 4 gives the weights 0, 1/2, 1, 1/2, so
// U = 3/8 and scale = dt/(L U) = 2/3 (dt = 1). For y = 1 the transform is
// X = (2, -1, 0): G = (scale*4, 2*scale*1, scale*0) = (8/3, 4/3, 0), the
// last bin being the single-weight Nyquist bin of an even L.
TEST(Spectrum, ConstantSeriesHannFullTaper)
{
  Spectrum s = make_spectrum(8, 2, 1.0);
  std::vector<double> y(8, 1.0), G(3, -1.0);
  const double variance = s.welch(y.data(), G.data());
  EXPECT_NEAR(G[0], 8.0 / 3.0, 1e-14);
  EXPECT_NEAR(G[1], 4.0 / 3.0, 1e-14);
  EXPECT_NEAR(G[2], 0.0, 1e-14);
  EXPECT_NEAR(variance, (8.0 / 3.0 + 4.0 / 3.0) / 4.0, 1e-14);

  std::vector<double> f(3);
  s.get_freq(f.data());
  EXPECT_DOUBLE_EQ(f[0], 0.0);
  EXPECT_DOUBLE_EQ(f[1], 0.25);
  EXPECT_DOUBLE_EQ(f[2], 0.5);
}

// With L = 5 the last bin (j = 2) has a mirror partner (j = 3) and counts
// twice, like every bin but DC. The taper covers 2 samples at each end
// (weights 0, 1/2, 1, 1/2, 0, symmetric about the middle sample); the
// expected values are a direct DFT of these weights.
TEST(Spectrum, OddSegmentDoublesLastBin)
{
  Spectrum s = make_spectrum(5, 1, 1.0);
  std::vector<double> y(5, 1.0), G(3);
  s.welch(y.data(), G.data());
  const double w[5] = {0.0, 0.5, 1.0, 0.5, 0.0};
  const double U = (0.25 + 1.0 + 0.25) / 5.0, scale = 1.0 / (5.0 * U);
  const double pi = 3.141592653589793;
  for (int j = 0; j < 3; j++) {
    double re = 0.0, im = 0.0;
    for (int k = 0; k < 5; k++) {
      re += w[k] * std::cos(2 * pi * j * k / 5.0);
      im -= w[k] * std::sin(2 * pi * j * k / 5.0);
    }
    const double expected = (j == 0 ? 1.0 : 2.0) * scale * (re * re + im * im);
    EXPECT_NEAR(G[j], expected, 1e-13) << "bin " << j;
  }
}

// Segments of L = 4 start at 0, 2 and 4. Three missing samples at the start
// leave segment 0 75 % empty (skipped); segment 1 then holds one gap.
// Exactly half missing is still used.
TEST(Spectrum, GapsSkipOnlyMoreThanHalf)
{
  const double nan = std::numeric_limits<double>::quiet_NaN();
  Spectrum s = make_spectrum(8, 2, 1.0);
  std::vector<double> G(3);

  std::vector<double> y = {nan, nan, nan, 1, 1, 1, 1, 1};
  testing::internal::CaptureStdout();
  s.welch(y.data(), G.data());
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Skipping segment 0, gaps=75\n");
  // Kept: segment 1 = (0, 1, 1, 1) weighted (0, .5, 1, .5): X_0 = 2;
  // segment 2 = ones: X_0 = 2. G[0] = scale*4 = 8/3 on average.
  EXPECT_NEAR(G[0], 8.0 / 3.0, 1e-14);

  std::vector<double> half = {nan, nan, 1, 1, 1, 1, 1, 1};
  testing::internal::CaptureStdout();
  s.welch(half.data(), G.data());
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  // Segment 0 = (0, 0, 1, 1) weighted: X_0 = 1.5, P = 2.25; others P = 4.
  EXPECT_NEAR(G[0], (2.0 / 3.0) * (2.25 + 4.0 + 4.0) / 3.0, 1e-14);
}

TEST(Spectrum, AllSegmentsSkippedGiveZero)
{
  const double nan = std::numeric_limits<double>::quiet_NaN();
  Spectrum s = make_spectrum(8, 2, 1.0);
  std::vector<double> y(8, nan), G(3, 7.0);
  testing::internal::CaptureStdout();
  const double variance = s.welch(y.data(), G.data());
  testing::internal::GetCapturedStdout();
  for (double g : G) EXPECT_EQ(g, 0.0);
  EXPECT_EQ(variance, 0.0);
}

TEST(Spectrum, RemoveMeanIgnoresNaN)
{
  const double nan = std::numeric_limits<double>::quiet_NaN();
  Spectrum s = make_spectrum(8, 2, 1.0);
  std::vector<double> y = {1.0, nan, 3.0, 8.0};
  s.remove_mean(y.data(), 4);
  EXPECT_DOUBLE_EQ(y[0], -3.0);
  EXPECT_TRUE(std::isnan(y[1]));
  EXPECT_DOUBLE_EQ(y[2], -1.0);
  EXPECT_DOUBLE_EQ(y[3], 4.0);
}
