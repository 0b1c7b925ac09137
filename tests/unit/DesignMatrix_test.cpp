// DesignMatrix_test.cpp
//
// Monte Carlo phase of a periodic signal (DesignMatrix::compute_Pha), which
// needs no design matrix. The amplitude and the matrix itself are checked
// against scipy and numpy in tests/py/test_designmatrix.py.
#include <gtest/gtest.h>

#include <boost/random/mersenne_twister.hpp>
#include <boost/random/normal_distribution.hpp>

#include <cmath>

#include "DesignMatrix.h"

static const double two_pi = 6.283185307179586;
static const double degree = two_pi / 360.0;

// Plain average of the angles of 10000 draws (generator with its default
// seed, x then y): correct wherever no draw crosses the cut at +/-180
// degrees.
static void plain_average(double a, double b, double sa, double sb,
                          double& pha, double& pha_sigma)
{
  boost::random::mt19937 generator;
  boost::random::normal_distribution<double> na(a, sa), nb(b, sb);
  double angles[10000], sum = 0.0;
  for (double& angle : angles) {
    const double x = na(generator);
    const double y = nb(generator);
    angle = std::atan2(y, x);
    sum += angle;
  }
  const double mean = sum / 10000;
  double sum2 = 0.0;
  for (double angle : angles) sum2 += (angle - mean) * (angle - mean);
  pha = mean / degree;
  pha_sigma = std::sqrt(sum2 / 9999) / degree;
}

TEST(ComputePha, ZeroSigmaIsAtan2Exactly)
{
  const double cases[][2] = {{1, 0}, {3, 4}, {-3, 4}, {-3, -4},
                             {0.5, -2}, {-1, 0}, {0, 1}, {0, -1}};
  for (const auto& c : cases) {
    double pha, pha_sigma;
    DesignMatrix::compute_Pha(c[0], c[1], 0.0, 0.0, pha, pha_sigma);
    EXPECT_EQ(pha, std::atan2(c[1], c[0]) / degree) << c[0] << " " << c[1];
    EXPECT_EQ(pha_sigma, 0.0);
  }
}

TEST(ComputePha, AwayFromTheCutAsThePlainAverage)
{
  const double cases[][4] = {
      {1.0, 2.0, 0.3, 0.4}, {3.0, -1.0, 0.5, 0.5}, {-0.2, 2.0, 0.1, 0.3}};
  for (const auto& c : cases) {
    double pha, pha_sigma, ref, ref_sigma;
    DesignMatrix::compute_Pha(c[0], c[1], c[2], c[3], pha, pha_sigma);
    plain_average(c[0], c[1], c[2], c[3], ref, ref_sigma);
    EXPECT_NEAR(pha, ref, 1e-9);
    EXPECT_NEAR(pha_sigma, ref_sigma, 1e-9);
  }
}

TEST(ComputePha, SoundNearPlusMinus180Degrees)
{
  // a = -1, b = 0, sigma 0.1: the phase is 180 degrees and its spread about
  // 0.1 rad (5.73 degrees); averaging the raw angles would give about 0.
  double pha, pha_sigma;
  DesignMatrix::compute_Pha(-1.0, 0.0, 0.1, 0.1, pha, pha_sigma);
  EXPECT_NEAR(std::fabs(pha), 180.0, 0.5);
  EXPECT_NEAR(pha_sigma, 0.1 / degree, 0.3);

  // Just below the cut: about -177.1 degrees.
  DesignMatrix::compute_Pha(-1.0, -0.05, 0.1, 0.1, pha, pha_sigma);
  EXPECT_NEAR(pha, std::atan2(-0.05, -1.0) / degree, 0.5);
  EXPECT_NEAR(pha_sigma, 0.1 / degree, 0.5);
  EXPECT_GE(pha, -180.0);
  EXPECT_LE(pha, 180.0);
}

TEST(ComputePha, RepeatableWhateverWasDrawnBefore)
{
  double pha1, sigma1, pha2, sigma2;
  DesignMatrix::compute_Pha(1.0, 2.0, 0.3, 0.4, pha1, sigma1);
  DesignMatrix::compute_Pha(-5.0, 0.1, 2.0, 1.0, pha2, sigma2);
  DesignMatrix::compute_Pha(1.0, 2.0, 0.3, 0.4, pha2, sigma2);
  EXPECT_EQ(pha1, pha2);
  EXPECT_EQ(sigma1, sigma2);
}

TEST(ComputePha, UndefinedSpreadGivesNaN)
{
  double pha, pha_sigma;
  DesignMatrix::compute_Pha(1.0, 1.0, -0.1, 0.1, pha, pha_sigma);
  EXPECT_TRUE(std::isnan(pha) && std::isnan(pha_sigma));
  DesignMatrix::compute_Pha(1.0, 1.0, 0.1, std::nan(""), pha, pha_sigma);
  EXPECT_TRUE(std::isnan(pha) && std::isnan(pha_sigma));
}
