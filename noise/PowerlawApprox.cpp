// PowerlawApprox.cpp
//
// Autocovariance. With M = m + TimeNoiseStart samples from the start of the
// noise to the last epoch and psi_k the weights of (1 - B)^(-d),
//   t[i] = sum_{v=0}^{M-1-i} psi_v psi_{v+i},
// the covariance between the last epoch and the one i samples earlier.
// All lags at once are one linear convolution of the reversed weights with
// the weights, done with real FFTs of length L = 2M-1 (long enough that
// the circular convolution equals the linear one) instead of m*M products.
#include "PowerlawApprox.h"

#include <cblas.h>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <iostream>

#include <fftw3.h>

#include "powerlaw_terms.h"
#include "range_penalty.h"

//--- Admissible region of an estimated d: the start of the noise keeps the
//    variance finite above 0.5, up to 0.85.
static const double d_min = -0.5;
static const double d_max = 0.85;
//--- Cost per unit distance outside the region.
static const double penalty_scale = 1.0e8;
//--- Slack of the range check, so that a value clamped to a bound passes.
static const double range_tolerance = 1.0e-6;

PowerlawApprox::PowerlawApprox(double d)
{
  unit = read_physical_unit();
  estimate_d = std::isnan(d);
  d_fixed = d;
  noise_start = read_required_int("TimeNoiseStart");
  // A count of samples: a negative start would put the start of the noise
  // after the first epoch.
  if (!(noise_start >= 0)) {
    std::cerr << "TimeNoiseStart must not be negative: " << noise_start
              << std::endl;
    exit(EXIT_FAILURE);
  }
}

//--- Allocation from FFTW (aligned for its vector code); a failure ends the
//    run instead of handing FFTW a null pointer.
template <typename T>
static T* fft_array(std::size_t n)
{
  T* p = static_cast<T*>(fftw_malloc(n * sizeof(T)));
  if (p == nullptr) {
    std::cerr << "PowerlawApprox: could not allocate " << n
              << " values for the convolution" << std::endl;
    exit(EXIT_FAILURE);
  }
  return p;
}

void PowerlawApprox::get_covariance(double* param, int m, double* t)
{
  const double d = current_d(param);
  // Written so that a NaN d fails the test as well.
  if (!(d - range_tolerance < d_max && d + range_tolerance > d_min)) {
    std::cerr << "PowerlawApprox: d is outside its range: " << d << std::endl;
    exit(EXIT_FAILURE);
  }

  // Sizes in 64 bits: m + TimeNoiseStart can exceed an int. FFTW and BLAS
  // take the lengths as int, so L must fit one.
  const long M = static_cast<long>(m) + static_cast<long>(noise_start);
  const long L = 2 * M - 1;
  if (L > INT_MAX) {
    std::cerr << "PowerlawApprox: TimeNoiseStart=" << noise_start
              << " is too large for " << m << " epochs" << std::endl;
    exit(EXIT_FAILURE);
  }
  const std::size_t nL = static_cast<std::size_t>(L);
  const std::size_t nC = nL / 2 + 1;  // bins of a real transform of length L

  double* A = fft_array<double>(nL);
  double* B = fft_array<double>(nL);
  double* R = fft_array<double>(nL);
  fftw_complex* X = fft_array<fftw_complex>(nC);
  fftw_complex* Y = fft_array<fftw_complex>(nC);
  fftw_complex* Z = fft_array<fftw_complex>(nC);

  // A = (psi_{M-1}, ..., psi_1, psi_0, 0, ..., 0), the weights by their
  // ratio psi_k/psi_{k-1} = (d + k - 1)/k so that no Gamma overflows.
  A[M - 1] = 1.0;
  for (long k = 1; k < M; k++) A[M - 1 - k] = A[M - k] * (d + k - 1.0) / k;
  for (long k = M; k < L; k++) A[k] = 0.0;
  // B = (psi_0, ..., psi_{M-1}, 0, ..., 0): with a negative increment BLAS
  // walks the array given by its start from the end.
  cblas_dcopy(static_cast<int>(M), A, -1, B, 1);
  for (long k = M; k < L; k++) B[k] = 0.0;

  // FFTW_ESTIMATE plans without touching the filled arrays.
  fftw_plan forward =
      fftw_plan_dft_r2c_1d(static_cast<int>(L), A, X, FFTW_ESTIMATE);
  fftw_plan backward =
      fftw_plan_dft_c2r_1d(static_cast<int>(L), Z, R, FFTW_ESTIMATE);
  fftw_execute_dft_r2c(forward, A, X);
  fftw_execute_dft_r2c(forward, B, Y);
  for (std::size_t k = 0; k < nC; k++) {
    Z[k][0] = X[k][0] * Y[k][0] - X[k][1] * Y[k][1];
    Z[k][1] = X[k][0] * Y[k][1] + X[k][1] * Y[k][0];
  }
  fftw_execute(backward);

  // R is L times the convolution; entry M-1-i holds lag i.
  for (int i = 0; i < m; i++) {
    t[i] = R[static_cast<long>(noise_start) + m - 1 - i] /
           static_cast<double>(L);
  }

  fftw_destroy_plan(forward);
  fftw_destroy_plan(backward);
  fftw_free(A);
  fftw_free(B);
  fftw_free(R);
  fftw_free(X);
  fftw_free(Y);
  fftw_free(Z);
}

double PowerlawApprox::compute_penalty(double* param)
{
  if (!estimate_d) return 0.0;
  return range_penalty(param[0], d_min, d_max, penalty_scale);
}

std::string PowerlawApprox::region_violation(double* param, int first,
                                             const std::string& name)
{
  if (!estimate_d) return std::string();
  return range_violation(param[0], d_min, d_max, first, "d of " + name);
}

void PowerlawApprox::show(double* param, double* error, double sigma)
{
  show_powerlaw(sigma, current_d(param), estimate_d, error, unit);
}

//--- The noise is not stationary, so it has no spectrum or causal filter of
//    its own: the spectrum program must use the pure power-law component.
void PowerlawApprox::refuse(void) const
{
  std::cerr << "Please use pure Powerlaw class!" << std::endl;
  exit(EXIT_FAILURE);
}

void PowerlawApprox::set_noise_parameters(double*) { refuse(); }

double PowerlawApprox::compute_G(double) { refuse(); }

void PowerlawApprox::compute_impulse_response(int, double*) { refuse(); }
