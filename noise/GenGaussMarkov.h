// GenGaussMarkov.h
//
// Generalised Gauss-Markov noise: white noise passed through the filter
// (1 - phi B)^(-d), B the backward shift. Above a corner frequency it looks
// like power-law noise with spectral index kappa = -2d, below it flattens;
// unlike pure power-law noise it is stationary for every d. The component
// works with 1 - phi instead of phi, which keeps the interesting values
// near phi = 1 resolvable.
//
// Slice of the noise parameter vector:
//   d fixed,     1-phi fixed (GGM_1mphi)   -> empty
//   d estimated, 1-phi fixed (GGM_1mphi)   -> [d]
//   d estimated, 1-phi estimated           -> [d, 1-phi]
#ifndef GENGAUSSMARKOV_H
#define GENGAUSSMARKOV_H

#include <string>

#include "NoiseModelBaseClass.h"

class GenGaussMarkov : public NoiseModelBaseClass
{
 private:
  int Nparam;
  double NaN;
  std::string unit;
  double d_fixed;        // NaN while an estimated d has not been typed in
  double one_minus_phi;  // NaN while an estimated 1-phi has not been typed in

  void current_values(const double* param, double& d, double& a) const;
  void check_one_minus_phi(double a, const std::string& source) const;
  void powerlaw_limit(double d, double a, int m, double* t) const;
  void top_values(double d, double a, int m, double* F) const;
  double one_minus_phi_penalty(double d, double& one_minus_phi_) const;

 public:
  //--- d NaN: d is estimated.
  explicit GenGaussMarkov(double d);

  void get_covariance(double* param, int m, double* t) override;
  void show(double* param, double* error, double sigma) override;
  int get_Nparam(void) override { return Nparam; }
  double get_d_fixed(void) override { return d_fixed; }
  double compute_penalty(double* param) override;
  void set_noise_parameters(double* param) override;
  double compute_G(double w) override;
  void compute_impulse_response(int m, double* h) override;
  std::string region_violation(double* param, int first,
                               const std::string& name) override;

  //--- One step of the downward (Gauss contiguous) recurrence of
  //    2F1(a, b; c; z): F(a-1, b; c-1) from F = F(a, b; c) and
  //    F1 = F(a+1, b; c+1).
  double backward(double a, double b, double c, double z, double F, double F1);
};

#endif
