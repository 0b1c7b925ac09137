// White.h
//
// White noise: uncorrelated samples of unit variance, no parameters.
#ifndef WHITE_H
#define WHITE_H

#include <string>

#include "NoiseModelBaseClass.h"

// Every override except get_covariance, show and compute_impulse_response returns a constant: no
// parameters, no penalty, d fixed at 0 and a flat spectrum.
class White : public NoiseModelBaseClass
{
 private:
  std::string unit;
  int Nparam;

 public:
  White(void);

  void get_covariance(double* param, int m, double* t) override;
  void show(double* param, double* error, double sigma) override;
  int get_Nparam(void) override { return Nparam; }
  double get_d_fixed(void) override { return 0.0; }
  double compute_penalty(double*) override { return 0.0; }
  void set_noise_parameters(double*) override {}
  // G is 1 at every frequency, the flat spectrum of the identity covariance.
  double compute_G(double) override { return 1.0; }
  void compute_impulse_response(int m, double* h) override;
};

#endif
