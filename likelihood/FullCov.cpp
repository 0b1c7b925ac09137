// FullCov.cpp
//
// Generalised least squares with the dense covariance of the observed
// epochs, whitened by the transposed Cholesky factor.
#include "FullCov.h"

#include <cblas.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <new>
#include <vector>

#include "BlasThreads.h"
#include "Lapack.h"
#include "NoiseModel.h"

//---!!-------------------------------------------------------------------!!
FullCov::FullCov(void)
    : MLEBase(), C(nullptr), t_obs(nullptr), H_obs(nullptr), x_obs(nullptr),
      gamma_x(nullptr), Hw(nullptr), xw(nullptr), res(nullptr), Hwxw(nullptr),
      row_obs(nullptr)
//---!!-------------------------------------------------------------------!!
{
  N = m - Ngaps;
  const std::size_t Nz = static_cast<std::size_t>(N);
  const std::size_t P = static_cast<std::size_t>(Ncols);
  try {
    gamma_x = new double[static_cast<std::size_t>(m)];
    res = new double[Nz];
    xw = new double[Nz];
    Hw = new double[Nz * P];
    H_obs = new double[Nz * P];
    x_obs = new double[Nz];
    t_obs = new double[Nz];
    Hwxw = new double[P];
    row_obs = new std::size_t[Nz];
    //--- Zeroed once: the strictly lower triangle is never written, so the
    //    whitening by dgetrs sees a unit lower factor.
    C = new double[Nz * Nz]();
  } catch (std::bad_alloc&) {
    std::cerr << "FullCov: Need more memory for variables!" << std::endl;
    exit(EXIT_FAILURE);
  }

  //--- Keep only the observed epochs
  const std::size_t mz = static_cast<std::size_t>(m);
  std::size_t j = 0;
  for (std::size_t i = 0; i < mz; i++) {
    if (std::isnan(x[i])) continue;
    if (j < Nz) {
      x_obs[j] = x[i];
      t_obs[j] = t[i];
      row_obs[j] = i;
      for (std::size_t k = 0; k < P; k++) H_obs[j + k * Nz] = H[i + k * mz];
    }
    j++;
  }
  if (j != Nz) {
    std::cerr << "Huh, something's wrong here: j=" << j << std::endl;
    exit(EXIT_FAILURE);
  }

  //--- The library runs on the calling thread, but for the factorisation
  //    and the whitening, which get at most 8 threads (see BlasThreads);
  //    the destructor gives the process its setting back.
  process_threads = omp_get_max_threads();
  Nthreads = std::min(process_threads, BlasThreads::MAX_THREADS);
  omp_set_num_threads(1);
}

//---!!-------------------------------------------------------------------!!
FullCov::~FullCov(void)
//---!!-------------------------------------------------------------------!!
{
  omp_set_num_threads(process_threads);
  delete[] gamma_x;
  delete[] res;
  delete[] xw;
  delete[] Hw;
  delete[] H_obs;
  delete[] x_obs;
  delete[] t_obs;
  delete[] Hwxw;
  delete[] row_obs;
  delete[] C;
}

//---!!-------------------------------------------------------------------!!
void FullCov::fill_covariance(void)
//---!!-------------------------------------------------------------------!!
{
  //--- Upper triangle only, column by column in the order of memory; the
  //    lag counts epochs of the series with its gaps, so observed epochs on
  //    both sides of k missing ones are k + 1 lags apart.
  const std::size_t Nz = static_cast<std::size_t>(N);
  for (std::size_t b = 0; b < Nz; b++) {
    const std::size_t j = row_obs[b];
    double* column = C + b * Nz;
    for (std::size_t a = 0; a <= b; a++) column[a] = gamma_x[j - row_obs[a]];
  }
}

//---!!-------------------------------------------------------------------!!
void FullCov::compute_LeastSquares(double* param)
//---!!-------------------------------------------------------------------!!
{
  NoiseModel* noisemodel = NoiseModel::getInstance();
  const std::size_t Nz = static_cast<std::size_t>(N);
  const std::size_t P = static_cast<std::size_t>(Ncols);
  const char uplo = 'U', trans = 'T';
  const int one = 1;
  int info = 0;

  noisemodel->get_covariance(param, m, gamma_x);
  fill_covariance();

  //--- C = U'U
  {
    BlasThreads team(BlasThreads::team(N, Nthreads));
    dpotrf_(&uplo, &N, C, &N, &info);
  }
  if (info != 0) {
    //--- Not a valid covariance for these noise parameters: the likelihood
    //    is undefined.
    solve_failed(true);
    return;
  }
  ln_det_C = 0.0;
  for (std::size_t a = 0; a < Nz; a++) ln_det_C += 2.0 * log(C[a + a * Nz]);

  for (std::size_t k = 0; k < P; k++) {
    cblas_dcopy(N, H_obs + k * Nz, 1, Hw + k * Nz, 1);
  }
  cblas_dcopy(N, x_obs, 1, xw, 1);

  //--- dgetrs with identity pivots and a zero strictly lower triangle is
  //    the forward substitution U' Y = B: whitening by U'^-1.
  std::vector<int> ipiv(Nz);
  for (std::size_t a = 0; a < Nz; a++) ipiv[a] = static_cast<int>(a + 1);
  {
    BlasThreads team(BlasThreads::team(N, Nthreads));
    dgetrs_(&trans, &N, &Ncols, C, &N, ipiv.data(), Hw, &N, &info);
  }
  dgetrs_(&trans, &N, &one, C, &N, ipiv.data(), xw, &N, &info);

  cblas_dcopy(N, xw, 1, res, 1);

  cblas_dsyrk(CblasColMajor, CblasUpper, CblasTrans, Ncols, N, 1.0, Hw, N,
              0.0, C_theta, Ncols);
  if (!invert_normal_matrix(ln_det_I)) {
    solve_failed(false);
    return;
  }

  cblas_dgemv(CblasColMajor, CblasTrans, N, Ncols, 1.0, Hw, N, xw, 1, 0.0,
              Hwxw, 1);
  cblas_dsymv(CblasColMajor, CblasUpper, Ncols, 1.0, C_theta, Ncols, Hwxw, 1,
              0.0, theta, 1);

  cblas_dgemm(CblasColMajor, CblasNoTrans, CblasNoTrans, N, 1, Ncols, 1.0, Hw,
              N, theta, Ncols, -1.0, res, N);

  driving_noise = sqrt(cblas_ddot(N, res, 1, res, 1) / N);
  ln_det_I -= 2.0 * P * log(driving_noise);
}

//---!!-------------------------------------------------------------------!!
void FullCov::compute_BIC_cs(double* /*BIC_c*/)
//---!!-------------------------------------------------------------------!!
{
  //--- The offset search rebuilds the fast method (Likelihood::reset_method)
  //    and never comes here.
  std::cerr << "FullCov:compute_BIC_cs is not implemented!" << std::endl;
  exit(EXIT_FAILURE);
}
