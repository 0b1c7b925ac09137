// Matern.cpp
#include "Matern.h"

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <vector>

#include <boost/math/special_functions/bernoulli.hpp>
#include <boost/math/special_functions/bessel.hpp>
#include <boost/math/special_functions/beta.hpp>
#include <boost/math/special_functions/factorials.hpp>
#include <boost/math/special_functions/gamma.hpp>

#include "JSON.h"
#include "exact_text.h"
#include "mactrick.h"
#include "powerlaw_terms.h"
#include "range_penalty.h"
#include "scratch_array.h"

//--- Below this argument the Bessel function is replaced by the first two
//    terms of its expansion at 0: K_nu(x) grows like x^-nu there while
//    x^nu shrinks, and their product would lose its digits.
static const double small_argument = 1.0e-6;
//--- sqrt(pi), a constant of the spectrum's normalisation.
static const double sqrt_pi = 1.772453850905516;
//--- Admissible region of an estimated d: alpha strictly between 1/2 and
//    3/2, the range in which the small-argument form is the leading term.
static const double d_min = 0.251;
static const double d_max = 0.7499;
static const double d_penalty_scale = 1.0e5;
//--- Lower bounds and costs of an estimated lambda: estimated together
//    with d, and alone.
static const double lambda_min_with_d = 1.0e-6;
static const double lambda_scale_with_d = 1.0e10;
static const double lambda_min_alone = 1.0e-8;
static const double lambda_scale_alone = 1.0e12;

//---------------------------------------------------------------------------
// Largest d of a fixed Matern: kappa_fixed, the noise parameters of
// TrueParams (used without the penalty) and d typed in at noisecurve's
// console. The autocovariance c x^nu K_nu(x), nu = 2d - 1/2, is a product
// of factors that leave the range of a double as nu grows (mpmath): at
// x = 1e-6, the smallest argument that does not take the small-argument
// form, c x^nu falls below the smallest normal double from d = 20.86 on
// and K_nu overflows from d = 20.90 on. At alpha = 3/2, 5/2, ..., where
// that form has a pole, K_nu is evaluated down to x = lambda, and at
// lambda = 1e-8, the smallest value the minimiser tries, it overflows from
// d = 16.75 on (at d = 15.75 only below lambda = 2.47e-9). Up to d = 16
// every lambda from 1e-8 on is formed; beyond d = 75.7, 2^nu Gamma(nu)
// overflows and c would zero the lags silently. The report's sigma/T^(d/2)
// stays finite too, with T^(-8) = 1e60 for a sampling interval T of one
// second. An estimated d lies between 0.251 and 0.7499.
//---------------------------------------------------------------------------
static const double d_fixed_max = 16.0;

//---------------------------------------------------------------------------
// The Matern function is a covariance with t(0) = 1 only for nu > 0, that
// is d > 1/4 (at d = 1/4 the normalisation 1/Gamma(nu) vanishes and below
// it the spectrum's Gamma(alpha - 1/2) changes sign); above d_fixed_max it
// is not formed. lambda must be positive: lambda = 0 makes every lag equal
// to the variance and a negative lambda gives negative Bessel arguments.
// Written so that NaN fails.
//---------------------------------------------------------------------------
static void check_d(double d, const char* source)
{
  if (!(d > 0.25)) {
    std::cerr << "Matern: d (" << source << ") must be larger than 0.25, not "
              << d << std::endl;
    exit(EXIT_FAILURE);
  }
  if (!(d <= d_fixed_max)) {
    std::cerr << "Matern: d (" << source << ") must be at most "
              << d_fixed_max << ", not " << exact_text(d) << std::endl;
    exit(EXIT_FAILURE);
  }
}

static void check_lambda(double lambda, const char* source)
{
  if (!(lambda > 0.0 && std::isfinite(lambda))) {
    std::cerr << "Matern: lambda (" << source << ") must be positive, not "
              << lambda << std::endl;
    exit(EXIT_FAILURE);
  }
}

Matern::Matern(double d)
{
  NaN = std::sqrt(-1.0);
  pi = 3.141592653589793;

  unit = read_physical_unit();

  estimate_d = std::isnan(d);
  if (estimate_d) {
    Nparam = 1;
    alpha = NaN;
  } else {
    check_d(d, "kappa_fixed");
    alpha = 2.0 * d;
    std::cout << "alpha fixed to : " << alpha << std::endl;
    Nparam = 0;
  }

  if (read_optional_double("lambda_fixed", lambda)) {
    estimate_lambda = false;
    check_lambda(lambda, "lambda_fixed");
  } else {
    lambda = NaN;
    estimate_lambda = true;
    Nparam++;
  }
}

//---------------------------------------------------------------------------
// Estimated values from the slice (d before lambda), fixed ones from the
// members.
//---------------------------------------------------------------------------
void Matern::current_values(const double* param, double& d,
                            double& lambda_) const
{
  int k = 0;
  d = estimate_d ? param[k++] : alpha / 2.0;
  lambda_ = estimate_lambda ? param[k] : lambda;
}

//---------------------------------------------------------------------------
// t[i] = c (i lambda)^nu K_nu(i lambda), c = 2^(1-nu)/Gamma(nu).
// K_nu comes from Boost in long double at every lag, which stays accurate
// for large arguments; once it underflows to zero in double it stays zero,
// since K_nu decreases monotonically, and the remaining lags are zero.
//---------------------------------------------------------------------------
void Matern::covariance(double d, double lambda_, int m, double* t) const
{
  check_d(d, "the noise parameters");
  check_lambda(lambda_, "the noise parameters");
  const double alpha_ = 2.0 * d;
  const double nu = alpha_ - 0.5;
  const double c = 2.0 / (std::pow(2.0, nu) * std::tgamma(nu));
  // (x/2)^(2nu) Gamma(1-nu)/Gamma(1+nu) is the leading correction to 1 of
  // c x^nu K_nu(x) for small x (0 < nu < 1).
  const double gamma_upper = std::tgamma(1.5 - alpha_);
  const double gamma_lower = std::tgamma(alpha_ + 0.5);

  for (int i = 0; i < m; i++) {
    const double x = i * lambda_;
    if (x == 0.0) {
      // The limit of c x^nu K_nu(x) at 0 for every nu > 0.
      t[i] = 1.0;
      continue;
    }
    const double correction =
        std::pow(0.5 * x, 2.0 * alpha_ - 1.0) * gamma_upper / gamma_lower;
    // At alpha = 3/2, 5/2, ... Gamma(3/2 - alpha) has a pole; the expansion
    // then has another form and the Bessel function is used instead.
    if (x < small_argument && std::isfinite(correction)) {
      t[i] = 1.0 - correction;
      continue;
    }
    double K;
    try {
      K = static_cast<double>(boost::math::cyl_bessel_k(
          static_cast<long double>(nu), static_cast<long double>(x)));
    } catch (std::exception& e) {
      std::cerr << "Matern: the Bessel function K_nu failed for nu=" << nu
                << ", x=" << x << ": " << e.what() << std::endl;
      exit(EXIT_FAILURE);
    }
    if (K == 0.0) {
      for (int j = i; j < m; j++) t[j] = 0.0;
      return;
    }
    t[i] = K * (std::pow(x, nu) * c);
    // For a large nu the factors leave the range of a double (an infinite
    // K_nu times a vanishing x^nu c), which must not reach the likelihood.
    if (!std::isfinite(t[i])) {
      std::cerr << "Matern: the autocovariance is not finite at lag " << i
                << " for d=" << d << ", lambda=" << lambda_ << std::endl;
      exit(EXIT_FAILURE);
    }
  }
}

void Matern::get_covariance(double* param, int m, double* t)
{
  double d, lambda_;
  current_values(param, d, lambda_);
  covariance(d, lambda_, m, t);
}

//---------------------------------------------------------------------------
// The spectrum of the sampled noise. The autocovariance above samples the
// continuous-time Matern function at whole lags, whose density is
//   F(x) = c0 lambda^(2 alpha - 1) / (lambda^2 + x^2)^alpha,
//   c0 = 2 sqrt(pi) Gamma(alpha) / Gamma(alpha - 1/2),
// with (1/2pi) times its integral over the real line equal to 1; sampling
// folds every 2pi band onto (-pi, pi], so the spectrum of the samples is
//   G(w) = sum over all integers k of F(w + 2 pi k),
// whose mean over (-pi, pi) is t[0] = 1, as for the other components. The
// sum decays like k^(-2 alpha), slowly for alpha near 1/2: it is summed
// term by term for |k| < N and the two tails beyond by Euler-Maclaurin.
//---------------------------------------------------------------------------

//--- Number of Bernoulli terms of the Euler-Maclaurin tails. The tail
//    starts where |x + i lambda| >= tail_margin (2 alpha + 2 em_terms), so
//    that each correction is below (1/tail_margin)^2 of the one before and
//    the last one below F/pi 8^-19, about 2e-18 of the tail's first term.
static const int em_terms = 10;
static const double tail_margin = 8.0;
//--- A term below this fraction of the sum no longer changes its rounding.
static const double negligible = 1.0e-17;

//---------------------------------------------------------------------------
// F(x) written as c0 (lambda/rho)^(2 alpha - 1) / rho, rho = |x + i lambda|,
// so that neither lambda^(2 alpha - 1) nor (lambda^2 + x^2)^alpha can
// overflow or underflow on its own. The rounding of lambda/rho is raised to
// the power 2 alpha - 1; for |x| <= lambda, where a large alpha leaves the
// terms that count, c0 exp(-alpha log1p((x/lambda)^2)) / lambda errs only
// by the rounding of its (small) exponent instead.
//---------------------------------------------------------------------------
static double continuous_density(double c0, double alpha, double lambda,
                                 double x)
{
  const double ratio = x / lambda;
  if (std::fabs(ratio) <= 1.0) {
    return c0 * std::exp(-alpha * std::log1p(ratio * ratio)) / lambda;
  }
  const double rho = std::hypot(lambda, x);
  return c0 * std::pow(lambda / rho, 2.0 * alpha - 1.0) / rho;
}

//---------------------------------------------------------------------------
// (1/2pi) times the integral of F from X >= 0 to infinity. With
// u = lambda^2/(lambda^2 + x^2) it is c0/(4pi) B(u0; alpha - 1/2, 1/2), the
// incomplete beta function at u0 = (lambda/rho)^2; near u0 = 1 the
// complement is taken at 1 - u0 = (X/rho)^2, which keeps its digits, and
// c0 B(alpha - 1/2, 1/2) = 2 pi turns the complete part into 1/2. For a
// tiny u0, which may underflow while the integral does not, the leading
// term u0^a/a of the series is exact to rounding.
//---------------------------------------------------------------------------
static double upper_integral(double c0, double alpha, double lambda, double X)
{
  const double rho = std::hypot(lambda, X);
  const double u0 = (lambda / rho) * (lambda / rho);
  const double a = alpha - 0.5;
  if (u0 < 1.0e-17) {
    return c0 * std::pow(lambda / rho, 2.0 * a) / a / (4.0 * M_PI);
  }
  if (u0 <= 0.5) {
    return c0 * boost::math::beta(a, 0.5, u0) / (4.0 * M_PI);
  }
  const double u1 = (X / rho) * (X / rho);
  return 0.5 - c0 * boost::math::beta(0.5, a, u1) / (4.0 * M_PI);
}

//---------------------------------------------------------------------------
// Sum of F(X + 2 pi k) over k = 0, 1, ... by Euler-Maclaurin:
//   integral/(2pi) + F(X)/2 - sum_j B_2j/(2j)! (2pi)^(2j-1) F^(2j-1)(X).
// Writing F = c0 lambda^(2 alpha-1) z^-alpha conj(z)^-alpha, z = X + i lambda
// = rho e^(i theta), Leibniz's rule gives the derivatives in closed form,
//   F^(m)(X) = (-1)^m F(X) rho^-m sum_r C(m,r) (alpha)_r (alpha)_(m-r)
//              cos((m - 2r) theta),
// with rising factorials (alpha)_r; they are carried as (alpha)_r/rho^r,
// each factor below 1/tail_margin, so nothing overflows for a large alpha.
//---------------------------------------------------------------------------
static double euler_maclaurin_tail(double c0, double alpha, double lambda,
                                   double X)
{
  const int m_max = 2 * em_terms - 1;
  const double rho = std::hypot(lambda, X);
  const double theta = std::atan2(lambda, X);
  double rising[2 * em_terms];  // (alpha)_r / rho^r, r = 0..m_max
  rising[0] = 1.0;
  for (int r = 0; r < m_max; r++) rising[r + 1] = rising[r] * (alpha + r) / rho;

  double corrections = 0.0;
  double two_pi_power = 2.0 * M_PI;  // (2pi)^m for m = 2j - 1
  for (int j = 1; j <= em_terms; j++) {
    const int m = 2 * j - 1;
    double S = 0.0, binomial = 1.0;
    for (int r = 0; r <= m; r++) {
      S += binomial * rising[r] * rising[m - r] * std::cos((m - 2 * r) * theta);
      binomial = binomial * (m - r) / (r + 1);
    }
    const double bernoulli_over_factorial =
        boost::math::bernoulli_b2n<double>(j) /
        boost::math::factorial<double>(2 * j);
    // -B/(2j)! (2pi)^m F^(m)(X) with (-1)^m = -1 for the odd orders m
    corrections += bernoulli_over_factorial * two_pi_power * S;
    two_pi_power *= 4.0 * M_PI * M_PI;
  }
  const double F = continuous_density(c0, alpha, lambda, X);
  return upper_integral(c0, alpha, lambda, X) + F * (0.5 + corrections);
}

//---------------------------------------------------------------------------
// G(w) for the members alpha and lambda; 2pi-periodic and even in w. The
// terms are summed for |k| < N, N the first k >= 1 at which both tails
// may start (|2 pi k -+ w + i lambda| >= the margin for every w). For a
// large alpha the terms vanish long before k = N: once what is left is
// provably below the rounding of the sum, the loop stops there, the tail
// bounded by twice its first term plus its integral (F decreases for x > 0).
// The loop then runs a few times sqrt(alpha) at most, when the width of F,
// about lambda/sqrt(alpha), is largest before the tails may start at k = 1.
//---------------------------------------------------------------------------
double Matern::aliased_spectrum(double w) const
{
  const double c0 =
      2.0 * sqrt_pi * boost::math::tgamma_ratio(alpha, alpha - 0.5);
  const double two_pi = 2.0 * pi;
  const double margin = tail_margin * (2.0 * alpha + 2.0 * em_terms);
  const double N =
      lambda >= margin
          ? 1.0
          : std::ceil((std::sqrt(margin * margin - lambda * lambda) + pi) /
                      two_pi);

  const double centre = continuous_density(c0, alpha, lambda, w);
  double others = 0.0;
  for (double k = 1.0; k < N; k += 1.0) {
    const double below = continuous_density(c0, alpha, lambda, two_pi * k - w);
    const double sum = centre + others;
    if (below <= negligible * sum &&
        2.0 * (below + upper_integral(c0, alpha, lambda, two_pi * k - w)) <=
            negligible * sum) {
      return sum;
    }
    others += below + continuous_density(c0, alpha, lambda, two_pi * k + w);
  }
  others += euler_maclaurin_tail(c0, alpha, lambda, two_pi * N - w) +
            euler_maclaurin_tail(c0, alpha, lambda, two_pi * N + w);
  return centre + others;
}

double Matern::compute_G(double w)
{
  // A member without a value gives no spectrum; the members that hold one
  // were checked where they entered (d > 1/4, lambda > 0).
  if (std::isnan(alpha) || std::isnan(lambda)) return NaN;
  // Fold w into [0, pi]: the spectrum of the samples is periodic and even.
  const double folded = std::fabs(std::remainder(w, 2.0 * pi));
  if (std::isnan(folded)) return NaN;
  try {
    return aliased_spectrum(folded);
  } catch (std::exception& e) {
    std::cerr << "Matern: the spectrum failed for d=" << alpha / 2.0
              << ", lambda=" << lambda << ", w=" << w << ": " << e.what()
              << std::endl;
    exit(EXIT_FAILURE);
  }
}

void Matern::mactrick(int m, double* gamma, double* h)
{
  ::mactrick(m, gamma, h);
}

void Matern::compute_impulse_response(int m, double* h)
{
  set_noise_parameters(nullptr);
  double* gamma = scratch_array(static_cast<std::size_t>(m),
                                "Matern: no memory for the autocovariance");
  covariance(alpha / 2.0, lambda, m, gamma);
  mactrick(m, gamma, h);
  delete[] gamma;
}

double Matern::compute_penalty(double* param)
{
  double penalty = 0.0;
  if (Nparam == 0) return penalty;

  if (estimate_d) {
    penalty += range_penalty(param[0], d_min, d_max, d_penalty_scale);
  }
  if (estimate_d && estimate_lambda) {
    const double lambda_ = param[1];
    if (lambda_ < lambda_min_with_d) {
      param[1] = lambda_min_with_d;
      penalty += lambda_scale_with_d * std::fabs(lambda_min_with_d - lambda_);
    }
  } else if (estimate_lambda) {
    const double lambda_ = param[0];
    if (lambda_ < lambda_min_alone) {
      param[0] = lambda_min_alone;
      penalty += lambda_scale_alone * std::fabs(lambda_min_alone - lambda_);
    }
  }
  return penalty;
}

//--- d and lambda each judged by its own part of the penalty, in the order
//    of the slice. lambda has no upper end.
std::string Matern::region_violation(double* param, int first,
                                     const std::string& name)
{
  std::string text;
  if (Nparam == 0) return text;

  std::vector<double> clamped(param, param + Nparam);
  if (!(compute_penalty(clamped.data()) > 0.0)) return text;
  if (estimate_d && clamped[0] != param[0]) {
    text += outside_region_text(first, "d of " + name, param[0],
                                interval_text(d_min, d_max));
  }
  const int k = estimate_d ? 1 : 0;  // lambda's entry in the slice
  if (estimate_lambda && clamped[k] != param[k]) {
    const double lambda_min =
        estimate_d ? lambda_min_with_d : lambda_min_alone;
    text += outside_region_text(first + k, "lambda of " + name, param[k],
                                exact_text(lambda_min) + " or more");
  }
  return text;
}

//--- Asks only for values that have none yet; the slice is not written.
//    A typed-in d meets the limits of a fixed one.
void Matern::set_noise_parameters(double*)
{
  if (Nparam == 0) return;
  if (std::isnan(alpha)) {
    std::cout << "Enter parameter value of d: ";
    const double d = read_console_double("the Matern parameter d");
    check_d(d, "console");
    alpha = 2.0 * d;
  }
  if (std::isnan(lambda)) {
    std::cout << "Enter parameter value of lambda: ";
    lambda = read_console_double("the Matern parameter lambda");
    check_lambda(lambda, "console");
  }
}

void Matern::show(double* param, double* error, double sigma)
{
  const double d_s = std::isnan(alpha) ? param[0] : alpha / 2.0;
  const double sigma_yr = sigma_per_year(sigma, d_s);
  JSON* json = JSON::getInstance("driftfit.json");

  std::cout << "sigma     = " << sigma_yr << " " << unit << "/yr^" << 0.5 * d_s
            << std::endl;

  double d, lambda_;
  if (Nparam == 0) {
    d = alpha / 2.0;
    lambda_ = lambda;
    printf("d         = %8.4lf (fixed)\n", d);
    printf("kappa     = %8.4lf (fixed)\n", -2.0 * d);
    printf("lambda     = %le (fixed)\n", lambda_);
  } else if (estimate_d && !estimate_lambda) {
    d = param[0];
    lambda_ = lambda;
    printf("d         = %8.4lf +/- %6.4lf\n", d, error[0]);
    printf("kappa     = %8.4lf +/- %6.4lf\n", -2.0 * d, 2.0 * error[0]);
    printf("lambda    = %le (fixed)\n", lambda_);
  } else if (!estimate_d) {
    d = alpha / 2.0;
    lambda_ = param[0];
    printf("d         = %8.4lf (fixed)\n", d);
    printf("kappa     = %8.4lf (fixed)\n", -2.0 * d);
    printf("lambda    = %le +/- %le\n", lambda_, error[0]);
  } else {
    d = param[0];
    lambda_ = param[1];
    printf("d         = %8.4lf +/- %6.4lf\n", d, error[0]);
    printf("kappa     = %8.4lf +/- %6.4lf\n", -2.0 * d, 2.0 * error[0]);
    printf("lambda    = %le +/- %le\n", lambda_, error[1]);
  }
  json->write_double("d", d, false);
  json->write_double("kappa", -2.0 * d, false);
  json->write_double("lambda", lambda_, false);
}
