// MLEBase.h
//
// Abstract base of the likelihood methods. It keeps its own copies of the
// series and of the design and gap matrices, holds every result of a solve
// and turns what a method's solve leaves behind into minus the
// log-likelihood and the information criteria.
//
// Notation: m epochs (gaps included), Ngaps of them missing, N = m - Ngaps
// observed, Ncols columns of the design matrix H, Nnoise noise parameters.
// Matrices are column-major: element (i,j) of an r-row matrix at i + j*r.
#ifndef MLEBASE_H
#define MLEBASE_H

#include <limits>

class MLEBase
{
 public:
  const double NaN = std::numeric_limits<double>::quiet_NaN();
  bool useRMLE;
  const double tpi = 6.283185307179586;  // 2 pi
  bool Kashyap;
  int Ncols;   // P
  int m;       // epochs, gaps included
  int Ngaps;   // missing epochs
  int Nnoise;  // noise parameters
  double* t;        // [m] epochs (MJD)
  double* x;        // [m] observations, NaN at the gaps
  double* H;        // [m*Ncols] design matrix
  double* theta;    // [Ncols] estimates of the deterministic parameters
  double* C_theta;  // [Ncols*Ncols] (H'C^-1 H)^-1, upper triangle valid
  double* HCH;      // [Ncols*Ncols] work matrix of the fast method
  double driving_noise;
  double ln_det_C;  // ln det of the unit-variance covariance (observed)
  double ln_det_I;  // ln det(H'C^-1 H) - 2 Ncols ln(driving_noise)
  double AIC;
  double BIC;
  double BIC_c;
  double ln_L;
  double ln_det_HH;  // ln det(H'H) over the observed rows, set at construction
  double beta_size;
  double beta_spacing;  // days
  double BIC_c_ExtraPenalty;
  double RMLE;  // restricted log-likelihood; equals ln_L with useRMLE

  MLEBase(void);
  MLEBase(const MLEBase&) = delete;
  MLEBase& operator=(const MLEBase&) = delete;
  virtual ~MLEBase(void);

  //--- The method's solve at the Nnoise noise parameters in param: sets
  //    theta, C_theta, driving_noise, ln_det_C and ln_det_I.
  virtual void compute_LeastSquares(double* param) = 0;

  //--- Criterion BIC_c of one more offset at each of the m epochs.
  virtual void compute_BIC_cs(double* BIC_c) = 0;

  //--- Minus the (penalised) log-likelihood at param; param is not changed.
  double compute(double* param);

  //--- Sets ln_L, AIC, BIC, BIC_c and RMLE (solves again at param).
  void compute_L_and_ICs(double* param);

  void show_leastsquares(void);
  void show_matrix(const char* name, double* A, int rows, int cols);

  //--- Whether a normal matrix that cannot be factorised ends the run (the
  //    design matrix is then rank-deficient over the observed epochs). The
  //    offset search clears it for its set-up solve, whose trial column may
  //    duplicate another column at the second epoch: that solve only
  //    prepares the search, which judges every epoch itself.
  bool singular_normal_is_fatal = true;

  //--- Cholesky factorisation and inversion of the normal matrix held in
  //    C_theta (upper triangle); ln_det receives ln det of the normal
  //    matrix. A matrix that is not positive definite ends the run with a
  //    message, or returns false when singular_normal_is_fatal is cleared.
  bool invert_normal_matrix(double& ln_det);

  //--- Cholesky factorisation (upper) of the n x n normal matrix A in place.
  //    Returns 0, or 1 + the first column that is numerically a
  //    combination of the columns before it (a failed or negligible pivot).
  static int factorise_normal(double* A, int n);

  //--- ln of the Poisson probability of n offsets for the expected number
  //    lambda; 0 when beta_spacing is unset.
  double ln_Poisson(int n, double lambda) const;

  //--- Laplace term of the n offset estimates in theta_ (0 when beta_size is
  //    unset or there is no offset column).
  double Laplace_term(int n, const double* theta_) const;

  //--- BIC_c of a model with n offsets from its log-likelihood lnL, ln det
  //    of its information matrix lnI, the Poisson term lnP and the Laplace
  //    term S (the last three are 0 when their labels are unset).
  double criterion(int n, double lnL, double lnI, double lnP, double S) const;

  //--- A solve that has no result (the covariance or the normal matrix
  //    cannot be factorised): NaN estimates, driving noise and ln det I,
  //    and ln det C too when the covariance failed.
  void solve_failed(bool covariance_failed);

  //--- Number of observed epochs, as a double.
  double N_observed(void) const { return static_cast<double>(m - Ngaps); }

  //--- Whether the model has no degree of freedom left: no more observed
  //    epochs than columns, so that it fits them exactly and its residual
  //    is rounding.
  bool fits_exactly(void) const { return !(N_observed() > Ncols); }
};

#endif
