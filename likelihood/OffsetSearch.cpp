// OffsetSearch.cpp
//
// Per-epoch offset criterion by suffix sums and a bordered update of the
// base normal equations (see OffsetSearch.h for the identities).
#include "OffsetSearch.h"

#include <cblas.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iostream>

#include "BlasThreads.h"
#include "DesignMatrix.h"
#include "Lapack.h"
#include "NoiseModel.h"
#include "Observations.h"

namespace {

//--- The smallest pivot ratio schur/w accepted for the trial column: the
//    same bound that the normal-matrix factorisation applies to a column
//    that is numerically a combination of the others.
const double MIN_PIVOT_RATIO = 1.0e-11;

//--- Vectors of m values for one thread of the gap products: a vector that
//    is zero but at the gap rows, A and B times it, T^-1 times it, and a
//    sum. Made before the parallel region: an exception (a failed
//    allocation) must not leave one.
struct GapScratch {
  explicit GapScratch(std::size_t m)
      : sparse(m, 0.0), Av(m), Bv(m), y(m), sum(m, 0.0) {}
  std::vector<double> sparse, Av, Bv, y, sum;
};

//--- own.Av = A u and own.Bv = B u for the vector u that holds values[p]
//    at the row of gap p (p < count) and 0 elsewhere: one forward and two
//    inverse transforms in the thread's work space. own.sparse is all zero
//    again afterwards.
void gap_column_products(const AmmarGrag& method, const double* values,
                         std::size_t count, GapScratch& own,
                         AmmarGrag::Workspace& w)
{
  for (std::size_t p = 0; p < count; p++) {
    own.sparse[static_cast<std::size_t>(method.gap_rows[p])] = values[p];
  }
  method.transform(own.sparse.data(), w.spectrum2, w);
  method.convolve(w.spectrum2, method.l1_fft, own.Av.data(), w);
  method.convolve(w.spectrum2, method.l2_fft, own.Bv.data(), w);
  for (std::size_t p = 0; p < count; p++) {
    own.sparse[static_cast<std::size_t>(method.gap_rows[p])] = 0.0;
  }
}

//--- body(item, own, w) for the items 0..count-1, on the method's team when
//    `products` FFT products pay for waking it; each thread has its own work
//    space w and scratch own of `size` values. Returns the scratch of every
//    thread.
template <class Body>
std::vector<GapScratch> for_each_item(AmmarGrag& method, long count,
                                      long products, std::size_t size,
                                      Body body)
{
  const int teams = method.team_for(products);
  std::vector<GapScratch> scratch(static_cast<std::size_t>(teams),
                                  GapScratch(size));
#pragma omp parallel num_threads(teams)
  {
    const int k = omp_get_thread_num();
    AmmarGrag::Workspace& w = method.workspace(k);
    GapScratch& own = scratch[static_cast<std::size_t>(k)];
#pragma omp for schedule(static)
    for (long item = 0; item < count; item++) body(item, own, w);
  }
  return scratch;
}

}  // namespace

//---!!-------------------------------------------------------------------!!
OffsetSearch::OffsetSearch(AmmarGrag& method_)
    : method(method_), m(method_.m), P(method_.Ncols), g(method_.Ngaps),
      c(0), n(0), ln_det_base(0.0), rss_base(0.0)
//---!!-------------------------------------------------------------------!!
{
}

//---!!-------------------------------------------------------------------!!
void OffsetSearch::read_series(void)
//---!!-------------------------------------------------------------------!!
{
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
  const std::size_t mz = static_cast<std::size_t>(m);
  t.assign(t_fresh, t_fresh + mz);
  observed.resize(mz);
  for (std::size_t i = 0; i < mz; i++) observed[i] = !std::isnan(x_fresh[i]);
  delete[] t_fresh;
  delete[] x_fresh;

  observations.get_offsets(offsets);
  n = static_cast<int>(offsets.size());
}

//---!!-------------------------------------------------------------------!!
void OffsetSearch::run(double* BIC_c)
//---!!-------------------------------------------------------------------!!
{
  NoiseModel::getInstance();
  DesignMatrix::getInstance();
  read_series();
  if (n <= 0) {
    std::cerr << "Not a single offset found! Cannot be good..." << std::endl;
    exit(EXIT_FAILURE);
  }
  //--- The trial offset is the last offset column; without offset columns
  //    (offsets not estimated) it has none and nothing can be searched.
  const int c0 = DesignMatrix::first_offset_col;
  c = c0 + n - 1;
  if (c0 == DesignMatrix::no_offset_col || c0 < 0 || c >= P) {
    std::cerr << "AmmarGrag: the trial offset has no column in the design "
                 "matrix; the offset search needs estimateoffsets yes"
              << std::endl;
    exit(EXIT_FAILURE);
  }

  double t0, t1;
  Observations::getInstance().get_t0t1(t0, t1);
  const double lambda = (t1 - t0 + 1.0) / method.beta_spacing;
  std::cout << "lambda=" << lambda << std::endl;
  const double lnP = method.ln_Poisson(n, lambda);

  //--- Epochs without a value carry the skip marker from the start; the
  //    others are overwritten below.
  std::fill(BIC_c, BIC_c + m, 0.0);
  mark_skipped_epochs(BIC_c);
  const double skip = method.skip_marker;
  if (method.fits_exactly()) {
    //--- Every trial model has as many parameters as observations (or
    //    more): it fits them exactly, its residual is rounding, and a
    //    criterion from it would rate nothing but that rounding.
    std::fill(BIC_c, BIC_c + m, skip);
    return;
  }
  if (!solve_base()) {
    //--- The model without the trial column is the user's own, whose normal
    //    matrix has been factorised before; should rounding still defeat it,
    //    no epoch has a value.
    std::fill(BIC_c, BIC_c + m, skip);
    return;
  }
  weight_columns();
  compute_step_norms();

  //--- From the last epoch back: u and e gather the observed rows from k on.
  const std::size_t mz = static_cast<std::size_t>(m);
  const std::size_t P1 = static_cast<std::size_t>(P - 1);
  std::vector<double> u(P1, 0.0), work(2 * P1 + static_cast<std::size_t>(P));
  double e = 0.0;
  for (std::size_t k = mz - 1; k >= 1; k--) {
    if (observed[k]) {
      for (std::size_t a = 0; a < P1; a++) u[a] += W_columns[k + a * mz];
      e += W_columns[k + P1 * mz];
    }
    if (BIC_c[k] == skip) continue;
    const double value =
        epoch_criterion(u.data(), e, step_norm[k], lnP, work);
    BIC_c[k] = std::isfinite(value) ? value : skip;
  }
}

//---!!-------------------------------------------------------------------!!
void OffsetSearch::mark_skipped_epochs(double* BIC_c)
//---!!-------------------------------------------------------------------!!
{
  //--- The first epoch, the gaps, and every epoch that a listed offset (the
  //    trial offset, last in the list, excepted) belongs to, within the
  //    tolerance by which it steps there, have no criterion; each such
  //    offset is reported.
  const double skip = method.skip_marker;
  const double tolerance = Observations::getInstance().event_tolerance();
  BIC_c[0] = skip;
  for (int i = 1; i < m; i++) {
    const std::size_t iz = static_cast<std::size_t>(i);
    bool listed = false;
    for (int j = 0; j < n - 1; j++) {
      if (fabs(t[iz] - offsets[static_cast<std::size_t>(j)]) < tolerance) {
        std::cout << "i=" << i << ", t=" << t[iz] << std::endl;
        listed = true;
      }
    }
    if (listed || !observed[iz]) BIC_c[iz] = skip;
  }
  mark_duplicate_epochs(BIC_c);
}

//---!!-------------------------------------------------------------------!!
void OffsetSearch::mark_duplicate_epochs(double* BIC_c) const
//---!!-------------------------------------------------------------------!!
{
  //--- The trial column at an observed epoch i is 1 at the observed rows
  //    from i on and 0 elsewhere. A column of H0 of that shape (the bias, a
  //    listed offset whose step falls in a gap or between two epochs)
  //    starting at row i would make the normal matrix singular there.
  const std::size_t mz = static_cast<std::size_t>(m);
  for (int j = 0; j < P; j++) {
    if (j == c) continue;
    const double* column = method.H + static_cast<std::size_t>(j) * mz;
    std::size_t first = 0;
    while (first < mz && column[first] == 0.0) first++;
    if (first == mz) continue;
    bool step = true;
    for (std::size_t i = first; i < mz && step; i++) {
      step = (column[i] == (observed[i] ? 1.0 : 0.0));
    }
    if (step) BIC_c[first] = method.skip_marker;
  }
}

//---!!-------------------------------------------------------------------!!
bool OffsetSearch::solve_base(void)
//---!!-------------------------------------------------------------------!!
{
  //--- The base model: every column but the trial one. Its normal matrix
  //    M~ and right-hand side are those of the set-up solve without row and
  //    column c.
  const std::size_t mz = static_cast<std::size_t>(m);
  const std::size_t Pz = static_cast<std::size_t>(P);
  const std::size_t P1 = Pz - 1;
  const std::size_t gz = static_cast<std::size_t>(g);
  base.clear();
  for (int j = 0; j < P; j++) {
    if (j != c) base.push_back(j);
  }

  R.assign(P1 * P1, 0.0);
  theta_base.assign(P1, 0.0);
  for (std::size_t b = 0; b < P1; b++) {
    const std::size_t jb = static_cast<std::size_t>(base[b]);
    theta_base[b] = method.HCx[jb];
    for (std::size_t a = 0; a <= b; a++) {
      R[a + b * P1] = method.HCH[static_cast<std::size_t>(base[a]) + jb * Pz];
    }
  }
  const int P1i = P - 1;
  if (MLEBase::factorise_normal(R.data(), P1i) != 0) return false;
  ln_det_base = 0.0;
  for (std::size_t a = 0; a < P1; a++) ln_det_base += 2.0 * log(R[a + a * P1]);
  cblas_dtrsv(CblasColMajor, CblasUpper, CblasTrans, CblasNonUnit, P1i,
              R.data(), P1i, theta_base.data(), 1);
  cblas_dtrsv(CblasColMajor, CblasUpper, CblasNoTrans, CblasNonUnit, P1i,
              R.data(), P1i, theta_base.data(), 1);

  //--- r~ = x0 - H~0 theta~ enters through A r~, B r~ and U'^-1 F'T^-1 r~,
  //    which are linear in the columns: they are stored after the P-1 columns
  //    of the base in W_columns' place until weight_columns needs them.
  residual_A.assign(method.Ax, method.Ax + mz);
  residual_B.assign(method.Bx, method.Bx + mz);
  residual_gaps.assign(method.FCx, method.FCx + gz);
  for (std::size_t a = 0; a < P1; a++) {
    const std::size_t j = static_cast<std::size_t>(base[a]);
    cblas_daxpy(m, -theta_base[a], method.AH + j * mz, 1, residual_A.data(), 1);
    cblas_daxpy(m, -theta_base[a], method.BH + j * mz, 1, residual_B.data(), 1);
    if (g > 0) {
      cblas_daxpy(g, -theta_base[a], method.FCH + j * gz, 1,
                  residual_gaps.data(), 1);
    }
  }
  rss_base = cblas_ddot(m, residual_A.data(), 1, residual_A.data(), 1) -
             cblas_ddot(m, residual_B.data(), 1, residual_B.data(), 1);
  if (g > 0) {
    rss_base -=
        cblas_ddot(g, residual_gaps.data(), 1, residual_gaps.data(), 1);
  }

  //--- The computed theta~ leaves r~ orthogonal to H~ (in the metric W) only
  //    to rounding, and for nearly collinear columns (a trend and an annual
  //    signal over a few weeks) that rounding grows with the condition of
  //    M~. The bordered update assumes orthogonality, so the remainder
  //    H~'W r~ is carried along: residual_fit = R'^-1 H~'W r~ is the part of
  //    r~ that the base columns still explain.
  residual_fit.assign(P1, 0.0);
  for (std::size_t a = 0; a < P1; a++) {
    const std::size_t j = static_cast<std::size_t>(base[a]);
    residual_fit[a] =
        cblas_ddot(m, method.AH + j * mz, 1, residual_A.data(), 1) -
        cblas_ddot(m, method.BH + j * mz, 1, residual_B.data(), 1);
    if (g > 0) {
      residual_fit[a] -=
          cblas_ddot(g, method.FCH + j * gz, 1, residual_gaps.data(), 1);
    }
  }
  cblas_dtrsv(CblasColMajor, CblasUpper, CblasTrans, CblasNonUnit, P1i,
              R.data(), P1i, residual_fit.data(), 1);
  rss_base -= cblas_ddot(P1i, residual_fit.data(), 1, residual_fit.data(), 1);
  return true;
}

//---!!-------------------------------------------------------------------!!
void OffsetSearch::weight_columns(void)
//---!!-------------------------------------------------------------------!!
{
  //--- W v = T^-1 (v - F c_v) with c_v = (F'T^-1F)^-1 F'T^-1 v = U^-1 (U'^-1
  //    F'T^-1 v): the gap values that the observed ones predict are
  //    removed before T^-1 is applied. Columns: H~0, then r~.
  const std::size_t mz = static_cast<std::size_t>(m);
  const std::size_t Pz = static_cast<std::size_t>(P);
  const std::size_t P1 = Pz - 1;
  const std::size_t gz = static_cast<std::size_t>(g);
  W_columns.assign(mz * Pz, 0.0);

  std::vector<double> gap_fit;
  if (g > 0) {
    gap_fit.resize(gz * Pz);
    for (std::size_t a = 0; a < P1; a++) {
      const std::size_t j = static_cast<std::size_t>(base[a]);
      std::copy(method.FCH + j * gz, method.FCH + (j + 1) * gz,
                gap_fit.begin() + static_cast<std::ptrdiff_t>(a * gz));
    }
    std::copy(residual_gaps.begin(), residual_gaps.end(),
              gap_fit.begin() + static_cast<std::ptrdiff_t>(P1 * gz));
    BlasThreads team(method.blas_team(g));
    cblas_dtrsm(CblasColMajor, CblasLeft, CblasUpper, CblasNoTrans,
                CblasNonUnit, g, P, 1.0, method.FCF, g, gap_fit.data(), g);
  }

  const long products = (g > 0 ? 6L : 3L) * P;
  for_each_item(method, P, products, g > 0 ? mz : 0,
                [&](long a, GapScratch& own, AmmarGrag::Workspace& w) {
    const std::size_t az = static_cast<std::size_t>(a);
    const bool residual = (az == P1);
    const std::size_t j = residual ? 0 : static_cast<std::size_t>(base[az]);
    const double* Av = residual ? residual_A.data() : method.AH + j * mz;
    const double* Bv = residual ? residual_B.data() : method.BH + j * mz;
    double* out = W_columns.data() + az * mz;
    if (g == 0) {
      method.apply_adjoints(Av, Bv, out, w);
      return;
    }
    gap_column_products(method, gap_fit.data() + az * gz, gz, own, w);
    for (std::size_t i = 0; i < mz; i++) {
      own.Av[i] = Av[i] - own.Av[i];
      own.Bv[i] = Bv[i] - own.Bv[i];
    }
    method.apply_adjoints(own.Av.data(), own.Bv.data(), out, w);
  });
}

//---!!-------------------------------------------------------------------!!
void OffsetSearch::compute_step_norms(void)
//---!!-------------------------------------------------------------------!!
{
  //--- s_k'T^-1 s_k = |A s_k|^2 - |B s_k|^2, and A s_k is the cumulated
  //    generator shifted down to row k: a prefix sum over
  //    alpha_n^2 - beta_n^2, formed as (alpha - beta)(alpha + beta) to keep
  //    the difference of two close squares exact where it can be.
  const std::size_t mz = static_cast<std::size_t>(m);
  std::vector<double> prefix(mz);
  double alpha = 0.0, beta = 0.0, sum = 0.0;
  for (std::size_t i = 0; i < mz; i++) {
    alpha += method.l1[i];
    beta += method.l2[i];
    sum += (alpha - beta) * (alpha + beta);
    prefix[i] = sum;
  }
  step_norm.resize(mz);
  for (std::size_t k = 0; k < mz; k++) step_norm[k] = prefix[mz - 1 - k];

  if (g > 0) {
    std::vector<double> gap_norm(mz, 0.0);
    accumulate_gap_norms(gap_norm);
    for (std::size_t k = 0; k < mz; k++) step_norm[k] -= gap_norm[k];
  }
}

//---!!-------------------------------------------------------------------!!
void OffsetSearch::accumulate_gap_norms(std::vector<double>& gap_norm) const
//---!!-------------------------------------------------------------------!!
{
  //--- |U'^-1 F'T^-1 s_k|^2 = sum over the columns c of U^-1 of
  //    (s_k'T^-1 v_c)^2 with v_c = F U^-1 e_c: for each column one product
  //    T^-1 v_c, whose suffix sums give the term of every epoch at once.
  const std::size_t mz = static_cast<std::size_t>(m);
  const std::size_t gz = static_cast<std::size_t>(g);
  std::vector<double> inverse(method.FCF, method.FCF + gz * gz);
  const char uplo = 'U', diag = 'N';
  int info = 0;
  {
    BlasThreads team(method.blas_team(g));
    dtrtri_(&uplo, &diag, &g, inverse.data(), &g, &info);
  }

  const std::vector<GapScratch> scratch = for_each_item(
      method, g, 6L * g, mz,
      [&](long col, GapScratch& own, AmmarGrag::Workspace& w) {
    //--- column col of U^-1 is upper triangular: rows 0..col
    const std::size_t cz = static_cast<std::size_t>(col);
    gap_column_products(method, inverse.data() + cz * gz, cz + 1, own, w);
    method.apply_adjoints(own.Av.data(), own.Bv.data(), own.y.data(), w);
    double z = 0.0;
    for (std::size_t i = mz; i-- > 0;) {
      z += own.y[i];
      own.sum[i] += z * z;
    }
  });
  for (const GapScratch& own : scratch) {
    for (std::size_t i = 0; i < mz; i++) gap_norm[i] += own.sum[i];
  }
}

//---!!-------------------------------------------------------------------!!
double OffsetSearch::epoch_criterion(const double* u, double e, double w,
                                     double lnP,
                                     std::vector<double>& work) const
//---!!-------------------------------------------------------------------!!
{
  //--- Bordered normal matrix: zeta = R'^-1 u, schur = w - |zeta|^2.
  const int P1 = P - 1;
  const std::size_t P1z = static_cast<std::size_t>(P1);
  double* zeta = work.data();
  std::copy(u, u + P1z, zeta);
  cblas_dtrsv(CblasColMajor, CblasUpper, CblasTrans, CblasNonUnit, P1,
              R.data(), P1, zeta, 1);
  const double schur = w - cblas_ddot(P1, zeta, 1, zeta, 1);
  if (!(schur > MIN_PIVOT_RATIO * w)) return method.NaN;

  //--- With R_k = [R zeta; 0 sqrt(schur)] the factor of the bordered
  //    matrix, R_k' [fit; z] = [H~'W r~; e] gives z sqrt(schur) = e - zeta'fit.
  const double e_fit =
      e - cblas_ddot(P1, zeta, 1, residual_fit.data(), 1);
  const double offset = e_fit / schur;
  const double rss = rss_base - e_fit * offset;
  if (!(rss > 0.0)) return method.NaN;

  const double N = method.N_observed();
  const double sigma = sqrt(rss / (m - g));
  double lnI = ln_det_base + log(schur);
  lnI -= 2.0 * P * log(sigma);

  //--- No noise penalty and no restricted term: the noise parameters are
  //    fixed and only the offset epoch varies.
  const double lnL =
      -0.5 * (2.0 * N * log(sigma) + (N * log(method.two_pi) +
                                      method.ln_det_C) + N);
  double S = 0.0;
  if (!std::isnan(method.beta_size)) {
    //--- The offset estimates: theta~ + R^-1 (fit - zeta offset) for the
    //    base columns, offset itself for the trial column.
    double* z = zeta + P1z;
    double* theta = z + P1z;
    for (std::size_t a = 0; a < P1z; a++) {
      z[a] = residual_fit[a] - zeta[a] * offset;
    }
    cblas_dtrsv(CblasColMajor, CblasUpper, CblasNoTrans, CblasNonUnit, P1,
                R.data(), P1, z, 1);
    for (std::size_t a = 0; a < P1z; a++) {
      theta[base[a]] = theta_base[a] + z[a];
    }
    theta[c] = offset;
    S = method.Laplace_term(n, theta);
  }
  return method.criterion(n, lnL, lnI, lnP, S);
}
