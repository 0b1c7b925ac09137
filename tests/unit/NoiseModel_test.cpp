// NoiseModel_test.cpp
//
// The combined model of white and power-law noise with d estimated
// (fixtures/noise_white_powerlaw.ctl): parameter layout, fractions,
// penalty, combined autocovariance, console entry and the simulation.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <boost/random/mersenne_twister.hpp>
#include <boost/random/normal_distribution.hpp>

#include "Control.h"
#include "NoiseModel.h"

static NoiseModel* white_powerlaw(void)
{
  // FIXTURES_DIR when the environment has it, else beside this source.
  const char* dir = std::getenv("FIXTURES_DIR");
  std::string fixtures = dir ? dir : __FILE__;
  if (!dir) fixtures = fixtures.substr(0, fixtures.rfind('/')) + "/../fixtures";
  Control::getInstance(fixtures + "/noise_white_powerlaw.ctl");
  return NoiseModel::getInstance();
}

//--- Answers console prompts from a string for the lifetime of the object.
class ConsoleInput
{
  std::istringstream input;
  std::streambuf* saved;

 public:
  explicit ConsoleInput(const std::string& text)
      : input(text), saved(std::cin.rdbuf(input.rdbuf())) {}
  ~ConsoleInput(void) { std::cin.rdbuf(saved); }
};

// Layout: one fraction angle for two components, then the estimated d.
TEST(NoiseModel, ParameterVectorLayout)
{
  EXPECT_EQ(white_powerlaw()->Nnoise, 2);
}

// f(0) = cos^2(pi theta/2), f(1) = sin^2(pi theta/2).
TEST(NoiseModel, FractionsFromOneAngle)
{
  NoiseModel* noise = white_powerlaw();
  for (double theta : {0.0, 0.2, 0.5, 0.9, 1.0}) {
    double p[2] = {theta, 0.1};
    const double c = std::cos(M_PI * theta / 2), s = std::sin(M_PI * theta / 2);
    EXPECT_NEAR(noise->compute_fraction(0, p), c * c, 1e-15) << theta;
    EXPECT_NEAR(noise->compute_fraction(1, p), s * s, 1e-15) << theta;
  }
}

// Penalties charged from the values before clamping: angle -0.1 costs 1e7,
// d = 0.6 costs 1e8 * 0.101; the admissible point costs nothing.
TEST(NoiseModel, PenaltyClampsAngleAndSlice)
{
  NoiseModel* noise = white_powerlaw();
  struct Case { double theta, d, penalty, theta_c, d_c; };
  const Case cases[] = {
      {-0.1, 0.6, 1.0e7 + 1.01e7, 0.0, 0.499},
      {1.2, -0.7, 2.0e7 + 2.0e7, 1.0, -0.5},
      {0.3, 0.499, 0.0, 0.3, 0.499},
      {0.0, -0.5, 0.0, 0.0, -0.5},
  };
  for (const Case& c : cases) {
    double p[2] = {c.theta, c.d};
    EXPECT_NEAR(noise->compute_penalty(p), c.penalty, 1e-6 * c.penalty + 1e-9);
    EXPECT_DOUBLE_EQ(p[0], c.theta_c);
    EXPECT_DOUBLE_EQ(p[1], c.d_c);
  }
}

// The region that the estimator accepts is where the penalty is 0: the
// bounds themselves lie inside, the next double beyond them outside, and
// the text names each value outside by its index. The vector is unchanged.
TEST(NoiseModel, RegionViolationsAtTheBounds)
{
  NoiseModel* noise = white_powerlaw();
  const double inside[][2] = {{0.0, -0.5}, {1.0, 0.499}, {0.3, 0.2}};
  for (const auto& v : inside) {
    double p[2] = {v[0], v[1]};
    EXPECT_EQ(noise->region_violations(p), "") << v[0] << " " << v[1];
    double q[2] = {v[0], v[1]};
    EXPECT_EQ(noise->compute_penalty(q), 0.0);
  }

  double p[2] = {std::nextafter(1.0, 2.0), std::nextafter(0.499, 1.0)};
  const double typed[2] = {p[0], p[1]};
  EXPECT_EQ(noise->region_violations(p),
            "value 0 (fraction angle theta_0) is 1.0000000000000002, outside "
            "the region the estimator accepts: 0 to 1\n"
            "value 1 (d of Powerlaw) is 0.49900000000000005, outside the "
            "region the estimator accepts: -0.5 to 0.499\n");
  EXPECT_EQ(p[0], typed[0]);
  EXPECT_EQ(p[1], typed[1]);

  double q[2] = {-1e-300, -0.6};
  EXPECT_EQ(noise->region_violations(q),
            "value 0 (fraction angle theta_0) is -1e-300, outside the region "
            "the estimator accepts: 0 to 1\n"
            "value 1 (d of Powerlaw) is -0.6, outside the region the "
            "estimator accepts: -0.5 to 0.499\n");
}

// Half white, half power-law with d = 0.25; the power-law values are
// Gamma(0.5)/Gamma(0.75)^2 and its lag ratios, computed with mpmath.
TEST(NoiseModel, CovarianceIsFractionWeightedSum)
{
  NoiseModel* noise = white_powerlaw();
  double p[2] = {0.5, 0.25};
  const double powerlaw[3] = {1.18034059901609622, 0.393446866338698742,
                              0.281033475956213387};
  double t[3];
  noise->get_covariance(p, 3, t);
  EXPECT_NEAR(t[0], 0.5 * (1.0 + powerlaw[0]), 1e-14);
  EXPECT_NEAR(t[1], 0.5 * powerlaw[1], 1e-14);
  EXPECT_NEAR(t[2], 0.5 * powerlaw[2], 1e-14);
}

// Typed fractions are used as typed; the typed d goes into the slice and
// into the spectrum: at w = pi the power law gives 4^(-d).
TEST(NoiseModel, ConsoleEntryAndSpectrum)
{
  NoiseModel* noise = white_powerlaw();
  double p[2] = {0.0, 0.0};
  {
    ConsoleInput answers("0.3 0.9\n0.2\n");
    noise->set_noise_parameters(p);
  }
  EXPECT_DOUBLE_EQ(p[1], 0.2);
  EXPECT_DOUBLE_EQ(p[0], 0.0);  // angles are not touched
  EXPECT_NEAR(noise->compute_G(M_PI), 0.3 + 0.9 * std::pow(4.0, -0.2), 1e-14);
}

// With seed 0 (RepeatableNoise yes) a realisation is the causal
// convolution of each component's own deviates with its impulse response,
// white first, then power law, redrawn here from Boost's generator.
TEST(NoiseModel, SimulationIsCausalConvolutionOfSeededDeviates)
{
  NoiseModel* noise = white_powerlaw();
  double p[2] = {0.0, 0.0};
  {
    ConsoleInput answers("0.25 0.75\n0.3\n");
    noise->set_noise_parameters(p);
  }
  noise->sigma = 2.0;
  const int m = 37;
  noise->setup_MonteCarlo(m);

  // Coefficients of (1 - B)^(-0.3): Gamma(i + d)/(Gamma(d) i!).
  std::vector<double> h(m);
  for (int i = 0; i < m; i++)
    h[i] = std::exp(std::lgamma(i + 0.3) - std::lgamma(0.3) - std::lgamma(i + 1.0));

  boost::random::mt19937 generator(0);
  boost::random::normal_distribution<double> normal(0.0, 1.0);
  for (int call = 0; call < 2; call++) {
    std::vector<double> white(m), driving(m), y(m);
    for (double& w : white) w = normal(generator);
    for (double& w : driving) w = normal(generator);
    noise->create_noise(m, y.data());
    for (int t = 0; t < m; t++) {
      double conv = 0.0;
      for (int s = 0; s <= t; s++) conv += h[s] * driving[t - s];
      const double expected = 2.0 * (0.5 * white[t] + std::sqrt(0.75) * conv);
      EXPECT_NEAR(y[t], expected, 1e-12) << "call " << call << ", t " << t;
    }
  }
}
