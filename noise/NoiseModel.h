// NoiseModel.h
//
// The noise of a run: a weighted sum of one to five noise components named
// by the control label NoiseModels. It owns the layout of the noise
// parameter vector:
//   entries 0..n-2  fraction angles theta_0..theta_{n-2} (n components),
//   then the slice of every component in list order.
// With a_k = (pi/2) theta_k the fraction of component i is
//   f(i) = (sin a_0 ... sin a_{i-1} c_i)^2,  c_i = cos a_i (i < n-1), 1,
// so that the fractions are non-negative and add up to 1 for any angles.
#ifndef NOISEMODEL_H
#define NOISEMODEL_H

#include <string>

#include <boost/random/mersenne_twister.hpp>
#include <fftw3.h>

#include "NoiseModelBaseClass.h"

class NoiseModel
{
 private:
  //--- Capacity of the name table; more than 5 names end the run anyway.
  static const int MAX_NAMES = 15;
  static const int MAX_MODELS = 5;
  //--- Names taken from the NoiseModels line before they are counted: far
  //    more than any model needs, so that a long list is refused with the
  //    count message rather than by the reader's capacity.
  static const int MAX_LISTED = 1024;

  double NaN;
  double half_pi;
  bool repeatable;

 public:
  int Nnoise;

 private:
  int Nmodels;
  int* Nparams;
  double* fraction;
  double* impulse;        // simulation: 2m doubles, null until set up
  double* work;           // simulation: 2m doubles

 public:
  double sigma;           // driving white noise of the simulation

 private:
  std::string names[MAX_NAMES];
  std::string unit;
  NoiseModelBaseClass** models;
  fftw_complex* transfer; // simulation: Nmodels*(m+1) complex values
  fftw_complex* spectrum; // simulation: m+1 complex values
  fftw_plan plan_backward;
  fftw_plan plan_forward;
  boost::random::mt19937 generator;
  int m_sim;              // series length of the set-up, 0 before it

  NoiseModel(void);
  NoiseModelBaseClass* create_component(const std::string& name);
  double d_from_kappa_fixed(void);
  int slice_start(int i) const;
  double* slice(double* param, int i) const;
  double read_fraction(int i);
  //--- The penalty of fraction angle k: clamps theta in place.
  double angle_penalty(int k, double& theta) const;

 public:
  NoiseModel(const NoiseModel&) = delete;
  NoiseModel& operator=(const NoiseModel&) = delete;
  ~NoiseModel(void);

  static NoiseModel* getInstance(void);

  double compute_fraction(int i, double* param);
  void get_covariance(double* param, int m, double* t);
  double compute_penalty(double* param);
  //--- "" when param (Nnoise finite values) lies inside the region that the
  //    estimator accepts, the region where compute_penalty is 0; otherwise
  //    one line for every value outside it, each ending in '\n', such as
  //    "value 1 (d of Powerlaw) is 0.6, outside the region the estimator
  //    accepts: -0.5 to 0.499" (the index is the value's place in param).
  //    param is not changed.
  std::string region_violations(double* param);
  void show(double* param, double* error, double sigma);
  void set_noise_parameters(double* param);
  double compute_G(double lambda);

  //--- Noise simulation: setup_MonteCarlo once, then one realisation of m
  //    samples per create_noise call (with the m of the set-up).
  void setup_MonteCarlo(int m);
  //--- Ends the run, with the message that the likelihood gives for the
  //    same values, when the AR part of an ARFIMA or ARMA component (param
  //    as filled by set_noise_parameters) has an inverse root on or outside
  //    the unit circle. Its impulse response then grows geometrically and
  //    every simulated series explodes. d is not tested: the simulation
  //    filters from rest for any d.
  void check_AR_stationarity(double* param);
  void create_noise(int m, double* y);
};

#endif
