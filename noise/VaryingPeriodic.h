// VaryingPeriodic.h
//
// A periodic signal whose amplitude and phase wander at random: its
// autocovariance is a cosine of the period damped geometrically by phi,
//   t[i] = 0.5 phi^i cos(i omega)/(1 - phi^2),  omega = 2 pi/P,
// and its spectrum peaks at omega, the sharper the closer phi is to 1.
// The period P counts samples: the sampling interval is never consulted.
// Slice of the noise parameter vector: [phi] when phi is estimated, empty
// when it is fixed by phi_varying_fixed.
#ifndef VARYINGPERIODIC_H
#define VARYINGPERIODIC_H

#include <string>

#include "NoiseModelBaseClass.h"

class VaryingPeriodic : public NoiseModelBaseClass
{
 private:
  double pi;
  double NaN;
  std::string unit;
  int Nparam;
  double omega;  // radians per sample
  double phi;    // NaN while phi is estimated and not typed in

  void covariance(double phi_, int m, double* t) const;

 public:
  //--- period: P in samples (365.25 or 182.625).
  explicit VaryingPeriodic(double period);

  void get_covariance(double* param, int m, double* t) override;
  void show(double* param, double* error, double sigma) override;
  int get_Nparam(void) override { return Nparam; }
  double get_d_fixed(void) override { return 0.0; }
  double compute_penalty(double* param) override;
  void set_noise_parameters(double* param) override;
  double compute_G(double w) override;
  void compute_impulse_response(int m, double* h) override;
  std::string region_violation(double* param, int first,
                               const std::string& name) override;

  //--- Impulse response from an autocovariance (see mactrick.h).
  void mactrick(int m, double* gamma, double* h);
};

#endif
