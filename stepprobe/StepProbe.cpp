// StepProbe.cpp
//
// stepprobe: searches a time series for the epoch of one offset that the
// observation file does not list. The noise parameters come from the
// control file (TrueParams) or from maximum likelihood; then one trial
// offset is appended, the model is rebuilt with its column, and for every
// epoch the criterion BIC_c of the model whose trial offset steps there is
// computed. The lowest value marks the most likely epoch.
//
//   stepprobe [controlfile.ctl]
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "Control.h"
#include "DesignMatrix.h"
#include "JSON.h"
#include "Likelihood.h"
#include "Minimizer.h"
#include "NoiseModel.h"
#include "Observations.h"
#include "RunFiles.h"
#include "checked_output.h"


//--- The criterion of an epoch without a computed value.
static const double SKIP_MARKER_BOUND = 9.0e99;
//--- TrueParams holds at most this many values.
static const int MAX_TRUE_PARAMS = 10;

[[noreturn]] static void fail(const std::string& message)
{
  std::cerr << message << std::endl;
  exit(EXIT_FAILURE);
}

static void show_banner(void)
{
  const double version = 2.1;
  std::cout << std::endl << std::string(36, '*') << std::endl;
  std::cout << "    stepprobe, version " << version << std::endl;
  std::cout << std::string(36, '*') << std::endl;
}

//---------------------------------------------------------------------------
// The labels below are read here only to learn which files the run will
// read and write, before anything is written; their own readers read them
// again later. A label that is absent, lacks its value or holds no boolean
// answer adds no file, so that a faulty control file still fails where and
// as its reader makes it fail.
//---------------------------------------------------------------------------
static bool has_value(Control* control, const std::string& label,
                      std::string& word)
{
  return control->find_word(label, word) && !word.empty();
}

static void add_input_label(Control* control, const std::string& label,
                            RunFiles& files)
{
  std::string name;
  if (has_value(control, label, name)) files.add_input(label, name);
}

//--- The observation file and, for the two formats whose reader takes it,
//    the offset file.
static void add_series_inputs(Control* control, RunFiles& files)
{
  std::string DataFile, DataDirectory;
  if (!has_value(control, "DataFile", DataFile) ||
      !has_value(control, "DataDirectory", DataDirectory))
    return;
  const std::string fullname =
      Observations::data_file_name(DataDirectory, DataFile);
  files.add_input("DataFile", fullname);
  const std::string extension = Observations::extension_of(fullname);
  if (extension == "mom" || extension == "enu")
    add_input_label(control, "OffsetFile", files);
}

static void check_file_clashes(Control* control,
                               const std::string& ctl_filename)
{
  RunFiles files;
  std::string OutputFile;

  files.add_input("the control file", ctl_filename);
  add_series_inputs(control, files);
  if (control->says_yes("subtractsignal"))
    add_input_label(control, "SignalFile", files);
  if (control->says_yes("estimatemultivariate"))
    add_input_label(control, "MultiVariateFile", files);

  if (has_value(control, "OutputFile", OutputFile))
    files.add_output("OutputFile", OutputFile);
  files.add_output("\"stepprobe.out\"", "stepprobe.out");
  if (control->says_yes("JSON"))
    files.add_output("\"stepprobe.json\"", "stepprobe.json");
  if (control->says_yes("estimatevaryingseasonal"))
    files.add_output("\"varying_seasonal.mom\"", "varying_seasonal.mom");
  files.check();
}

//---------------------------------------------------------------------------
// The trial offset is estimated as an offset column of the design matrix,
// which exists only when offsets are estimated. Checked before any work so
// that a run that cannot search does not first estimate for minutes.
//---------------------------------------------------------------------------
static void check_offsets_estimated(Control* control)
{
  bool estimateoffsets = false;
  try {
    estimateoffsets = control->get_bool("estimateoffsets");
  } catch (std::exception& e) {
    fail(e.what());  // a mandatory label: the reader's own message
  }
  if (!estimateoffsets)
    fail("The offset search needs 'estimateoffsets yes' in the control "
         "file: the trial offset is estimated as an offset column.");
}

//---------------------------------------------------------------------------
// TrueParams: the noise parameters to use without estimating them. Returns
// false when the label is absent (the parameters are then estimated). A
// list shorter than the noise parameter vector or an item that is not a
// finite number ends the run: the likelihood would otherwise read past the
// values or use a silent 0.
//---------------------------------------------------------------------------
static bool read_true_params(Control* control, int Nnoise,
                             std::vector<double>& param)
{
  std::string items[MAX_TRUE_PARAMS];
  int n = 0;

  try {
    control->get_name_list("TrueParams", items, n, MAX_TRUE_PARAMS);
  } catch (std::exception&) {
    return false;
  }
  if (n < Nnoise)
    fail("TrueParams has " + std::to_string(n) +
         " values but the noise model has " + std::to_string(Nnoise) +
         " parameters");

  param.assign(static_cast<std::size_t>(n), 0.0);
  for (int i = 0; i < n; i++) {
    const char* text = items[i].c_str();
    char* end = nullptr;
    param[i] = std::strtod(text, &end);
    if (end == text || !std::isfinite(param[i]))
      fail("TrueParams: value " + std::to_string(i) + " (" + items[i] +
           ") is not a number");
    std::cout << "param " << i << ") =" << param[i] << std::endl;
  }
  return true;
}

//---------------------------------------------------------------------------
// TrueParams must lie inside the region that the estimator accepts, where
// the likelihood's penalty is 0. Outside it the printed fit would belong to
// the values as typed, but the criteria and the search to a clamped copy
// with the penalty added. Checked before any solve; one line per value
// outside the region.
//---------------------------------------------------------------------------
static void check_true_params_region(double* param)
{
  const std::string violations =
      NoiseModel::getInstance()->region_violations(param);
  if (violations.empty()) return;
  std::istringstream lines(violations);
  std::string line;
  while (std::getline(lines, line)) std::cerr << "TrueParams " << line << "\n";
  std::cerr.flush();
  exit(EXIT_FAILURE);
}

//---------------------------------------------------------------------------
// A solve whose covariance cannot be factorised (Cholesky of the full
// covariance, or of the gap block of the fast method) leaves NaN in ln det
// C and in every estimate. Inside the admissible region this still happens
// where the covariance is so badly conditioned that rounding makes it
// indefinite; nothing could then be reported but NaN.
//---------------------------------------------------------------------------
static void check_true_params_solve(const MLEBase* mle)
{
  if (std::isfinite(mle->ln_det_C)) return;
  fail("The covariance of the TrueParams noise parameters cannot be "
       "factorised: it is not positive definite in floating point.");
}

static void solve_with_true_params(double* param)
{
  Likelihood& likelihood = Likelihood::getInstance();

  check_true_params_region(param);
  likelihood.compute_LeastSquares(param);
  check_true_params_solve(likelihood.estimator);
  likelihood.show_leastsquares();
  likelihood.compute_L_and_ICs(param);
  std::cout << "BIC_c    =" << likelihood.estimator->BIC_c << std::endl;
}

static void estimate_noise_parameters(Minimizer& minimizer, int Nnoise,
                                      std::vector<double>& param)
{
  const std::time_t start = std::time(nullptr);
  minimizer.solve();
  param.assign(static_cast<std::size_t>(Nnoise), 0.0);
  minimizer.get_param(param.data());
  const std::time_t end = std::time(nullptr);
  std::cout << "Total computing time: " << std::difftime(end, start) << " sec"
            << std::endl;
}

//--- A number for a message; NaN without the sign bit that the arithmetic
//    happened to leave on it.
static std::string number_text(double value)
{
  if (std::isnan(value)) return "nan";
  std::ostringstream text;
  text << value;
  return text.str();
}

//---------------------------------------------------------------------------
// The user's design matrix must have full column rank over the observed
// epochs: otherwise its parameters are not defined and ln det(H'H), which
// the method object computed over the observed rows when it was built, is
// no finite number (its Cholesky factorisation failed). A dependence that
// leaves a pivot of rounding size passes here and is refused by the first
// solve. Checked before any estimation. The design rebuilt with the trial
// column later is another matter: the search handles an epoch where that
// column makes it singular.
//---------------------------------------------------------------------------
static void check_design(const MLEBase* mle)
{
  if (std::isfinite(mle->ln_det_HH)) return;
  std::ostringstream message;
  message << "The design matrix is rank-deficient (ln det(H'H) = "
          << number_text(mle->ln_det_HH) << "): some column is a "
          << "combination of the others. Look for a period listed twice (also "
          << "as seasonal or half-seasonal signal), a period of one or two "
          << "sampling intervals, or a regressor that repeats another column.";
  fail(message.str());
}

//---------------------------------------------------------------------------
// Largest residual |x - H theta| of the latest solve, and largest |x|, over
// the observed epochs (the methods keep their own copies of x and H; the
// rows of missing epochs hold NaN or zeros). A residual that is no number
// (estimates from a failed solve) makes the largest residual NaN.
//---------------------------------------------------------------------------
static void residual_scale(const MLEBase* mle, double& max_residual,
                           double& max_observation)
{
  const std::size_t m = static_cast<std::size_t>(mle->m);
  const std::size_t P = static_cast<std::size_t>(mle->Ncols);

  max_residual = max_observation = 0.0;
  for (std::size_t i = 0; i < m; i++) {
    if (!std::isfinite(mle->x[i])) continue;
    double model = 0.0;
    for (std::size_t j = 0; j < P; j++)
      model += mle->H[i + j * m] * mle->theta[j];
    const double residual = std::fabs(mle->x[i] - model);
    if (std::isnan(residual)) {
      max_residual = residual;
      return;
    }
    max_residual = std::max(max_residual, residual);
    max_observation = std::max(max_observation, std::fabs(mle->x[i]));
  }
}

//---------------------------------------------------------------------------
// The solution at the noise parameters must be one the search can start
// from. When the deterministic model reproduces the observations to
// rounding (a constant series, a pure trend), there is no noise to model:
// the driving noise comes out as 0 or rounding noise and the likelihood is
// meaningless. Rounding leaves residuals near 1e-16 of the largest
// observation; even a series of coordinates of some 6e6 m with noise of a
// millimetre stays above 1e-10 of it, so 1e-12 separates the two. A
// likelihood that is no finite number (a solve that failed at every
// parameter vector tried) cannot be reported as a result either.
//---------------------------------------------------------------------------
static void check_solution(const MLEBase* mle)
{
  const double rounding_ratio = 1.0e-12;
  double max_residual = 0.0, max_observation = 0.0;

  residual_scale(mle, max_residual, max_observation);
  if (max_residual <= rounding_ratio * max_observation) {
    std::ostringstream message;
    message << "Nothing is left to model as noise: the deterministic model "
            << "reproduces the observations to rounding (largest residual "
            << number_text(max_residual) << ", STD of the driving noise "
            << number_text(mle->driving_noise)
            << "), as for a constant series.";
    fail(message.str());
  }
  if (!std::isfinite(mle->ln_L)) {
    std::ostringstream message;
    message << "The log-likelihood of the noise parameters is not a finite "
            << "number (ln_L = " << number_text(mle->ln_L)
            << "): no offset search.";
    fail(message.str());
  }
}

//---------------------------------------------------------------------------
// Appends the trial offset at the second epoch (first epoch plus one
// sampling period) and rebuilds the design matrix with its column and, from
// that matrix, the fast likelihood method, which alone computes the
// per-epoch criterion (whichever method estimated the noise).
//---------------------------------------------------------------------------
static void add_trial_offset(void)
{
  Observations& observations = Observations::getInstance();
  int m = 0;
  double *t = nullptr, *x = nullptr;

  observations.get_values(m, &t, &x);
  const double fs = observations.get_fs();
  if (!(fs > 0.0 && std::isfinite(fs))) {
    delete[] t;
    delete[] x;
    fail("The offset search needs a known sampling frequency");
  }
  observations.add_offset(t[0] + observations.sampling_period());
  delete[] t;
  delete[] x;

  delete DesignMatrix::singleton;
  DesignMatrix::singleton = nullptr;
  DesignMatrix::getInstance();
  Likelihood& likelihood = Likelihood::getInstance();
  likelihood.reset_method();
  //--- The set-up solve only prepares the search: with the trial column at
  //    the second epoch the normal matrix may be singular (an offset listed
  //    there, a gap before it), and the search judges every epoch itself.
  likelihood.estimator->singular_normal_is_fatal = false;
}

//---------------------------------------------------------------------------
// Decimals of the epochs that the search writes. An epoch rounded to d
// decimals lies within half a unit 10^-d of its epoch, so:
// - in "stepprobe.out" a unit below the sampling period keeps the rows
//   distinct, each nearest its own epoch; a unit clearly below it (99 %),
//   so that neighbours half a unit off the decimal grid never round to one
//   text: 3 decimals for periods from 87.3 s up, 4 from 8.73 s, 5 from
//   0.873 s.
// - on the console the epoch is listed back as an offset, which steps at
//   the first epoch from the offset minus the event tolerance on: a unit of
//   at most the tolerance keeps the rounding within half of it, and the
//   offset steps at the epoch found. 5 decimals serve while the tolerance
//   is 1e-5 days, from 8.64 s sampling up; 6 below, down to 0.864 s.
// Both in days; at most 12 decimals, beyond what an MJD double resolves.
//---------------------------------------------------------------------------
static int decimals_with_unit_at_most(double resolution, int fewest)
{
  const int most = 12;
  int decimals = fewest;
  while (decimals < most && !(std::pow(10.0, -decimals) <= resolution))
    decimals++;
  return decimals;
}

static int table_epoch_decimals(double period)
{
  return decimals_with_unit_at_most(0.99 * period, 3);
}

static int console_epoch_decimals(double tolerance)
{
  return decimals_with_unit_at_most(tolerance, 5);
}

//---------------------------------------------------------------------------
// Writes every criterion below the skip marker to "stepprobe.out" and
// returns the index of the lowest finite one (the earliest on ties), or -1
// when there is none. The first epoch is never a candidate: the trial
// offset cannot step before it.
//---------------------------------------------------------------------------
static int scan_criteria(int m, const double* t, const double* BIC_c,
                         int epoch_decimals, std::ofstream& out)
{
  int i_min = -1;

  for (int i = 1; i < m; i++) {
    const double value = BIC_c[i];
    if (!(value < SKIP_MARKER_BOUND)) continue;  // skipped epoch, or NaN
    out << std::fixed << std::setprecision(epoch_decimals) << t[i] << "  "
        << std::setprecision(6) << value << std::endl;
    if (std::isfinite(value) && (i_min < 0 || value < BIC_c[i_min])) i_min = i;
  }
  return i_min;
}

//--- A number in fixed notation on the console, leaving the format that
//    later lines print in as it was.
static void show_fixed(double value, int decimals)
{
  const std::ios_base::fmtflags flags = std::cout.flags();
  const std::streamsize precision = std::cout.precision();
  std::cout << std::fixed << std::setprecision(decimals) << value;
  std::cout.flags(flags);
  std::cout.precision(precision);
}

//---------------------------------------------------------------------------
// Ends a search that left no candidate. When the model with the trial
// offset (the method rebuilt for the search) has no degree of freedom left,
// every epoch was skipped for that reason alone, and the user is told so.
//---------------------------------------------------------------------------
[[noreturn]] static void fail_without_candidate(const MLEBase* mle)
{
  std::cerr << "No epoch has a finite BIC_c value: no offset epoch found"
            << std::endl;
  if (mle->fits_exactly()) {
    std::cerr << "The model with the trial offset has " << mle->Ncols
              << " parameters for " << mle->m - mle->Ngaps
              << " observed epochs: no degree of freedom is left." << std::endl;
  }
  exit(EXIT_FAILURE);
}

static int run(int argc, char* argv[])
{
  if (argc > 2) fail("correct usage: stepprobe [controlfile.ctl]");
  const std::string ctl_filename = argc == 2 ? argv[1] : "stepprobe.ctl";
  Control* control = Control::getInstance(ctl_filename);

  show_banner();
  check_file_clashes(control, ctl_filename);
  //--- The results file is created before any other check can end the run,
  //    so that a failed run never leaves the results of an earlier one
  //    behind.
  std::ofstream out;
  JSON::getInstance("stepprobe.json");
  check_offsets_estimated(control);

  Minimizer minimizer;
  const int Nnoise = NoiseModel::getInstance()->Nnoise;

  //--- The time series is built here rather than inside the likelihood
  //    object (which fetches it first thing), so that a series too short
  //    to search is refused before a method is built on it.
  const int m_series = Observations::getInstance().get_m();
  if (m_series < 2)
    fail("The offset search needs at least 2 epochs, the series has " +
         std::to_string(m_series));
  Likelihood& likelihood = Likelihood::getInstance();
  DesignMatrix::getInstance();
  Observations::getInstance();
  check_design(likelihood.estimator);

  std::vector<double> param;
  if (read_true_params(Control::getInstance("driftfit.ctl"), Nnoise, param))
    solve_with_true_params(param.data());
  else
    estimate_noise_parameters(minimizer, Nnoise, param);
  check_solution(likelihood.estimator);

  add_trial_offset();

  int m = 0;
  double *t = nullptr, *x = nullptr;
  Observations::getInstance().get_values(m, &t, &x);
  std::vector<double> BIC_c(static_cast<std::size_t>(m), 0.0);
  likelihood.compute(param.data());  // the state the search starts from

  const std::string out_filename = "stepprobe.out";
  out.open(out_filename.c_str(), std::ios::out | std::ios::trunc);
  if (!out.is_open()) fail("Could not open " + out_filename);
  const std::time_t start = std::time(nullptr);
  likelihood.estimator->compute_BIC_cs(BIC_c.data());

  const Observations& observations = Observations::getInstance();
  const int i_min = scan_criteria(
      m, t, BIC_c.data(), table_epoch_decimals(observations.sampling_period()),
      out);
  const std::time_t end = std::time(nullptr);
  close_checked(out, out_filename);
  if (i_min < 0) {
    delete[] t;
    delete[] x;
    fail_without_candidate(likelihood.estimator);
  }

  std::cout << "StepProbe i_min =" << i_min << std::endl;
  std::cout << "StepProbe MJD   =";
  show_fixed(t[i_min], console_epoch_decimals(observations.event_tolerance()));
  std::cout << std::endl;
  std::cout << "StepProbe BIC_c =" << BIC_c[i_min] << std::endl;
  std::cout << "Total computing time: " << std::difftime(end, start)
            << " sec" << std::endl;

  delete[] t;
  delete[] x;
  //--- Closed here rather than at exit, where a file that cannot be
  //    written could no longer change the exit status.
  JSON::getInstance("driftfit.json")->close();
  check_standard_output();
  return EXIT_SUCCESS;
}

//---------------------------------------------------------------------------
// No exception may end the run through std::terminate: a numerical-library
// error, a failed allocation or anything else that reaches the entry is
// reported and the run ends with status 1, after which the process-wide
// objects are destroyed as after any fatal message (the results file gets
// its closing brace).
//---------------------------------------------------------------------------
int main(int argc, char* argv[])
{
  try {
    return run(argc, argv);
  } catch (std::bad_alloc&) {
    fail("stepprobe: not enough memory");
  } catch (std::exception& e) {
    fail(std::string("stepprobe: ") + e.what());
  } catch (const char* text) {
    fail(std::string("stepprobe: ") + text);
  } catch (...) {
    fail("stepprobe: unexpected error");
  }
}
