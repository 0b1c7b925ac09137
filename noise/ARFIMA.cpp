// ARFIMA.cpp
//
// Autocovariance. Both closed forms are partial-fraction sums over the
// inverse roots rho_i of the AR polynomial, with weights that contain
// 1/prod_(j != i)(rho_i - rho_j). When two roots (nearly) coincide these
// weights become huge and cancel, and what is left is rounding (and, for
// d != 0, the truncation error of the hypergeometric series) multiplied by
// the cancellation. A stationary AR(2) with a double root is an ordinary
// model, and the penalty itself produces one when it pulls two real roots
// onto the same radius. Each closed form therefore measures its
// cancellation at lag 0, the sum of the magnitudes of its terms against
// their sum, and when that ratio is too large the autocovariance is
// computed directly instead:
//  - d = 0: the ARMA autocovariance from the linear equations of the
//    autoregression (Brockwell and Davis, Time Series: Theory and Methods,
//    section 3.3), which do not care about repeated roots;
//  - d != 0: that ARMA autocovariance convolved with the fractional-noise
//    autocovariance, summed until the ARMA part has died out.
// Inverse roots that are exactly 0 (a vanishing coefficient) contribute
// nothing and are dropped: the formulas then run with the effective order.
// A tiny root is kept and must cost no accuracy, so that the
// autocovariance is continuous in every coefficient down to 0: Zinde-Walsh
// divides by powers of it when there is an MA part (the cancellation test
// hands those to the direct method), and Doornik-Ooms sums its
// hypergeometric quotient as a series in the root (see reduced_2F1).
#include "ARFIMA.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <vector>

#include "Control.h"
#include "HyperGeo.h"
#include "JSON.h"
#include "Polynomial.h"
#include "exact_text.h"
#include "range_penalty.h"

typedef std::complex<double> cdouble;

namespace {

//--- find_coefficients enumerates all 2^p subsets of the inverse roots at
//    every likelihood evaluation, so the AR order must stay small. The MA
//    order only adds O(m q) work; beyond 100 lags an MA part is no model
//    one estimates by a simplex.
const int max_AR_order = 16;
const int max_MA_order = 100;

//--- Admissible region of the penalty: inverse roots within the circle of
//    radius 0.99 (stationary with a margin), d in [-0.999, 0.499] (below the
//    stationarity limit 0.5, above the invertibility limit -1).
const double rho_max = 0.99;
const double d_max = 0.499;
const double d_min = -0.999;
const double penalty_scale = 1.0e8;

//--- Inverse roots must lie this far inside the unit circle. The zero
//    finder's convergence tests are single-precision ones, so its zeros
//    are accurate to about 1e-7 relative only: a root closer to the circle
//    than this may as well lie on or outside it.
const double unit_circle_margin = 1.0e-6;

//--- |AR_p| below this: the tiny inverse root that AR_p adds is taken as 0.
const double AR_vanishing = 1.0e-7;
//--- |d| below this: d is taken as 0, and the exact ARMA formula, which
//    needs no hypergeometric function, is used.
const double d_vanishing = 1.0e-7;

//--- Largest tolerated ratio of the summed term magnitudes to the result
//    at lag 0. Zinde-Walsh only suffers rounding, 1e-16 times the ratio:
//    1e3 keeps 1e-13. A small root with an MA part drives the ratio up like
//    |rho|^-q (its terms rho^-k cancel), and the direct method, accurate
//    for every root, takes over long before the loss shows; with a limit
//    of 1e6 the closed form lost up to 5e-11 just before the switch.
//    Doornik-Ooms multiplies the error of the hypergeometric quotient,
//    rounding inside |rho| < 0.995 but up to about 1e-7 beyond it with the
//    series tolerance of HyperGeo: 1e3 keeps about 1e-4 there.
const double ZW_cancellation_limit = 1.0e3;
const double DO_cancellation_limit = 1.0e3;

//--- Inside this radius the hypergeometric quotient of Doornik-Ooms is
//    summed as a power series (see reduced_2F1). It lies beyond rho_max,
//    to which the penalty pulls every root, with room for the zero
//    finder's 1e-7, so that every root within the penalty's bound is
//    summed. At |rho| = 0.995 the series needs about 7400 terms to reach
//    rounding (8500 for a negative root), some 30 microseconds, about what
//    the transformations of HyperGeo cost there; the cap only guards a sum
//    that comes close to 0, which needs d <= -N, far outside the range the
//    penalty keeps.
const double series_radius = 0.995;
const int max_series_terms = 20000;

//--- The ARMA autocovariance of the direct ARFIMA method is summed until
//    p consecutive lags are below this fraction of the variance; the tail
//    left out is then of the order 1e-20/(1 - |rho|) of the variance.
const double tail_tolerance = 1.0e-20;
//--- An ARMA part that needs more lags than this has a root so close to
//    the unit circle that the convolution would take hours.
const long max_tail_lags = 1000000;

//--- Coefficients phi_1..phi_P (phi[0] unused) of
//    prod_i (1 - rho_i z) = 1 - phi_1 z - ... - phi_P z^P.
std::vector<double> ar_from_roots(const cdouble* roots, int P)
{
  std::vector<cdouble> c(static_cast<std::size_t>(P) + 1, cdouble(0.0, 0.0));
  c[0] = 1.0;
  for (int i = 0; i < P; i++) {
    for (int k = i + 1; k >= 1; k--) c[k] -= roots[i] * c[k - 1];
  }
  std::vector<double> phi(static_cast<std::size_t>(P) + 1, 0.0);
  for (int k = 1; k <= P; k++) phi[k] = -c[k].real();
  return phi;
}

//--- Solves the n x n system A x = b (A row-major) by Gaussian elimination
//    with partial pivoting; x replaces b. The systems here are the
//    Yule-Walker-type equations of a stationary ARMA process, which are
//    regular.
void solve_linear_system(std::vector<double>& A, std::vector<double>& b,
                         int n)
{
  for (int col = 0; col < n; col++) {
    int pivot = col;
    for (int row = col + 1; row < n; row++) {
      if (std::fabs(A[row * n + col]) > std::fabs(A[pivot * n + col]))
        pivot = row;
    }
    if (pivot != col) {
      for (int j = 0; j < n; j++) std::swap(A[col * n + j], A[pivot * n + j]);
      std::swap(b[col], b[pivot]);
    }
    for (int row = col + 1; row < n; row++) {
      const double factor = A[row * n + col] / A[col * n + col];
      for (int j = col; j < n; j++) A[row * n + j] -= factor * A[col * n + j];
      b[row] -= factor * b[col];
    }
  }
  for (int row = n - 1; row >= 0; row--) {
    double sum = b[row];
    for (int j = row + 1; j < n; j++) sum -= A[row * n + j] * b[j];
    b[row] = sum / A[row * n + row];
  }
}

//--- (j + d)/(j + 1 - d) for an integer j: the ratio gamma(j+1)/gamma(j)
//    of the fractional-noise autocovariance (for every integer j, gamma
//    being even), and the factor of the hypergeometric quotients
//    H_j = (1 + rho H_(j+1)) (j + d)/(j + 1 - d) of Doornik-Ooms. j is
//    converted exactly, so each sum is a single rounding and the factor
//    keeps its relative accuracy at j = 0 and j = -1, where it is
//    d/(1 - d) and (1 - d)/d. Formed as ((N + d) - k) instead, d would
//    carry an absolute error of eps N: for |d| = 1e-7 and N = 43830 lags
//    that is 5e-5 of d, and every lag of the autocovariance inherits it.
inline double fractional_ratio(long j, double d)
{
  return (static_cast<double>(j) + d) / (static_cast<double>(j + 1) - d);
}

//---------------------------------------------------------------------------
// H_N = (2F1(N+d, 1; N+1-d; rho) - 1)/rho for N >= 1, d < 0.5 and
// |rho| < 1, the start of the downward recursion of Doornik-Ooms.
//
// Formed from 2F1 itself, the subtraction cancels: 2F1 - 1 is about rho, so
// its relative error is that of 2F1 (rounding, and the 1e-10 stopping
// tolerance of the series in HyperGeo) divided by |rho|, and below
// |rho| = 1e-8 HyperGeo returns exactly 1 and H_N becomes 0 (AR = 1e-12
// gave 3e-13 for a lag of 0.3). Outside the disc |rho| < 0.9, where
// HyperGeo sums the power series itself, its transformations and the
// 1e-10 tolerance leave errors of 1e-10 to 6e-9 of t[0] at |rho| = 0.9
// to 0.99 and d = 0.2 to 0.4, in the last lags of a window and in all lags
// of a short one (the downward recursion damps them by |rho| a step). So the
// series of H itself is summed instead, up to |rho| = series_radius:
//   H_N = sum_(k>=0) u_k,  u_0 = (N+d)/(N+1-d),
//   u_k = u_(k-1) rho (N+d+k)/(N+1-d+k).
// Each ratio has modulus below |rho| (d < 0.5), so the tail after u_k is
// below |u_k| |rho|/(1 - |rho|). For d > -N the coefficients are positive
// and decreasing, which bounds the sum away from 0:
//   |H_N| >= u_0 (1 - |rho|)/(1 + |rho|),
// so no cancellation beyond a factor 400 at |rho| = 0.995 either, and the
// result is accurate to rounding for every root size, 0 included. Beyond
// series_radius, which only fixed parameters reach, the series would need
// too many terms; the transformations of HyperGeo take over, and the
// subtraction costs nothing there.
//---------------------------------------------------------------------------
cdouble reduced_2F1(int N, double d, cdouble rho, HyperGeo& hyper)
{
  const double modulus = std::abs(rho);
  if (!(modulus < series_radius)) {
    const cdouble f = hyper.compute(cdouble(N + d, 0.0), cdouble(1.0, 0.0),
                                    cdouble(N + 1.0 - d, 0.0), rho);
    return (f - 1.0) / rho;
  }
  const double tail_factor = modulus / (1.0 - modulus);
  cdouble u(fractional_ratio(N, d), 0.0);
  cdouble H = u;
  for (int k = 1; k < max_series_terms; k++) {
    u *= rho * fractional_ratio(N + k, d);
    H += u;
    if (std::abs(u) * tail_factor <= 0.5 * DBL_EPSILON * std::abs(H)) break;
  }
  return H;
}

bool has_equal_roots(const cdouble* roots, int P)
{
  for (int i = 0; i < P; i++) {
    for (int j = i + 1; j < P; j++) {
      if (roots[i] == roots[j]) return true;
    }
  }
  return false;
}

//---------------------------------------------------------------------------
// ARMA autocovariance of the AR coefficients phi_1..phi_P (phi[0] unused)
// and the q MA coefficients MA_, lags 0..n-1, from
//   gamma(k) - sum_i phi_i gamma(|k-i|) = sum_(j=k..q) theta_j psi_(j-k),
// psi the MA(infinity) weights: P+1 linear equations for gamma(0..P), then
// the recursion for the later lags. n = 0 extends the lags until the
// autocovariance has died out (see tail_tolerance).
//---------------------------------------------------------------------------
std::vector<double> arma_autocovariance(const std::vector<double>& phi, int P,
                                        const double* MA_, int q, long n)
{
  std::vector<double> theta(static_cast<std::size_t>(q) + 1);
  theta[0] = 1.0;
  for (int j = 1; j <= q; j++) theta[j] = MA_[j - 1];
  std::vector<double> weight(static_cast<std::size_t>(q) + 1);
  for (int j = 0; j <= q; j++) {
    weight[j] = theta[j];
    for (int k = 1; k <= std::min(j, P); k++) weight[j] += phi[k] * weight[j - k];
  }
  auto rhs = [&](long k) {
    double sum = 0.0;
    for (long j = k; j <= q; j++) sum += theta[j] * weight[j - k];
    return sum;
  };

  const int size = P + 1;
  std::vector<double> A(static_cast<std::size_t>(size) * size, 0.0);
  std::vector<double> gamma(size);
  for (int k = 0; k <= P; k++) {
    A[k * size + k] += 1.0;
    for (int i = 1; i <= P; i++) A[k * size + std::abs(k - i)] -= phi[i];
    gamma[k] = rhs(k);
  }
  solve_linear_system(A, gamma, size);

  const bool until_negligible = (n == 0);
  long quiet = 0;  // consecutive negligible lags
  for (long k = P + 1; until_negligible || k < n; k++) {
    if (until_negligible && k > q && quiet >= P) break;
    if (until_negligible && k > max_tail_lags) {
      std::cerr << "ARFIMA: an inverse root of the AR polynomial lies so "
                   "close to the unit circle that the autocovariance cannot "
                   "be summed"
                << std::endl;
      exit(EXIT_FAILURE);
    }
    double value = rhs(k);
    for (int i = 1; i <= P; i++) value += phi[i] * gamma[k - i];
    gamma.push_back(value);
    quiet = (std::fabs(value) <= tail_tolerance * gamma[0]) ? quiet + 1 : 0;
  }
  return gamma;
}

}  // namespace

//---------------------------------------------------------------------------
// Construction
//---------------------------------------------------------------------------

ARFIMA::ARFIMA(double d_)
    : NaN(std::sqrt(-1.0)),
      estimate_d(false),
      p(0),
      q(0),
      Nparam(0),
      d(d_),
      psi(nullptr),
      d_fixed(d_),
      AR(nullptr),
      MA(nullptr),
      rho(nullptr),
      unit("")
{
  Control* control = Control::getInstance("driftfit.ctl");
  try {
    control->get_string("PhysicalUnit", unit);
    p = control->get_int("AR_p");
    q = control->get_int("MA_q");
  } catch (std::exception& e) {
    std::cerr << e.what() << std::endl;
    exit(EXIT_FAILURE);
  }
  if (p < 0 || p > max_AR_order) {
    std::cerr << "ARFIMA: AR_p must lie between 0 and " << max_AR_order
              << ", not " << p << std::endl;
    exit(EXIT_FAILURE);
  }
  if (q < 0 || q > max_MA_order) {
    std::cerr << "ARFIMA: MA_q must lie between 0 and " << max_MA_order
              << ", not " << q << std::endl;
    exit(EXIT_FAILURE);
  }

  estimate_d = std::isnan(d_);
  Nparam = p + q + (estimate_d ? 1 : 0);
  if (p > 0) {
    AR = new double[p];
    for (int i = 0; i < p; i++) AR[i] = NaN;
  }
  if (q > 0) {
    MA = new double[q];
    for (int i = 0; i < q; i++) MA[i] = NaN;
  }
}

ARFIMA::~ARFIMA(void)
{
  delete[] psi;
  delete[] AR;
  delete[] MA;
  delete[] rho;
}

//---------------------------------------------------------------------------
// Polynomial routines
//---------------------------------------------------------------------------

void ARFIMA::find_roots(double* AR_, cdouble* rho_)
{
  const int found = polynomial_inverse_roots(AR_, rho_);

  //--- A tiny AR_p adds a zero of modulus about 1/|AR_p|, whose inverse
  //    root is dropped. The finder returns it last; it is located by its
  //    modulus, so that no other root is dropped should it come earlier.
  //    This simplification serves the penalty, which then writes AR_p = 0
  //    into the slice, and the console entry; the autocovariance takes the
  //    roots unsimplified (see stationary_roots).
  if (p >= 2 && found == p && std::fabs(AR_[p - 1]) < AR_vanishing) {
    int smallest = p - 1;
    for (int k = p - 2; k >= 0; k--) {
      if (std::abs(rho_[k]) < std::abs(rho_[smallest])) smallest = k;
    }
    rho_[smallest] = cdouble(0.0, 0.0);
  }
}

//--- The p inverse roots of 1 - AR_1 z - ... - AR_p z^p, 0 for the zeros
//    the polynomial lacks; returns the number of zeros it has.
int ARFIMA::polynomial_inverse_roots(double* AR_, cdouble* rho_)
{
  if (p == 0) return 0;
  if (p == 1) {
    rho_[0] = cdouble(AR_[0], 0.0);
    return 1;
  }

  std::vector<double> coefficients(static_cast<std::size_t>(p) + 1);
  coefficients[0] = 1.0;
  for (int i = 0; i < p; i++) coefficients[i + 1] = -AR_[i];
  Polynomial polynomial;
  polynomial.SetCoefficients(coefficients.data(), p);

  std::vector<double> re(p, 0.0), im(p, 0.0);
  int count = 0;
  const PolynomialRootFinder::RootStatus_T status =
      polynomial.FindRoots(re.data(), im.data(), &count);

  for (int k = 0; k < p; k++) rho_[k] = cdouble(0.0, 0.0);
  //--- Every AR coefficient below the machine epsilon: phi is the constant
  //    1 and every inverse root is 0.
  if (status == PolynomialRootFinder::CONSTANT_POLYNOMIAL) return 0;
  if (status != PolynomialRootFinder::ROOTS_FOUND) {
    std::cerr << "Could not find root of polynomial" << std::endl;
    exit(EXIT_FAILURE);
  }
  //--- A trimmed polynomial (trailing coefficients below the machine
  //    epsilon) has fewer zeros; the ones it lacks lie at infinity, so
  //    their inverse roots are 0. Leaving out a coefficient below 2.2e-16
  //    changes the autocovariance at rounding level only.
  const int found = polynomial.Degree();
  for (int k = 0; k < found; k++) rho_[k] = 1.0 / cdouble(re[k], im[k]);
  return found;
}

void ARFIMA::find_coefficients(cdouble* rho_, double* AR_)
{
  if (p == 0) return;
  //--- e[k]: elementary symmetric sum of degree k of the roots, summed
  //    over the subsets of k roots (bit j of the mask: root j).
  std::vector<cdouble> e(static_cast<std::size_t>(p) + 1, cdouble(0.0, 0.0));
  const unsigned long subsets = 1UL << p;
  for (unsigned long mask = 0; mask < subsets; mask++) {
    cdouble product(1.0, 0.0);
    int size = 0;
    for (int j = 0; j < p; j++) {
      if ((mask >> j) & 1UL) {
        product *= rho_[j];
        size++;
      }
    }
    e[size] += product;
  }
  // prod_i (1 - rho_i z) = sum_k (-1)^k e_k z^k = 1 - sum_k AR_k z^k.
  for (int j = 0; j < p; j++) AR_[j] = std::pow(-1.0, j) * e[j + 1].real();
}

void ARFIMA::compute_psi(double* MA_, double* psi_)
{
  std::vector<double> c(static_cast<std::size_t>(q) + 1);
  c[0] = 1.0;
  for (int j = 1; j <= q; j++) c[j] = MA_[j - 1];
  for (int k = 0; k <= q; k++) {
    double sum = 0.0;
    for (int j = 0; j <= q - k; j++) sum += c[j] * c[j + k];
    psi_[q + k] = sum;
    psi_[q - k] = sum;
  }
}

//---------------------------------------------------------------------------
// Autocovariance
//---------------------------------------------------------------------------

//--- The inverse roots of AR_ that are not 0, in the finder's order; ends
//    the run when one of them lies on or outside the unit circle, where the
//    process has no stationary autocovariance. A tiny root is kept: with
//    its 1e-7 threshold, find_roots would move the autocovariance by about
//    |AR_p| (1e-8 relative at AR = [0.5, 1e-8]), while the zero finder
//    drops only coefficients below the machine epsilon, at rounding level.
int ARFIMA::stationary_roots(double* AR_, cdouble* kept)
{
  std::vector<cdouble> all(static_cast<std::size_t>(p));
  polynomial_inverse_roots(AR_, all.data());
  int P = 0;
  for (int i = 0; i < p; i++) {
    const double modulus = std::abs(all[i]);
    if (!(modulus < 1.0 - unit_circle_margin)) {
      std::cerr << "ARFIMA: the AR coefficients describe no stationary "
                   "process: an inverse root of the AR polynomial has "
                   "modulus "
                << exact_text(modulus) << " (it must be below "
                << exact_text(1.0 - unit_circle_margin) << ")" << std::endl;
      exit(EXIT_FAILURE);
    }
    if (all[i] != 0.0) kept[P++] = all[i];
  }
  return P;
}

//--- Parameters that reach the autocovariance without the penalty (fixed
//    values, the values typed in at noisecurve's console) are checked here.
void ARFIMA::validate(double* AR_, double* MA_, double d_)
{
  for (int i = 0; i < p; i++) {
    if (!std::isfinite(AR_[i])) {
      std::cerr << "ARFIMA: AR[" << i + 1 << "] is not a number: " << AR_[i]
                << std::endl;
      exit(EXIT_FAILURE);
    }
  }
  for (int i = 0; i < q; i++) {
    if (!std::isfinite(MA_[i])) {
      std::cerr << "ARFIMA: MA[" << i + 1 << "] is not a number: " << MA_[i]
                << std::endl;
      exit(EXIT_FAILURE);
    }
  }
  if (!(d_ < 0.5 && std::isfinite(d_))) {
    std::cerr << "ARFIMA: d = " << d_
              << " gives no stationary process (d must be below 0.5)"
              << std::endl;
    exit(EXIT_FAILURE);
  }
}

void ARFIMA::get_covariance(double* param, int m, double* t)
{
  if (m < 1) return;
  double* AR_ = (p > 0) ? param : nullptr;
  double* MA_ = (q > 0) ? param + p : nullptr;
  const double d_ = estimate_d ? param[p + q] : d_fixed;

  validate(AR_, MA_, d_);
  if (std::fabs(d_) < d_vanishing) {
    ZindeWalsh(AR_, MA_, m, t);
  } else {
    DoornikOoms(AR_, d_, MA_, m, t);
  }

  //--- Whatever the path, never hand on a variance that is no positive
  //    number.
  for (int L = 0; L < m; L++) {
    if (!std::isfinite(t[L]) || !(t[0] > 0.0)) {
      std::cerr << "ARFIMA: the autocovariance cannot be computed for these "
                   "parameters (lag "
                << L << ": " << t[L] << ")" << std::endl;
      exit(EXIT_FAILURE);
    }
  }
}

//---------------------------------------------------------------------------
// Exact ARMA autocovariance (d = 0) through the inverse roots:
//   t[L] = sum_i Re(B_i rho_i^L) + [L < q] sum_(k=1..q-L) sum_i
//          Re(c_(L+k) A_i (rho_i^k - rho_i^-k)),
//   A_i = rho_i^(P-1) / (prod_j (1 - rho_j rho_i) prod_(j != i)(rho_i - rho_j)),
//   B_i = A_i sum_(k=0..q) c_k (rho_i^-k + rho_i^k),
// with c the MA autocovariance halved at lag 0.
//---------------------------------------------------------------------------
void ARFIMA::ZindeWalsh(double* AR_, double* MA_, int m, double* t)
{
  if (m < 1) return;

  std::vector<double> c(static_cast<std::size_t>(q) + 1);
  double sum = 1.0;
  for (int j = 0; j < q; j++) sum += MA_[j] * MA_[j];
  c[0] = 0.5 * sum;
  for (int j = 1; j <= q; j++) {
    c[j] = MA_[j - 1];
    for (int l = 1; l <= q - j; l++) c[j] += MA_[l - 1] * MA_[l + j - 1];
  }

  std::vector<cdouble> r(static_cast<std::size_t>(std::max(p, 1)));
  const int P = stationary_roots(AR_, r.data());

  if (P == 0) {
    // White noise (q = 0) or a pure MA process.
    for (int L = 0; L < m; L++) t[L] = 0.0;
    t[0] = 2.0 * c[0];
    for (int k = 1; k <= q && k < m; k++) t[k] = c[k];
    return;
  }
  if (has_equal_roots(r.data(), P)) {
    ARMA_direct(r.data(), P, MA_, m, t);
    return;
  }

  // rho_i^k and rho_i^-k for k = 0..q, real exponents throughout.
  std::vector<cdouble> A(P), B(P), up(static_cast<std::size_t>(P) * (q + 1)),
      down(static_cast<std::size_t>(P) * (q + 1));
  double magnitude = 0.0;
  for (int i = 0; i < P; i++) {
    cdouble Pi(1.0, 0.0);
    for (int j = 0; j < P; j++) {
      Pi *= (1.0 - r[j] * r[i]);
      if (j != i) Pi *= (r[i] - r[j]);
    }
    A[i] = std::pow(r[i], static_cast<double>(P - 1)) / Pi;
    cdouble S(0.0, 0.0);
    double S_abs = 0.0;
    for (int k = 0; k <= q; k++) {
      up[i * (q + 1) + k] = std::pow(r[i], static_cast<double>(k));
      down[i * (q + 1) + k] = std::pow(r[i], -static_cast<double>(k));
      S += c[k] * (down[i * (q + 1) + k] + up[i * (q + 1) + k]);
      S_abs += std::fabs(c[k]) * (std::abs(down[i * (q + 1) + k]) +
                                  std::abs(up[i * (q + 1) + k]));
    }
    B[i] = A[i] * S;
    // Lag 0 has B_i and the second sum, each bounded by |A_i| S_abs.
    magnitude += 2.0 * std::abs(A[i]) * S_abs;
  }

  for (int L = 0; L < m; L++) {
    const double Ld = L;
    double value = 0.0;
    for (int i = 0; i < P; i++) value += (B[i] * std::pow(r[i], Ld)).real();
    if (L < q) {
      for (int k = 1; k <= q - L; k++) {
        for (int i = 0; i < P; i++) {
          value += (c[L + k] * A[i] *
                    (up[i * (q + 1) + k] - down[i * (q + 1) + k]))
                       .real();
        }
      }
    }
    t[L] = value;
    if (L == 0 && !(magnitude <= ZW_cancellation_limit * std::fabs(t[0]))) {
      ARMA_direct(r.data(), P, MA_, m, t);
      return;
    }
  }
}

//---------------------------------------------------------------------------
// ARFIMA autocovariance (d != 0), Doornik and Ooms:
//   F_i(h) = gamma(h) Re(Z_i (rho_i^(2P) H_h + rho_i^(2P-1) + H_-h)),
//   t[L]   = sum_i sum_(l=-q..q) psi[q+l] F_i(P + l - L),
// gamma the fractional-noise autocovariance, Z_i the partial-fraction
// weight of root i and H_h = (2F1(d+h, 1; 1-d+h; rho_i) - 1)/rho_i, one
// hypergeometric function per root and the rest by recursion. gamma and H
// are held from h = -N, N = q - P + m - 1.
//---------------------------------------------------------------------------
void ARFIMA::DoornikOoms(double* AR_, double d_, double* MA_, int m, double* t)
{
  if (q - p + m - 1 < 0) {
    std::cerr << "Very weird, -p+q+m-1 < 0!" << std::endl;
    exit(EXIT_FAILURE);
  }
  if (std::fabs(d_) < d_vanishing) {
    std::cerr << "Oops! This should not happen... aborting!" << std::endl;
    exit(EXIT_FAILURE);
  }
  //--- The sums read H_h for |h| up to p + q, which lie within -N..N only
  //    when the window has at least 2p + 1 lags.
  if (m < 2 * p + 1) {
    std::cerr << "ARFIMA: " << m << " epochs are too few for AR order " << p
              << "; the autocovariance needs at least " << 2 * p + 1
              << std::endl;
    exit(EXIT_FAILURE);
  }

  std::vector<cdouble> r(static_cast<std::size_t>(std::max(p, 1)));
  const int P = stationary_roots(AR_, r.data());
  const int N = q - P + m - 1;

  //--- gamma(h), h = -N..P+q, at position h + N: 2q + m values. Each side
  //    by its own ratio recursion, which avoids Gamma functions of large
  //    arguments.
  std::vector<double> gamma(static_cast<std::size_t>(2 * q) + m);
  double* g = gamma.data() + N;
  g[0] = std::tgamma(1.0 - 2.0 * d_) / std::pow(std::tgamma(1.0 - d_), 2.0);
  for (int h = 1; h <= P + q; h++) g[h] = g[h - 1] * fractional_ratio(h - 1, d_);
  for (int h = 0; h >= -(N - 1); h--) g[h - 1] = g[h] * fractional_ratio(-h, d_);

  std::vector<double> psi_(static_cast<std::size_t>(2 * q) + 1);
  compute_psi(MA_, psi_.data());

  if (P == 0) {
    for (int L = 0; L < m; L++) {
      double value = 0.0;
      for (int l = -q; l <= q; l++) value += psi_[q + l] * g[l - L];
      t[L] = value;
    }
    return;
  }
  if (has_equal_roots(r.data(), P)) {
    ARFIMA_direct(r.data(), P, d_, MA_, m, t);
    return;
  }

  //--- F(h) = sum_i F_i(h), at position h + N.
  std::vector<double> F(static_cast<std::size_t>(2 * q) + m, 0.0);
  double* Fh = F.data() + N;
  std::vector<cdouble> H_storage(2 * static_cast<std::size_t>(N) + 1);
  cdouble* H = H_storage.data() + N;  // H[h], h = -N..N
  HyperGeo hyper;
  double magnitude = 0.0;

  for (int i = 0; i < P; i++) {
    cdouble Z(1.0, 0.0);
    for (int j = 0; j < P; j++) Z *= (1.0 - r[i] * r[j]);
    for (int j = 0; j < P; j++) {
      if (j != i) Z *= (r[i] - r[j]);
    }
    Z = 1.0 / Z;

    H[N] = reduced_2F1(N, d_, r[i], hyper);
    for (int k = 1; k <= 2 * N; k++) {
      H[N - k] = (1.0 + r[i] * H[N - k + 1]) * fractional_ratio(N - k, d_);
    }

    const cdouble r2p = std::pow(r[i], static_cast<double>(2 * P));
    const cdouble r2p1 = std::pow(r[i], static_cast<double>(2 * P - 1));
    for (int h = -N; h <= P + q; h++) {
      Fh[h] += g[h] * (Z * (r2p * H[h] + r2p1 + H[-h])).real();
    }
    // Lag 0 reads F_i(P + l), l = -q..q.
    for (int l = -q; l <= q; l++) {
      const int h = P + l;
      magnitude += std::fabs(psi_[q + l] * g[h]) * std::abs(Z) *
                   (std::abs(r2p) * std::abs(H[h]) + std::abs(r2p1) +
                    std::abs(H[-h]));
    }
  }

  for (int L = 0; L < m; L++) {
    double value = 0.0;
    for (int l = -q; l <= q; l++) value += psi_[q + l] * Fh[P + l - L];
    t[L] = value;
  }
  if (!(magnitude <= DO_cancellation_limit * std::fabs(t[0]))) {
    ARFIMA_direct(r.data(), P, d_, MA_, m, t);
  }
}

void ARFIMA::ARMA_direct(const cdouble* roots, int P, double* MA_, int n,
                         double* t)
{
  const std::vector<double> phi = ar_from_roots(roots, P);
  const std::vector<double> gamma =
      arma_autocovariance(phi, P, MA_, q, std::max(n, P + 1));
  for (int k = 0; k < n; k++) t[k] = gamma[k];
}

void ARFIMA::ARFIMA_direct(const cdouble* roots, int P, double d_, double* MA_,
                           int m, double* t)
{
  const std::vector<double> phi = ar_from_roots(roots, P);
  const std::vector<double> arma = arma_autocovariance(phi, P, MA_, q, 0);
  const long J = static_cast<long>(arma.size()) - 1;

  //--- Fractional-noise autocovariance for lags 0..m-1+J.
  std::vector<double> fn(static_cast<std::size_t>(m) + J);
  fn[0] = std::tgamma(1.0 - 2.0 * d_) / std::pow(std::tgamma(1.0 - d_), 2.0);
  for (std::size_t h = 1; h < fn.size(); h++)
    fn[h] = fn[h - 1] * fractional_ratio(static_cast<long>(h) - 1, d_);

  //--- t[k] = sum_j arma(|j|) fn(|k - j|), j = -J..J, smallest terms first.
  for (long k = 0; k < m; k++) {
    double value = 0.0;
    for (long j = J; j >= 1; j--) value += arma[j] * (fn[std::labs(k - j)] + fn[k + j]);
    t[k] = value + arma[0] * fn[k];
  }
}

//---------------------------------------------------------------------------
// Penalty, report, console entry, spectrum, impulse response
//---------------------------------------------------------------------------

//--- The AR part of the penalty (p > 0): every inverse root beyond rho_max
//    is moved onto that circle, keeping its argument, and the p values of
//    AR_ are rewritten from the roots. largest receives the largest modulus
//    before any root moved.
double ARFIMA::AR_penalty(double* AR_, double& largest)
{
  double penalty = 0.0;
  std::vector<cdouble> r(static_cast<std::size_t>(p));
  find_roots(AR_, r.data());
  largest = 0.0;
  // Each root is charged, both members of a conjugate pair included.
  for (int i = 0; i < p; i++) {
    const double modulus = std::abs(r[i]);
    largest = std::max(largest, modulus);
    if (modulus > rho_max) {
      penalty += penalty_scale * (modulus - rho_max);
      r[i] *= rho_max / modulus;
    }
  }
  // Always rewritten, so that the slice holds what the roots describe.
  find_coefficients(r.data(), AR_);
  return penalty;
}

double ARFIMA::compute_penalty(double* param)
{
  double penalty = 0.0;
  double largest = 0.0;
  if (p > 0) penalty += AR_penalty(param, largest);
  if (estimate_d) {
    penalty += range_penalty(param[p + q], d_min, d_max, penalty_scale);
  }
  return penalty;
}

//--- The AR part and d, each judged by its own part of the penalty, in the
//    order of the slice. The MA coefficients are not constrained.
std::string ARFIMA::region_violation(double* param, int first,
                                     const std::string& name)
{
  std::string text;
  if (p > 0) {
    std::vector<double> AR_(param, param + p);
    double largest = 0.0;
    if (AR_penalty(AR_.data(), largest) > 0.0) {
      std::string values;
      for (int i = 0; i < p; i++)
        values += (i > 0 ? ", " : "") + exact_text(param[i]);
      const std::string parameters =
          p == 1 ? "AR[1] of " + name
                 : "AR[1] to AR[" + std::to_string(p) + "] of " + name;
      text += outside_region_text(
          entries_text(first, p, parameters),
          (p == 1 ? "is " : "are ") + values +
              ": the AR polynomial has an inverse root of modulus " +
              exact_text(largest),
          "moduli up to " + exact_text(rho_max));
    }
  }
  if (estimate_d) {
    text += range_violation(param[p + q], d_min, d_max, first + p + q,
                            "d of " + name);
  }
  return text;
}

void ARFIMA::show(double* param, double* error, double sigma)
{
  JSON* json = JSON::getInstance("driftfit.json");
  // Driving noise without per-year conversion: the process has no single
  // spectral index.
  std::cout << "sigma     = " << sigma << " " << unit << std::endl;
  json->write_double("sigma", sigma, false);

  for (int i = 0; i < Nparam; i++) {
    if (i < p) {
      printf("AR[%1d] = %8.4lf +/- %6.4lf\n", i + 1, param[i], error[i]);
    } else if (i < p + q) {
      printf("MA[%1d] = %8.4lf +/- %6.4lf\n", i + 1 - p, param[i], error[i]);
    } else {
      printf("d     = %8.4lf +/- %6.4lf\n", param[i], error[i]);
    }
  }
  json->write_double_list("AR", p, param, false);
  json->write_double_list("MA", q, (q > 0) ? param + p : nullptr, false);
  json->write_double("d", estimate_d ? param[p + q] : 0.0, false);
}

//--- "Enter parameter value of <name>[i]: " and one number from the console.
double ARFIMA::read_value(const char* name, int i)
{
  std::cout << "Enter parameter value of " << name << "[" << i << "]: ";
  return read_console_double(std::string(name) + "[" + std::to_string(i) +
                             "]");
}

void ARFIMA::set_noise_parameters(double* param)
{
  delete[] rho;
  rho = (p > 0) ? new cdouble[p]() : nullptr;
  delete[] psi;
  psi = new double[2 * q + 1];

  for (int i = 1; i <= p; i++) {
    AR[i - 1] = read_value("AR", i);
    param[i - 1] = AR[i - 1];
  }
  for (int i = 1; i <= q; i++) {
    MA[i - 1] = read_value("MA", i);
    param[p + i - 1] = MA[i - 1];
  }
  if (estimate_d) {
    std::cout << "Enter fractional difference value of d: ";
    d = read_console_double("the fractional difference d");
    param[p + q] = d;
  } else {
    d = d_fixed;
  }
  find_roots(AR, rho);
  compute_psi(MA, psi);
}

double ARFIMA::compute_G(double lambda)
{
  // |theta(e^iw)|^2 from the MA autocovariance sums.
  double G = psi[q];
  for (int k = 1; k <= q; k++) G += 2.0 * psi[q + k] * std::cos(k * lambda);

  if (p > 0) {
    // |phi(e^iw)|^2 = prod_i (1 - 2 rho_i cos w + rho_i^2), real for
    // conjugate pairs; a clearly complex product means the roots are no
    // longer paired.
    cdouble D(1.0, 0.0);
    for (int i = 0; i < p; i++) {
      D *= (1.0 - 2.0 * rho[i] * std::cos(lambda) + std::pow(rho[i], 2.0));
    }
    G /= D.real();
    if (D.imag() > 1.0e-5) {
      std::cerr << "Somthing is wrong here: imag(dummyC)=" << D.imag()
                << std::endl;
      exit(EXIT_FAILURE);
    }
  }
  return G / std::pow(2.0 * std::sin(0.5 * lambda), 2.0 * d);
}

void ARFIMA::compute_impulse_response(int m, double* h)
{
  if (m <= 0) return;
  std::vector<double> a(m), b(m), ar(p), ma(q);
  // Values not typed in yet are asked for this call only.
  for (int i = 1; i <= p; i++)
    ar[i - 1] = std::isnan(AR[i - 1]) ? read_value("AR", i)
                                      : AR[i - 1];
  for (int i = 1; i <= q; i++)
    ma[i - 1] = std::isnan(MA[i - 1]) ? read_value("MA", i)
                                      : MA[i - 1];
  if (estimate_d && std::isnan(d_fixed)) {
    std::cout << "Enter value of fractional difference d:";
    d_fixed = read_console_double("the fractional difference d");
  }

  // Weights of (1 - L)^(-d): b_k = b_(k-1) (d + k - 1)/k.
  b[0] = 1.0;
  for (int k = 1; k < m; k++) b[k] = b[k - 1] * (d_fixed + k - 1.0) / k;
  // ARMA weights: a_i = MA_i + sum_k AR_k a_(i-k).
  a[0] = 1.0;
  for (int i = 1; i < m; i++) {
    a[i] = (i <= q) ? ma[i - 1] : 0.0;
    for (int k = 1; k <= std::min(i, p); k++) a[i] += ar[k - 1] * a[i - k];
  }
  for (int i = 0; i < m; i++) {
    double sum = 0.0;
    for (int j = 0; j <= i; j++) sum += a[j] * b[i - j];
    h[i] = sum;
  }
}
