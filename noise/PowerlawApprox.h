// PowerlawApprox.h
//
// Power-law noise (the fractional difference filter (1 - B)^(-d)) switched
// on TimeNoiseStart samples before the first epoch. Because the noise has a
// start, its variance is finite for every d, and d is accepted up to 0.85,
// beyond the stationary limit 0.5. The covariance of such noise depends on
// the position in the series; the component uses the covariances between
// the last epoch and the epochs before it as a Toeplitz autocovariance.
// It serves the estimation only: it has no spectrum, impulse response or
// console entry.
#ifndef POWERLAWAPPROX_H
#define POWERLAWAPPROX_H

#include <string>

#include "NoiseModelBaseClass.h"

class PowerlawApprox : public NoiseModelBaseClass
{
 private:
  bool estimate_d;
  double d_fixed;
  std::string unit;
  int noise_start;  // samples the noise ran before the first epoch

  double current_d(const double* param) const
  {
    return estimate_d ? param[0] : d_fixed;
  }
  [[noreturn]] void refuse(void) const;

 public:
  //--- d NaN: d is estimated (slice [d]); otherwise fixed (empty slice).
  explicit PowerlawApprox(double d);

  void get_covariance(double* param, int m, double* t) override;
  void show(double* param, double* error, double sigma) override;
  int get_Nparam(void) override { return estimate_d ? 1 : 0; }
  double get_d_fixed(void) override { return d_fixed; }
  double compute_penalty(double* param) override;
  void set_noise_parameters(double* param) override;
  double compute_G(double w) override;
  void compute_impulse_response(int m, double* h) override;
  std::string region_violation(double* param, int first,
                               const std::string& name) override;
};

#endif
