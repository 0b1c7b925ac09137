// AmmarGrag.cpp
//
// Fast Toeplitz likelihood with gaps and its per-epoch offset criterion.
#include "AmmarGrag.h"

#include <cblas.h>
#include <omp.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <new>
#include <stdexcept>
#include <vector>

#include "DesignMatrix.h"
#include "Lapack.h"
#include "NoiseModel.h"
#include "Observations.h"

namespace {

const int MAX_THREADS = 8;

void need_more_memory(void)
{
  std::cerr << "AmmarGrag: need more memory!" << std::endl;
  exit(EXIT_FAILURE);
}

//--- fftw_malloc signals failure with a null pointer; turn it into the
//    exception that every allocation of this class is checked for.
double* fftw_real_array(std::size_t n)
{
  double* p = fftw_alloc_real(n);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

fftw_complex* fftw_complex_array(std::size_t n)
{
  fftw_complex* p = fftw_alloc_complex(n);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

//--- LAPACK's identity permutation (1-based) of length n
std::vector<int> identity_pivots(int n)
{
  std::vector<int> ipiv(static_cast<std::size_t>(std::max(n, 1)));
  for (std::size_t i = 0; i < ipiv.size(); i++) {
    ipiv[i] = static_cast<int>(i + 1);
  }
  return ipiv;
}

}  // namespace

//--- Private working set of one thread of the per-epoch search: the arrays
//    that the trial column changes, copied from the solve's state.
struct AmmarGrag::EpochWork {
  std::vector<double> column;   // [m] trial step column
  std::vector<double> AH, BH;   // [m*P]
  std::vector<double> HCH;      // [P*P]
  std::vector<double> HCx;      // [P]
  std::vector<double> FCH;      // [g*P]
  std::vector<double> C_theta;  // [P*P]
  std::vector<double> theta;    // [P]
  std::vector<double> r1, r2;   // [m]
  std::vector<double> FCr;      // [g]
  double* slot = nullptr;         // [L] real FFT slot (fftw_malloc)
  fftw_complex* cslot = nullptr;  // [m] complex FFT slot (fftw_malloc)

  EpochWork(void) = default;
  EpochWork(const EpochWork&) = delete;
  EpochWork& operator=(const EpochWork&) = delete;
  ~EpochWork(void)
  {
    fftw_free(slot);
    fftw_free(cslot);
  }
};

//---!!-------------------------------------------------------------------!!
AmmarGrag::AmmarGrag(void)
    : MLEBase(), gap_rows(nullptr), AH(nullptr), BH(nullptr), Ax(nullptr),
      Bx(nullptr), AF(nullptr), BF(nullptr), l1(nullptr), l2(nullptr),
      gamma_x(nullptr), scratch(nullptr), FCx(nullptr), FCH(nullptr),
      FCr(nullptr), FCF(nullptr), FCF2(nullptr), r1(nullptr), r2(nullptr),
      H_fft(nullptr), x_fft(nullptr), l1_fft(nullptr), l2_fft(nullptr),
      cscratch(nullptr), plan_backward(nullptr), plan_forward(nullptr),
      HCx(nullptr)
//---!!-------------------------------------------------------------------!!
{
  //--- At most 8 threads: beyond that the serial parts and the memory of
  //    the per-thread copies outweigh the gain. The cap holds for every
  //    later parallel region of the process.
  Nthreads = omp_get_max_threads();
  if (Nthreads > MAX_THREADS) {
    omp_set_dynamic(0);
    omp_set_num_threads(MAX_THREADS);
    Nthreads = omp_get_max_threads();
  }
  std::cout << std::endl
            << "Number of CPU's used (threads) = " << Nthreads << std::endl
            << std::endl;

  //--- Zero padding to L = 2m - 1 makes the circular FFT products linear
  //    convolutions; L must fit the int length that FFTW takes.
  if (m > INT_MAX / 2) need_more_memory();
  Nfft = 2 * m - 1;

  //--- x0 and H0: zero at the gaps (ln_det_HH already used the full rows)
  const std::size_t mz = static_cast<std::size_t>(m);
  const std::size_t P = static_cast<std::size_t>(Ncols);
  if (Ngaps > 0) {
    for (std::size_t i = 0; i < mz; i++) {
      if (!std::isnan(x[i])) continue;
      x[i] = 0.0;
      for (std::size_t j = 0; j < P; j++) H[i + j * mz] = 0.0;
    }
  }

  allocate_arrays();

  plan_forward = fftw_plan_dft_r2c_1d(Nfft, scratch[0], cscratch[0],
                                      FFTW_ESTIMATE);
  plan_backward = fftw_plan_dft_c2r_1d(Nfft, cscratch[0], scratch[0],
                                       FFTW_ESTIMATE);

  transform_columns();
  if (Ngaps > 0) find_gap_rows();
}

//---!!-------------------------------------------------------------------!!
void AmmarGrag::allocate_arrays(void)
//---!!-------------------------------------------------------------------!!
{
  //--- Every size is a product in 64 bits; each real and complex scratch
  //    slot is an fftw_malloc array of its own, so that all arrays handed
  //    to the new-array execute functions have the planning alignment.
  const std::size_t mz = static_cast<std::size_t>(m);
  const std::size_t P = static_cast<std::size_t>(Ncols);
  const std::size_t g = static_cast<std::size_t>(Ngaps);
  const std::size_t L = static_cast<std::size_t>(Nfft);
  const std::size_t T = static_cast<std::size_t>(Nthreads);
  try {
    gamma_x = new double[mz];
    AH = new double[mz * P];
    BH = new double[mz * P];
    Ax = new double[mz];
    Bx = new double[mz];
    r1 = new double[mz];
    r2 = new double[mz];
    H_fft = fftw_complex_array(P * mz);
    x_fft = fftw_complex_array(mz);
    if (g > 0) {
      AF = new double[mz * g];
      BF = new double[mz * g];
      FCH = new double[g * P];
      FCx = new double[g];
      FCr = new double[g];
      FCF = new double[g * g];
      FCF2 = new double[g * g];
      gap_rows = new int[g];
    }
    l1 = fftw_real_array(L);
    l2 = fftw_real_array(L);
    l1_fft = fftw_complex_array(mz);
    l2_fft = fftw_complex_array(mz);
    scratch = new double*[T]();
    cscratch = new fftw_complex*[T]();
    for (std::size_t k = 0; k < T; k++) {
      scratch[k] = fftw_real_array(L);
      cscratch[k] = fftw_complex_array(mz);
      //--- The forward transforms read L values of which only the first m
      //    are data.
      for (std::size_t j = mz; j < L; j++) scratch[k][j] = 0.0;
    }
    HCx = new double[P];
  } catch (std::bad_alloc&) {
    need_more_memory();
  }
}

//---!!-------------------------------------------------------------------!!
AmmarGrag::~AmmarGrag(void)
//---!!-------------------------------------------------------------------!!
{
  delete[] gamma_x;
  delete[] AH;
  delete[] BH;
  delete[] Ax;
  delete[] Bx;
  delete[] r1;
  delete[] r2;
  delete[] AF;
  delete[] BF;
  delete[] FCH;
  delete[] FCx;
  delete[] FCr;
  delete[] FCF;
  delete[] FCF2;
  delete[] gap_rows;
  delete[] HCx;
  if (scratch != nullptr) {
    for (int k = 0; k < Nthreads; k++) fftw_free(scratch[k]);
    delete[] scratch;
  }
  if (cscratch != nullptr) {
    for (int k = 0; k < Nthreads; k++) fftw_free(cscratch[k]);
    delete[] cscratch;
  }
  if (plan_forward != nullptr) fftw_destroy_plan(plan_forward);
  if (plan_backward != nullptr) fftw_destroy_plan(plan_backward);
  fftw_free(l1);
  fftw_free(l2);
  fftw_free(H_fft);
  fftw_free(x_fft);
  fftw_free(l1_fft);
  fftw_free(l2_fft);
}

//---!!-------------------------------------------------------------------!!
void AmmarGrag::transform_columns(void)
//---!!-------------------------------------------------------------------!!
{
  const std::size_t mz = static_cast<std::size_t>(m);

  //--- Each column goes through the thread's own aligned slots and is then
  //    copied into H_fft, whose columns need not share that alignment.
#pragma omp parallel for schedule(static) num_threads(Nthreads)
  for (long j = 0; j < Ncols; j++) {
    const int k = omp_get_thread_num();
    const std::size_t offset = static_cast<std::size_t>(j) * mz;
    for (std::size_t i = 0; i < mz; i++) scratch[k][i] = H[offset + i];
    fftw_execute_dft_r2c(plan_forward, scratch[k], cscratch[k]);
    for (std::size_t i = 0; i < mz; i++) {
      H_fft[offset + i][0] = cscratch[k][i][0];
      H_fft[offset + i][1] = cscratch[k][i][1];
    }
  }

  for (std::size_t i = 0; i < mz; i++) scratch[0][i] = x[i];
  fftw_execute_dft_r2c(plan_forward, scratch[0], x_fft);
}

//---!!-------------------------------------------------------------------!!
void AmmarGrag::find_gap_rows(void)
//---!!-------------------------------------------------------------------!!
{
  const std::size_t mz = static_cast<std::size_t>(m);
  for (std::size_t k = 0; k < static_cast<std::size_t>(Ngaps); k++) {
    std::size_t i = 0;
    while (i < mz && !(F[i + k * mz] >= 0.99)) i++;
    if (i == mz) {
      std::cerr << "Trouble in paradise! j=" << m << ", m=" << m
                << std::endl;
      exit(EXIT_FAILURE);
    }
    gap_rows[k] = static_cast<int>(i);
  }
}

//---!!-------------------------------------------------------------------!!
void AmmarGrag::step1_failure(int k, double delta, const double* gamma,
                              const double* a, const double* b)
//---!!-------------------------------------------------------------------!!
{
  std::cout << "Matrix does not appear to be positive definite..."
            << std::endl
            << std::endl;
  std::cout << "If you are using the GGM noise model, then read"
            << " section 7.5 and 7.6 of the manual." << std::endl;
  std::cout << "You should increase the value of GGM_1mphi" << std::endl;
  if (std::isnan(delta)) {
    std::cout << "Delta is NaN";
  } else {
    std::cout << "Delta is :" << delta;
  }
  std::cout << std::endl;
  for (int j = 0; j < 10 && j < m; j++) {
    std::cout << "i=" << k << ", j=" << j << ", gamma_x=" << gamma[j]
              << ", l1=" << a[j] << ", l2=" << b[j] << std::endl;
  }
  exit(EXIT_FAILURE);
}

//---!!-------------------------------------------------------------------!!
double AmmarGrag::step1(double* gamma, double** first, double** second)
//---!!-------------------------------------------------------------------!!
{
  //--- Durbin's recursion for the prediction-error filter of order m-1.
  //    b holds the current coefficients in reversed order (b[1] is the
  //    newest one); a receives the next order and the two are exchanged.
  double* a = *first;
  double* b = *second;
  const std::size_t L = static_cast<std::size_t>(Nfft);
  for (std::size_t j = 0; j < L; j++) a[j] = b[j] = 0.0;

  //--- A positive-definite T has every innovation variance positive; a
  //    negative or vanishing one (or NaN) means T is not a covariance.
  double delta = gamma[0];
  if (!(delta >= 1.0e-50)) step1_failure(0, delta, gamma, a, b);
  double lndet = log(delta);

  for (int k = 0; k <= m - 2; k++) {
    double kappa;
    if (k == 0) {
      kappa = -gamma[1] / delta;
    } else {
      double s = gamma[k + 1];
      for (int j = 1; j <= k; j++) s += gamma[j] * b[j];
      kappa = -s / delta;
      for (int j = 1; j <= k; j++) a[j + 1] = b[j] + kappa * b[k + 1 - j];
      std::swap(a, b);
    }
    b[1] = kappa;
    //--- Afresh from the coefficients rather than delta*(1 - kappa^2),
    //    which accumulates rounding over thousands of orders.
    delta = gamma[0];
    for (int j = 1; j <= k + 1; j++) delta += gamma[j] * b[k + 2 - j];
    if (!(delta >= 1.0e-50)) step1_failure(k, delta, gamma, a, b);
    lndet += log(delta);
  }

  //--- a: (1, a_1, ..., a_{m-1}); b: (0, a_{m-1}, ..., a_1)
  for (int j = 1; j <= m - 1; j++) a[j] = b[m - j];
  a[0] = 1.0;
  b[0] = 0.0;
  const double scale = 1.0 / sqrt(delta);
  for (int j = 0; j < m; j++) {
    a[j] *= scale;
    b[j] *= scale;
  }
  *first = a;
  *second = b;

  fftw_execute_dft_r2c(plan_forward, a, l1_fft);
  fftw_execute_dft_r2c(plan_forward, b, l2_fft);
  return lndet;
}

//---!!-------------------------------------------------------------------!!
void AmmarGrag::step2(int n, double (*Y)[2], double* out1, double* out2)
//---!!-------------------------------------------------------------------!!
{
  const std::size_t mz = static_cast<std::size_t>(m);
  //--- FFTW's unnormalised inverse transform returns L times the product
  const double scale = 1.0 / static_cast<double>(Nfft);

#pragma omp parallel for schedule(static) num_threads(Nthreads)
  for (long i = 0; i < n; i++) {
    const int k = omp_get_thread_num();
    const std::size_t offset = static_cast<std::size_t>(i) * mz;
    fftw_complex* z = cscratch[k];
    double* v = scratch[k];
    for (int pass = 0; pass < 2; pass++) {
      const fftw_complex* l_fft = (pass == 0 ? l1_fft : l2_fft);
      double* out = (pass == 0 ? out1 : out2);
      for (std::size_t j = 0; j < mz; j++) {
        const double re = Y[offset + j][0], im = Y[offset + j][1];
        z[j][0] = re * l_fft[j][0] - im * l_fft[j][1];
        z[j][1] = re * l_fft[j][1] + im * l_fft[j][0];
      }
      //--- The complex-to-real transform destroys z; it is rebuilt above
      //    for the second pass.
      fftw_execute_dft_c2r(plan_backward, z, v);
      for (std::size_t j = 0; j < mz; j++) out[offset + j] = v[j] * scale;
    }
  }
}

//---!!-------------------------------------------------------------------!!
bool AmmarGrag::apply_gap_correction(const int* ipiv)
//---!!-------------------------------------------------------------------!!
{
  const std::size_t g = static_cast<std::size_t>(Ngaps);
  const char uplo = 'U', trans = 'T';
  const int one = 1;
  int info = 0;

  //--- FCF = AF'AF - BF'BF = F'T^-1F. The lower triangles stay zero, which
  //    turns dgetrs with identity pivots into the solve with U'.
  std::fill(FCF, FCF + g * g, 0.0);
  std::fill(FCF2, FCF2 + g * g, 0.0);
#pragma omp parallel sections num_threads(std::min(2, Nthreads))
  {
#pragma omp section
    cblas_dsyrk(CblasColMajor, CblasUpper, CblasTrans, Ngaps, m, 1.0, BF, m,
                0.0, FCF2, Ngaps);
#pragma omp section
    cblas_dsyrk(CblasColMajor, CblasUpper, CblasTrans, Ngaps, m, 1.0, AF, m,
                0.0, FCF, Ngaps);
  }
  for (std::size_t i = 0; i < g * g; i++) FCF[i] -= FCF2[i];

  dpotrf_(&uplo, &Ngaps, FCF, &Ngaps, &info);
  if (info != 0) return false;
  for (std::size_t k = 0; k < g; k++) ln_det_C += 2.0 * log(FCF[k + k * g]);

  cblas_dgemm(CblasColMajor, CblasTrans, CblasNoTrans, Ngaps, Ncols, m, 1.0,
              BF, m, BH, m, 0.0, FCH, Ngaps);
  cblas_dgemm(CblasColMajor, CblasTrans, CblasNoTrans, Ngaps, Ncols, m, 1.0,
              AF, m, AH, m, -1.0, FCH, Ngaps);
  dgetrs_(&trans, &Ngaps, &Ncols, FCF, &Ngaps, ipiv, FCH, &Ngaps, &info);

  cblas_dgemv(CblasColMajor, CblasTrans, m, Ngaps, 1.0, BF, m, Bx, 1, 0.0,
              FCx, 1);
  cblas_dgemv(CblasColMajor, CblasTrans, m, Ngaps, 1.0, AF, m, Ax, 1, -1.0,
              FCx, 1);
  dgetrs_(&trans, &Ngaps, &one, FCF, &Ngaps, ipiv, FCx, &Ngaps, &info);

  cblas_dsyrk(CblasColMajor, CblasUpper, CblasTrans, Ncols, Ngaps, -1.0, FCH,
              Ngaps, 1.0, HCH, Ncols);
  cblas_dgemv(CblasColMajor, CblasTrans, Ngaps, Ncols, -1.0, FCH, Ngaps, FCx,
              1, 1.0, HCx, 1);
  return true;
}

//---!!-------------------------------------------------------------------!!
double AmmarGrag::residual_quadratic_form(const double* AH_,
                                          const double* BH_,
                                          const double* theta_, double* r1_,
                                          double* r2_, double* FCr_,
                                          const int* ipiv) const
//---!!-------------------------------------------------------------------!!
{
  //--- r = H0 theta - x0 (zero at the gaps); r'Gamma^-1 r =
  //    |A r|^2 - |B r|^2 - |U'^-1 F'T^-1 r|^2
  const char trans = 'T';
  const int one = 1;
  int info = 0;

  cblas_dcopy(m, Ax, 1, r1_, 1);
  cblas_dcopy(m, Bx, 1, r2_, 1);
  cblas_dgemv(CblasColMajor, CblasNoTrans, m, Ncols, 1.0, AH_, m, theta_, 1,
              -1.0, r1_, 1);
  cblas_dgemv(CblasColMajor, CblasNoTrans, m, Ncols, 1.0, BH_, m, theta_, 1,
              -1.0, r2_, 1);
  double s = cblas_ddot(m, r1_, 1, r1_, 1) - cblas_ddot(m, r2_, 1, r2_, 1);
  if (Ngaps > 0) {
    cblas_dgemv(CblasColMajor, CblasTrans, m, Ngaps, 1.0, BF, m, r2_, 1, 0.0,
                FCr_, 1);
    cblas_dgemv(CblasColMajor, CblasTrans, m, Ngaps, 1.0, AF, m, r1_, 1,
                -1.0, FCr_, 1);
    dgetrs_(&trans, &Ngaps, &one, FCF, &Ngaps, ipiv, FCr_, &Ngaps, &info);
    s -= cblas_ddot(Ngaps, FCr_, 1, FCr_, 1);
  }
  return s;
}

//---!!-------------------------------------------------------------------!!
void AmmarGrag::compute_LeastSquares(double* param)
//---!!-------------------------------------------------------------------!!
{
  NoiseModel* noisemodel = NoiseModel::getInstance();
  const std::size_t mz = static_cast<std::size_t>(m);
  const std::size_t P = static_cast<std::size_t>(Ncols);
  const std::vector<int> ipiv = identity_pivots(std::max(Ncols, Ngaps));

  noisemodel->get_covariance(param, m, gamma_x);
  ln_det_C = step1(gamma_x, &l1, &l2);

  step2(1, x_fft, Ax, Bx);
  step2(Ncols, H_fft, AH, BH);

  if (Ngaps > 0) {
    //--- F has a single 1 per column: A F is the first column of A moved
    //    down to the gap row.
    const std::size_t g = static_cast<std::size_t>(Ngaps);
    std::fill(AF, AF + mz * g, 0.0);
    std::fill(BF, BF + mz * g, 0.0);
#pragma omp parallel for schedule(static) num_threads(Nthreads)
    for (long k = 0; k < Ngaps; k++) {
      const std::size_t rho = static_cast<std::size_t>(gap_rows[k]);
      const std::size_t offset = static_cast<std::size_t>(k) * mz;
      for (std::size_t j = 0; j < mz - rho; j++) {
        AF[offset + rho + j] = l1[j];
        BF[offset + rho + j] = l2[j];
      }
    }
  }

  //--- H0'T^-1 H0 and H0'T^-1 x0
  cblas_dsyrk(CblasColMajor, CblasUpper, CblasTrans, Ncols, m, 1.0, BH, m,
              0.0, HCH, Ncols);
  cblas_dsyrk(CblasColMajor, CblasUpper, CblasTrans, Ncols, m, 1.0, AH, m,
              -1.0, HCH, Ncols);
  cblas_dgemv(CblasColMajor, CblasTrans, m, Ncols, 1.0, BH, m, Bx, 1, 0.0,
              HCx, 1);
  cblas_dgemv(CblasColMajor, CblasTrans, m, Ncols, 1.0, AH, m, Ax, 1, -1.0,
              HCx, 1);

  if (Ngaps > 0 && !apply_gap_correction(ipiv.data())) {
    //--- F'T^-1F not positive definite in floating point: T is too badly
    //    conditioned for these noise parameters. The likelihood is
    //    undefined (NaN) rather than the value of a failed pivot.
    ln_det_C = ln_det_I = driving_noise = NaN;
    return;
  }

  std::copy(HCH, HCH + P * P, C_theta);
  ln_det_I = invert_normal_matrix();
  cblas_dsymv(CblasColMajor, CblasUpper, Ncols, 1.0, C_theta, Ncols, HCx, 1,
              0.0, theta, 1);

  const double s =
      residual_quadratic_form(AH, BH, theta, r1, r2, FCr, ipiv.data());
  driving_noise = sqrt(s / (m - Ngaps));
  ln_det_I -= 2.0 * Ncols * log(driving_noise);
}

//---!!-------------------------------------------------------------------!!
void AmmarGrag::mark_duplicate_epochs(int c, const double* x_fresh,
                                      char* duplicate) const
//---!!-------------------------------------------------------------------!!
{
  //--- The trial column at an observed epoch i is 1 at the observed rows
  //    from i on and 0 elsewhere. A column of H0 of that shape (the bias, a
  //    listed offset whose step falls in a gap or between two epochs)
  //    starting at row i would make the normal matrix singular there.
  const std::size_t mz = static_cast<std::size_t>(m);
  for (int j = 0; j < Ncols; j++) {
    if (j == c) continue;
    const double* col = H + static_cast<std::size_t>(j) * mz;
    std::size_t first = 0;
    while (first < mz && col[first] == 0.0) first++;
    if (first == mz) continue;
    bool step = true;
    for (std::size_t i = first; i < mz && step; i++) {
      const double expected = std::isnan(x_fresh[i]) ? 0.0 : 1.0;
      step = (col[i] == expected);
    }
    if (step) duplicate[first] = 1;
  }
}

//---!!-------------------------------------------------------------------!!
bool AmmarGrag::epoch_criterion(EpochWork& w, const int* ipiv, int c, int n,
                                double lnP, double& value)
//---!!-------------------------------------------------------------------!!
{
  const std::size_t mz = static_cast<std::size_t>(m);
  const std::size_t P = static_cast<std::size_t>(Ncols);
  const std::size_t g = static_cast<std::size_t>(Ngaps);
  const std::size_t L = static_cast<std::size_t>(Nfft);
  const std::size_t cz = static_cast<std::size_t>(c);
  const char uplo = 'U', trans = 'T';
  const int one = 1;
  int info = 0;

  //--- A h and B h of the new column, into column c of the copies
  for (std::size_t j = 0; j < mz; j++) w.slot[j] = w.column[j];
  for (std::size_t j = mz; j < L; j++) w.slot[j] = 0.0;
  fftw_execute_dft_r2c(plan_forward, w.slot, w.cslot);
  double* AHc = w.AH.data() + cz * mz;
  double* BHc = w.BH.data() + cz * mz;
#pragma omp critical
  step2(1, w.cslot, AHc, BHc);

  //--- Column c of the normal matrix and entry c of the right-hand side
  double* HCHc = w.HCH.data() + cz * P;
  cblas_dgemv(CblasColMajor, CblasTrans, m, Ncols, 1.0, w.BH.data(), m, BHc,
              1, 0.0, HCHc, 1);
  cblas_dgemv(CblasColMajor, CblasTrans, m, Ncols, 1.0, w.AH.data(), m, AHc,
              1, -1.0, HCHc, 1);
  w.HCx[cz] = cblas_ddot(m, AHc, 1, Ax, 1) - cblas_ddot(m, BHc, 1, Bx, 1);

  if (g > 0) {
    double* FCHc = w.FCH.data() + cz * g;
    cblas_dgemv(CblasColMajor, CblasTrans, m, Ngaps, 1.0, BF, m, BHc, 1, 0.0,
                FCHc, 1);
    cblas_dgemv(CblasColMajor, CblasTrans, m, Ngaps, 1.0, AF, m, AHc, 1,
                -1.0, FCHc, 1);
    dgetrs_(&trans, &Ngaps, &one, FCF, &Ngaps, ipiv, FCHc, &Ngaps, &info);
    cblas_dgemv(CblasColMajor, CblasTrans, Ngaps, Ncols, -1.0, w.FCH.data(),
                Ngaps, FCHc, 1, 1.0, HCHc, 1);
    w.HCx[cz] -= cblas_ddot(Ngaps, FCHc, 1, FCx, 1);
  }
  //--- Row c to the right of the diagonal, which the factorisation reads
  for (std::size_t j = cz + 1; j < P; j++) w.HCH[cz + j * P] = HCHc[j];

  std::copy(w.HCH.begin(), w.HCH.end(), w.C_theta.begin());
  if (factorise_normal(w.C_theta.data(), Ncols) != 0) return false;
  double lnI = 0.0;
  for (std::size_t j = 0; j < P; j++) lnI += 2.0 * log(w.C_theta[j + j * P]);
  dpotri_(&uplo, &Ncols, w.C_theta.data(), &Ncols, &info);
  cblas_dsymv(CblasColMajor, CblasUpper, Ncols, 1.0, w.C_theta.data(), Ncols,
              w.HCx.data(), 1, 0.0, w.theta.data(), 1);

  const double s =
      residual_quadratic_form(w.AH.data(), w.BH.data(), w.theta.data(),
                              w.r1.data(), w.r2.data(), w.FCr.data(), ipiv);
  const double sigma = sqrt(s / (m - Ngaps));
  lnI -= 2.0 * Ncols * log(sigma);

  //--- No noise penalty and no restricted term: the noise parameters are
  //    fixed and only the offset epoch varies.
  const double N = N_observed();
  const double lnL = -0.5 * (2.0 * N * log(sigma) + (N * log(two_pi) +
                                                     ln_det_C) + N);
  const double S = Laplace_term(n, w.theta.data());
  const int k = Ncols + Nnoise + 1;
  value = k * log(N) - 2.0 * lnL;
  value += lnI;
  value -= 2.0 * lnP;
  value -= 2.0 * S;
  value += n * BIC_c_ExtraPenalty;
  if (!Kashyap) value -= lnI;
  return std::isfinite(value);
}

//---!!-------------------------------------------------------------------!!
void AmmarGrag::compute_BIC_cs(double* BIC_c_epochs)
//---!!-------------------------------------------------------------------!!
{
  NoiseModel::getInstance();
  DesignMatrix::getInstance();
  Observations& observations = Observations::getInstance();

  int m_fresh = 0;
  double* t_fresh = nullptr;
  double* x_fresh = nullptr;
  observations.get_values(m_fresh, &t_fresh, &x_fresh);
  if (m_fresh != m) {
    std::cerr << "AmmarGrag: the series has " << m_fresh
              << " epochs but the method was built for " << m << std::endl;
    exit(EXIT_FAILURE);
  }
  std::vector<double> offsets;
  observations.get_offsets(offsets);
  const int n = static_cast<int>(offsets.size());
  double t0, t1;
  observations.get_t0t1(t0, t1);

  if (n <= 0) {
    std::cerr << "Not a single offset found! Cannot be good..." << std::endl;
    exit(EXIT_FAILURE);
  }
  //--- The trial offset is the last offset column; without offset columns
  //    (offsets not estimated) it has none and nothing can be searched.
  const int c0 = DesignMatrix::first_offset_col;
  const int c = c0 + n - 1;
  if (c0 == DesignMatrix::no_offset_col || c0 < 0 || c >= Ncols) {
    std::cerr << "AmmarGrag: the trial offset has no column in the design "
                 "matrix; the offset search needs estimateoffsets yes"
              << std::endl;
    exit(EXIT_FAILURE);
  }

  const double lambda = (t1 - t0 + 1.0) / beta_spacing;
  std::cout << "lambda=" << lambda << std::endl;
  const double lnP = ln_Poisson(n, lambda);

  const std::size_t mz = static_cast<std::size_t>(m);
  const std::size_t P = static_cast<std::size_t>(Ncols);
  const std::size_t g = static_cast<std::size_t>(Ngaps);
  const std::size_t L = static_cast<std::size_t>(Nfft);
  const std::vector<int> ipiv = identity_pivots(std::max(Ncols, Ngaps));

  std::vector<char> duplicate;
  std::vector<EpochWork> work;
  try {
    duplicate.assign(mz, 0);
    work = std::vector<EpochWork>(static_cast<std::size_t>(Nthreads));
    for (EpochWork& w : work) {
      w.column.assign(mz, 0.0);
      w.AH.assign(AH, AH + mz * P);
      w.BH.assign(BH, BH + mz * P);
      w.HCH.assign(HCH, HCH + P * P);
      w.HCx.assign(HCx, HCx + P);
      if (g > 0) w.FCH.assign(FCH, FCH + g * P);
      w.C_theta.assign(P * P, 0.0);
      w.theta.assign(P, 0.0);
      w.r1.assign(mz, 0.0);
      w.r2.assign(mz, 0.0);
      w.FCr.assign(std::max<std::size_t>(g, 1), 0.0);
      w.slot = fftw_real_array(L);
      w.cslot = fftw_complex_array(mz);
    }
  } catch (std::bad_alloc&) {
    need_more_memory();
  } catch (std::length_error&) {
    need_more_memory();
  }
  mark_duplicate_epochs(c, x_fresh, duplicate.data());

  BIC_c_epochs[0] = skip_marker;

#pragma omp parallel num_threads(Nthreads)
  {
    EpochWork& w = work[static_cast<std::size_t>(omp_get_thread_num())];
#pragma omp for schedule(static)
    for (long i = 1; i < m; i++) {
      const std::size_t iz = static_cast<std::size_t>(i);
      //--- Step at epoch i: 1 at every observed row from i on
      for (std::size_t j = 0; j < mz; j++) {
        w.column[j] = (j < iz || std::isnan(x_fresh[j])) ? 0.0 : 1.0;
      }
      bool skip = false;
      for (int j = 0; j < n - 1; j++) {
        if (fabs(t_fresh[iz] - offsets[static_cast<std::size_t>(j)]) <
            offset_tolerance) {
          std::cout << "i=" << i << ", t=" << t_fresh[iz] << std::endl;
          skip = true;
        }
      }
      double value = skip_marker;
      if (!skip && !std::isnan(x_fresh[iz]) && !duplicate[iz]) {
        if (!epoch_criterion(w, ipiv.data(), c, n, lnP, value)) {
          value = skip_marker;
        }
      }
      BIC_c_epochs[iz] = value;
    }
  }

  delete[] t_fresh;
  delete[] x_fresh;
}
