// Powerlaw.h
//
// Power-law noise: white noise passed through the fractional difference
// filter (1 - B)^(-d), B the backward shift. Its spectrum is proportional
// to (2 sin(w/2))^(-2d), the frequency to the power kappa = -2d at low
// frequencies. The autocovariance exists for stationary d < 0.5 only.
#ifndef POWERLAW_H
#define POWERLAW_H

#include <string>

#include "NoiseModelBaseClass.h"

class Powerlaw : public NoiseModelBaseClass
{
 private:
  bool estimate_d;
  double d;        // value used by the spectrum, set by the console entry
  double d_fixed;  // constructor argument, or the value typed in
  std::string unit;

  double current_d(const double* param) const
  {
    return estimate_d ? param[0] : d_fixed;
  }

 public:
  //--- d NaN: d is estimated (slice [d]); otherwise fixed (empty slice).
  explicit Powerlaw(double d);

  void get_covariance(double* param, int m, double* t) override;
  void show(double* param, double* error, double sigma) override;
  int get_Nparam(void) override { return estimate_d ? 1 : 0; }
  double get_d_fixed(void) override { return d_fixed; }
  double compute_penalty(double* param) override;
  void set_noise_parameters(double* param) override;
  double compute_G(double lambda) override;
  void compute_impulse_response(int m, double* h) override;
  std::string region_violation(double* param, int first,
                               const std::string& name) override;
};

#endif
