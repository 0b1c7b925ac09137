// Powerlaw.cpp
#include "Powerlaw.h"

#include <cmath>
#include <cstdlib>
#include <iostream>

#include "powerlaw_terms.h"
#include "range_penalty.h"

//--- Admissible region of an estimated d. The upper end stays below the
//    stationarity limit 0.5, where Gamma(1-2d) has its pole.
static const double d_min = -0.5;
static const double d_max = 0.499;
//--- Cost per unit distance outside the region.
static const double penalty_scale = 1.0e8;
//--- Slack of the range check of the autocovariance, so that a clamped
//    value at the bound itself is accepted.
static const double range_tolerance = 1.0e-6;

Powerlaw::Powerlaw(double d_)
{
  unit = read_physical_unit();
  d_fixed = d_;
  estimate_d = std::isnan(d_);
  // The spectrum reads d; until the console entry sets it, use the fixed
  // value (NaN for an estimated d).
  d = d_fixed;
}

void Powerlaw::get_covariance(double* param, int m, double* t)
{
  const double d_ = current_d(param);
  // Written so that a NaN d fails the test as well.
  if (!(d_ - range_tolerance < d_max && d_ + range_tolerance > d_min)) {
    std::cerr << "d is outside its possible range: " << d_ << std::endl;
    exit(EXIT_FAILURE);
  }
  // The range check keeps 1-2d above 0.0019 and 1-d between 0.5 and 1.5,
  // clear of the poles: tgamma is finite.
  powerlaw_autocovariance(d_, m, t);
}

void Powerlaw::show(double* param, double* error, double sigma)
{
  show_powerlaw(sigma, current_d(param), estimate_d, error, unit);
}

double Powerlaw::compute_penalty(double* param)
{
  if (!estimate_d) return 0.0;
  return range_penalty(param[0], d_min, d_max, penalty_scale);
}

std::string Powerlaw::region_violation(double* param, int first,
                                       const std::string& name)
{
  if (!estimate_d) return std::string();
  return range_violation(param[0], d_min, d_max, first, "d of " + name);
}

void Powerlaw::set_noise_parameters(double* param)
{
  if (estimate_d) {
    std::cout << "Enter value of fractional difference d:";
    d_fixed = read_console_double("the fractional difference d");
  }
  d = d_fixed;
  if (estimate_d) param[0] = d_fixed;
}

double Powerlaw::compute_G(double lambda)
{
  return 1.0 / std::pow(2.0 * std::sin(0.5 * lambda), 2.0 * d);
}

void Powerlaw::compute_impulse_response(int m, double* h)
{
  if (estimate_d && std::isnan(d_fixed)) {
    std::cout << "Enter value of fractional difference d:";
    d_fixed = read_console_double("the fractional difference d");
  }
  // Coefficients of (1 - B)^(-d): h[i] = Gamma(i + d)/(Gamma(d) i!), by
  // their ratio so that no Gamma function overflows.
  h[0] = 1.0;
  for (int i = 1; i < m; i++) {
    h[i] = h[i - 1] * (d_fixed + i - 1.0) / i;
  }
}
