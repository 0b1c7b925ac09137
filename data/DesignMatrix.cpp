// DesignMatrix.cpp
//
// Design matrix H, gap matrix F and the report of the deterministic
// estimates. Columns are in days, without any normalisation, and periodic
// phases count from MJD 51544 (1 January 2000, 0 h): the information
// criteria of the likelihood depend on this scaling through ln det(H'H) and
// ln det(I), so it is kept exactly as it is.
#include "DesignMatrix.h"

#include <cblas.h>

#include <boost/math/special_functions/hypergeometric_1F1.hpp>
#include <boost/random/mersenne_twister.hpp>
#include <boost/random/normal_distribution.hpp>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <limits>
#include <new>
#include <sstream>
#include <stdexcept>

#include "Calendar.h"
#include "Control.h"
#include "JSON.h"
#include "Observations.h"
#include "checked_output.h"
#include "exact_text.h"

DesignMatrix* DesignMatrix::singleton = nullptr;
int DesignMatrix::first_offset_col = DesignMatrix::no_offset_col;

// A regressor row matches an epoch within tiny: epochs are read from text
// with about 1e-8 day resolution. Breaks, offsets and relaxations follow
// Observations::has_started instead.
static const double tiny = 1e-7;

// MJD of 1 January 2000, 0 h: origin of every periodic phase.
static const double MJD2000 = 51544.0;

// Capacity of the period list: 40 places, the classic periods included.
// The reader refuses a periodicsignals line of more than 40 words itself.
static const int max_periods = 40;

// Days from a relaxation's onset to the epoch t at which it has started: 0
// at an onset listed up to the tolerance after its epoch, as at one listed
// on it (a time constant below the tolerance would otherwise take the
// logarithm of a negative number).
static double elapsed_since(double t, double e)
{
  return std::max(t - e, 0.0);
}

static void fatal(const std::string& message)
{
  std::cerr << message << std::endl;
  exit(EXIT_FAILURE);
}

// A design matrix of m rows, Ncols columns and Ngaps gap columns that
// cannot be held in memory (or whose size does not fit the types).
static void allocation_failure(long m, long long Ncols, long Ngaps)
{
  std::cerr << "Need more memory to store Design Matrix" << std::endl;
  std::cerr << "m=" << m << ", n=" << Ncols << ", Ngaps=" << Ngaps
            << std::endl;
  exit(EXIT_FAILURE);
}

// Ncols += n, the sum formed in 64 bits: a column count beyond int (a huge
// varyingseasonal_N, say) is a matrix that cannot be allocated, and must
// not wrap to a small count that the rows would then overrun.
static void add_columns(int& Ncols, long long n, int m, int Ngaps)
{
  const long long total = static_cast<long long>(Ncols) + n;
  if (total > INT_MAX) allocation_failure(m, total, Ngaps);
  Ncols = static_cast<int>(total);
}

// printf-style text of any length (keys built from user values such as a
// period can be long).
static std::string format(const char* fmt, ...)
{
  va_list args;
  va_start(args, fmt);
  va_list copy;
  va_copy(copy, args);
  const int n = std::vsnprintf(nullptr, 0, fmt, copy);
  va_end(copy);
  std::string text;
  if (n > 0) {
    text.resize(static_cast<std::size_t>(n) + 1);
    std::vsnprintf(&text[0], text.size(), fmt, args);
    text.resize(static_cast<std::size_t>(n));
  }
  va_end(args);
  return text;
}

// Splits a line at white space.
static std::vector<std::string> split_words(const std::string& line)
{
  std::vector<std::string> words;
  std::istringstream stream(line);
  std::string word;
  while (stream >> word) words.push_back(word);
  return words;
}

// Removes trailing blanks, tabs, form feeds, vertical tabs, line feeds and
// carriage returns.
static void trim_right(std::string& line)
{
  const std::size_t last = line.find_last_not_of(" \t\f\v\n\r");
  line.erase(last == std::string::npos ? 0 : last + 1);
}

// A year, month or day: the whole word is a decimal integer with an
// optional sign (as strtol reads it), perhaps followed by a point and zeros
// only ("2010.0", "2010."); false for any other word ("2010.5", "1e3"),
// which would otherwise be cut to its integer prefix. The value is clamped
// to int so that an absurd one is rejected by the calendar instead of
// wrapping.
static bool to_whole_number(const std::string& word, int& value)
{
  const char* text = word.c_str();
  char* end = nullptr;
  const long number = std::strtol(text, &end, 10);
  if (end == text) return false;
  if (*end == '.') {
    end++;
    while (*end == '0') end++;
  }
  if (*end != '\0') return false;
  value = number > INT_MAX   ? INT_MAX
          : number < INT_MIN ? INT_MIN
                             : static_cast<int>(number);
  return true;
}

//---------------------------------------------------------------------------
// Construction
//---------------------------------------------------------------------------

DesignMatrix* DesignMatrix::getInstance(void)
{
  if (singleton == nullptr) singleton = new DesignMatrix();
  return singleton;
}

DesignMatrix::DesignMatrix(void)
    : estimatemultitrend(false),
      estimatevaryingseasonal(false),
      estimatemultivariate(false),
      Ncols(0),
      m(0),
      Ngaps(0),
      Nperiods(0),
      Noffsets(0),
      Nbreaks(0),
      Nlog(0),
      Nexp(0),
      Ntanh(0),
      Nchannels(0),
      degree(0),
      varyingseasonal_N(0),
      first_varying_col(0),
      H(nullptr),
      periods(nullptr),
      reference_epoch(0.0),
      t0(0.0),
      event_tolerance(Observations::max_event_tolerance),
      t(nullptr)
{
  first_offset_col = no_offset_col;

  Observations& observations = Observations::getInstance();
  double* x = nullptr;
  observations.get_values(m, &t, &x);
  if (m < 1) {
    delete[] x;
    fatal("DesignMatrix: the time series holds no epoch");
  }
  Ngaps = observations.get_Ngaps();
  t0 = t[0];
  event_tolerance = observations.event_tolerance();

  read_labels();
  check_solvable();
  check_events_estimable(x);
  allocate_matrices();
  set_reference_epoch();
  fill_rows(x);
  check_event_columns_vary(x);
  if (Ngaps > 0) list_gaps(x);
  if (estimatevaryingseasonal) orthogonalise_varying_seasonal();

  delete[] x;
  regressor_rows.clear();
}

DesignMatrix::~DesignMatrix(void)
{
  delete[] H;
  delete[] periods;
  delete[] t;
}

// Labels in the order in which they define the blocks of columns.
void DesignMatrix::read_labels(void)
{
  Control* control = Control::getInstance("driftfit.ctl");
  try {
    control->get_string("PhysicalUnit", unit);
  } catch (std::exception& e) {
    fatal(e.what());
  }
  read_trend_labels();
  read_varying_seasonal_labels();
  read_period_labels();

  try {
    if (control->get_bool("estimateoffsets")) {
      first_offset_col = Ncols;
      Observations::getInstance().get_offsets(offsets);
    }
  } catch (std::exception& e) {
    fatal(e.what());
  }
  Noffsets = static_cast<int>(offsets.size());
  add_columns(Ncols, Noffsets, m, Ngaps);

  read_event_labels();
}

void DesignMatrix::read_trend_labels(void)
{
  Control* control = Control::getInstance("driftfit.ctl");
  try {
    estimatemultitrend = control->get_bool("estimatemultitrend");
  } catch (std::exception&) {
    estimatemultitrend = false;
  }
  if (estimatemultitrend) {
    Observations::getInstance().get_breaks(breaks);
    Nbreaks = static_cast<int>(breaks.size());
    Ncols = Nbreaks + 2;
    return;
  }
  try {
    degree = control->get_int("DegreePolynomial");
  } catch (std::exception&) {
    std::cout << "No Polynomial degree set, using offset + linear trend"
              << std::endl;
    degree = 1;
  }
  if (degree < 0 || degree > 6) {
    fatal("Only polynomial degrees  between 0 and 6 are allowed");
  }
  Ncols = degree + 1;
}

void DesignMatrix::read_varying_seasonal_labels(void)
{
  Control* control = Control::getInstance("driftfit.ctl");
  try {
    estimatevaryingseasonal = control->get_bool("estimatevaryingseasonal");
  } catch (std::exception&) {
    estimatevaryingseasonal = false;
  }
  if (!estimatevaryingseasonal) return;

  try {
    varyingseasonal_N = control->get_int("varyingseasonal_N");
  } catch (std::exception& e) {
    fatal(e.what());
  }
  // 4N + 4 columns: a negative degree has no meaning (and -2 or less would
  // give a negative column count).
  if (varyingseasonal_N < 0) {
    fatal("varyingseasonal_N must be 0 or more, found " +
          std::to_string(varyingseasonal_N));
  }
  // The Chebyshev argument x = 2(t - t0)/(t_last - t0) needs a span.
  if (!(t[m - 1] > t[0])) {
    fatal("A varying seasonal signal needs a series of more than one epoch");
  }
  std::cout << "varyingseasonal_N = " << varyingseasonal_N << std::endl;
  first_varying_col = Ncols;
  // 4N + 4 in 64 bits: N = 2^30 - 1 would wrap an int block to 0 columns.
  add_columns(Ncols, 4LL * varyingseasonal_N + 4, m, Ngaps);
}

void DesignMatrix::read_period_labels(void)
{
  Control* control = Control::getInstance("driftfit.ctl");
  std::vector<std::string> words(max_periods);
  int n = 0;
  try {
    control->get_name_list("periodicsignals", words.data(), n, max_periods);
  } catch (std::exception&) {
    std::cout << "No extra periodic signal is included." << std::endl;
    n = 0;
  }
  words.resize(static_cast<std::size_t>(n));

  bool seasonal = false;
  try {
    seasonal = control->get_bool("seasonalsignal");
  } catch (std::exception&) {
    std::cout << "No classic seasonal_signal is specified." << std::endl;
  }
  if (seasonal) words.push_back("365.25");

  bool halfseasonal = false;
  try {
    halfseasonal = control->get_bool("halfseasonalsignal");
  } catch (std::exception&) {
    std::cout << "No classic halfseasonal_signal is specified." << std::endl;
  }
  if (halfseasonal) words.push_back("182.625");

  if (words.size() > static_cast<std::size_t>(max_periods)) {
    fatal("Only up to 40 periodic signals are allowed!");
  }
  Nperiods = static_cast<int>(words.size());
  add_columns(Ncols, 2 * Nperiods, m, Ngaps);
  if (Nperiods == 0) return;

  periods = new double[static_cast<std::size_t>(Nperiods)];
  for (int k = 0; k < Nperiods; k++) {
    periods[k] = std::strtod(words[k].c_str(), nullptr);
    if (periods[k] == 0.0) {
      fatal("Cannot have a 0 day period or Quarvel could not interpret: " +
            words[k]);
    }
  }
}

void DesignMatrix::read_event_labels(void)
{
  Control* control = Control::getInstance("driftfit.ctl");
  Observations& observations = Observations::getInstance();

  bool postseismic = false;
  try {
    postseismic = control->get_bool("estimatepostseismic");
  } catch (std::exception&) {
    postseismic = false;
  }
  if (postseismic) {
    observations.get_postseismiclog(logs);
    observations.get_postseismicexp(exps);
    Nlog = static_cast<int>(logs.size());
    Nexp = static_cast<int>(exps.size());
    add_columns(Ncols, static_cast<long long>(Nlog) + Nexp, m, Ngaps);
  }

  bool slowslip = false;
  try {
    slowslip = control->get_bool("estimateslowslipevent");
  } catch (std::exception&) {
    slowslip = false;
  }
  if (slowslip) {
    observations.get_ssetanh(tanhs);
    Ntanh = static_cast<int>(tanhs.size());
    add_columns(Ncols, Ntanh, m, Ngaps);
  }

  try {
    estimatemultivariate = control->get_bool("estimatemultivariate");
  } catch (std::exception&) {
    estimatemultivariate = false;
  }
  if (estimatemultivariate) {
    std::string filename;
    try {
      control->get_string("MultiVariateFile", filename);
    } catch (std::exception& e) {
      fatal(e.what());
    }
    read_multivariate_file(filename);
    add_columns(Ncols, Nchannels, m, Ngaps);
  }
}

// Regressor file: epoch followed by one value per channel on each row;
// "#" in the first column marks a comment, blank lines are skipped, and
// every token is converted like strtod (no number gives 0.0).
void DesignMatrix::read_multivariate_file(const std::string& filename)
{
  std::ifstream fp(filename);
  if (!fp.is_open()) fatal("Could not open " + filename);

  regressor_rows.clear();
  std::string line;
  while (std::getline(fp, line)) {
    trim_right(line);
    if (!line.empty() && line[0] == '#') continue;
    const std::vector<std::string> words = split_words(line);
    if (words.empty()) continue;
    std::vector<double> row;
    row.reserve(words.size());
    for (const std::string& word : words) {
      row.push_back(std::strtod(word.c_str(), nullptr));
    }
    regressor_rows.push_back(row);
  }
  fp.close();

  if (regressor_rows.empty()) {
    fatal("Multivariate file " + filename + " holds no data row");
  }
  Nchannels = static_cast<int>(regressor_rows.back().size()) - 1;
}

// Only the observed epochs carry information: with more parameters than
// observed epochs H'C^-1 H is singular whatever the noise, so the model
// can never be estimated. Checked before anything is allocated or filled,
// since a large varying seasonal degree would otherwise cost minutes of
// orthogonalisation first.
void DesignMatrix::check_solvable(void)
{
  const long observed = static_cast<long>(m) - static_cast<long>(Ngaps);
  if (static_cast<long>(Ncols) > observed) {
    std::cerr << "The deterministic model has " << Ncols
              << " parameters but the series only " << observed
              << " observed epochs: it cannot be estimated" << std::endl;
    exit(EXIT_FAILURE);
  }
}

// "The log relaxation at MJD 55200.5 (T=10 days)": an event as messages
// name it, with the digits it was typed with.
static std::string event_text(const char* kind, double mjd, double T)
{
  return std::string("The ") + kind + " at MJD " + exact_text(mjd) + " (T=" +
         exact_text(T) + " days)";
}

// A break, a logarithmic or an exponential relaxation enters its column
// only from the epoch at which it has started on, where its column is 0
// when the tolerance places the event on that epoch. Without an observed
// epoch after that one (or from that one on, for an event clearly before
// it), nothing is left to estimate it from: typed on the last observed
// epoch its column is all zeros, and typed a fraction of a second off it a
// single value of rounding size (some 1e-6 days), which gives an absurd
// estimate. Such an event ends the run, whichever side of the epoch it was
// typed on.
// A break also needs an observed epoch before the epoch it starts at: the
// column of the first segment is t - t0 there and b0 - t0 from that epoch
// on, so without one it is all zeros (a break on the first epoch) or a
// constant that the bias already is (a break before the first epoch, or
// with only missing epochs before it). The breaks increase, so only the
// first can fail this. Relaxations and slow-slip events need no such
// epoch (check_event_columns_vary judges their columns), and the offset
// cleaning drops an offset at the first observation.
void DesignMatrix::check_events_estimable(const double* x) const
{
  for (double b : breaks) {
    const std::string event = "The break at MJD " + exact_text(b);
    if (!observed_before(b, x)) fail_unestimable_event(event, Side::before, x);
    if (!observed_after(b, x)) fail_unestimable_event(event, Side::after, x);
  }
  for (const LogEntry& e : logs) {
    if (!observed_after(e.mjd, x)) {
      fail_unestimable_event(event_text("log relaxation", e.mjd, e.T),
                             Side::after, x);
    }
  }
  for (const ExpEntry& e : exps) {
    if (!observed_after(e.mjd, x)) {
      fail_unestimable_event(event_text("exp relaxation", e.mjd, e.T),
                             Side::after, x);
    }
  }
}

// A relaxation or slow-slip event far before the first observed epoch, or
// a slow-slip event far after the last, for its time constant T, has one
// value at every observed epoch in double precision: tanh((t - e)/T) is
// +-1 beyond 19 T, and 1 - exp(-(t - e)/T) is 1 beyond 37 T. Its column
// is then all zeros or a constant that the bias already is, and nothing
// can estimate it. Judged on the filled columns, exactly as the
// estimation would see them.
void DesignMatrix::check_event_columns_vary(const double* x)
{
  int col = first_event_col() + Noffsets;
  for (int j = 0; j < Nlog; j++, col++) {
    check_column_varies(
        col, event_text("log relaxation", logs[j].mjd, logs[j].T), x);
  }
  for (int j = 0; j < Nexp; j++, col++) {
    check_column_varies(
        col, event_text("exp relaxation", exps[j].mjd, exps[j].T), x);
  }
  for (int j = 0; j < Ntanh; j++, col++) {
    check_column_varies(
        col, event_text("slow-slip event", tanhs[j].mjd, tanhs[j].T), x);
  }
}

void DesignMatrix::check_column_varies(int col, const std::string& event,
                                       const double* x)
{
  const std::size_t first = first_observed_row(x);
  const std::size_t last = last_observed_row(x);
  const double value = element(first, col);
  for (std::size_t i = first + 1; i <= last; i++) {
    if (!std::isnan(x[i]) && !(element(i, col) == value)) return;
  }
  std::cerr << event << " has the same value, " << exact_text(value)
            << ", at every observed epoch (MJD " << exact_text(t[first])
            << " to " << exact_text(t[last]) << "): it lies too far from "
            << "them for its time constant to be estimated" << std::endl;
  exit(EXIT_FAILURE);
}

// Rows of the first and the last observed epoch; the series has one at
// least (check_solvable).
std::size_t DesignMatrix::first_observed_row(const double* x) const
{
  const std::size_t last = static_cast<std::size_t>(m) - 1;
  std::size_t i = 0;
  while (i < last && std::isnan(x[i])) i++;
  return i;
}

std::size_t DesignMatrix::last_observed_row(const double* x) const
{
  std::size_t i = static_cast<std::size_t>(m) - 1;
  while (i > 0 && std::isnan(x[i])) i--;
  return i;
}

// Whether an epoch of the rows begin .. end-1 is observed.
bool DesignMatrix::observed_in(std::size_t begin, std::size_t end,
                               const double* x) const
{
  for (std::size_t i = begin; i < end; i++) {
    if (!std::isnan(x[i])) return true;
  }
  return false;
}

// Whether an observed epoch precedes the epoch that an event at MJD e
// starts at.
bool DesignMatrix::observed_before(double e, const double* x) const
{
  return observed_in(0, first_started_row(e), x);
}

// Whether an observed epoch follows the epoch that an event at MJD e
// starts at, counting that epoch itself only when the event lies clearly
// before it. The tolerance places the event on that epoch when each has
// started at the other, the very comparison that switches its column on.
bool DesignMatrix::observed_after(double e, const double* x) const
{
  const std::size_t rows = static_cast<std::size_t>(m);
  std::size_t i = first_started_row(e);
  if (i < rows && Observations::has_started(e, t[i], event_tolerance)) i++;
  return observed_in(i, rows, x);
}

// Ends the run for an event with no observed epoch on the given side,
// naming the first or the last observed epoch.
void DesignMatrix::fail_unestimable_event(const std::string& event, Side side,
                                          const double* x) const
{
  const bool before = side == Side::before;
  const std::size_t i = before ? first_observed_row(x) : last_observed_row(x);
  std::cerr << event << " has no observed epoch "
            << (before ? "before" : "after") << " it to be estimated from (the "
            << (before ? "first" : "last") << " observed epoch is MJD "
            << exact_text(t[i]) << ")" << std::endl;
  exit(EXIT_FAILURE);
}

// Row of the first epoch at which an event at MJD e has started
// (Observations::has_started), or m when it starts at none (e beyond the
// last epoch, or NaN). The epochs increase.
std::size_t DesignMatrix::first_started_row(double e) const
{
  const double* begin = t;
  const double* end = t + m;
  return static_cast<std::size_t>(
      std::partition_point(begin, end, [this, e](double ti) {
        return !Observations::has_started(ti, e, event_tolerance);
      }) - begin);
}

// H holds m*Ncols doubles: the product is formed in 64 bits and checked
// before new[] sees it.
void DesignMatrix::allocate_matrices(void)
{
  const std::size_t max_doubles =
      std::numeric_limits<std::size_t>::max() / sizeof(double);
  const std::size_t rows = static_cast<std::size_t>(m);
  const std::size_t cols = static_cast<std::size_t>(Ncols);
  try {
    if (cols > 0 && rows > max_doubles / cols) throw std::bad_alloc();
    H = new double[rows * cols]();
  } catch (std::bad_alloc&) {
    allocation_failure(m, Ncols, Ngaps);
  }
}

static const char* const reference_epoch_usage =
    "Correct usage: ReferenceEpoch year month day";

// Origin of the polynomial trend: the date given by ReferenceEpoch, or the
// middle of the span.
void DesignMatrix::set_reference_epoch(void)
{
  Control* control = Control::getInstance("driftfit.ctl");
  std::vector<std::string> words(40);
  int n = 0;
  try {
    control->get_name_list("ReferenceEpoch", words.data(), n, 40);
  } catch (std::exception&) {
    n = 0;
  }
  if (n == 0) {
    reference_epoch = (t[0] + t[m - 1]) / 2.0;
  } else if (n == 3) {
    const char* const names[3] = {"year", "month", "day"};
    int date[3];
    for (int k = 0; k < 3; k++) {
      if (!to_whole_number(words[k], date[k])) {
        std::cerr << reference_epoch_usage << std::endl;
        fatal(std::string("ReferenceEpoch: the ") + names[k] + " " +
              words[k] + " is not a whole number");
      }
    }
    // An impossible month or day would silently move the origin (2010 13 1
    // is 2011-01-01, and 2099 13 1 a year the report cannot print).
    const int year = date[0], month = date[1], day = date[2];
    if (!Calendar::is_supported_date(year, month, day)) {
      fatal("ReferenceEpoch " + words[0] + " " + words[1] + " " + words[2] +
            " is not a date: the year must lie between 1801 and 2099, the "
            "month between 1 and 12 and the day within the month");
    }
    Calendar calendar;
    reference_epoch = calendar.compute_MJD(year, month, day, 0, 0, 0.0);
  } else {
    std::cerr << reference_epoch_usage << std::endl;
    std::cout << "Nnumbers=" << n << std::endl;
    exit(EXIT_FAILURE);
  }
}

// Column where the event blocks start: after trend, seasonal, periodic.
int DesignMatrix::first_event_col(void) const
{
  int col = (estimatemultitrend ? Nbreaks + 2 : degree + 1) + 2 * Nperiods;
  if (estimatevaryingseasonal) col += 4 * varyingseasonal_N + 4;
  return col;
}

void DesignMatrix::fill_rows(const double* x)
{
  const int col = first_event_col();
  std::size_t cursor = 0;
  for (std::size_t i = 0; i < static_cast<std::size_t>(m); i++) {
    fill_trend(i, t[i]);
    if (estimatevaryingseasonal) fill_varying_seasonal(i, t[i]);
    fill_periodic(i, t[i]);
    fill_events(i, t[i], col);
    if (estimatemultivariate && !std::isnan(x[i])) {
      fill_channels(i, t[i], cursor);
    }
  }
}

double& DesignMatrix::element(std::size_t i, int j)
{
  return H[i + static_cast<std::size_t>(j) * static_cast<std::size_t>(m)];
}

void DesignMatrix::fill_trend(std::size_t i, double ti)
{
  if (!estimatemultitrend) {
    for (int j = 0; j <= degree; j++) {
      element(i, j) = std::pow(ti - reference_epoch, j);
    }
    return;
  }
  // k: number of breaks that ti has passed, a break counting from the
  // epoch at which it has started (Observations::has_started), as an offset
  // does. Column s+1 is the time spent up to ti in segment s, segment 0
  // starting at the first epoch.
  element(i, 0) = 1.0;
  int k = 0;
  while (k < Nbreaks &&
         Observations::has_started(ti, breaks[k], event_tolerance)) {
    k++;
  }
  if (k == 0) {
    element(i, 1) = ti - t0;
    return;
  }
  element(i, 1) = breaks[0] - t0;
  for (int s = 1; s < k; s++) element(i, s + 1) = breaks[s] - breaks[s - 1];
  element(i, k + 1) = ti - breaks[k - 1];
}

// Annual and semi-annual harmonics times Chebyshev polynomials T_j(x) of
// x = 2(t - t0)/(t_last - t0), which runs from 0 to 2.
void DesignMatrix::fill_varying_seasonal(std::size_t i, double ti)
{
  const double phi = ((ti - MJD2000) * two_pi) / 365.25;
  const double x = 2.0 * (ti - t0) / (t[m - 1] - t[0]);
  const double c1 = std::cos(phi), s1 = std::sin(phi);
  const double c2 = std::cos(2.0 * phi), s2 = std::sin(2.0 * phi);
  double T_prev = 1.0, T_j = 1.0;
  for (int j = 0; j <= varyingseasonal_N; j++) {
    if (j == 1) {
      T_j = x;
    } else if (j > 1) {
      const double T_next = 2.0 * x * T_j - T_prev;
      T_prev = T_j;
      T_j = T_next;
    }
    const int col = first_varying_col + 4 * j;
    element(i, col) = c1 * T_j;
    element(i, col + 1) = s1 * T_j;
    element(i, col + 2) = c2 * T_j;
    element(i, col + 3) = s2 * T_j;
  }
}

void DesignMatrix::fill_periodic(std::size_t i, double ti)
{
  int col = estimatemultitrend ? Nbreaks + 2 : degree + 1;
  if (estimatevaryingseasonal) col += 4 * varyingseasonal_N + 4;
  for (int k = 0; k < Nperiods; k++) {
    const double arg = ((ti - MJD2000) * two_pi) / periods[k];
    element(i, col + 2 * k) = std::cos(arg);
    element(i, col + 2 * k + 1) = std::sin(arg);
  }
}

// Offsets, logarithmic and exponential relaxations start at the first epoch
// at which they have started (Observations::has_started), the epoch the
// offset cleaning maps an offset to; a slow-slip event acts on every row.
void DesignMatrix::fill_events(std::size_t i, double ti, int col)
{
  for (int j = 0; j < Noffsets; j++, col++) {
    element(i, col) =
        Observations::has_started(ti, offsets[j], event_tolerance) ? 1.0
                                                                   : 0.0;
  }
  for (int j = 0; j < Nlog; j++, col++) {
    const double e = logs[j].mjd, T = logs[j].T;
    element(i, col) = Observations::has_started(ti, e, event_tolerance)
                          ? std::log(1.0 + elapsed_since(ti, e) / T)
                          : 0.0;
  }
  for (int j = 0; j < Nexp; j++, col++) {
    const double e = exps[j].mjd, T = exps[j].T;
    element(i, col) = Observations::has_started(ti, e, event_tolerance)
                          ? 1.0 - std::exp(-elapsed_since(ti, e) / T)
                          : 0.0;
  }
  for (int j = 0; j < Ntanh; j++, col++) {
    const double e = tanhs[j].mjd, T = tanhs[j].T;
    element(i, col) = 0.5 * (std::tanh((ti - e) / T) - 1.0);
  }
}

// Matches the regressor row of epoch ti with a cursor over the rows, which
// are in increasing epoch order and may hold epochs the series lacks.
void DesignMatrix::fill_channels(std::size_t i, double ti,
                                 std::size_t& cursor)
{
  const std::size_t Nrows = regressor_rows.size();
  // "More than tiny before" as the difference ti - row, the quantity that
  // the match test below bounds: tested as row < ti - tiny instead, a row
  // at 55000 - 1e-7 (1.00000761e-7 days early once rounded) would be
  // neither passed over nor matched.
  while (cursor < Nrows && ti - regressor_rows[cursor][0] > tiny &&
         cursor + 1 < Nrows) {
    cursor++;
  }
  if (cursor >= Nrows || std::fabs(regressor_rows[cursor][0] - ti) > tiny) {
    const std::size_t shown = cursor < Nrows ? cursor : Nrows - 1;
    std::cerr << "Epoch of multivariate file is: "
              << regressor_rows[shown][0] << std::endl;
    std::cerr << "Epoch in observations at i=" << i << " is: " << ti
              << std::endl;
    std::cerr << "This should not happen!" << std::endl;
    std::cerr << "Multivariate time series is too short?" << std::endl;
    std::cerr << "rows multivariate=" << Nrows << std::endl;
    exit(EXIT_FAILURE);
  }
  const std::vector<double>& row = regressor_rows[cursor];
  if (row.size() < static_cast<std::size_t>(Nchannels) + 1) {
    std::cerr << "Row of the multivariate file at epoch " << row[0]
              << " holds " << row.size() - 1 << " values, "
              << Nchannels << " channels expected" << std::endl;
    exit(EXIT_FAILURE);
  }
  const int col = Ncols - Nchannels;
  for (int k = 0; k < Nchannels; k++) {
    element(i, col + k) = row[static_cast<std::size_t>(k) + 1];
  }
  cursor++;
}

// Column k of F has its single 1.0 in the row of the k-th missing epoch.
void DesignMatrix::list_gaps(const double* x)
{
  gap_rows.clear();
  for (int i = 0; i < m && static_cast<int>(gap_rows.size()) < Ngaps; i++) {
    if (std::isnan(x[i])) gap_rows.push_back(i);
  }
}

// Modified Gram-Schmidt without normalisation over all rows: the block keeps
// its span, with mutually orthogonal columns.
void DesignMatrix::orthogonalise_varying_seasonal(void)
{
  const int Nvarying = 4 * varyingseasonal_N + 4;
  for (int j = 1; j < Nvarying; j++) {
    double* column_j = &element(0, first_varying_col + j);
    for (int k = 0; k < j; k++) {
      const double* column_k = &element(0, first_varying_col + k);
      const double norm2 = cblas_ddot(m, column_k, 1, column_k, 1);
      // A column already reduced to exact zeros contributes nothing (and
      // would give 0/0).
      if (norm2 == 0.0) continue;
      const double projection = cblas_ddot(m, column_j, 1, column_k, 1);
      cblas_daxpy(m, -projection / norm2, column_k, 1, column_j, 1);
    }
  }
}

//---------------------------------------------------------------------------
// Accessors
//---------------------------------------------------------------------------

void DesignMatrix::get_H(int& n, double** H_out)
{
  const std::size_t size =
      static_cast<std::size_t>(m) * static_cast<std::size_t>(Ncols);
  n = Ncols;
  *H_out = new double[size];
  std::copy(H, H + size, *H_out);
}

void DesignMatrix::get_F(double** F_out)
{
  if (Ngaps == 0) fatal("DesignMatrix: Warning! asking for F but Ngaps=0!");
  const std::size_t rows = static_cast<std::size_t>(m);
  const std::size_t gaps = static_cast<std::size_t>(Ngaps);
  double* F = nullptr;
  try {
    if (rows > std::numeric_limits<std::size_t>::max() / sizeof(double) / gaps)
      throw std::bad_alloc();
    F = new double[rows * gaps]();
  } catch (std::bad_alloc&) {
    allocation_failure(m, Ncols, Ngaps);
  }
  for (std::size_t k = 0; k < gap_rows.size(); k++) {
    F[static_cast<std::size_t>(gap_rows[k]) + k * rows] = 1.0;
  }
  *F_out = F;
}

void DesignMatrix::compute_xhat(const double* theta)
{
  std::vector<double> xhat(static_cast<std::size_t>(m), 0.0);
  multiply_H(theta, xhat.data());
  Observations::getInstance().set_xhat(xhat.data());
}

// y := H*v, with v of Ncols values and y of m.
void DesignMatrix::multiply_H(const double* v, double* y)
{
  cblas_dgemm(CblasColMajor, CblasNoTrans, CblasNoTrans, m, 1, Ncols, 1.0, H,
              m, v, Ncols, 0.0, y, m);
}

//---------------------------------------------------------------------------
// Results report
//---------------------------------------------------------------------------

void DesignMatrix::show_results(const double* theta, const double* error)
{
  JSON::getInstance("driftfit.json");
  std::cout << std::fixed << std::setprecision(3);
  int c = show_trend(theta, error);
  if (estimatevaryingseasonal) c = show_varying_seasonal(theta, c);
  c = show_periodic(theta, error, c);
  c = show_offsets(theta, error, c);
  show_events(theta, error, c);
}

int DesignMatrix::show_trend(const double* theta, const double* error)
{
  if (estimatemultitrend) {
    std::cout << "bias : " << theta[0] << " +/- " << error[0] << " " << unit
              << std::endl;
    for (int s = 0; s <= Nbreaks; s++) {
      std::cout << "trend: " << 365.25 * theta[s + 1] << " +/- "
                << 365.25 * error[s + 1] << " " << unit << "/year"
                << std::endl;
    }
    return Nbreaks + 2;
  }

  JSON* json = JSON::getInstance("driftfit.json");
  Calendar calendar;
  int year, month, day, hour, minute;
  double second;
  // Rounded to the millisecond before it is split, as the ISO texts are:
  // a reference epoch such as 55000.1 must not show a second of 60.000.
  calendar.compute_rounded_date(reference_epoch, year, month, day, hour,
                                minute, second);
  std::cout << "bias : " << theta[0] << " +/- " << error[0] << " " << unit
            << " (at " << year << "/" << month << "/" << day << ", " << hour
            << ":" << minute << ":" << second << ")" << std::endl;
  if (degree >= 1) {
    std::cout << "trend: " << 365.25 * theta[1] << " +/- "
              << 365.25 * error[1] << " " << unit << "/year" << std::endl;
    json->write_double("trend", 365.25 * theta[1], false);
    json->write_double("trend_sigma", 365.25 * error[1], false);
  }
  if (degree >= 2) {
    std::cout << "quadratic (half acceleration): "
              << theta[2] * 365.25 * 365.25 << " +/- "
              << error[2] * 365.25 * 365.25 << " " << unit << "/year^2"
              << std::endl;
  }
  for (int d = 3; d <= degree; d++) {
    const double scale = std::pow(365.25, d);
    std::cout << "degree " << d << ": " << scale * theta[d] << " +/- "
              << scale * error[d] << " " << unit << "/year^" << d
              << std::endl;
  }
  return degree + 1;
}

// Fitted varying seasonal signal H*theta restricted to its block, written
// to "varying_seasonal.mom".
int DesignMatrix::show_varying_seasonal(const double* theta, int c)
{
  const int Nvarying = 4 * varyingseasonal_N + 4;
  std::vector<double> block(static_cast<std::size_t>(Ncols), 0.0);
  for (int j = first_varying_col; j < first_varying_col + Nvarying; j++) {
    block[j] = theta[j];
  }
  std::vector<double> signal(static_cast<std::size_t>(m), 0.0);
  multiply_H(block.data(), signal.data());

  std::cout << std::setprecision(5);
  std::ofstream fp("varying_seasonal.mom", std::ios::out | std::ios::trunc);
  if (!fp.is_open()) fatal("Could not open varying_seasonal.mom");
  // A fresh stream is in general notation; the file holds fixed notation
  // with the default 6 decimals.
  fp << std::fixed << std::setprecision(6);
  for (std::size_t i = 0; i < static_cast<std::size_t>(m); i++) {
    fp << t[i] << "  " << signal[i] << "\n";
  }
  close_checked(fp, "varying_seasonal.mom");
  return c + Nvarying;
}

int DesignMatrix::show_periodic(const double* theta, const double* error,
                                int c)
{
  JSON* json = JSON::getInstance("driftfit.json");
  const char* u = unit.c_str();
  for (int k = 0; k < Nperiods; k++, c += 2) {
    const double P = periods[k];
    const double a = theta[c], b = theta[c + 1];
    const double sa = error[c], sb = error[c + 1];

    json->write_double(format("cos_%.3f", P), a, false);
    json->write_double(format("cos_%.3f_sigma", P), sa, false);
    printf("cos %8.3lf : %lf +/- %lf %s\n", P, a, sa, u);
    json->write_double(format("sin_%.3f", P), b, false);
    json->write_double(format("sin_%.3f_sigma", P), sb, false);
    printf("sin %8.3lf : %lf +/- %lf %s\n", P, b, sb, u);

    double amp, amp_sigma, pha, pha_sigma;
    compute_Amp(a, b, (sa + sb) * 0.5, amp, amp_sigma);
    printf("amp %8.3lf : %lf +/- %lf %s\n", P, amp, amp_sigma, u);
    compute_Pha(a, b, sa, sb, pha, pha_sigma);
    printf("pha %8.3lf : %lf +/- %lf degrees\n", P, pha, pha_sigma);
    fflush(stdout);

    json->write_double(format("amp_%.3f", P), amp, false);
    json->write_double(format("amp_%.3f_sigma", P), amp_sigma, false);
    json->write_double(format("pha_%.3f", P), pha, false);
    json->write_double(format("pha_%.3f_sigma", P), pha_sigma, false);
  }
  return c;
}

int DesignMatrix::show_offsets(const double* theta, const double* error,
                               int c)
{
  JSON* json = JSON::getInstance("driftfit.json");
  Calendar calendar;
  std::vector<std::string> epochs;
  for (double e : offsets) {
    std::string text;
    calendar.MJD_to_ISO8601(e, text);
    epochs.push_back(text);
  }
  std::vector<double> sizes(theta + c, theta + c + Noffsets);
  std::vector<double> sigmas(error + c, error + c + Noffsets);
  json->write_chararray_list("jumps_epochs", epochs, false);
  json->write_double_list("jumps_sizes", Noffsets, sizes.data(), false);
  json->write_double_list("jumps_sigmas", Noffsets, sigmas.data(), true);

  // With a multi-segment trend the trend stays continuous at every break
  // (each rate column counts the time spent in its segment), so an offset
  // on a break is estimated as the step itself, as it is on no break.
  for (int j = 0; j < Noffsets; j++) {
    printf("offset at %10.4lf : %7.2lf +/- %5.2lf %s\n", offsets[j],
           theta[c + j], error[c + j], unit.c_str());
  }
  fflush(stdout);
  return c + Noffsets;
}

int DesignMatrix::show_events(const double* theta, const double* error,
                              int c)
{
  const char* u = unit.c_str();
  for (int k = 0; k < Nlog; k++) {
    printf("log relaxation at %10.4lf (T=%8.2lf) : %7.2lf +/- %5.2lf %s\n",
           logs[k].mjd, logs[k].T, theta[c + k], error[c + k], u);
  }
  c += Nlog;
  for (int k = 0; k < Nexp; k++) {
    printf("exp relaxation at %10.4lf (T=%8.2lf) : %7.2lf +/- %5.2lf %s\n",
           exps[k].mjd, exps[k].T, theta[c + k], error[c + k], u);
  }
  c += Nexp;
  for (int k = 0; k < Ntanh; k++) {
    printf("tanh sse at %10.4lf (T=%8.2lf) : %7.2lf +/- %5.2lf %s\n",
           tanhs[k].mjd, tanhs[k].T, theta[c + k], error[c + k], u);
  }
  c += Ntanh;
  for (int k = 1; k <= Nchannels; k++) {
    printf("scale factor of channel %d : %7.2lf +/- %5.2lf\n", k,
           theta[c + k - 1], error[c + k - 1]);
  }
  fflush(stdout);
  return c + Nchannels;
}

// Mean and standard deviation of the Rice distribution with parameters
// A = sqrt(a^2 + b^2) and sigma: the estimated amplitude is biased upwards
// by the noise in a and b, most strongly when A is comparable to sigma.
// 1F1 is evaluated in long double: for large A/sigma its argument is large
// and negative and double loses the small difference it depends on.
void DesignMatrix::compute_Amp(double a, double b, double sigma, double& amp,
                               double& amp_sigma)
{
  const double pi = 3.141592653589793;
  const double A = std::sqrt(a * a + b * b);
  if (sigma == 0.0) {
    // The Rice distribution collapses to the point A.
    amp = A;
    amp_sigma = 0.0;
    return;
  }
  if (!(sigma > 0.0 && std::isfinite(sigma) && std::isfinite(A))) {
    amp = amp_sigma = std::numeric_limits<double>::quiet_NaN();
    return;
  }
  const long double z = static_cast<long double>(-0.5 * (A / sigma) * (A / sigma));
  const double h = static_cast<double>(
      boost::math::hypergeometric_1F1(-0.5L, 1.0L, z));
  amp = std::sqrt(0.5 * pi) * sigma * h;
  // The variance A^2 + 2 sigma^2 - mean^2 is a difference of nearly equal
  // terms once A >> sigma; rounding must not turn it negative.
  const double variance =
      A * A + 2.0 * sigma * sigma - (pi / 2.0) * sigma * sigma * h * h;
  amp_sigma = std::sqrt(std::max(variance, 0.0));
}

// Phase of a*cos + b*sin from 10000 draws of (a, b). Each draw's angle is
// taken relative to atan2(b, a) and wrapped into (-pi, pi] before it is
// averaged, so that a phase near +/-180 degrees is not averaged across the
// cut. A new generator with its default seed in every call makes equal
// arguments give equal results.
void DesignMatrix::compute_Pha(double a, double b, double sigma_a,
                               double sigma_b, double& pha, double& pha_sigma)
{
  const double two_pi = 6.283185307179586;
  const double pi = 3.141592653589793;
  const double degree = two_pi / 360.0;
  const int Ndraws = 10000;

  if (!(sigma_a >= 0.0 && sigma_b >= 0.0 && std::isfinite(sigma_a) &&
        std::isfinite(sigma_b))) {
    pha = pha_sigma = std::numeric_limits<double>::quiet_NaN();
    return;
  }
  const double centre = std::atan2(b, a);
  boost::random::mt19937 generator;
  boost::random::normal_distribution<double> normal_a(a, sigma_a);
  boost::random::normal_distribution<double> normal_b(b, sigma_b);
  std::vector<double> delta(Ndraws);
  double sum = 0.0;
  for (int i = 0; i < Ndraws; i++) {
    const double x = normal_a(generator);
    const double y = normal_b(generator);
    double d = std::atan2(y, x) - centre;
    if (d > pi) d -= two_pi;
    else if (d <= -pi) d += two_pi;
    delta[i] = d;
    sum += d;
  }
  const double mean = sum / Ndraws;
  double sum2 = 0.0;
  for (int i = 0; i < Ndraws; i++) sum2 += (delta[i] - mean) * (delta[i] - mean);

  double phase = centre + mean;
  // Back into the range of atan2; -180 degrees itself stays as atan2 gives it.
  if (phase > pi) phase -= two_pi;
  else if (phase < -pi) phase += two_pi;
  pha = phase / degree;
  pha_sigma = std::sqrt(sum2 / (Ndraws - 1)) / degree;
}
