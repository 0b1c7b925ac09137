// powerlaw_terms.cpp
#include "powerlaw_terms.h"

#include <cmath>
#include <iomanip>
#include <iostream>

#include "JSON.h"
#include "Observations.h"

//--- Seconds in a year of 365.25 days.
static const double seconds_per_year = 31557600.0;

void powerlaw_autocovariance(double d, int m, double* t)
{
  // Lag 0: Gamma(1-2d)/Gamma(1-d)^2. The callers keep d clear of the pole
  // of Gamma(1-2d) at 0.5 or check the result.
  t[0] = std::tgamma(1.0 - 2.0 * d) / std::pow(std::tgamma(1.0 - d), 2.0);
  // Later lags by the ratio gamma(i)/gamma(i-1) = (d + i - 1)/(i - d),
  // which avoids the overflow of Gamma(i + d) for long series.
  for (int i = 1; i < m; i++) t[i] = t[i - 1] * (d + i - 1.0) / (i - d);
}

double sigma_per_year(double sigma, double d)
{
  const double fs = Observations::getInstance().get_fs();
  const double T = 1.0 / (seconds_per_year * fs);  // sampling interval, yr
  return sigma / std::pow(T, 0.5 * d);
}

void show_powerlaw(double sigma, double d, bool estimated, const double* error,
                   const std::string& unit)
{
  JSON* json = JSON::getInstance("driftfit.json");
  const double sigma_yr = sigma_per_year(sigma, d);

  std::cout << "sigma     = " << sigma_yr << " " << unit << "/yr^" << 0.5 * d
            << std::endl;
  std::cout << std::fixed << std::setprecision(4);
  if (estimated) {
    std::cout << "d         = " << d << " +/- " << error[0] << std::endl;
    std::cout << "kappa     = " << -2.0 * d << " +/- " << 2.0 * error[0]
              << std::endl;
  } else {
    // A fixed d has no standard error of its own.
    std::cout << "d         = " << d << " (fixed)" << std::endl;
    std::cout << "kappa     = " << -2.0 * d << " (fixed)" << std::endl;
  }
  json->write_double("sigma", sigma_yr, false);
  json->write_double("d", d, false);
  json->write_double("kappa", -2.0 * d, false);
}
