// MLEBase.cpp
//
// Labels, copies of the series and design matrix, and the formulas that
// turn a method's solve into the log-likelihood and the information
// criteria.
#include "MLEBase.h"

#include <cblas.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <cstdlib>
#include <exception>
#include <iomanip>
#include <iostream>
#include <new>
#include <string>
#include <vector>

#include "Control.h"
#include "DesignMatrix.h"
#include "JSON.h"
#include "Lapack.h"
#include "NoiseModel.h"
#include "Observations.h"

namespace {

//--- A value of beta_size or beta_spacing must be a positive number.
void check_positive_beta(double value)
{
  if (!(value > 0.0 && std::isfinite(value))) {
    std::cerr << "Only positive beta's are allowed! : " << value << std::endl;
    exit(EXIT_FAILURE);
  }
}

[[noreturn]] void need_more_memory(void)
{
  std::cerr << "MLEBase: need more memory!" << std::endl;
  exit(EXIT_FAILURE);
}

//--- The rows of the m x P matrix H at the observed epochs, in their order,
//    into the N x P matrix H_observed.
void copy_observed_rows(const double* H, const double* x, std::size_t m,
                        std::size_t P, std::size_t N, double* H_observed)
{
  std::size_t row = 0;
  for (std::size_t i = 0; i < m && row < N; i++) {
    if (std::isnan(x[i])) continue;
    for (std::size_t j = 0; j < P; j++) {
      H_observed[row + j * N] = H[i + j * m];
    }
    row++;
  }
}

//--- ln det(A'A) of the rows x P matrix A from the Cholesky factor of A'A,
//    built in the P x P work matrix AA. The factorisation's result code is
//    not needed: a singular A'A leaves a pivot that is zero, negative or
//    NaN, and so a value that is not finite.
double ln_det_gram(const double* A, int rows, int P, double* AA)
{
  int info = 0;
  const char uplo = 'U';
  cblas_dsyrk(CblasColMajor, CblasUpper, CblasTrans, P, rows, 1.0, A,
              std::max(rows, 1), 0.0, AA, P);
  dpotrf_(&uplo, &P, AA, &P, &info);
  const std::size_t Pz = static_cast<std::size_t>(P);
  double ln_det = 0.0;
  for (std::size_t i = 0; i < Pz; i++) {
    ln_det += 2.0 * log(AA[i + i * Pz]);
  }
  return ln_det;
}

}  // namespace

//---!!-------------------------------------------------------------------!!
MLEBase::MLEBase(void)
    : t(nullptr), x(nullptr), H(nullptr), theta(nullptr), C_theta(nullptr),
      HCH(nullptr)
//---!!-------------------------------------------------------------------!!
{
  Control* control = Control::getInstance("driftfit.ctl");
  Observations& observations = Observations::getInstance();
  DesignMatrix* designmatrix = DesignMatrix::getInstance();
  NoiseModel* noisemodel = NoiseModel::getInstance();

  //--- Labels with defaults: an absent label keeps its default silently.
  useRMLE = false;
  try {
    useRMLE = control->get_bool("useRMLE");
  } catch (std::exception&) {
  }

  beta_size = NaN;
  try {
    beta_size = control->get_double("beta_size");
    check_positive_beta(beta_size);
    std::cout << "beta_size: " << beta_size << std::endl;
  } catch (std::exception&) {
  }

  beta_spacing = NaN;
  try {
    beta_spacing = 365.25 * control->get_double("beta_spacing");
    check_positive_beta(beta_spacing);
    std::cout << "beta_spacing: " << beta_spacing / 365.25 << std::endl;
  } catch (std::exception&) {
  }

  Kashyap = true;
  try {
    Kashyap = control->get_bool("Kashyap");
    std::cout << "use Kashyap: " << static_cast<int>(Kashyap) << std::endl;
  } catch (std::exception&) {
  }

  BIC_c_ExtraPenalty = 2.0;
  try {
    BIC_c_ExtraPenalty = control->get_double("BIC_c_ExtraPenalty");
    std::cout << "Penalty in BIC_c for each parameter: " << BIC_c_ExtraPenalty
              << std::endl;
  } catch (std::exception&) {
  }

  //--- Own copies of the series and of the design matrix. The gaps are the
  //    NaN entries of x: a dense gap matrix (m x Ngaps) is never copied.
  observations.get_values(m, &t, &x);
  designmatrix->get_H(Ncols, &H);
  Nnoise = noisemodel->Nnoise;
  Ngaps = observations.get_Ngaps();

  driving_noise = ln_det_C = ln_det_I = NaN;
  AIC = BIC = BIC_c = ln_L = RMLE = NaN;

  const std::size_t P = static_cast<std::size_t>(Ncols);
  double* HH = nullptr;
  try {
    theta = new double[P]();
    C_theta = new double[P * P]();
    HCH = new double[P * P]();
    HH = new double[P * P]();
  } catch (std::bad_alloc&) {
    need_more_memory();
  }

  //--- ln det(H'H) over the observed rows: the restricted likelihood is a
  //    density of the observed values, and a gap row carries none. Taken
  //    before any method zeroes the gap rows; a series without gaps uses H
  //    as it stands. A design that is rank-deficient over the observed rows
  //    leaves a value that is not finite.
  if (Ngaps == 0) {
    ln_det_HH = ln_det_gram(H, m, Ncols, HH);
  } else {
    const std::size_t mz = static_cast<std::size_t>(m);
    const std::size_t N = static_cast<std::size_t>(m - Ngaps);
    double* H_observed = nullptr;
    try {
      H_observed = new double[N * P];
    } catch (std::bad_alloc&) {
      need_more_memory();
    }
    copy_observed_rows(H, x, mz, P, N, H_observed);
    ln_det_HH = ln_det_gram(H_observed, static_cast<int>(N), Ncols, HH);
    delete[] H_observed;
  }
  delete[] HH;
}

//---!!-------------------------------------------------------------------!!
MLEBase::~MLEBase(void)
//---!!-------------------------------------------------------------------!!
{
  delete[] t;
  delete[] x;
  delete[] H;
  delete[] theta;
  delete[] C_theta;
  delete[] HCH;
}

//---!!-------------------------------------------------------------------!!
double MLEBase::compute(double* param)
//---!!-------------------------------------------------------------------!!
{
  NoiseModel* noisemodel = NoiseModel::getInstance();

  //--- The penalty clamps its argument: work on a copy so that the
  //    minimiser's vector stays as it is.
  double* copy = nullptr;
  if (Nnoise > 0) {
    copy = new double[Nnoise];
    for (int i = 0; i < Nnoise; i++) copy[i] = param[i];
  }
  const double penalty = noisemodel->compute_penalty(copy);
  compute_LeastSquares(copy);

  //--- The quadratic form r'C^-1 r / sigma^2 equals N by the definition of
  //    sigma^2, hence the last term.
  const double N = N_observed();
  double value = N * log(tpi);
  value += penalty;
  value += ln_det_C;
  value += 2.0 * N * log(driving_noise);
  value += N;
  value *= 0.5;
  if (useRMLE) value += 0.5 * (ln_det_I - ln_det_HH);

  delete[] copy;
  return value;
}

//---!!-------------------------------------------------------------------!!
double MLEBase::ln_Poisson(int n, double lambda) const
//---!!-------------------------------------------------------------------!!
{
  if (std::isnan(beta_spacing)) return 0.0;
  //--- n ln(lambda) - lambda - ln(n!) in logarithms: lambda^n and n! each
  //    overflow a double for a few hundred offsets; lgamma keeps ln(n!)
  //    finite. With n = 0 the first term is left out (0 * ln 0 is NaN).
  double lnP = -lambda;
  if (n > 0) lnP += n * log(lambda) - lgamma(n + 1.0);
  return lnP;
}

//---!!-------------------------------------------------------------------!!
double MLEBase::Laplace_term(int n, const double* theta_) const
//---!!-------------------------------------------------------------------!!
{
  //--- Without offset columns (offsets not estimated) there are no offset
  //    estimates to weigh: the term is 0. Columns beyond the matrix are never
  //    read, even when the list has grown since this object was built.
  const int c0 = DesignMatrix::first_offset_col;
  if (n <= 0 || std::isnan(beta_size)) return 0.0;
  if (c0 == DesignMatrix::no_offset_col || c0 < 0) return 0.0;
  double S = 0.0;
  for (int j = 0; j < n && c0 + j < Ncols; j++) {
    S += -fabs(theta_[c0 + j]) / beta_size;
  }
  return S;
}

//---!!-------------------------------------------------------------------!!
void MLEBase::compute_L_and_ICs(double* param)
//---!!-------------------------------------------------------------------!!
{
  DesignMatrix::getInstance();
  Observations& observations = Observations::getInstance();

  const int k = Ncols + Nnoise + 1;
  std::vector<double> offsets;
  observations.get_offsets(offsets);
  const int n = static_cast<int>(offsets.size());

  double lnP = 0.0;
  if (!std::isnan(beta_spacing)) {
    double t0, t1;
    observations.get_t0t1(t0, t1);
    lnP = ln_Poisson(n, (t1 - t0 + 1.0) / beta_spacing);
  }
  //--- The Laplace term reads the offsets of the latest solve, before the
  //    new solve below.
  const double S = Laplace_term(n, theta);

  ln_L = -compute(param);
  const double N = N_observed();
  AIC = 2.0 * k - 2.0 * ln_L;
  BIC = k * log(N) - 2.0 * ln_L;
  BIC_c = criterion(n, ln_L, ln_det_I, lnP, S);
  //--- With useRMLE the objective, and so ln_L, already holds the term.
  RMLE = useRMLE ? ln_L : ln_L - 0.5 * (ln_det_I - ln_det_HH);
}

//---!!-------------------------------------------------------------------!!
double MLEBase::criterion(int n, double lnL, double lnI, double lnP,
                          double S) const
//---!!-------------------------------------------------------------------!!
{
  const int k = Ncols + Nnoise + 1;
  double sum = k * log(N_observed()) - 2.0 * lnL;
  sum += lnI;
  sum -= 2.0 * lnP;
  sum -= 2.0 * S;
  double value = n * BIC_c_ExtraPenalty + sum;
  if (!Kashyap) value -= lnI;
  return value;
}

//---!!-------------------------------------------------------------------!!
void MLEBase::solve_failed(bool covariance_failed)
//---!!-------------------------------------------------------------------!!
{
  //--- The log of a failed pivot could be -inf and pass as a huge
  //    likelihood; NaN is what the minimiser treats as a bad point.
  if (covariance_failed) ln_det_C = NaN;
  ln_det_I = driving_noise = NaN;
  std::fill(theta, theta + Ncols, NaN);
}

//---!!-------------------------------------------------------------------!!
int MLEBase::factorise_normal(double* A, int n)
//---!!-------------------------------------------------------------------!!
{
  //--- U(j,j)^2 / A(j,j) is the squared sine of the angle (in the metric of
  //    the covariance) between column j and the columns before it. Columns
  //    that are exactly dependent leave a pivot of rounding size, about
  //    n * 1e-16 of A(j,j), which dpotrf may well accept as positive; any
  //    sensible design stays far above 1e-11.
  const double min_ratio = 1.0e-11;
  const std::size_t nz = static_cast<std::size_t>(n);
  std::vector<double> diagonal(nz);
  for (std::size_t j = 0; j < nz; j++) diagonal[j] = A[j + j * nz];

  int info = 0;
  const char uplo = 'U';
  dpotrf_(&uplo, &n, A, &n, &info);
  if (info != 0) return info;
  for (std::size_t j = 0; j < nz; j++) {
    const double pivot = A[j + j * nz];
    if (!(pivot * pivot > min_ratio * diagonal[j])) {
      return static_cast<int>(j) + 1;
    }
  }
  return 0;
}

//---!!-------------------------------------------------------------------!!
bool MLEBase::invert_normal_matrix(double& ln_det)
//---!!-------------------------------------------------------------------!!
{
  int info = factorise_normal(C_theta, Ncols);
  if (info != 0 && !singular_normal_is_fatal) return false;
  if (info != 0) {
    std::cerr << "The normal matrix H'C^-1H cannot be factorised: column "
              << info - 1 << " of the design matrix is a combination of the "
                 "columns before it over the observed epochs."
              << std::endl
              << "The design matrix is rank-deficient: look for duplicated "
                 "periods, offsets or events without observations between "
                 "them, or a regressor that repeats another column."
              << std::endl;
    exit(EXIT_FAILURE);
  }
  const std::size_t P = static_cast<std::size_t>(Ncols);
  ln_det = 0.0;
  for (std::size_t i = 0; i < P; i++) {
    ln_det += 2.0 * log(C_theta[i + i * P]);
  }
  const char uplo = 'U';
  dpotri_(&uplo, &Ncols, C_theta, &Ncols, &info);
  return true;
}

//---!!-------------------------------------------------------------------!!
void MLEBase::show_leastsquares(void)
//---!!-------------------------------------------------------------------!!
{
  DesignMatrix* designmatrix = DesignMatrix::getInstance();
  Observations& observations = Observations::getInstance();
  JSON* json = JSON::getInstance("driftfit.json");

  std::cout << "STD of the driving noise: " << driving_noise << std::endl;
  json->write_double("driving_noise", driving_noise, false);

  const std::size_t P = static_cast<std::size_t>(Ncols);
  std::vector<double> error(P);
  for (std::size_t i = 0; i < P; i++) {
    error[i] = driving_noise * sqrt(C_theta[i + i * P]);
  }
  designmatrix->show_results(theta, error.data());
  designmatrix->compute_xhat(theta);
  observations.save_mom(true);
}

//---!!-------------------------------------------------------------------!!
void MLEBase::show_matrix(const char* name, double* A, int rows, int cols)
//---!!-------------------------------------------------------------------!!
{
  const std::string filename = std::string(name) + ".dat";
  std::cout << name << "=" << std::endl;
  std::ofstream fp(filename);
  if (!fp.is_open()) {
    std::cerr << "Could not open " << filename << std::endl;
    exit(EXIT_FAILURE);
  }
  fp << std::setprecision(5);
  const std::size_t r = static_cast<std::size_t>(rows);
  for (std::size_t i = 0; i < r; i++) {
    for (std::size_t j = 0; j < static_cast<std::size_t>(cols); j++) {
      fp << std::setw(10) << A[i + j * r] << "  ";
    }
    fp << std::endl;
  }
  fp.close();
}
