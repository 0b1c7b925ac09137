// AmmarGrag.h
//
// Fast likelihood method for an evenly sampled series with missing epochs.
// The covariance T of all epochs is symmetric Toeplitz: one Levinson-Durbin
// recursion gives two generators whose lower-triangular Toeplitz matrices A
// and B represent its inverse, T^-1 = A'A - B'B (Gohberg-Semencul), and
// products with A and B are FFT convolutions. The gaps are zeroed in the
// data and in H and a correction of size Ngaps turns the full-Toeplitz
// quantities into those of the observed epochs:
//   Gamma^-1 = T^-1 - T^-1 F (F'T^-1F)^-1 F'T^-1,
//   ln det Gamma = ln det T + ln det(F'T^-1F).
// Loops over columns run on at most 8 OpenMP threads.
#ifndef AMMARGRAG_H
#define AMMARGRAG_H

#include <fftw3.h>

#include "MLEBase.h"

class AmmarGrag : public MLEBase
{
 public:
  const double two_pi = 6.283185307179586;
  const double skip_marker = 9.9e99;       // criterion of a skipped epoch
  const double offset_tolerance = 1.0e-6;  // days
  int Nthreads;
  int Nfft;        // FFT length L = 2m - 1
  int* gap_rows;   // [Ngaps] row of each gap column of F
  double* AH;      // [m*Ncols] A H0
  double* BH;      // [m*Ncols] B H0
  double* Ax;      // [m] A x0
  double* Bx;      // [m] B x0
  double* AF;      // [m*Ngaps] A F
  double* BF;      // [m*Ngaps] B F
  double* l1;      // [L] first generator (fftw_malloc)
  double* l2;      // [L] second generator (fftw_malloc)
  double* gamma_x; // [m] autocovariance for unit driving noise
  double** scratch;          // [Nthreads] real slots of L values
  double* FCx;     // [Ngaps] U'^-1 F'T^-1 x0
  double* FCH;     // [Ngaps*Ncols] U'^-1 F'T^-1 H0
  double* FCr;     // [Ngaps] U'^-1 F'T^-1 r
  double* FCF;     // [Ngaps^2] F'T^-1F, then its upper Cholesky factor U
  double* FCF2;    // [Ngaps^2] BF'BF (work)
  double* r1;      // [m] A r
  double* r2;      // [m] B r
  fftw_complex* H_fft;   // [Ncols*m] transforms of the columns of H0
  fftw_complex* x_fft;   // [m] transform of x0
  fftw_complex* l1_fft;  // [m]
  fftw_complex* l2_fft;  // [m]
  fftw_complex** cscratch;   // [Nthreads] complex slots of m values
  fftw_plan plan_backward;   // complex-to-real, length L
  fftw_plan plan_forward;    // real-to-complex, length L
  double* HCx;     // [Ncols] H'Gamma^-1 x over the observed epochs

  AmmarGrag(void);
  ~AmmarGrag(void) override;

  void compute_LeastSquares(double* param) override;
  void compute_BIC_cs(double* BIC_c) override;

  //--- Durbin recursion on gamma_x: fills the generators (the pointers may
  //    be exchanged) and their transforms; returns ln det T.
  double step1(double* gamma_x, double** l1, double** l2);
  //--- out1 = A V and out2 = B V for the n columns of V whose transforms
  //    are in Y (column i at i*m); m*n values each.
  void step2(int n, double (*Y)[2], double* out1, double* out2);

 private:
  struct EpochWork;

  void allocate_arrays(void);
  void transform_columns(void);
  void find_gap_rows(void);
  void step1_failure(int k, double delta, const double* gamma,
                     const double* a, const double* b);
  bool apply_gap_correction(const int* ipiv);
  double residual_quadratic_form(const double* AH_, const double* BH_,
                                 const double* theta_, double* r1_,
                                 double* r2_, double* FCr_,
                                 const int* ipiv) const;
  void mark_duplicate_epochs(int c, const double* x_fresh,
                             char* duplicate) const;
  bool epoch_criterion(EpochWork& w, const int* ipiv, int c, int n,
                       double lnP, double& value);
};

#endif
