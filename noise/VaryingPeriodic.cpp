// VaryingPeriodic.cpp
#include "VaryingPeriodic.h"

#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <iostream>

#include "JSON.h"
#include "mactrick.h"
#include "range_penalty.h"
#include "scratch_array.h"

//--- Admissible region of an estimated phi: below 0.5 the peak is too
//    broad to be a periodic signal; 1 itself has no finite variance.
static const double phi_min = 0.5;
static const double phi_max = 0.999999;
static const double penalty_scale = 1.0e5;

//--- The variance 0.5/(1 - phi^2) is finite and positive only for
//    |phi| < 1. Written so that NaN fails.
static void check_phi(double phi, const char* source)
{
  if (!(std::fabs(phi) < 1.0)) {
    std::cerr << "VaryingPeriodic: phi (" << source
              << ") must lie between -1 and 1, not " << phi << std::endl;
    exit(EXIT_FAILURE);
  }
}

VaryingPeriodic::VaryingPeriodic(double period)
{
  pi = 3.141592653589793;
  NaN = std::sqrt(-1.0);
  omega = 2.0 * pi / period;
  unit = read_physical_unit();
  if (read_optional_double("phi_varying_fixed", phi)) {
    Nparam = 0;
    check_phi(phi, "phi_varying_fixed");
  } else {
    phi = NaN;
    Nparam = 1;
  }
}

//--- The damping factor phi^i is built up lag by lag.
void VaryingPeriodic::covariance(double phi_, int m, double* t) const
{
  check_phi(phi_, "the noise parameters");
  t[0] = 0.5 / (1.0 - phi_ * phi_);
  double a = t[0];
  for (int i = 1; i < m; i++) {
    a *= phi_;
    t[i] = std::cos(i * omega) * a;
  }
}

//--- The stored phi once it holds a value, else the slice.
void VaryingPeriodic::get_covariance(double* param, int m, double* t)
{
  covariance(std::isnan(phi) ? param[0] : phi, m, t);
}

//---------------------------------------------------------------------------
// t[i] is half the mean of phi^i e^(+-i omega i)/(1 - phi^2), the
// autocovariances of two first-order autoregressions with the complex
// coefficients phi e^(+-i omega), whose spectra are
// 1/(1 - 2 phi cos(w -+ omega) + phi^2). Half their mean is 0.25 times
// their sum, so that (1/2pi) times the integral of G over (-pi, pi) is the
// variance t[0] = 0.5/(1 - phi^2).
//---------------------------------------------------------------------------
double VaryingPeriodic::compute_G(double w)
{
  if (std::isnan(phi)) {
    std::cerr << "phi_fixed is not set!!! ERROR" << std::endl;
    exit(EXIT_FAILURE);
  }
  const double phi2 = phi * phi;
  return 0.25 * (1.0 / (1.0 - 2.0 * phi * std::cos(omega + w) + phi2) +
                 1.0 / (1.0 - 2.0 * phi * std::cos(w - omega) + phi2));
}

void VaryingPeriodic::mactrick(int m, double* gamma, double* h)
{
  ::mactrick(m, gamma, h);
}

void VaryingPeriodic::compute_impulse_response(int m, double* h)
{
  double* gamma =
      scratch_array(static_cast<std::size_t>(m),
                    "VaryingPeriodic: no memory for the autocovariance");
  if (Nparam == 1) set_noise_parameters(nullptr);
  covariance(phi, m, gamma);
  mactrick(m, gamma, h);
  delete[] gamma;
}

double VaryingPeriodic::compute_penalty(double* param)
{
  if (Nparam == 0) return 0.0;
  return range_penalty(param[0], phi_min, phi_max, penalty_scale);
}

std::string VaryingPeriodic::region_violation(double* param, int first,
                                              const std::string& name)
{
  if (Nparam == 0) return std::string();
  return range_violation(param[0], phi_min, phi_max, first, "phi of " + name);
}

//--- Asks at every call while phi is estimated; the slice is not written.
//    Any value gives a spectrum; the autocovariance, which the impulse
//    response needs, checks it.
void VaryingPeriodic::set_noise_parameters(double*)
{
  if (Nparam == 1) {
    std::cout << "Enter value for phi: ";
    phi = read_console_double("phi");
  }
}

void VaryingPeriodic::show(double* param, double* error, double sigma)
{
  JSON* json = JSON::getInstance("driftfit.json");
  // No per-year conversion: the noise has no spectral index.
  std::cout << "sigma     = " << sigma << " " << unit << std::endl;
  json->write_double("sigma", sigma, false);
  if (Nparam == 1) {
    std::cout << "phi       = " << param[0] << " +/- " << error[0] << std::endl;
    json->write_double("phi", param[0], false);
  } else {
    std::cout << "phi       = " << phi << " (fixed)" << std::endl;
    json->write_double("phi", phi, false);
  }
}
