// OffsetSearch.h
//
// The per-epoch offset criterion of the fast likelihood method: for every
// epoch k, BIC_c of the model whose trial offset (the last offset column c
// of the design matrix) steps at k, with the noise parameters fixed.
//
// No solve per epoch. The trial column at k is the step h_k (1 at the
// observed rows from k on, 0 elsewhere). With H~ the other columns, W the
// inverse covariance of the observed epochs (zero rows and columns at the
// gaps) and the base fit theta~ of H~ with residual r~:
//   u_k = H~'W h_k and e_k = h_k'W r~ are suffix sums of W H~ and W r~;
//   w_k = h_k'W h_k = s_k'T^-1 s_k - |U'^-1 F'T^-1 s_k|^2 (s_k the plain step,
//         since W F = 0): the first term is a suffix sum of the cumulated
//         generators, the second a sum over the columns of U^-1;
//   the normal matrix with h_k is the base one bordered by (u_k, w_k):
//   schur_k = w_k - u_k'M~^-1 u_k, ln det = ln det M~ + ln schur_k,
//   offset = e_k / schur_k and r'W r = r~'W r~ - e_k^2 / schur_k
// (with the rounding remainder H~'W r~ of the base fit carried along).
// Each epoch costs O(P^2); the preparation costs about one likelihood
// evaluation: O(P m log m) for the columns, O(g m log m + g^3) for the gaps.
#ifndef OFFSETSEARCH_H
#define OFFSETSEARCH_H

#include <vector>

#include "AmmarGrag.h"

class OffsetSearch
{
 public:
  //--- The method must hold the solve of the model with the trial column
  //    (the offset search's set-up solve).
  explicit OffsetSearch(AmmarGrag& method);

  //--- Fills the m values of BIC_c: the criterion at each epoch, or the
  //    method's skip marker where no value is computed.
  void run(double* BIC_c);

 private:
  AmmarGrag& method;
  int m, P, g;
  int c;                    // column of the trial offset
  int n;                    // offsets, the trial one included
  std::vector<double> t;    // [m] epochs
  std::vector<char> observed;  // [m]
  std::vector<double> offsets;
  std::vector<int> base;    // the P-1 columns other than c
  std::vector<double> R;    // [(P-1)^2] upper Cholesky factor of M~
  double ln_det_base;       // ln det M~
  std::vector<double> theta_base;  // [P-1]
  double rss_base;          // r~'W r~
  std::vector<double> residual_A, residual_B;  // [m] A r~, B r~
  std::vector<double> residual_gaps;           // [g] U'^-1 F'T^-1 r~
  std::vector<double> residual_fit;            // [P-1] R'^-1 H~'W r~
  std::vector<double> W_columns;   // [m*P] W H~ (P-1 columns), then W r~
  std::vector<double> step_norm;   // [m] w_k

  void read_series(void);
  void mark_skipped_epochs(double* BIC_c);
  void mark_duplicate_epochs(double* BIC_c) const;
  bool solve_base(void);
  void weight_columns(void);
  void compute_step_norms(void);
  void accumulate_gap_norms(std::vector<double>& gap_norm) const;
  double epoch_criterion(const double* u, double e, double w, double lnP,
                         std::vector<double>& work) const;
};

#endif
