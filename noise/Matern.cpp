// Matern.cpp
#include "Matern.h"

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>

#include <boost/math/special_functions/bessel.hpp>

#include "JSON.h"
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
// The Matern function is a covariance with t(0) = 1 only for nu > 0, that
// is d > 1/4 (at d = 1/4 the normalisation 1/Gamma(nu) vanishes and below
// it the spectrum's Gamma(alpha - 1/2) changes sign). lambda must be
// positive: lambda = 0 makes every lag equal to the variance and a negative
// lambda gives negative Bessel arguments. Written so that NaN fails.
//---------------------------------------------------------------------------
static void check_d(double d, const char* source)
{
  if (!(d > 0.25 && std::isfinite(d))) {
    std::cerr << "Matern: d (" << source << ") must be larger than 0.25, not "
              << d << std::endl;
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
// G(w) = lambda^(2 alpha - 1) / (lambda^2 + w^2)^alpha
//        / (sqrt(pi) Gamma(alpha - 1/2)/(2 pi Gamma(alpha))),
// normalised so that (1/2pi) times its integral over the whole real line
// is 1, the variance.
//---------------------------------------------------------------------------
double Matern::compute_G(double w)
{
  const double norm =
      sqrt_pi * std::tgamma(alpha - 0.5) / (2.0 * pi * std::tgamma(alpha));
  return std::pow(lambda, 2.0 * alpha - 1.0) / norm /
         std::pow(lambda * lambda + w * w, alpha);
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

//--- Asks only for values that have none yet; the slice is not written.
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
