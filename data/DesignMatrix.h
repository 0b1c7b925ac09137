// DesignMatrix.h
//
// Design matrix H of the deterministic model (one row per epoch of the grid,
// missing epochs included; one column per parameter) and the gap matrix F
// (one column per missing epoch, a single 1.0 in that epoch's row), built
// from the control file and the time series. F is kept as the list of the
// gap rows; a dense copy is made only on request (get_F). Also prints the estimated
// deterministic parameters (show_results).
//
// Column blocks, in this order: trend (polynomial or multi-segment),
// varying seasonal signal, periodic signals (cos, sin), offsets, logarithmic
// and exponential relaxations, slow-slip events, regressor channels.
//
// The model may have at most as many columns as the series has observed
// epochs (epochs whose observation is not NaN); more cannot be estimated
// and end the run at construction.
//
// One design matrix at a time, held in DesignMatrix::singleton; the offset
// search deletes it, sets the pointer to null and calls getInstance again.
#ifndef DESIGNMATRIX_H
#define DESIGNMATRIX_H

#include <cstddef>
#include <string>
#include <vector>

#include "ExpEntry.h"
#include "LogEntry.h"
#include "TanhEntry.h"

class DesignMatrix
{
 private:
  const double two_pi = 6.283185307179586;
  const double pi = 3.141592653589793;

  std::string unit;
  bool estimatemultitrend;
  bool estimatevaryingseasonal;
  bool estimatemultivariate;
  int Ncols;
  int m;
  int Ngaps;
  int Nperiods;
  int Noffsets;
  int Nbreaks;
  int Nlog, Nexp, Ntanh;
  int Nchannels;
  int degree;
  int varyingseasonal_N;
  int first_varying_col;
  double* H;
  std::vector<int> gap_rows;  // [Ngaps] row of each gap column of F
  double* periods;
  double reference_epoch;
  double t0;
  double event_tolerance;  // days: Observations::event_tolerance()
  double* t;
  std::vector<double> offsets;
  std::vector<double> breaks;
  std::vector<LogEntry> logs;
  std::vector<ExpEntry> exps;
  std::vector<TanhEntry> tanhs;
  // Rows of the regressor file: epoch followed by the channel values.
  std::vector<std::vector<double>> regressor_rows;

  DesignMatrix(void);

  //--- Construction steps
  void read_labels(void);
  void read_trend_labels(void);
  void read_varying_seasonal_labels(void);
  void read_period_labels(void);
  void read_event_labels(void);
  void read_multivariate_file(const std::string& filename);
  void check_solvable(void);
  void check_events_estimable(const double* x) const;
  std::size_t first_started_row(double e) const;
  std::size_t first_observed_row(const double* x) const;
  std::size_t last_observed_row(const double* x) const;
  bool observed_in(std::size_t begin, std::size_t end, const double* x) const;
  bool observed_before(double e, const double* x) const;
  bool observed_after(double e, const double* x) const;
  enum class Side { before, after };
  [[noreturn]] void fail_unestimable_event(const std::string& event,
                                           Side side, const double* x) const;
  void allocate_matrices(void);
  void set_reference_epoch(void);
  int first_event_col(void) const;
  void fill_rows(const double* x);
  void check_event_columns_vary(const double* x);
  void check_column_varies(int col, const std::string& event,
                           const double* x);
  double& element(std::size_t i, int j);
  void fill_trend(std::size_t i, double ti);
  void fill_varying_seasonal(std::size_t i, double ti);
  void fill_periodic(std::size_t i, double ti);
  void fill_events(std::size_t i, double ti, int col);
  void fill_channels(std::size_t i, double ti, std::size_t& cursor);
  void list_gaps(const double* x);
  void orthogonalise_varying_seasonal(void);
  void multiply_H(const double* v, double* y);

  //--- Parts of the results report; each returns the next column
  int show_trend(const double* theta, const double* error);
  int show_varying_seasonal(const double* theta, int c);
  int show_periodic(const double* theta, const double* error, int c);
  int show_offsets(const double* theta, const double* error, int c);
  int show_events(const double* theta, const double* error, int c);

 public:
  //--- first_offset_col holds no_offset_col when offsets are not estimated
  //    (no offset column exists); every reader must check it.
  static constexpr int no_offset_col = -1;
  static int first_offset_col;

  //--- The current design matrix, or null. Public so that the offset
  //    search can delete it and have getInstance build a new one.
  static DesignMatrix* singleton;
  static DesignMatrix* getInstance(void);

  DesignMatrix(const DesignMatrix&) = delete;
  DesignMatrix& operator=(const DesignMatrix&) = delete;
  ~DesignMatrix(void);

  //--- n := Ncols; *H_out := new[] copy of H (m*Ncols), owned by the caller
  void get_H(int& n, double** H_out);
  //--- Number of columns of H (parameters of the deterministic model)
  int get_Ncols(void) const { return Ncols; }
  //--- *F_out := new[] dense copy of F (m*Ngaps), owned by the caller; fatal
  //    when there is no missing epoch
  void get_F(double** F_out);
  //--- rows := the row of each gap column of F, ascending
  void get_gap_rows(std::vector<int>& rows) const { rows = gap_rows; }
  //--- xhat = H*theta, handed to the time series
  void compute_xhat(const double* theta);

  //--- Report of the estimates theta and their standard errors (Ncols each,
  //    in the column order of H) on standard output and the results file
  void show_results(const double* theta, const double* error);

  //--- Amplitude of a*cos + b*sin as the mean of a Rice distribution, and its
  //    standard deviation; sigma is the common standard error of a and b
  static void compute_Amp(double a, double b, double sigma, double& amp,
                          double& amp_sigma);
  //--- Phase atan2(b, a) in degrees and its standard deviation, by Monte
  //    Carlo with a fixed seed (equal arguments give equal results)
  static void compute_Pha(double a, double b, double sigma_a, double sigma_b,
                          double& pha, double& pha_sigma);
};

#endif
