// literal_search.h
//
// The offset search of the fast likelihood method done the slow, literal
// way: for every epoch the trial offset's column is replaced and the normal
// equations of that model are solved afresh (P x P factorisation, inverse,
// estimates, residual). It is the oracle of the fast search: both must give
// every per-epoch criterion to rounding, and skip the same epochs.
//
// It starts from the state that the method's last solve left (after the
// trial offset was appended and the method rebuilt and evaluated once) and
// reads only these members of the method:
//   m, Ncols (P), Ngaps (g), Nnoise, t, H (gap rows zeroed), HCH (upper
//   triangle: H'Gamma^-1 H after the gap correction, not factorised), HCx,
//   AH, BH (A H0, B H0), Ax, Bx, l1, l2 (generators, first m entries),
//   gap_rows (ascending), FCF (upper Cholesky factor U of F'T^-1F), FCH
//   (U'^-1 F'T^-1 H0), FCx, ln_det_C, Kashyap, beta_size, beta_spacing
//   (days), BIC_c_ExtraPenalty.
// The products with A and B of the new column are direct convolutions with
// l1 and l2 (O(m^2) per epoch), and A F, B F are built densely from l1, l2
// and gap_rows: nothing of the method's FFT machinery or of its search is
// used. Single-threaded; meant for test sizes (m up to a few thousand).
#ifndef LITERAL_SEARCH_H
#define LITERAL_SEARCH_H

#include <cblas.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "AmmarGrag.h"
#include "DesignMatrix.h"
#include "Lapack.h"
#include "Observations.h"

class LiteralSearch
{
 public:
  static constexpr double skip_marker = 9.9e99;
  //--- a listed offset within this many days of an epoch steps there
  static constexpr double offset_tolerance = 1.0e-5;  // days

  explicit LiteralSearch(const AmmarGrag& method) : a(method) {}

  //--- Fills BIC_c[0..m-1] as the fast search does: 9.9e99 at epoch 0, at
  //    gaps, within 1e-5 days of a listed offset other than the trial
  //    offset, where the step duplicates another column of H0, where the
  //    normal matrix cannot be factorised or the value is not finite, and
  //    everywhere when the model has no fewer parameters than observations
  //    (an exact fit).
  void run(double* BIC_c);

 private:
  const AmmarGrag& a;
  std::size_t mz = 0, P = 0, g = 0;
  std::vector<double> t_fresh, x_fresh, offsets;
  std::vector<double> AF, BF;           // [m*g] A F and B F
  std::vector<double> AH, BH;           // [m*P] copies, column c replaced
  std::vector<double> HCH, HCx, FCH;    // copies, column c replaced
  std::vector<double> C_theta, theta, r1, r2, FCr;

  void read_series(void);
  void build_AF_BF(void);
  std::vector<char> duplicate_epochs(int c) const;
  void convolve(const double* l, const std::vector<double>& h,
                double* out) const;
  void solve_with_U_transposed(double* v) const;
  bool epoch_criterion(int i, int c, int n, double lnP, double& value);
  double ln_Poisson(int n, double lambda) const;
  double Laplace_term(int n) const;
};

//---------------------------------------------------------------------------
inline void LiteralSearch::read_series(void)
{
  Observations& observations = Observations::getInstance();
  int m_fresh = 0;
  double *t = nullptr, *x = nullptr;
  observations.get_values(m_fresh, &t, &x);
  t_fresh.assign(t, t + m_fresh);
  x_fresh.assign(x, x + m_fresh);
  delete[] t;
  delete[] x;
  observations.get_offsets(offsets);
}

//---------------------------------------------------------------------------
// F has a single 1 per column, in the gap's row: A F is the first column of
// A (that is l1) shifted down to that row, B F likewise with l2.
//---------------------------------------------------------------------------
inline void LiteralSearch::build_AF_BF(void)
{
  AF.assign(mz * g, 0.0);
  BF.assign(mz * g, 0.0);
  for (std::size_t k = 0; k < g; k++) {
    const std::size_t rho = static_cast<std::size_t>(a.gap_rows[k]);
    for (std::size_t j = 0; rho + j < mz; j++) {
      AF[rho + j + k * mz] = a.l1[j];
      BF[rho + j + k * mz] = a.l2[j];
    }
  }
}

//---------------------------------------------------------------------------
// An epoch whose step (1 at the observed rows from it on, 0 elsewhere)
// equals a column of H0 already present (the bias after a missing first
// value, a listed offset that steps between epochs or inside a gap, a step
// regressor) would make the normal matrix singular: it is skipped.
//---------------------------------------------------------------------------
inline std::vector<char> LiteralSearch::duplicate_epochs(int c) const
{
  std::vector<char> duplicate(mz, 0);
  for (std::size_t j = 0; j < P; j++) {
    if (j == static_cast<std::size_t>(c)) continue;
    const double* col = a.H + j * mz;
    std::size_t first = 0;
    while (first < mz && col[first] == 0.0) first++;
    if (first == mz) continue;
    bool step = true;
    for (std::size_t i = first; i < mz && step; i++) {
      step = (col[i] == (std::isnan(x_fresh[i]) ? 0.0 : 1.0));
    }
    if (step) duplicate[first] = 1;
  }
  return duplicate;
}

//---------------------------------------------------------------------------
// out = L h with L the lower-triangular Toeplitz matrix of first column l:
// out[r] = sum_{j<=r} l[r-j] h[j].
//---------------------------------------------------------------------------
inline void LiteralSearch::convolve(const double* l,
                                    const std::vector<double>& h,
                                    double* out) const
{
  for (std::size_t r = 0; r < mz; r++) {
    double s = 0.0;
    for (std::size_t j = 0; j <= r; j++) s += l[r - j] * h[j];
    out[r] = s;
  }
}

//--- v := U'^-1 v (forward substitution; only the upper triangle is read)
inline void LiteralSearch::solve_with_U_transposed(double* v) const
{
  cblas_dtrsv(CblasColMajor, CblasUpper, CblasTrans, CblasNonUnit, a.Ngaps,
              a.FCF, a.Ngaps, v, 1);
}

//--- ln of the Poisson probability of n offsets for the expected number
//    lambda, in logarithms (lgamma keeps ln n! finite); 0 without
//    beta_spacing.
inline double LiteralSearch::ln_Poisson(int n, double lambda) const
{
  if (std::isnan(a.beta_spacing)) return 0.0;
  double lnP = -lambda;
  if (n > 0) lnP += n * std::log(lambda) - std::lgamma(n + 1.0);
  return lnP;
}

//--- Laplace term of the n offset estimates of this epoch's theta
inline double LiteralSearch::Laplace_term(int n) const
{
  const int c0 = DesignMatrix::first_offset_col;
  if (n <= 0 || std::isnan(a.beta_size) || c0 < 0) return 0.0;
  double S = 0.0;
  for (int j = 0; j < n && c0 + j < a.Ncols; j++) {
    S += -std::fabs(theta[static_cast<std::size_t>(c0 + j)]) / a.beta_size;
  }
  return S;
}

//---------------------------------------------------------------------------
// The model with the trial offset's column c stepping at epoch i, solved
// from scratch apart from the columns that do not change.
//---------------------------------------------------------------------------
inline bool LiteralSearch::epoch_criterion(int i, int c, int n, double lnP,
                                           double& value)
{
  const std::size_t cz = static_cast<std::size_t>(c);
  const int m = a.m, Ncols = a.Ncols, Ngaps = a.Ngaps;

  //--- The new column and its products with A and B
  std::vector<double> h(mz, 0.0);
  for (std::size_t j = static_cast<std::size_t>(i); j < mz; j++) {
    h[j] = std::isnan(x_fresh[j]) ? 0.0 : 1.0;
  }
  double* AHc = AH.data() + cz * mz;
  double* BHc = BH.data() + cz * mz;
  convolve(a.l1, h, AHc);
  convolve(a.l2, h, BHc);

  //--- Column c of H0'T^-1 H0 and entry c of H0'T^-1 x0
  double* HCHc = HCH.data() + cz * P;
  cblas_dgemv(CblasColMajor, CblasTrans, m, Ncols, 1.0, BH.data(), m, BHc, 1,
              0.0, HCHc, 1);
  cblas_dgemv(CblasColMajor, CblasTrans, m, Ncols, 1.0, AH.data(), m, AHc, 1,
              -1.0, HCHc, 1);
  HCx[cz] = cblas_ddot(m, AHc, 1, a.Ax, 1) - cblas_ddot(m, BHc, 1, a.Bx, 1);

  //--- Gap correction of that column: Gamma^-1 of the observed epochs is
  //    T^-1 - T^-1 F (F'T^-1F)^-1 F'T^-1
  if (g > 0) {
    double* FCHc = FCH.data() + cz * g;
    cblas_dgemv(CblasColMajor, CblasTrans, m, Ngaps, 1.0, BF.data(), m, BHc,
                1, 0.0, FCHc, 1);
    cblas_dgemv(CblasColMajor, CblasTrans, m, Ngaps, 1.0, AF.data(), m, AHc,
                1, -1.0, FCHc, 1);
    solve_with_U_transposed(FCHc);
    cblas_dgemv(CblasColMajor, CblasTrans, Ngaps, Ncols, -1.0, FCH.data(),
                Ngaps, FCHc, 1, 1.0, HCHc, 1);
    HCx[cz] -= cblas_ddot(Ngaps, FCHc, 1, a.FCx, 1);
  }
  for (std::size_t j = cz + 1; j < P; j++) HCH[cz + j * P] = HCHc[j];

  //--- Estimates: C_theta = (H'Gamma^-1 H)^-1, theta = C_theta H'Gamma^-1 x
  std::copy(HCH.begin(), HCH.end(), C_theta.begin());
  if (MLEBase::factorise_normal(C_theta.data(), Ncols) != 0) return false;
  double lnI = 0.0;
  for (std::size_t j = 0; j < P; j++) {
    lnI += 2.0 * std::log(C_theta[j + j * P]);
  }
  const char uplo = 'U';
  int info = 0;
  dpotri_(&uplo, &Ncols, C_theta.data(), &Ncols, &info);
  cblas_dsymv(CblasColMajor, CblasUpper, Ncols, 1.0, C_theta.data(), Ncols,
              HCx.data(), 1, 0.0, theta.data(), 1);

  //--- r'Gamma^-1 r = |A r|^2 - |B r|^2 - |U'^-1 F'T^-1 r|^2 with the
  //    residual r = H0 theta - x0
  std::copy(a.Ax, a.Ax + mz, r1.begin());
  std::copy(a.Bx, a.Bx + mz, r2.begin());
  cblas_dgemv(CblasColMajor, CblasNoTrans, m, Ncols, 1.0, AH.data(), m,
              theta.data(), 1, -1.0, r1.data(), 1);
  cblas_dgemv(CblasColMajor, CblasNoTrans, m, Ncols, 1.0, BH.data(), m,
              theta.data(), 1, -1.0, r2.data(), 1);
  double s = cblas_ddot(m, r1.data(), 1, r1.data(), 1) -
             cblas_ddot(m, r2.data(), 1, r2.data(), 1);
  if (g > 0) {
    cblas_dgemv(CblasColMajor, CblasTrans, m, Ngaps, 1.0, BF.data(), m,
                r2.data(), 1, 0.0, FCr.data(), 1);
    cblas_dgemv(CblasColMajor, CblasTrans, m, Ngaps, 1.0, AF.data(), m,
                r1.data(), 1, -1.0, FCr.data(), 1);
    solve_with_U_transposed(FCr.data());
    s -= cblas_ddot(Ngaps, FCr.data(), 1, FCr.data(), 1);
  }
  const double sigma = std::sqrt(s / (m - Ngaps));
  lnI -= 2.0 * Ncols * std::log(sigma);

  //--- The criterion of compute_L_and_ICs for this model; the noise
  //    parameters are fixed: no penalty, no restricted term.
  const double N = static_cast<double>(m - Ngaps);
  const double two_pi = 6.283185307179586;
  const double lnL =
      -0.5 * (2.0 * N * std::log(sigma) + (N * std::log(two_pi) + a.ln_det_C) +
              N);
  const double S = Laplace_term(n);
  const int k = Ncols + a.Nnoise + 1;
  value = k * std::log(N) - 2.0 * lnL;
  value += lnI;
  value -= 2.0 * lnP;
  value -= 2.0 * S;
  value += n * a.BIC_c_ExtraPenalty;
  if (!a.Kashyap) value -= lnI;
  return std::isfinite(value);
}

//---------------------------------------------------------------------------
inline void LiteralSearch::run(double* BIC_c)
{
  mz = static_cast<std::size_t>(a.m);
  P = static_cast<std::size_t>(a.Ncols);
  g = static_cast<std::size_t>(a.Ngaps);
  read_series();
  const int n = static_cast<int>(offsets.size());
  const int c = DesignMatrix::first_offset_col + n - 1;
  double t0, t1;
  Observations::getInstance().get_t0t1(t0, t1);
  const double lnP = ln_Poisson(n, (t1 - t0 + 1.0) / a.beta_spacing);

  build_AF_BF();
  AH.assign(a.AH, a.AH + mz * P);
  BH.assign(a.BH, a.BH + mz * P);
  HCH.assign(a.HCH, a.HCH + P * P);
  HCx.assign(a.HCx, a.HCx + P);
  FCH.assign(a.FCH, a.FCH + g * P);
  C_theta.assign(P * P, 0.0);
  theta.assign(P, 0.0);
  r1.assign(mz, 0.0);
  r2.assign(mz, 0.0);
  FCr.assign(g, 0.0);
  const std::vector<char> duplicate = duplicate_epochs(c);
  const bool exact_fit = a.m - a.Ngaps <= a.Ncols;

  BIC_c[0] = skip_marker;
  for (int i = 1; i < a.m; i++) {
    const std::size_t iz = static_cast<std::size_t>(i);
    bool skip = std::isnan(x_fresh[iz]) || duplicate[iz] || exact_fit;
    for (int j = 0; j + 1 < n; j++) {
      if (std::fabs(t_fresh[iz] - offsets[static_cast<std::size_t>(j)]) <
          offset_tolerance) {
        skip = true;
      }
    }
    double value = skip_marker;
    if (!skip && !epoch_criterion(i, c, n, lnP, value)) value = skip_marker;
    BIC_c[iz] = value;
  }
}

#endif
