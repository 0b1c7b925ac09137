// AmmarGrag.h
//
// Fast likelihood method for an evenly sampled series with missing epochs.
// The covariance T of all epochs is symmetric Toeplitz: one Levinson-Durbin
// recursion gives two generators whose lower-triangular Toeplitz matrices A
// and B represent its inverse, T^-1 = A'A - B'B (Gohberg-Semencul), and
// products with A, B and their transposes are FFT convolutions. The gaps are
// zeroed in the data and in H, and a correction of size Ngaps turns the
// full-Toeplitz quantities into those of the observed epochs:
//   Gamma^-1 = T^-1 - T^-1 F (F'T^-1F)^-1 F'T^-1,
//   ln det Gamma = ln det T + ln det(F'T^-1F),
// with F the gap matrix (one column per gap, a single 1 in its row). F is
// never formed: F'v is v read at the gap rows, and F'T^-1F, the block of
// T^-1 at the gap rows and columns, comes from the generators along the
// diagonals of T^-1.
//
// Loops over columns and gaps run on at most 8 OpenMP threads, and on no
// more than other processes leave processors free (IdleProcessors). The
// offset search over the epochs (compute_BIC_cs) lives in OffsetSearch.
#ifndef AMMARGRAG_H
#define AMMARGRAG_H

#include <fftw3.h>

#include <vector>

#include "MLEBase.h"

class AmmarGrag : public MLEBase
{
 public:
  //--- Work space of one thread: a real slot of Nfft values and two
  //    complex slots of Nbins values, all from fftw_malloc so that they
  //    share the alignment of the arrays the plans were made with, and a
  //    column of m values for the caller.
  struct Workspace {
    double* real = nullptr;
    fftw_complex* spectrum = nullptr;
    fftw_complex* spectrum2 = nullptr;
    double* column = nullptr;
  };

  const double two_pi = 6.283185307179586;
  const double skip_marker = 9.9e99;       // criterion of a skipped epoch
  int Nthreads;
  int Nfft;        // FFT length L: the smallest 2,3,5,7-smooth L >= 2m - 1
  int Nbins;       // L/2 + 1 complex bins of a real transform of length L
  int* gap_rows;   // [Ngaps] rows of the missing epochs, ascending
  double* AH;      // [m*Ncols] A H0
  double* BH;      // [m*Ncols] B H0
  double* Ax;      // [m] A x0
  double* Bx;      // [m] B x0
  double* l1;      // [L] first generator (first m values meaningful)
  double* l2;      // [L] second generator (first m values meaningful)
  double* gamma_x; // [m] autocovariance for unit driving noise
  double* FCx;     // [Ngaps] U'^-1 F'T^-1 x0
  double* FCH;     // [Ngaps*Ncols] U'^-1 F'T^-1 H0
  double* FCr;     // [Ngaps] U'^-1 F'T^-1 r
  double* FCF;     // [Ngaps^2] F'T^-1F, then its upper Cholesky factor U;
                   // the strictly lower triangle stays zero
  double* r1;      // [m] A r
  double* r2;      // [m] B r
  fftw_complex* H_fft;   // [Ncols*Nbins] transforms of the columns of H0
  fftw_complex* x_fft;   // [Nbins] transform of x0
  fftw_complex* l1_fft;  // [Nbins]
  fftw_complex* l2_fft;  // [Nbins]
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
  //    are in Y (column i at i*Nbins); m*n values each.
  void step2(int n, double (*Y)[2], double* out1, double* out2);

  //--- The smallest 2,3,5,7-smooth integer >= n (n >= 1): FFTs of such
  //    lengths are fast, whereas 2m - 1 mostly has a large prime factor.
  //    Returns -1 when there is none below INT_MAX.
  static int smooth_length(long long n);

  //--- Products with the generators, in the work space w of the calling
  //    thread. v, Av, Bv and out hold m values; V holds Nbins bins.
  //    transform: V = FFT of v zero-padded to L (V may be one of w's own
  //    complex slots).
  void transform(const double* v, fftw_complex* V, Workspace& w) const;
  //--- out = first m values of the linear convolution whose transforms are
  //    V and G: A v for G = l1_fft, B v for G = l2_fft.
  void convolve(const fftw_complex* V, const fftw_complex* G, double* out,
                Workspace& w) const;
  //--- out = A'Av - B'Bv = T^-1 v, from Av and Bv.
  void apply_adjoints(const double* Av, const double* Bv, double* out,
                      Workspace& w) const;
  //--- Work space of thread k (0 <= k < Nthreads).
  Workspace& workspace(int k) { return workspaces[static_cast<std::size_t>(k)]; }

  //--- Threads for a loop of `items` FFT products of this length: 1 where
  //    waking a team costs more than the transforms, otherwise as many of
  //    the Nthreads as other processes leave processors for.
  int team_for(long items) const;
  //--- Threads to lend the linear-algebra library for a factorisation of
  //    order n (see BlasThreads).
  int blas_team(int n) const;

  //--- F'T^-1F from the generators l1 and l2 into the lower triangle of FCF
  //    (its upper triangle is left as it is). Public for the benchmarks.
  void fill_gap_block(void);

 private:
  std::vector<Workspace> workspaces;  // [Nthreads]
  int* gaps_before;  // [m+1] number of gaps in the rows before each row

  //--- The same for a loop of `items` parts that computes `points` terms in
  //    all (items times the FFT length, or the terms of the gap block).
  int team_for_points(long items, long points) const;

  void allocate_arrays(void);
  void free_workspaces(void);
  void transform_columns(void);
  void find_gap_rows(void);
  void step1_failure(int k, double delta, const double* gamma,
                     const double* a, const double* b);
  void multiply_columns(void);
  void sweep_diagonals(long d0, long last_n);
  void store_gap_pairs(long i, long d_top, const double* c);
  bool apply_gap_correction(void);
};

#endif
