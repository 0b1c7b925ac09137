// Likelihood.h
//
// Entry to the likelihood machinery: chooses the method from the control
// file, announces it and owns the method object. One process-wide instance.
#ifndef LIKELIHOOD_H
#define LIKELIHOOD_H

#include <string>
#include "MLEBase.h"

class Likelihood
{
 private:
  std::string method;

  Likelihood(void);
  void create_method(void);
  //--- Ends the run with a message when the arrays of the method called
  //    name ("AmmarGrag" or "FullCov") would not fit in the machine's memory.
  void check_memory(const std::string& name) const;

 public:
  MLEBase* estimator;

  Likelihood(const Likelihood&) = delete;
  Likelihood& operator=(const Likelihood&) = delete;
  ~Likelihood(void);

  static Likelihood& getInstance(void);

  //--- Minus the log-likelihood (the minimiser's objective).
  double compute(double* param);
  //--- The estimator's solve on the caller's own vector (no penalty).
  void compute_LeastSquares(double* param);
  void show_leastsquares(void);
  void compute_L_and_ICs(double* param);
  //--- Replaces the estimator by a fresh fast method (AmmarGrag) built from
  //    the series and design matrix as they are now: the offset search's
  //    rebuild, which needs the fast method's per-epoch criterion.
  void reset_method(void);
};

#endif
