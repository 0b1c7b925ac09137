// powerlaw_terms.h
//
// Arithmetic of power-law noise shared by the components that contain it:
// pure power-law noise, its approximation with a start, and the
// generalised Gauss-Markov noise in its phi = 1 limit; the amplitude per
// year also serves the Matern component.
#ifndef POWERLAW_TERMS_H
#define POWERLAW_TERMS_H

#include <string>

//--- Autocovariance at lags 0..m-1 of the fractional difference filter
//    (1 - B)^(-d) driven by unit white noise, for stationary d < 0.5:
//    t[0] = Gamma(1-2d)/Gamma(1-d)^2 and the ratio of consecutive lags.
void powerlaw_autocovariance(double d, int m, double* t);

//--- Standard deviation sigma of the driving noise per sample converted to
//    per year, for noise whose amplitude scales with T^(d/2), T the
//    sampling interval in years (from the observations' sampling rate).
double sigma_per_year(double sigma, double d);

//--- Report of a power-law component with fractional difference d on the
//    console and in the results file: sigma per year, d and kappa = -2d,
//    with their standard errors (error[0] is that of d) when d is
//    estimated, "(fixed)" otherwise.
void show_powerlaw(double sigma, double d, bool estimated, const double* error,
                   const std::string& unit);

#endif
