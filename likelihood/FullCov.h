// FullCov.h
//
// Likelihood method with the dense covariance matrix of the observed
// epochs: Cholesky factorisation, whitening of the design matrix and the
// observations, ordinary least squares of the whitened system. Its cost
// grows with the cube of the number of observed epochs.
#ifndef FULLCOV_H
#define FULLCOV_H

#include <cstddef>

#include "MLEBase.h"

class FullCov : public MLEBase
{
 public:
  int N;            // observed epochs
  double* C;        // [N*N] covariance, then its upper Cholesky factor U
  double* t_obs;    // [N] epochs of the observed rows
  double* H_obs;    // [N*Ncols] observed rows of H
  double* x_obs;    // [N] observed values
  double* gamma_x;  // [m] autocovariance for unit driving noise
  double* Hw;       // [N*Ncols] U'^-1 H_obs
  double* xw;       // [N] U'^-1 x_obs
  double* res;      // [N] whitened residual (sign reversed)
  double* Hwxw;     // [Ncols] Hw' xw
  std::size_t* row_obs;  // [N] epoch index of each observed row
  int Nthreads;     // threads lent to the library's large calls, at most 8

  FullCov(void);
  ~FullCov(void) override;

  void compute_LeastSquares(double* param) override;
  void compute_BIC_cs(double* BIC_c) override;

  //--- The upper triangle of C from gamma_x. Public for the benchmarks.
  void fill_covariance(void);

 private:
  int process_threads;  // the process's OpenMP setting before this object
};

#endif
