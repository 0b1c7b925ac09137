// Powerlaw.cpp
#include "Powerlaw.h"

#include <cmath>
#include <cstdlib>
#include <iomanip>
#include <iostream>

#include "JSON.h"
#include "Observations.h"

//--- Admissible region of an estimated d. The upper end stays below the
//    stationarity limit 0.5, where Gamma(1-2d) has its pole.
static const double d_min = -0.5;
static const double d_max = 0.499;
//--- Cost per unit distance outside the region: large enough that the
//    simplex never prefers a clamped point to an admissible one.
static const double penalty_scale = 1.0e8;
//--- Slack of the range check of the autocovariance, so that a clamped
//    value at the bound itself is accepted.
static const double range_tolerance = 1.0e-6;
//--- Seconds in a year of 365.25 days.
static const double seconds_per_year = 31557600.0;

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
  // Lag 0: Gamma(1-2d)/Gamma(1-d)^2. The range check keeps 1-2d above
  // 0.0019 and 1-d between 0.5 and 1.5, clear of the poles: tgamma is finite.
  t[0] = std::tgamma(1.0 - 2.0 * d_) / std::pow(std::tgamma(1.0 - d_), 2.0);
  // Later lags by the ratio gamma(i)/gamma(i-1) = (d + i - 1)/(i - d),
  // which avoids the overflow of Gamma(i + d) for long series.
  for (int i = 1; i < m; i++) {
    t[i] = t[i - 1] * (d_ + i - 1.0) / (i - d_);
  }
}

void Powerlaw::show(double* param, double* error, double sigma)
{
  JSON* json = JSON::getInstance("driftfit.json");
  const double fs = Observations::getInstance().get_fs();
  const double T = 1.0 / (seconds_per_year * fs);  // sampling interval, yr
  const double d_ = current_d(param);
  // Driving noise per year: a power-law amplitude scales with T^(d/2).
  const double sigma_yr = sigma / std::pow(T, 0.5 * d_);

  std::cout << "sigma     = " << sigma_yr << " " << unit << "/yr^" << 0.5 * d_
            << std::endl;
  std::cout << std::fixed << std::setprecision(4);
  if (estimate_d) {
    std::cout << "d         = " << d_ << " +/- " << error[0] << std::endl;
    std::cout << "kappa     = " << -2.0 * d_ << " +/- " << 2.0 * error[0]
              << std::endl;
  } else {
    std::cout << "d         = " << d_ << " (fixed)" << std::endl;
    std::cout << "kappa     = " << -2.0 * d_ << " (fixed)" << std::endl;
  }
  json->write_double("sigma", sigma_yr, false);
  json->write_double("d", d_, false);
  json->write_double("kappa", -2.0 * d_, false);
}

double Powerlaw::compute_penalty(double* param)
{
  if (!estimate_d) return 0.0;
  const double x = param[0];
  if (x > d_max) {
    param[0] = d_max;
    return penalty_scale * (x - d_max);
  }
  if (x < d_min) {
    param[0] = d_min;
    return penalty_scale * (d_min - x);
  }
  return 0.0;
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
