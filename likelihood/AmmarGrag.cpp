// AmmarGrag.cpp
//
// Fast Toeplitz likelihood with gaps: Durbin recursion, FFT products with
// the generators and the correction for the missing epochs.
#include "AmmarGrag.h"

#include <cblas.h>
#include <omp.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <new>
#include <stdexcept>

#include "BlasThreads.h"
#include "DesignMatrix.h"
#include "IdleProcessors.h"
#include "Lapack.h"
#include "NoiseModel.h"
#include "OffsetSearch.h"

namespace {

//--- Below this many points in a loop (items times the FFT length, or the
//    terms of the gap block), a few milliseconds of work on one thread,
//    waking the thread team costs more than it saves.
const long MIN_PARALLEL_POINTS = 1L << 18;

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

//--- Diagonals of T^-1 summed side by side in the gap block: eight vectors
//    of four doubles, one AVX register each. 32 lanes make each gap's store
//    of its partners cover 32 diagonals at once.
typedef double Quad __attribute__((vector_size(4 * sizeof(double))));
const int QUADS = 8;
const long LANES = 4 * QUADS;

}  // namespace

//--- The O(m^2) loops (Durbin recursion, gap block) are also compiled for
//    the AVX2 and FMA units of current x86-64 processors, chosen at load
//    time; the default build keeps the program running on any x86-64.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define SIMD_CLONES __attribute__((target_clones("arch=x86-64-v3", "default")))
#else
#define SIMD_CLONES
#endif

namespace {

//--- A(i, j) = A(j, i) for j > i and the strictly lower triangle zeroed,
//    in tiles that keep both the rows read and the columns written in cache;
//    each tile column is one thread's.
void move_lower_to_upper(double* A, int n, int threads)
{
  const long TILE = 64;
  const long tiles = (n + TILE - 1) / TILE;
  const std::size_t nz = static_cast<std::size_t>(n);
#pragma omp parallel for schedule(dynamic, 1) num_threads(threads) \
    if (threads > 1)
  for (long tj = 0; tj < tiles; tj++) {
    const long j0 = tj * TILE;
    const long j1 = std::min<long>(j0 + TILE, n);
    for (long i0 = 0; i0 <= j0; i0 += TILE) {
      const long i1 = std::min<long>(i0 + TILE, n);
      for (long j = j0; j < j1; j++) {
        for (long i = i0; i < std::min(i1, j); i++) {
          const std::size_t upper = static_cast<std::size_t>(i) +
                                    static_cast<std::size_t>(j) * nz;
          const std::size_t lower = static_cast<std::size_t>(j) +
                                    static_cast<std::size_t>(i) * nz;
          A[upper] = A[lower];
          A[lower] = 0.0;
        }
      }
    }
  }
}

}  // namespace

//---!!-------------------------------------------------------------------!!
AmmarGrag::AmmarGrag(void)
    : MLEBase(), gap_rows(nullptr), AH(nullptr), BH(nullptr), Ax(nullptr),
      Bx(nullptr), l1(nullptr), l2(nullptr), gamma_x(nullptr), FCx(nullptr),
      FCH(nullptr), FCr(nullptr), FCF(nullptr), r1(nullptr), r2(nullptr),
      H_fft(nullptr), x_fft(nullptr), l1_fft(nullptr), l2_fft(nullptr),
      plan_backward(nullptr), plan_forward(nullptr), HCx(nullptr),
      gaps_before(nullptr)
//---!!-------------------------------------------------------------------!!
{
  //--- At most 8 threads: beyond that the serial parts and the memory of
  //    the per-thread work spaces outweigh the gain. The cap holds for every
  //    later parallel region of the process.
  Nthreads = omp_get_max_threads();
  if (Nthreads > BlasThreads::MAX_THREADS) {
    omp_set_dynamic(0);
    omp_set_num_threads(BlasThreads::MAX_THREADS);
    Nthreads = omp_get_max_threads();
  }
  std::cout << std::endl
            << "Number of CPU's used (threads) = " << Nthreads << std::endl
            << std::endl;

  //--- Zero padding to L >= 2m - 1 makes the circular FFT products linear
  //    convolutions; L must fit the int length that FFTW takes.
  Nfft = smooth_length(2LL * m - 1);
  if (Nfft < 0) need_more_memory();
  Nbins = Nfft / 2 + 1;

  allocate_arrays();
  if (Ngaps > 0) find_gap_rows();

  //--- x0 and H0: zero at the gaps (ln_det_HH was taken before, from the
  //    observed rows)
  const std::size_t mz = static_cast<std::size_t>(m);
  const std::size_t P = static_cast<std::size_t>(Ncols);
  if (Ngaps > 0) {
    for (std::size_t i = 0; i < mz; i++) {
      if (!std::isnan(x[i])) continue;
      x[i] = 0.0;
      for (std::size_t j = 0; j < P; j++) H[i + j * mz] = 0.0;
    }
  }

  Workspace& w0 = workspaces[0];
  plan_forward =
      fftw_plan_dft_r2c_1d(Nfft, w0.real, w0.spectrum, FFTW_ESTIMATE);
  plan_backward =
      fftw_plan_dft_c2r_1d(Nfft, w0.spectrum, w0.real, FFTW_ESTIMATE);

  transform_columns();

  //--- From here on the library's calls run on the calling thread unless a
  //    BlasThreads object lends them the team (factorisations and triangular
  //    solves of order 512 and more);
  //    this class's own loops name their team size. The destructor gives
  //    the process its setting back.
  omp_set_num_threads(1);
}

//---!!-------------------------------------------------------------------!!
int AmmarGrag::smooth_length(long long n)
//---!!-------------------------------------------------------------------!!
{
  //--- 7-smooth numbers lie within a few per cent of each other at these
  //    sizes, so stepping up one at a time stays cheap.
  for (long long L = std::max(n, 1LL); L <= INT_MAX; L++) {
    long long rest = L;
    for (long long p : {2LL, 3LL, 5LL, 7LL}) {
      while (rest % p == 0) rest /= p;
    }
    if (rest == 1) return static_cast<int>(L);
  }
  return -1;
}

//---!!-------------------------------------------------------------------!!
void AmmarGrag::allocate_arrays(void)
//---!!-------------------------------------------------------------------!!
{
  //--- Every size is a product in 64 bits. Each work-space slot is an
  //    fftw_malloc array of its own, so that every array handed to the
  //    new-array execute functions has the planning alignment.
  const std::size_t mz = static_cast<std::size_t>(m);
  const std::size_t P = static_cast<std::size_t>(Ncols);
  const std::size_t g = static_cast<std::size_t>(Ngaps);
  const std::size_t L = static_cast<std::size_t>(Nfft);
  const std::size_t bins = static_cast<std::size_t>(Nbins);
  try {
    gamma_x = new double[mz];
    AH = new double[mz * P];
    BH = new double[mz * P];
    Ax = new double[mz];
    Bx = new double[mz];
    r1 = new double[mz];
    r2 = new double[mz];
    H_fft = fftw_complex_array(P * bins);
    x_fft = fftw_complex_array(bins);
    if (g > 0) {
      FCH = new double[g * P];
      FCx = new double[g];
      FCr = new double[g];
      //--- Every solve fills the lower triangle from the generators and
      //    moves it to the upper one, leaving the strictly lower triangle
      //    zero again for the triangular solves that read the factor.
      FCF = new double[g * g]();
      gap_rows = new int[g];
      gaps_before = new int[mz + 1];
    }
    l1 = fftw_real_array(L);
    l2 = fftw_real_array(L);
    l1_fft = fftw_complex_array(bins);
    l2_fft = fftw_complex_array(bins);
    workspaces.resize(static_cast<std::size_t>(Nthreads));
    for (Workspace& w : workspaces) {
      w.real = fftw_real_array(L);
      w.spectrum = fftw_complex_array(bins);
      w.spectrum2 = fftw_complex_array(bins);
      w.column = new double[mz];
    }
    HCx = new double[P];
  } catch (std::bad_alloc&) {
    need_more_memory();
  } catch (std::length_error&) {
    need_more_memory();
  }
}

//---!!-------------------------------------------------------------------!!
void AmmarGrag::free_workspaces(void)
//---!!-------------------------------------------------------------------!!
{
  for (Workspace& w : workspaces) {
    fftw_free(w.real);
    fftw_free(w.spectrum);
    fftw_free(w.spectrum2);
    delete[] w.column;
  }
  workspaces.clear();
}

//---!!-------------------------------------------------------------------!!
AmmarGrag::~AmmarGrag(void)
//---!!-------------------------------------------------------------------!!
{
  omp_set_num_threads(Nthreads);
  delete[] gamma_x;
  delete[] AH;
  delete[] BH;
  delete[] Ax;
  delete[] Bx;
  delete[] r1;
  delete[] r2;
  delete[] FCH;
  delete[] FCx;
  delete[] FCr;
  delete[] FCF;
  delete[] gap_rows;
  delete[] gaps_before;
  delete[] HCx;
  if (plan_forward != nullptr) fftw_destroy_plan(plan_forward);
  if (plan_backward != nullptr) fftw_destroy_plan(plan_backward);
  free_workspaces();
  fftw_free(l1);
  fftw_free(l2);
  fftw_free(H_fft);
  fftw_free(x_fft);
  fftw_free(l1_fft);
  fftw_free(l2_fft);
}

//---!!-------------------------------------------------------------------!!
int AmmarGrag::team_for_points(long items, long points) const
//---!!-------------------------------------------------------------------!!
{
  const bool pays = Nthreads > 1 && items > 1 && points >= MIN_PARALLEL_POINTS;
  return pays ? IdleProcessors::team(Nthreads) : 1;
}

//---!!-------------------------------------------------------------------!!
int AmmarGrag::team_for(long items) const
//---!!-------------------------------------------------------------------!!
{
  return team_for_points(items, items * static_cast<long>(Nfft));
}

//---!!-------------------------------------------------------------------!!
int AmmarGrag::blas_team(int n) const
//---!!-------------------------------------------------------------------!!
{
  return BlasThreads::team(n, Nthreads);
}

//---!!-------------------------------------------------------------------!!
void AmmarGrag::transform(const double* v, fftw_complex* V,
                          Workspace& w) const
//---!!-------------------------------------------------------------------!!
{
  const std::size_t mz = static_cast<std::size_t>(m);
  const std::size_t L = static_cast<std::size_t>(Nfft);
  std::copy(v, v + mz, w.real);
  std::fill(w.real + mz, w.real + L, 0.0);
  //--- The plans' alignment is that of the work-space slots; any other
  //    array (a column of H_fft, say) receives a copy.
  const bool own_slot = (V == w.spectrum || V == w.spectrum2);
  fftw_complex* target = own_slot ? V : w.spectrum;
  fftw_execute_dft_r2c(plan_forward, w.real, target);
  if (!own_slot) {
    std::copy(&target[0][0], &target[0][0] + 2 * Nbins, &V[0][0]);
  }
}

//---!!-------------------------------------------------------------------!!
void AmmarGrag::convolve(const fftw_complex* V, const fftw_complex* G,
                         double* out, Workspace& w) const
//---!!-------------------------------------------------------------------!!
{
  fftw_complex* z = w.spectrum;
  for (int j = 0; j < Nbins; j++) {
    const double re = V[j][0], im = V[j][1];
    z[j][0] = re * G[j][0] - im * G[j][1];
    z[j][1] = re * G[j][1] + im * G[j][0];
  }
  //--- The complex-to-real transform destroys z, which is rebuilt for every
  //    product. FFTW's inverse transform is unnormalised: it returns L times
  //    the product.
  fftw_execute_dft_c2r(plan_backward, z, w.real);
  const double scale = 1.0 / static_cast<double>(Nfft);
  for (int i = 0; i < m; i++) out[i] = w.real[i] * scale;
}

//---!!-------------------------------------------------------------------!!
void AmmarGrag::apply_adjoints(const double* Av, const double* Bv,
                               double* out, Workspace& w) const
//---!!-------------------------------------------------------------------!!
{
  //--- (A'u)_i = sum_{j>=i} a_{j-i} u_j is a correlation: the product with
  //    the conjugate transform of the generator. With both sequences
  //    zero-padded to L >= 2m - 1 nothing wraps around.
  transform(Av, w.spectrum, w);
  transform(Bv, w.spectrum2, w);
  fftw_complex* z = w.spectrum;
  const fftw_complex* y = w.spectrum2;
  for (int j = 0; j < Nbins; j++) {
    const double ar = z[j][0], ai = z[j][1];
    const double br = y[j][0], bi = y[j][1];
    z[j][0] = (ar * l1_fft[j][0] + ai * l1_fft[j][1]) -
              (br * l2_fft[j][0] + bi * l2_fft[j][1]);
    z[j][1] = (ai * l1_fft[j][0] - ar * l1_fft[j][1]) -
              (bi * l2_fft[j][0] - br * l2_fft[j][1]);
  }
  fftw_execute_dft_c2r(plan_backward, z, w.real);
  const double scale = 1.0 / static_cast<double>(Nfft);
  for (int i = 0; i < m; i++) out[i] = w.real[i] * scale;
}

//---!!-------------------------------------------------------------------!!
void AmmarGrag::transform_columns(void)
//---!!-------------------------------------------------------------------!!
{
  const std::size_t mz = static_cast<std::size_t>(m);
  const std::size_t bins = static_cast<std::size_t>(Nbins);

  const int team = team_for(Ncols);
#pragma omp parallel for schedule(static) num_threads(team) if (team > 1)
  for (long j = 0; j < Ncols; j++) {
    Workspace& w = workspaces[static_cast<std::size_t>(omp_get_thread_num())];
    transform(H + static_cast<std::size_t>(j) * mz,
              H_fft + static_cast<std::size_t>(j) * bins, w);
  }
  transform(x, x_fft, workspaces[0]);
}

//---!!-------------------------------------------------------------------!!
void AmmarGrag::find_gap_rows(void)
//---!!-------------------------------------------------------------------!!
{
  //--- The rows of the gap columns of F, from the design matrix; every gap
  //    of the series must have one.
  std::vector<int> rows;
  DesignMatrix::getInstance()->get_gap_rows(rows);
  if (static_cast<long>(rows.size()) != Ngaps) {
    std::cerr << "Trouble in paradise! j=" << m << ", m=" << m << std::endl;
    exit(EXIT_FAILURE);
  }
  for (long k = 0; k < Ngaps; k++) {
    gap_rows[k] = rows[static_cast<std::size_t>(k)];
  }
  long k = 0;
  for (long i = 0; i <= m; i++) {
    gaps_before[i] = static_cast<int>(k);
    if (k < Ngaps && gap_rows[k] == i) k++;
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
  // The section is named by its heading in README.md, which a test keeps.
  std::cout << "If you are using the GGM noise model, then read"
            << " the section \"GGM components\" of the README." << std::endl;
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
SIMD_CLONES double AmmarGrag::step1(double* gamma, double** first,
                                    double** second)
//---!!-------------------------------------------------------------------!!
{
  //--- Durbin's recursion for the prediction-error filter of order m-1.
  //    b holds the current coefficients in reversed order (b[1] is the
  //    newest one); a receives the next order and the two are exchanged.
  double* a = *first;
  double* b = *second;
  const std::size_t L = static_cast<std::size_t>(Nfft);
  std::fill(a, a + L, 0.0);
  std::fill(b, b + L, 0.0);

  //--- A positive-definite T has every innovation variance positive; a
  //    negative or vanishing one (or NaN) means T is not a covariance.
  double delta = gamma[0];
  if (!(delta >= 1.0e-50)) step1_failure(0, delta, gamma, a, b);
  double lndet = log(delta);

  //--- sum = gamma_{k+1} + sum_{j=1}^{k} gamma_j b_j, the numerator of the
  //    next reflection coefficient.
  double sum = (m >= 2 ? gamma[1] : 0.0);
  for (int k = 0; k <= m - 2; k++) {
    const double kappa = -sum / delta;
    //--- One pass makes the new coefficients a[1..k+1] and, from them, the
    //    new innovation variance (afresh from the coefficients rather than
    //    delta*(1 - kappa^2), which accumulates rounding over thousands of
    //    orders) and the next numerator. O(m^2) in all, so the pass must
    //    stream: the reductions may be reordered for SIMD.
    //    The coefficients j and k+3-j are made from the same two old ones,
    //    b[j-1] and b[k+2-j]: the pass takes them in pairs, from both ends
    //    towards the middle, which halves the data it reads.
    a[1] = kappa;
    double variance = gamma[k + 1] * kappa;
    double numerator = gamma[1] * kappa;
    const int last_pair = (k + 2) / 2;
#pragma omp simd reduction(+ : variance, numerator)
    for (int j = 2; j <= last_pair; j++) {
      const double low = b[j - 1], high = b[k + 2 - j];
      const double front = low + kappa * high;  // coefficient j
      const double back = high + kappa * low;   // coefficient k+3-j
      a[j] = front;
      a[k + 3 - j] = back;
      variance += gamma[k + 2 - j] * front + gamma[j - 1] * back;
      numerator += gamma[j] * front + gamma[k + 3 - j] * back;
    }
    if ((k + 3) % 2 == 0) {
      //--- the middle coefficient pairs with itself
      const int j = (k + 3) / 2;
      const double middle = b[j - 1] + kappa * b[j - 1];
      a[j] = middle;
      variance += gamma[k + 2 - j] * middle;
      numerator += gamma[j] * middle;
    }
    std::swap(a, b);
    delta = gamma[0] + variance;
    if (!(delta >= 1.0e-50)) step1_failure(k, delta, gamma, a, b);
    lndet += log(delta);
    if (k + 2 <= m - 1) sum = gamma[k + 2] + numerator;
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
  const std::size_t bins = static_cast<std::size_t>(Nbins);

  const int team = team_for(2L * n);
#pragma omp parallel for schedule(static) num_threads(team) if (team > 1)
  for (long i = 0; i < n; i++) {
    Workspace& w = workspaces[static_cast<std::size_t>(omp_get_thread_num())];
    const std::size_t column = static_cast<std::size_t>(i);
    convolve(Y + column * bins, l1_fft, out1 + column * mz, w);
    convolve(Y + column * bins, l2_fft, out2 + column * mz, w);
  }
}

//---!!-------------------------------------------------------------------!!
void AmmarGrag::multiply_columns(void)
//---!!-------------------------------------------------------------------!!
{
  //--- Columns 0..P-1 are those of H0, column P is x0. For each: A v and
  //    B v, and with gaps T^-1 v = A'Av - B'Bv read at the gap rows, which
  //    is F'T^-1 v (F has a single 1 per column).
  const std::size_t mz = static_cast<std::size_t>(m);
  const std::size_t bins = static_cast<std::size_t>(Nbins);
  const std::size_t g = static_cast<std::size_t>(Ngaps);
  const long columns = Ncols + 1L;
  const long products = (Ngaps > 0 ? 5 : 2) * columns;

  const int team = team_for(products);
#pragma omp parallel num_threads(team) if (team > 1)
  {
    Workspace& w = workspaces[static_cast<std::size_t>(omp_get_thread_num())];
#pragma omp for schedule(static)
    for (long j = 0; j < columns; j++) {
      const std::size_t c = static_cast<std::size_t>(j);
      const bool is_x = (j == Ncols);
      const fftw_complex* V = is_x ? x_fft : H_fft + c * bins;
      double* Av = is_x ? Ax : AH + c * mz;
      double* Bv = is_x ? Bx : BH + c * mz;
      convolve(V, l1_fft, Av, w);
      convolve(V, l2_fft, Bv, w);
      if (Ngaps > 0) {
        apply_adjoints(Av, Bv, w.column, w);
        double* gap_values = is_x ? FCx : FCH + c * g;
        for (std::size_t p = 0; p < g; p++) {
          gap_values[p] = w.column[static_cast<std::size_t>(gap_rows[p])];
        }
      }
    }
  }
}

//---!!-------------------------------------------------------------------!!
void AmmarGrag::fill_gap_block(void)
//---!!-------------------------------------------------------------------!!
{
  //--- F'T^-1F is T^-1 at the gap rows and columns. With T^-1 = A'A - B'B
  //    and A, B lower-triangular Toeplitz with first columns a and b,
  //      T^-1(i, i+d) = c_d(m-1-i),  c_d(n) = sum_{u=d}^{n} a_u a_{u-d} -
  //                                                        b_u b_{u-d},
  //    so each diagonal d is one running sum, extended from one gap to the
  //    next: O(m^2/2) in all and no m x g matrix. Every pair of gaps p <= q
  //    lies on exactly one diagonal, so the threads write disjoint entries
  //    (of the lower triangle, see store_gap_pairs).
  //    The running sums of LANES neighbouring diagonals advance together, so
  //    that the loop over n has independent additions to vectorise instead
  //    of one long chain of dependent ones.
  const long g = Ngaps;
  const long first_gap = gap_rows[0];
  const long last_diagonal = gap_rows[g - 1] - first_gap;
  const long last_n = m - 1 - first_gap;  // rows before the first gap: none
  const long blocks = last_diagonal / LANES + 1;

  const int team = team_for_points(blocks, blocks * (last_n + 1));
#pragma omp parallel for schedule(dynamic, 1) num_threads(team) if (team > 1)
  for (long block = 0; block < blocks; block++) {
    sweep_diagonals(block * LANES, last_n);
  }
}

//---!!-------------------------------------------------------------------!!
SIMD_CLONES void AmmarGrag::sweep_diagonals(long d0, long last_n)
//---!!-------------------------------------------------------------------!!
{
  //--- Lane r holds diagonal d = d0 + LANES - 1 - r, so that at each n the
  //    lanes read a and b at the ascending indices n - d.
  const double* a = l1;
  const double* b = l2;
  const long g = Ngaps;
  const long d_top = d0 + LANES - 1;
  double c[LANES] = {};
  //--- Lane r starts at n = d (its sum runs from u = d); after the first
  //    LANES - 1 terms all lanes run, from one gap row to the next.
  long n = d0;
  for (; n < d_top && n <= last_n; n++) {
    for (long r = d_top - n; r < LANES; r++) {
      const long u = n - (d_top - r);
      c[r] += a[n] * a[u] - b[n] * b[u];
    }
    store_gap_pairs(m - 1 - n, d_top, c);
  }
  const long row_limit = m - 1 - n;  // gap rows from here down remain
  long p = std::upper_bound(gap_rows, gap_rows + g, row_limit) - gap_rows;
  //--- The running sums live in vector locals, which the compiler keeps in
  //    registers (in an array on the stack every term would wait for the
  //    store of the previous one).
  Quad s[QUADS];
#pragma GCC unroll 8
  for (int k = 0; k < QUADS; k++) std::memcpy(&s[k], c + 4 * k, sizeof s[k]);
  while (p-- > 0) {
    const long n_gap = m - 1 - gap_rows[p];
    for (; n <= n_gap; n++) {
      const double an = a[n], bn = b[n];
      const double* a_u = a + (n - d_top);
      const double* b_u = b + (n - d_top);
#pragma GCC unroll 8
      for (int k = 0; k < QUADS; k++) {
        Quad au, bu;
        std::memcpy(&au, a_u + 4 * k, sizeof au);
        std::memcpy(&bu, b_u + 4 * k, sizeof bu);
        s[k] += an * au - bn * bu;
      }
    }
#pragma GCC unroll 8
    for (int k = 0; k < QUADS; k++) std::memcpy(c + 4 * k, &s[k], sizeof s[k]);
    store_gap_pairs(gap_rows[p], d_top, c);
  }
}

//---!!-------------------------------------------------------------------!!
void AmmarGrag::store_gap_pairs(long i, long d_top, const double* c)
//---!!-------------------------------------------------------------------!!
{
  //--- Lane r holds T^-1(i, i + d_top - r): an entry of F'T^-1F where both
  //    rows are gaps, p <= q. It goes to the lower triangle, (q, p), where
  //    the partners of one gap lie next to each other in memory. The gaps
  //    among the rows i + d_top - LANES + 1 .. i + d_top (those below the
  //    last row only) are numbered q_first .. q_end - 1: one count each
  //    instead of a test per lane.
  if (gaps_before[i + 1] == gaps_before[i]) return;  // row i observed
  const long p = gaps_before[i];
  const long top = std::min<long>(i + d_top + 1, m);
  const long q_first = gaps_before[std::max(i + d_top - LANES + 1, 0L)];
  const long q_end = gaps_before[top];
  const std::size_t gz = static_cast<std::size_t>(Ngaps);
  double* column_p = FCF + static_cast<std::size_t>(p) * gz;
  for (long q = q_first; q < q_end; q++) {
    column_p[q] = c[d_top - (gap_rows[q] - i)];
  }
}

//---!!-------------------------------------------------------------------!!
bool AmmarGrag::apply_gap_correction(void)
//---!!-------------------------------------------------------------------!!
{
  const std::size_t g = static_cast<std::size_t>(Ngaps);
  const char uplo = 'U';
  int info = 0;

  fill_gap_block();
  move_lower_to_upper(FCF, Ngaps,
                      team_for_points(Ngaps, static_cast<long>(Ngaps) * Ngaps));
  {
    BlasThreads team(blas_team(Ngaps));
    dpotrf_(&uplo, &Ngaps, FCF, &Ngaps, &info);
    if (info != 0) return false;
    //--- FCH and FCx hold F'T^-1H0 and F'T^-1x0; the forward substitution
    //    with U' turns them into U'^-1 F'T^-1 H0 and U'^-1 F'T^-1 x0.
    cblas_dtrsm(CblasColMajor, CblasLeft, CblasUpper, CblasTrans,
                CblasNonUnit, Ngaps, Ncols, 1.0, FCF, Ngaps, FCH, Ngaps);
  }
  for (std::size_t k = 0; k < g; k++) ln_det_C += 2.0 * log(FCF[k + k * g]);

  cblas_dtrsv(CblasColMajor, CblasUpper, CblasTrans, CblasNonUnit, Ngaps, FCF,
              Ngaps, FCx, 1);

  cblas_dsyrk(CblasColMajor, CblasUpper, CblasTrans, Ncols, Ngaps, -1.0, FCH,
              Ngaps, 1.0, HCH, Ncols);
  cblas_dgemv(CblasColMajor, CblasTrans, Ngaps, Ncols, -1.0, FCH, Ngaps, FCx,
              1, 1.0, HCx, 1);
  return true;
}

//---!!-------------------------------------------------------------------!!
void AmmarGrag::compute_LeastSquares(double* param)
//---!!-------------------------------------------------------------------!!
{
  NoiseModel* noisemodel = NoiseModel::getInstance();
  const std::size_t P = static_cast<std::size_t>(Ncols);

  noisemodel->get_covariance(param, m, gamma_x);
  ln_det_C = step1(gamma_x, &l1, &l2);
  multiply_columns();

  //--- H0'T^-1 H0 and H0'T^-1 x0
  cblas_dsyrk(CblasColMajor, CblasUpper, CblasTrans, Ncols, m, 1.0, BH, m,
              0.0, HCH, Ncols);
  cblas_dsyrk(CblasColMajor, CblasUpper, CblasTrans, Ncols, m, 1.0, AH, m,
              -1.0, HCH, Ncols);
  cblas_dgemv(CblasColMajor, CblasTrans, m, Ncols, 1.0, BH, m, Bx, 1, 0.0,
              HCx, 1);
  cblas_dgemv(CblasColMajor, CblasTrans, m, Ncols, 1.0, AH, m, Ax, 1, -1.0,
              HCx, 1);

  if (Ngaps > 0 && !apply_gap_correction()) {
    //--- F'T^-1F not positive definite in floating point: T is too badly
    //    conditioned for these noise parameters.
    solve_failed(true);
    return;
  }

  std::copy(HCH, HCH + P * P, C_theta);
  if (!invert_normal_matrix(ln_det_I)) {
    solve_failed(false);
    return;
  }
  cblas_dsymv(CblasColMajor, CblasUpper, Ncols, 1.0, C_theta, Ncols, HCx, 1,
              0.0, theta, 1);

  //--- r = H0 theta - x0 (zero at the gaps); r'Gamma^-1 r =
  //    |A r|^2 - |B r|^2 - |U'^-1 F'T^-1 r|^2, and by linearity
  //    U'^-1 F'T^-1 r = FCH theta - FCx.
  cblas_dcopy(m, Ax, 1, r1, 1);
  cblas_dcopy(m, Bx, 1, r2, 1);
  cblas_dgemv(CblasColMajor, CblasNoTrans, m, Ncols, 1.0, AH, m, theta, 1,
              -1.0, r1, 1);
  cblas_dgemv(CblasColMajor, CblasNoTrans, m, Ncols, 1.0, BH, m, theta, 1,
              -1.0, r2, 1);
  double s = cblas_ddot(m, r1, 1, r1, 1) - cblas_ddot(m, r2, 1, r2, 1);
  if (Ngaps > 0) {
    cblas_dcopy(Ngaps, FCx, 1, FCr, 1);
    cblas_dgemv(CblasColMajor, CblasNoTrans, Ngaps, Ncols, 1.0, FCH, Ngaps,
                theta, 1, -1.0, FCr, 1);
    s -= cblas_ddot(Ngaps, FCr, 1, FCr, 1);
  }
  driving_noise = sqrt(s / (m - Ngaps));
  ln_det_I -= 2.0 * Ncols * log(driving_noise);
}

//---!!-------------------------------------------------------------------!!
void AmmarGrag::compute_BIC_cs(double* BIC_c_epochs)
//---!!-------------------------------------------------------------------!!
{
  //--- The search's own arrays (O(m P + g^2)) are made as it goes; a failed
  //    allocation ends the run with the method's message.
  try {
    OffsetSearch search(*this);
    search.run(BIC_c_epochs);
  } catch (std::bad_alloc&) {
    need_more_memory();
  } catch (std::length_error&) {
    need_more_memory();
  }
}
