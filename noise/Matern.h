// Matern.h
//
// Matern noise: its autocovariance is the Matern function of the lag,
//   t(x) = 2^(1-nu)/Gamma(nu) x^nu K_nu(x),  x = lambda*lag,  nu = alpha - 1/2,
// with alpha = 2d. The continuous-time process has a spectrum proportional
// to (lambda^2 + w^2)^(-alpha): a power law of index kappa = -alpha above
// the rate lambda (per sample) that flattens below it. The noise itself is
// sampled, and compute_G gives the spectrum of the samples, the continuous
// one folded onto (-pi, pi] (see compute_G).
//
// Slice of the noise parameter vector (estimated values, d before lambda):
//   [], [d], [lambda] or [d, lambda].
// The autocovariance and the report take the estimated values from the
// slice; the spectrum and the impulse response take both values from the
// members, which hold the fixed values or those typed in.
#ifndef MATERN_H
#define MATERN_H

#include <string>

#include "NoiseModelBaseClass.h"

class Matern : public NoiseModelBaseClass
{
 private:
  int Nparam;
  double NaN;
  double pi;
  std::string unit;
  double alpha;   // 2d; NaN while d is estimated and not typed in
  double lambda;  // NaN while lambda is estimated and not typed in
  bool estimate_d;
  bool estimate_lambda;

  void current_values(const double* param, double& d, double& lambda_) const;
  void covariance(double d, double lambda_, int m, double* t) const;
  double aliased_spectrum(double w) const;

 public:
  //--- d NaN: d is estimated (within [0.251, 0.7499]); a fixed d
  //    (kappa_fixed) must lie in (0.25, 16], as must one typed in or given
  //    as noise parameters without the penalty. lambda (per sample,
  //    positive) comes from lambda_fixed or is estimated when that label is
  //    absent.
  explicit Matern(double d);

  void get_covariance(double* param, int m, double* t) override;
  void show(double* param, double* error, double sigma) override;
  int get_Nparam(void) override { return Nparam; }
  double get_d_fixed(void) override { return alpha / 2.0; }
  double compute_penalty(double* param) override;
  void set_noise_parameters(double* param) override;
  //--- Spectrum of the sampled noise at w radians per sample (any real w;
  //    2pi-periodic and even), for the members alpha and lambda: the sum
  //    over k of the continuous-time density at w + 2pi k, normalised so
  //    that its mean over (-pi, pi) is the variance t[0] = 1. Relative
  //    error a few units of 1e-15. NaN while a member has no value.
  double compute_G(double w) override;
  void compute_impulse_response(int m, double* h) override;
  std::string region_violation(double* param, int first,
                               const std::string& name) override;

  //--- Impulse response from an autocovariance (see mactrick.h).
  void mactrick(int m, double* gamma, double* h);
};

#endif
