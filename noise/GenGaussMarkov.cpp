// GenGaussMarkov.cpp
//
// Autocovariance. With psi_k = (d)_k/k! phi^k the weights of the filter,
//   t[h] = sum_k psi_k psi_{k+h} = (d)_h/h! phi^h F_h,
//   F_h  = 2F1(d, d+h; h+1; phi^2).
// Only the two highest F_h are summed as series; the others follow from the
// contiguous recurrence run downwards, which is the stable direction here,
// so that one call costs two series and O(m) operations.
#include "GenGaussMarkov.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>

// Boost 1.74's hypergeometric_pFq header uses lgamma and expm1 without
// including them itself.
#include <boost/math/special_functions/expm1.hpp>
#include <boost/math/special_functions/gamma.hpp>
#include <boost/math/special_functions/hypergeometric_pFq.hpp>

#include "JSON.h"
#include "exact_text.h"
#include "powerlaw_terms.h"
#include "range_penalty.h"
#include "scratch_array.h"

//--- The series of 2F1(d+h, d; h+1; z) shrinks like z^k: it needs about
//    18/(1-phi) terms for double precision, 1.8e7 at the smallest admissible
//    1-phi of 1e-6. The library's default limit of 1e6 terms would stop the
//    sum early without any error, so the limit is raised; whatever still
//    does not converge is caught by series_truncated below.
static const std::uintmax_t max_series_terms = 100000000;
typedef boost::math::policies::policy<
    boost::math::policies::max_series_iterations<max_series_terms> >
    long_series_policy;

//--- Below (1-phi)^2 = 1e-15, phi^2 rounds to within a few ulps of 1 and the
//    series cannot be summed: use the pure power-law limit phi = 1 instead.
static const double powerlaw_limit_threshold = 1.0e-15;
//--- d below this counts as zero: the filter is the identity.
static const double vanishing_d = 1.0e-15;
//--- Relative size of the neglected tail above which a series counts as
//    not converged.
static const double series_tolerance = 1.0e-12;
//--- Cost per unit distance outside the admissible region.
static const double penalty_scale = 1.0e5;
//--- Admissible region of the estimated parameters.
static const double d_min = 0.01;
static const double d_max = 1.5;
static const double one_minus_phi_min = 1.0e-6;
static const double one_minus_phi_max = 0.999;
//--- log10 of the bound "absent" when 1-phi is not positive.
static const double no_log10 = 9.9e99;
//--- Largest |d| of a fixed GGM. Its report gives the driving noise per
//    year, sigma / T^(d/2) with T the sampling interval in years, which
//    leaves the range of a double from |d| = 240.6 on for daily data (and
//    prints inf, or 0 for a negative d) and from |d| of about 80 on for
//    1-s data. Up to |d| = 50 the factor T^(-d/2) stays within 1e+-188
//    for every sampling interval from one second on, so that the sigma per
//    year of any sensible sigma is a finite, non-zero double (the console's
//    fixed notation may still show a tiny one as 0). An estimated d lies
//    between 0.01 and 1.5.
static const double d_abs_max = 50.0;

//---------------------------------------------------------------------------
// True when the series sum_k t_k of 2F1(a1, a2; b1; z) still had a tail
// larger than series_tolerance*|F| after max_series_terms terms, that is
// when the library stopped at its limit instead of at convergence. t_N is
// formed from log-Gamma values (lgamma keeps the Pochhammer symbols finite);
// beyond N the term ratios lie between z and r_N, so the tail is at most
// t_N r/(1-r) with r the larger of the two.
//---------------------------------------------------------------------------
static bool series_truncated(double a1, double a2, double b1, double z,
                             double F)
{
  const double N = static_cast<double>(max_series_terms);
  // A non-positive integer upper parameter ends the series early.
  if (a1 <= 0.0 && a1 == std::floor(a1)) return false;
  if (a2 <= 0.0 && a2 == std::floor(a2)) return false;
  if (z == 0.0) return false;
  const double log_tN = std::lgamma(a1 + N) - std::lgamma(a1) +
                        std::lgamma(a2 + N) - std::lgamma(a2) -
                        std::lgamma(b1 + N) + std::lgamma(b1) -
                        std::lgamma(N + 1.0) + N * std::log(z);
  const double rN = (a1 + N) * (a2 + N) / ((b1 + N) * (N + 1.0)) * z;
  const double r = std::fmax(rN, z);
  if (!(r < 1.0)) return true;
  const double tail = std::exp(log_tN) * r / (1.0 - r);
  return !(tail <= series_tolerance * std::fabs(F));
}

//---------------------------------------------------------------------------
// F_h = 2F1(d+h, d; h+1; z) by the library, with its failures (no
// convergence, overflow) turned into a message and exit status 1.
//---------------------------------------------------------------------------
static double ggm_series(double d, int h, double z, double one_minus_phi)
{
  const double a1 = d + h, a2 = d, b1 = h + 1.0;
  double F;
  try {
    F = boost::math::hypergeometric_pFq({a1, a2}, {b1}, z,
                                        static_cast<double*>(nullptr),
                                        long_series_policy());
  } catch (std::exception& e) {
    std::cerr << "GGM: the hypergeometric function failed for d=" << d
              << ", 1-phi=" << one_minus_phi << ": " << e.what()
              << std::endl;
    exit(EXIT_FAILURE);
  }
  if (series_truncated(a1, a2, b1, z, F)) {
    std::cerr << "GGM: the hypergeometric series does not converge for d="
              << d << ", 1-phi=" << one_minus_phi
              << " (|phi| too close to 1)" << std::endl;
    exit(EXIT_FAILURE);
  }
  return F;
}

//---------------------------------------------------------------------------
// A fixed d (kappa_fixed, or the noise parameters used without the
// penalty) must lie within d_abs_max of 0. Written so that NaN fails.
//---------------------------------------------------------------------------
static void check_d(double d, const char* source)
{
  if (!(std::fabs(d) <= d_abs_max)) {
    std::cerr << "GGM: d (" << source << ") must lie between " << -d_abs_max
              << " and " << d_abs_max << ", not " << exact_text(d)
              << std::endl;
    exit(EXIT_FAILURE);
  }
}

GenGaussMarkov::GenGaussMarkov(double d)
{
  d_fixed = d;
  NaN = std::sqrt(-1.0);

  unit = read_physical_unit();

  if (!std::isnan(d_fixed)) {
    check_d(d_fixed, "kappa_fixed");
    one_minus_phi = read_required_double("GGM_1mphi");
    Nparam = 0;
  } else if (read_optional_double("GGM_1mphi", one_minus_phi)) {
    Nparam = 1;
  } else {
    one_minus_phi = NaN;
    Nparam = 2;
  }
  if (!std::isnan(one_minus_phi)) {
    check_one_minus_phi(one_minus_phi, "GGM_1mphi");
  }
}

//---------------------------------------------------------------------------
// The filter (1 - phi B)^(-d) and the series in phi^2 need |phi| < 1, that
// is 0 < 1-phi < 2 (1-phi = 1 is white noise).
//---------------------------------------------------------------------------
void GenGaussMarkov::check_one_minus_phi(double a,
                                         const std::string& source) const
{
  if (!(a > 0.0 && a < 2.0)) {
    std::cerr << "GGM: " << source << " must lie between 0 and 2 (|phi| < 1),"
              << " not " << a << std::endl;
    exit(EXIT_FAILURE);
  }
}

void GenGaussMarkov::current_values(const double* param, double& d,
                                    double& a) const
{
  if (Nparam == 0) {
    d = d_fixed;
    a = one_minus_phi;
  } else if (Nparam == 1) {
    d = param[0];
    a = one_minus_phi;
  } else {
    d = param[0];
    a = param[1];
  }
}

double GenGaussMarkov::backward(double a, double b, double c, double z,
                                double F, double F1)
{
  return (((b - a) * z + 1.0 - c) * F + (c - b) * a * z * F1 / c) / (1.0 - c);
}

//---------------------------------------------------------------------------
// phi = 1: the autocovariance of pure power-law noise, which is finite only
// for d < 0.5. Gamma(1-2d) has its pole at d = 0.5 and is negative just
// above it, so a variance that is not positive and finite means that these
// parameters have no stationary covariance.
//---------------------------------------------------------------------------
void GenGaussMarkov::powerlaw_limit(double d, double a, int m, double* t) const
{
  if (d > 0.75) {
    std::cerr << "kappa is smaller than -1.5 (" << -2.0 * d << ") which is "
              << " non-stationary. Cannot use this formula." << std::endl;
    std::cerr << "1-phi: " << a << std::endl;
    exit(EXIT_FAILURE);
  }
  powerlaw_autocovariance(d, m, t);
  if (!(t[0] > 0.0 && std::isfinite(t[0]))) {
    std::cerr << "GGM: 1-phi=" << a << " is so small that the noise is pure"
              << " power-law noise, which has no finite variance for d=" << d
              << " (d must lie below 0.5)" << std::endl;
    exit(EXIT_FAILURE);
  }
}

//---------------------------------------------------------------------------
// F[m-1] and F[m-2] (only F[0] when m = 1), the starting values of the
// downward recurrence.
//---------------------------------------------------------------------------
void GenGaussMarkov::top_values(double d, double a, int m, double* F) const
{
  const double z = (1.0 - a) * (1.0 - a);
  F[m - 1] = ggm_series(d, m - 1, z, a);
  if (m >= 2) F[m - 2] = ggm_series(d, m - 2, z, a);
}

void GenGaussMarkov::get_covariance(double* param, int m, double* t)
{
  double d, a;
  current_values(param, d, a);
  check_d(d, "the noise parameters");
  const double phi = 1.0 - a;
  const double z = phi * phi;

  if (a * a < powerlaw_limit_threshold) {
    powerlaw_limit(d, a, m, t);
    return;
  }

  double* F = scratch_array(static_cast<std::size_t>(m), "bad_alloc caught");

  if (std::fabs(d) < vanishing_d) {
    for (int j = 0; j < m; j++) F[j] = 1.0;
  } else {
    top_values(d, a, m, F);
    for (int k = m - 3; k >= 0; k--) {
      F[k] = backward(d + k + 1.0, d, k + 2.0, z, F[k + 1], F[k + 2]);
    }
  }

  // t[j] = (d)_j/j! phi^j F_j, the factor built up lag by lag.
  double s = 1.0;
  for (int j = 0; j < m; j++) {
    t[j] = F[j] * s;
    if (!std::isfinite(t[j])) {
      std::cout << "Trouble in paradise!" << std::endl;
      std::cout << "i=" << j << ", d=" << d << ", 1-phi=" << a << std::endl;
      exit(EXIT_FAILURE);
    }
    s = s * (d + j) * phi / (j + 1.0);
  }
  delete[] F;
}

double GenGaussMarkov::compute_G(double w)
{
  const double d = d_fixed, a = one_minus_phi;
  const double sin_half = std::sin(0.5 * w);
  // |1 - phi e^{-iw}|^2 = (1-phi) 4 sin^2(w/2) + (1-phi)^2
  return 1.0 / std::pow((1.0 - a) * 4.0 * sin_half * sin_half + a * a, d);
}

void GenGaussMarkov::compute_impulse_response(int m, double* h)
{
  double* scratch = (Nparam > 0) ? new double[Nparam] : nullptr;
  set_noise_parameters(scratch);
  delete[] scratch;

  // For |phi| > 1 the weights grow geometrically and a simulation built
  // on them would overflow; phi = 1 is the pure power-law filter.
  if (!(one_minus_phi >= 0.0 && one_minus_phi <= 2.0)) {
    std::cerr << "GGM: the impulse response needs 1-phi between 0 and 2"
              << " (|phi| <= 1), not " << one_minus_phi << std::endl;
    exit(EXIT_FAILURE);
  }

  // psi_i = psi_{i-1} (d + i - 1)/i phi: the weights of (1 - phi B)^(-d).
  const double phi = 1.0 - one_minus_phi;
  h[0] = 1.0;
  for (int i = 1; i < m; i++) h[i] = h[i - 1] * (d_fixed + i - 1.0) / i * phi;
}

//---------------------------------------------------------------------------
// Cost of an estimated 1-phi outside max(1e-6, 10^(4d-9)) .. 0.999, the
// lower end taken from the unclamped d; clamps one_minus_phi_ in place.
// Below 10^(4d-9) the series of the autocovariance needs more terms than
// it can sum (about 18/(1-phi)), the more so the larger d.
//---------------------------------------------------------------------------
double GenGaussMarkov::one_minus_phi_penalty(double d,
                                             double& one_minus_phi_) const
{
  const double a = one_minus_phi_;
  const double L = 4.0 * d - 9.0;
  const double ell = (a > 0.0) ? std::log10(a) : no_log10;
  double penalty = 0.0;
  if (L > ell) {
    one_minus_phi_ = std::pow(10.0, L);
    penalty += penalty_scale * (L - ell);
  } else if (a > one_minus_phi_max) {
    one_minus_phi_ = one_minus_phi_max;
    penalty += penalty_scale * (a - one_minus_phi_max);
  } else if (a < one_minus_phi_min) {
    one_minus_phi_ = one_minus_phi_min;
    penalty += penalty_scale * (one_minus_phi_min - a);
    if (L > -6.0) {
      one_minus_phi_ = std::pow(10.0, L);
      penalty += penalty_scale * (6.0 + L);
    }
  }
  return penalty;
}

//---------------------------------------------------------------------------
// Admissible region: 0.01 <= d <= 1.5 and
// max(1e-6, 10^(4d-9)) <= 1-phi <= 0.999. The d-dependent lower bound keeps
// the variance, which grows like (1-phi)^(1-2d) for d > 0.5, representable.
//---------------------------------------------------------------------------
double GenGaussMarkov::compute_penalty(double* param)
{
  double penalty = 0.0;
  if (Nparam == 0) return penalty;

  if (Nparam == 2) penalty += one_minus_phi_penalty(param[0], param[1]);
  penalty += range_penalty(param[0], d_min, d_max, penalty_scale);
  return penalty;
}

//--- d and 1-phi each judged by its own part of the penalty, in the order
//    of the slice. The lower end of 1-phi follows d only for an admissible
//    d: beside a d outside its region, 1-phi is judged by its fixed ends.
std::string GenGaussMarkov::region_violation(double* param, int first,
                                             const std::string& name)
{
  std::string text;
  if (Nparam == 0) return text;

  const double d = param[0];
  const std::string d_text =
      range_violation(d, d_min, d_max, first, "d of " + name);
  text += d_text;
  if (Nparam == 2 && !d_text.empty()) {
    text += range_violation(param[1], one_minus_phi_min, one_minus_phi_max,
                            first + 1, "1-phi of " + name);
    return text;
  }
  double a = Nparam == 2 ? param[1] : 0.0;
  if (Nparam == 2 && one_minus_phi_penalty(d, a) > 0.0) {
    const double lo =
        std::max(one_minus_phi_min, std::pow(10.0, 4.0 * d - 9.0));
    text += outside_region_text(
        first + 1, "1-phi of " + name, param[1],
        interval_text(lo, one_minus_phi_max) + " (the lower end is max(" +
            exact_text(one_minus_phi_min) + ", 10^(4d-9)) for d = " +
            exact_text(d) + ")");
  }
  return text;
}

void GenGaussMarkov::set_noise_parameters(double* param)
{
  if (Nparam == 0) return;
  if (std::isnan(d_fixed)) {
    std::cout << "Enter parameter value of d: ";
    d_fixed = read_console_double("the GGM parameter d");
    param[0] = d_fixed;
  }
  if (Nparam == 2 && std::isnan(one_minus_phi)) {
    std::cout << "Enter parameter value of 1-phi: ";
    // Any value gives a spectrum (1-phi = 0 is pure power-law noise); the
    // impulse response checks the values that it can use.
    one_minus_phi = read_console_double("the GGM parameter 1-phi");
    param[1] = one_minus_phi;
  }
}

void GenGaussMarkov::show(double* param, double* error, double sigma)
{
  JSON* json = JSON::getInstance("driftfit.json");
  const double d_s = std::isnan(d_fixed) ? param[0] : d_fixed;
  const double sigma_yr = sigma_per_year(sigma, d_s);

  std::cout << "sigma     = " << sigma_yr << " " << unit << "/yr^" << 0.5 * d_s
            << std::endl;
  json->write_double("sigma", sigma_yr, false);

  double d, a;
  if (Nparam == 0) {
    d = d_fixed;
    a = one_minus_phi;
    printf("d         = %8.4lf (fixed)\n", d);
    printf("kappa     = %8.4lf (fixed)\n", -2.0 * d);
    printf("1-phi     = %le (fixed)\n", a);
  } else {
    d = param[0];
    a = (Nparam == 1) ? one_minus_phi : param[1];
    printf("d         = %8.4lf +/- %6.4lf\n", d, error[0]);
    printf("kappa     = %8.4lf +/- %6.4lf\n", -2.0 * d, 2.0 * error[0]);
    if (Nparam == 1) {
      printf("1-phi     = %le (fixed)\n", a);
    } else {
      printf("1-phi     = %le +/- %le\n", a, error[1]);
    }
  }
  json->write_double("d", d, false);
  json->write_double("kappa", -2.0 * d, false);
  json->write_double("1-phi", a, false);
}
