// Matern.h
//
// Matern noise: its autocovariance is the Matern function of the lag,
//   t(x) = 2^(1-nu)/Gamma(nu) x^nu K_nu(x),  x = lambda*lag,  nu = alpha - 1/2,
// with alpha = 2d, and its spectrum is proportional to
// (lambda^2 + w^2)^(-alpha): a power law of index kappa = -alpha above the
// rate lambda (per sample) that flattens below it.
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

 public:
  //--- d NaN: d is estimated. lambda comes from lambda_fixed or is
  //    estimated when that label is absent.
  explicit Matern(double d);

  void get_covariance(double* param, int m, double* t) override;
  void show(double* param, double* error, double sigma) override;
  int get_Nparam(void) override { return Nparam; }
  double get_d_fixed(void) override { return alpha / 2.0; }
  double compute_penalty(double* param) override;
  void set_noise_parameters(double* param) override;
  double compute_G(double w) override;
  void compute_impulse_response(int m, double* h) override;

  //--- Impulse response from an autocovariance (see mactrick.h).
  void mactrick(int m, double* gamma, double* h);
};

#endif
