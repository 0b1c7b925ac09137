// Observations.cpp
//
// The time series: construction from the control file, the readers of the
// four observation formats with their header lines and the offset file, the
// signal file, sampling-period detection, gap filling, offset cleaning and
// the series output file.
#include "Observations.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iomanip>
#include <iostream>
#include <limits>
#include <stdexcept>

#include "Calendar.h"
#include "Control.h"
#include "JSON.h"
#include "LineFields.h"
#include "checked_output.h"
#include "exact_text.h"

// Signal and observation epochs must agree to about 9 seconds.
static const double signal_tolerance = 1.0e-4;

// Gap filling refuses to grow the series by more than this many epochs: even
// 30-minute data over a century stay below two million epochs, so more than
// ten million means a mistyped epoch, not a gap.
static const std::size_t max_inserted_epochs = 10000000;

// Data, header and offset-file lines are read into buffers of 79 characters
// and the terminator; "neu" lines may be longer.
static const std::streamsize line_size = 80;
static const std::streamsize neu_line_size = 120;

// A kept "enu" or "neu" epoch must advance by more than this (days).
static const double epoch_advance = 1.0e-4;

// Length of a PSMSL month (days): 365.25 / 12.
static const double month_length = 30.4375;

[[noreturn]] static void fail_missing_label(const std::exception& e)
{
  std::cerr << e.what() << std::endl;
  exit(EXIT_FAILURE);
}

[[noreturn]] static void refuse_pointless(void)
{
  std::cerr << "Pointless exercise, I refuse..." << std::endl;
  exit(EXIT_FAILURE);
}

//---------------------------------------------------------------------------
// ScaleFactor, 1 when absent. The reader takes the number at the start of
// the value, so "0,001" (a decimal comma) reads as 0; a factor of 0 would
// turn every observation into 0, which no series means, and the run would
// only end after the estimation with a message about a constant series.
// Refused here, with the value as typed. Any other factor, negative ones
// included, is used as given.
//---------------------------------------------------------------------------
static double read_scale_factor(Control* control)
{
  double factor;
  try {
    factor = control->get_double("ScaleFactor");
  } catch (std::exception&) {
    return 1.0;
  }
  if (factor != 0.0) return factor;
  std::string typed;
  control->get_string("ScaleFactor", typed);
  std::cerr << "ScaleFactor " << typed << " reads as 0: every observation "
            << "would be 0. Give a non-zero factor, written with a decimal "
            << "point." << std::endl;
  exit(EXIT_FAILURE);
}

//---------------------------------------------------------------------------
Observations& Observations::getInstance(void)
{
  static Observations theObservations;
  return theObservations;
}

//---------------------------------------------------------------------------
// Reads the labels and the observation file, subtracts the signal, fills the
// gaps, cleans the offsets and reports a summary.
//---------------------------------------------------------------------------
Observations::Observations(void)
    : NaN(std::sqrt(-1.0)),
      Ngaps(0),
      fs(std::sqrt(-1.0)),
      ScaleFactor(1.0),
      interpolate(false),
      subtractsignal(false),
      data_reader(nullptr)
{
  Control* control = Control::getInstance("driftfit.ctl");
  JSON* json = JSON::getInstance("driftfit.json");
  std::string DataFile, DataDirectory, SignalFile;

  fs = NaN;
  offsets.clear();
  breaks.clear();
  postseismiclog.clear();
  postseismicexp.clear();

  try {
    control->get_string("DataFile", DataFile);
  } catch (std::exception& e) {
    fail_missing_label(e);
  }
  try {
    control->get_string("DataDirectory", DataDirectory);
  } catch (std::exception& e) {
    fail_missing_label(e);
  }
  ScaleFactor = read_scale_factor(control);
  try {
    subtractsignal = control->get_bool("subtractsignal");
  } catch (std::exception&) {
    subtractsignal = false;
  }
  if (subtractsignal) {
    try {
      control->get_string("SignalFile", SignalFile);
    } catch (std::exception& e) {
      fail_missing_label(e);
    }
    read_signal_file(SignalFile);
  }

  const std::string fullname = data_file_name(DataDirectory, DataFile);
  extension = extension_of(fullname);
  choose_reader(fullname);

  t.clear();
  x.clear();
  xhat.clear();
  (this->*data_reader)(fullname);
  // Nothing downstream can work on a series without a single value.
  if (t.empty()) refuse_pointless();

  if (subtractsignal) subtract_signal();
  if (!has_observation()) refuse_pointless();

  try {
    interpolate = control->get_bool("interpolate");
  } catch (std::exception& e) {
    fail_missing_label(e);
  }
  make_continuous(interpolate);
  clean_offsets();
  count_gaps();
  show_summary(fullname, json);
}

std::string Observations::data_file_name(const std::string& DataDirectory,
                                         const std::string& DataFile)
{
  if (DataDirectory.back() == '/') return DataDirectory + DataFile;
  return DataDirectory + "/" + DataFile;
}

std::string Observations::extension_of(const std::string& fullname)
{
  const std::size_t dot = fullname.rfind('.');
  return (dot == std::string::npos) ? fullname : fullname.substr(dot + 1);
}

//---------------------------------------------------------------------------
void Observations::choose_reader(const std::string& fullname)
{
  if (extension == "mom") {
    std::cout << "Data format: MJD, Observations, Model" << std::endl;
    data_reader = &Observations::read_mom;
  } else if (extension == "enu") {
    std::cout << "Data format: MJD, East, North & Up" << std::endl;
    data_reader = &Observations::read_enu;
  } else if (extension == "neu") {
    std::cout << "Data format: year fraction, North, East & Up" << std::endl;
    data_reader = &Observations::read_neu;
  } else if (extension == "rlrdata") {
    std::cout << "Data format: monthly PSMSL data" << std::endl;
    data_reader = &Observations::read_PSMSL_monthly;
  } else {
    std::cerr << "Cannot understand which type is : " << fullname << std::endl;
    std::cout << "extension=" << extension << std::endl;
    exit(EXIT_FAILURE);
  }
}

//---------------------------------------------------------------------------
bool Observations::has_observation(void) const
{
  for (double value : x) {
    if (!std::isnan(value)) return true;
  }
  return false;
}

//---------------------------------------------------------------------------
void Observations::count_gaps(void)
{
  Ngaps = 0;
  for (double value : x) {
    if (std::isnan(value)) Ngaps++;
  }
}

//---------------------------------------------------------------------------
// Printed in the precision of 4 that the gap filling left on the console.
//---------------------------------------------------------------------------
void Observations::show_summary(const std::string& fullname, JSON* json)
{
  const int m = get_m();
  const double gap_percentage =
      100.0 * (static_cast<double>(Ngaps) / static_cast<double>(m));

  std::cout << "Filename                   : " << fullname << std::endl;
  std::cout << "Number of observations+gaps: " << m << std::endl;
  std::cout << "Percentage of gaps         : " << gap_percentage << std::endl;
  json->write_int("N", m, false);
  json->write_double("gap_percentage", gap_percentage, false);
}

//---------------------------------------------------------------------------
// Keeps every line that is not a comment; an empty line means a broken file.
//---------------------------------------------------------------------------
void Observations::read_signal_file(const std::string& SignalFile)
{
  std::fstream fp(SignalFile.c_str(), std::ios::in);
  std::string line;

  if (!fp.is_open()) {
    std::cerr << "Could not open " << SignalFile << std::endl;
    exit(EXIT_FAILURE);
  }
  signal_lines.clear();
  while (std::getline(fp, line)) {
    const std::size_t end = line.find_last_not_of(" \t\f\v\n\r");
    line.erase(end == std::string::npos ? 0 : end + 1);
    if (line.empty()) {
      std::cerr << "Ooops found empty line in " << SignalFile << std::endl;
      std::cerr << "This cannot be good...." << std::endl;
      exit(EXIT_FAILURE);
    }
    if (line[0] == '#') continue;
    signal_lines.push_back(line);
    std::cout << line << std::endl;
  }
  fp.close();
}

//---------------------------------------------------------------------------
// One signal line per stored epoch, with the same epoch; the value is in the
// unit of the scaled observations.
//---------------------------------------------------------------------------
void Observations::subtract_signal(void)
{
  if (signal_lines.size() != t.size()) {
    std::cerr << "Number of rows in signal is not the same as observations"
              << std::endl;
    std::cerr << signal_lines.size() << ", " << t.size() << std::endl;
    exit(EXIT_FAILURE);
  }
  for (std::size_t i = 0; i < t.size(); i++) {
    double ts = 0.0, value = 0.0;
    const int n = sscanf(signal_lines[i].c_str(), "%lf %lf", &ts, &value);
    if (n < 1 || std::isnan(ts)) ts = 0.0;
    if (!(std::fabs(t[i] - ts) < signal_tolerance)) {
      std::cerr << "not corresponding times! " << t[i] << ", " << ts
                << std::endl;
      exit(EXIT_FAILURE);
    }
    // A NaN value would silently make the epoch a gap, an infinity poison
    // the fit.
    if (n < 2 || !std::isfinite(value)) {
      std::cerr << (n < 2 ? "Could not read the signal value in line: "
                          : "The signal value is not a finite number in line: ")
                << signal_lines[i] << std::endl;
      exit(EXIT_FAILURE);
    }
    x[i] -= value;
  }
}

//---------------------------------------------------------------------------
// The first of the first ten steps that matches a known sampling period sets
// fs; gaps and repeated epochs in between are passed over. The tolerance of
// 0.001 is absolute in each test, so finer sampling is matched more tightly.
//---------------------------------------------------------------------------
void Observations::determine_fs(void)
{
  const std::size_t m = t.size();
  double dt = NaN;

  if (m < 2) refuse_pointless();
  for (std::size_t i = 1; i <= 10 && i < m; i++) {
    dt = t[i] - t[i - 1];
    if (std::fabs(48.0 * dt - 1.0) < 0.001) {
      fs = 1.0 / 1800.0;
    } else if (std::fabs(24.0 * dt - 1.0) < 0.001) {
      fs = 1.0 / 3600.0;
    } else if (std::fabs(dt - 1.0) < 0.001) {
      fs = 1.0 / 86400.0;
    } else if (std::fabs(dt - 7.0) < 0.001) {
      fs = 1.0 / (7.0 * 86400.0);
    } else if (std::fabs(dt - 30.4375) < 0.001) {
      fs = 1.0 / (30.4375 * 86400.0);
    } else {
      continue;
    }
    return;
  }
  std::cerr << "Cannot determine the sampling period! dt=" << dt << std::endl;
  exit(EXIT_FAILURE);
}

//---------------------------------------------------------------------------
// Every epoch must be a finite number before epochs are put on a grid, and
// a date of the calendar: the results report turns epochs into dates only
// at the end of the run, and an epoch centuries away (a mistyped date)
// would first fill the span between with up to millions of epochs.
//---------------------------------------------------------------------------
void Observations::check_epochs(double dt) const
{
  Calendar calendar;

  if (!(dt > 0.0 && std::isfinite(dt))) {
    std::cerr << "The sampling period must be a positive finite number of "
              << "days, not " << dt << std::endl;
    exit(EXIT_FAILURE);
  }
  for (std::size_t i = 0; i < t.size(); i++) {
    if (!std::isfinite(t[i])) {
      std::cerr << "Epoch " << i + 1 << " of the series is not a finite "
                << "number: " << t[i] << std::endl;
      exit(EXIT_FAILURE);
    }
    if (!calendar.is_supported(t[i])) {
      std::cerr << "Epoch " << i + 1 << " of the series, MJD "
                << exact_text(t[i]) << ", lies outside the years "
                << Calendar::first_year << " to " << Calendar::last_year
                << std::endl;
      exit(EXIT_FAILURE);
    }
  }
}

//---------------------------------------------------------------------------
void Observations::fail_grid(double t_j, double e, double dt) const
{
  printf("dt=%12.8f\n", dt);
  printf("t[i]=%15.6f\n", t_j);
  printf("t_new[j]=%15.6f\n", e);
  fflush(stdout);
  std::cerr << "Oops, missing data timing problem at MJD=" << t_j << std::endl;
  std::cerr << "t_new=" << e << ", dt=" << dt << std::endl;
  std::cerr << "There could be various reasons for this" << std::endl;
  std::cerr << "1) There is no sampling information in the header and "
            << "Quarvel guessed wrongly" << std::endl;
  std::cerr << "  Solution: add \"# sampling period\" in header!" << std::endl;
  std::cerr << "2) time is not monotonically increasing" << std::endl;
  std::cerr << "3) time is an integer of dt" << std::endl;
  exit(EXIT_FAILURE);
}

//---------------------------------------------------------------------------
void Observations::fail_too_many_epochs(double t_j, double dt) const
{
  std::cerr << "Filling the gap before MJD=" << t_j << " with dt=" << dt
            << " would insert more than " << max_inserted_epochs
            << " epochs" << std::endl;
  exit(EXIT_FAILURE);
}

//---------------------------------------------------------------------------
// Puts the series on the regular grid of step dt: a step of k*dt inserts
// k-1 epochs, each its predecessor plus dt (the grid accumulates from the
// last epoch of the new list), holding NaN or the straight line between the
// neighbours. The tolerance of 0.1*dt absorbs rounding of the file's epochs.
//---------------------------------------------------------------------------
void Observations::make_continuous(bool interpolate)
{
  const double dt = sampling_period();
  const double tol = 0.1 * dt;
  std::size_t inserted = 0;

  std::cout.precision(4);
  check_epochs(dt);

  std::vector<double> t_new, x_new;
  t_new.reserve(t.size());
  x_new.reserve(x.size());
  t_new.push_back(t[0]);
  x_new.push_back(x[0]);
  for (std::size_t j = 1; j < t.size(); j++) {
    const double d = t[j] - t[j - 1];
    if (std::fabs(d - dt) <= tol) {
      t_new.push_back(t[j]);
      x_new.push_back(x[j]);
      continue;
    }
    // Refuse before the loop when the step alone is far too long.
    if (d / dt > static_cast<double>(max_inserted_epochs - inserted) + 1.0) {
      fail_too_many_epochs(t[j], dt);
    }
    const double slope = (x[j] - x[j - 1]) / d;
    double e;
    do {
      const double last = t_new.back();
      e = last + dt;
      // dt below the rounding of the epochs would never advance the grid
      if (!(e > last) || ++inserted > max_inserted_epochs) {
        fail_too_many_epochs(t[j], dt);
      }
      t_new.push_back(e);
      x_new.push_back(interpolate ? (e - t[j - 1]) * slope + x[j - 1] : NaN);
    } while (t[j] - e - dt > tol);
    if (!(std::fabs(t[j] - e - dt) <= tol)) fail_grid(t[j], e, dt);
    t_new.push_back(t[j]);
    x_new.push_back(x[j]);
  }
  if (t_new.size() > static_cast<std::size_t>(INT_MAX)) {
    fail_too_many_epochs(t.back(), dt);
  }
  t.swap(t_new);
  x.swap(x_new);
}

//---------------------------------------------------------------------------
// A NaN sampling frequency (not yet known) leaves the cap alone.
//---------------------------------------------------------------------------
double Observations::event_tolerance(void) const
{
  const double period = sampling_period();
  const double capped = event_tolerance_per_period * period;
  return capped < max_event_tolerance ? capped : max_event_tolerance;
}

//---------------------------------------------------------------------------
// Index of the epoch an offset belongs to: the first epoch at which it has
// started (has_started) that holds an observation, never beyond the last
// epoch. Its step column is 1 from the first started epoch on, which is
// this one or a gap before it.
//---------------------------------------------------------------------------
std::size_t Observations::offset_index(double e) const
{
  const double e_low = e - event_tolerance();
  std::size_t i = 0;

  while (i + 1 < t.size() &&
         (e_low > t[i] || (e_low < t[i] && std::isnan(x[i])))) {
    i++;
  }
  return i;
}

//---------------------------------------------------------------------------
// Removes offsets outside the span, offsets that would step where nothing is
// observed before (their column would equal the bias) or after (a column of
// zeros), and later offsets that fall on the epoch of an earlier one.
// Epochs are written with exact_text, not in the console's 4 digits, which
// show MJDs up to ten days apart as the same number (5.532e+04); the
// console's own format stays as the gap filling set it.
//---------------------------------------------------------------------------
void Observations::clean_offsets(void)
{
  const double t0 = t.front(), t1 = t.back();
  const double tolerance = event_tolerance();
  std::size_t first_obs = 0, last_obs = x.size() - 1;
  std::vector<std::size_t> used;
  std::vector<double> kept;

  while (first_obs < last_obs && std::isnan(x[first_obs])) first_obs++;
  while (last_obs > first_obs && std::isnan(x[last_obs])) last_obs--;
  for (double e : offsets) {
    //--- The upper end is tested on e - tolerance, the very number that
    //    has_started compares with: a kept offset has started at the last
    //    epoch, so its column is never all zeros.
    if (!(e > t0 - tolerance && e - tolerance < t1)) {
      std::cout << "offset " << exact_text(e) << " is outside time span"
                << std::endl;
      std::cout << exact_text(t0) << ", " << exact_text(t1) << std::endl;
      continue;
    }
    const std::size_t index = offset_index(e);
    if (index <= first_obs) {
      std::cout << "offset " << exact_text(e) << " is at the first observation"
                << std::endl;
      continue;
    }
    if (index > last_obs) {
      std::cout << "offset " << exact_text(e)
                << " is after the last observation" << std::endl;
      continue;
    }
    bool is_used = false;
    for (std::size_t k : used) is_used = is_used || (k == index);
    if (is_used) {
      std::cout << "offset " << exact_text(e) << " is already used"
                << std::endl;
      continue;
    }
    used.push_back(index);
    kept.push_back(e);
  }
  offsets.swap(kept);
}

//---------------------------------------------------------------------------
// Accessors: every array handed out is a copy.
//---------------------------------------------------------------------------
void Observations::get_values(int& m, double** t_out, double** x_out)
{
  m = get_m();
  *t_out = new double[t.size()];
  *x_out = new double[x.size()];
  std::copy(t.begin(), t.end(), *t_out);
  std::copy(x.begin(), x.end(), *x_out);
}

void Observations::get_t0t1(double& t0, double& t1)
{
  t0 = t.front();
  t1 = t.back();
}

void Observations::get_offsets(std::vector<double>& v) { v = offsets; }

void Observations::get_breaks(std::vector<double>& v) { v = breaks; }

void Observations::get_postseismiclog(std::vector<LogEntry>& v)
{
  v = postseismiclog;
}

void Observations::get_postseismicexp(std::vector<ExpEntry>& v)
{
  v = postseismicexp;
}

void Observations::get_ssetanh(std::vector<TanhEntry>& v) { v = ssetanh; }

void Observations::add_offset(double mjd) { offsets.push_back(mjd); }

void Observations::set_xhat(const double* values)
{
  xhat.insert(xhat.end(), values, values + x.size());
}

//---------------------------------------------------------------------------
// Maintenance operations.
//---------------------------------------------------------------------------
void Observations::remove_gaps(void)
{
  std::vector<double> t_kept, x_kept;

  for (std::size_t i = 0; i < t.size(); i++) {
    if (std::isnan(x[i])) continue;
    t_kept.push_back(t[i]);
    x_kept.push_back(x[i]);
  }
  t.swap(t_kept);
  x.swap(x_kept);
  count_gaps();
}

void Observations::set_one_x(int i, double value)
{
  if (i < 0 || static_cast<std::size_t>(i) >= x.size()) return;
  x[i] = value;
  if (std::isnan(value)) Ngaps++;
}

void Observations::change_offset(int i, double mjd)
{
  if (i < 0 || static_cast<std::size_t>(i) >= offsets.size()) {
    std::cerr << "Invalid offset number: " << i << std::endl;
    exit(EXIT_FAILURE);
  }
  offsets[i] = mjd;
}

//===========================================================================
// Observation file readers
//===========================================================================

// The values of a header line start at a fixed character; a line too short
// to reach it holds no values.
static const char* values_at(const char* line, std::size_t position)
{
  return (std::strlen(line) >= position) ? line + position : "";
}

[[noreturn]] static void fail_line(const char* kind, const char* line)
{
  std::cerr << kind << line << std::endl;
  exit(EXIT_FAILURE);
}

//---------------------------------------------------------------------------
// The results report writes every offset as a date: an offset epoch that
// is no date of the supported years (kept within the event tolerance of a
// last epoch late on 31 December 2099, say) is refused as it is read, with
// its line, not at the end of the run.
//---------------------------------------------------------------------------
static void check_offset_epoch(double mjd, const char* line)
{
  Calendar calendar;
  if (!calendar.is_supported(mjd)) {
    std::cerr << "The offset lies outside the years " << Calendar::first_year
              << " to " << Calendar::last_year << ": " << line << std::endl;
    exit(EXIT_FAILURE);
  }
}

[[noreturn]] static void fail_unable(const char* line)
{
  std::cerr << "Unable to understand line: " << line;
  exit(EXIT_FAILURE);
}

[[noreturn]] static void fail_open(const std::string& filename)
{
  std::cerr << "Could not open " << filename << std::endl;
  exit(EXIT_FAILURE);
}

//---------------------------------------------------------------------------
// Reads the next data line into line (a buffer of size characters with the
// terminator) and tells whether there was one. A last line without a line
// feed is a line like any other: many editors and scripts leave the feed
// off, and in a series updated every day that line holds the newest epoch.
// Only a read that meets the end of the file before any character finds no
// line. A line too long for the buffer sets failbit without eofbit: it and
// every read after it (which come back empty) still count as lines, so that
// the reader stops at the first empty one as not understood.
//---------------------------------------------------------------------------
static bool read_line(std::fstream& fp, char* line, std::streamsize size)
{
  fp.getline(line, size);
  return !(fp.eof() && fp.fail());
}

// "%lf %d": an epoch (MJD or year fraction) and an integer that must fit
// an int, as offset lines give a component number or code.
static bool read_epoch_and_int(const char* text, double& epoch, int& number)
{
  LineFields fields(text);
  return fields.read_double(epoch) && fields.read_int(number);
}

// "%lf;%d;%d;%d": year fraction, mean sea level, missing days and flag of a
// PSMSL month, each integer within the range of int.
static bool read_PSMSL_fields(const char* line, double& yf, int& value,
                              int& missing_days, int& flag)
{
  LineFields fields(line);
  return fields.read_double(yf) && fields.read_literal(';') &&
         fields.read_int(value) && fields.read_literal(';') &&
         fields.read_int(missing_days) && fields.read_literal(';') &&
         fields.read_int(flag);
}

// An event epoch and its time constant: the constant divides (t - epoch) in
// the design matrix, so it must be a positive number.
static bool is_event(double mjd, double T)
{
  return std::isfinite(mjd) && T > 0.0 && std::isfinite(T);
}

// Year fraction to MJD: 40587 is 1 January 1970; the 0.1 guards the floor
// against a year fraction rounded just below midnight, and every epoch is
// put at noon.
static double yearfraction_to_MJD(double yf)
{
  return std::floor((yf - 1970.0) * 365.25 + 40587.0 + 0.1) - 0.5;
}

//---------------------------------------------------------------------------
// Column of a component: East, North, Up in "enu" files and offset files,
// North, East, Up in "neu" files.
//---------------------------------------------------------------------------
int Observations::component_index(const std::string& name, bool neu_order)
{
  static const char* enu_names[3] = {"East", "North", "Up"};
  static const char* neu_names[3] = {"North", "East", "Up"};
  const char** names = neu_order ? neu_names : enu_names;

  for (int i = 0; i < 3; i++) {
    if (name == names[i]) return i;
  }
  std::cerr << "Unknown component name: " << name << std::endl;
  exit(EXIT_FAILURE);
}

//---------------------------------------------------------------------------
// Column of the component named by the mandatory label "component", in the
// order of "neu" files or of the others.
//---------------------------------------------------------------------------
int Observations::selected_component(bool neu_order)
{
  std::string name;
  try {
    Control::getInstance("driftfit.ctl")->get_string("component", name);
  } catch (std::exception& e) {
    fail_missing_label(e);
  }
  return component_index(name, neu_order);
}

//---------------------------------------------------------------------------
// The header is the run of "#" lines at the start of a "mom" or "enu" file.
// component is -1 for "mom" files, whose offsets apply whatever number they
// carry, and 0, 1 or 2 for "enu" files.
//---------------------------------------------------------------------------
void Observations::read_header(std::fstream& fp, int component)
{
  char line[line_size];

  breaks.clear();
  offsets.clear();
  postseismiclog.clear();
  postseismicexp.clear();
  while (fp.peek() == '#') {
    fp.getline(line, line_size);
    read_header_line(line, component);
  }
}

//---------------------------------------------------------------------------
void Observations::read_header_line(const char* line, int component)
{
  double mjd, T;
  int number;

  if (std::strncmp(line, "# offset", 8) == 0) {
    const char* values = values_at(line, 8);
    if (component == -1 && sscanf(values, "%lf", &mjd) == 1) {
      check_offset_epoch(mjd, line);
      offsets.push_back(mjd);
    } else if (read_epoch_and_int(values, mjd, number)) {
      if (number == component) {
        check_offset_epoch(mjd, line);
        offsets.push_back(mjd);
      }
    } else {
      fail_line("Could not understand offset-line:", line);
    }
  } else if (std::strncmp(line, "# break", 7) == 0) {
    if (sscanf(values_at(line, 8), "%lf", &mjd) != 1 || !std::isfinite(mjd)) {
      fail_line("Could not understand break-line:", line);
    }
    if (!breaks.empty() && !(mjd > breaks.back())) {
      std::cerr << "Please list breaks in chronological order!" << std::endl;
      std::cerr << line << std::endl;
      exit(EXIT_FAILURE);
    }
    breaks.push_back(mjd);
  } else if (std::strncmp(line, "# sampling period", 17) == 0) {
    // A period so short that fs overflows is no period either.
    if (sscanf(values_at(line, 17), "%lf", &T) != 1 || !(T > 0.0) ||
        !std::isfinite(T) || !std::isfinite(1.0 / (T * 24.0 * 3600.0))) {
      fail_line("Could not understand sampling period-line:", line);
    }
    if (!std::isnan(fs) && std::fabs(1.0 / (24.0 * 3600.0 * fs) - T) > 0.001) {
      std::cerr << "Weird, fs was set but different to header info"
                << std::endl;
      std::cerr << "T=" << T << ",  fs=" << fs << std::endl;
      exit(EXIT_FAILURE);
    }
    fs = 1.0 / (T * 24.0 * 3600.0);
  } else if (std::strncmp(line, "# log", 5) == 0) {
    if (sscanf(values_at(line, 5), "%lf %lf", &mjd, &T) != 2 ||
        !is_event(mjd, T)) {
      fail_line("Could not understand postseismic-log line:", line);
    }
    postseismiclog.push_back(LogEntry{mjd, T});
  } else if (std::strncmp(line, "# exp", 5) == 0) {
    if (sscanf(values_at(line, 5), "%lf %lf", &mjd, &T) != 2 ||
        !is_event(mjd, T)) {
      fail_line("Could not understand postseismic-exp line:", line);
    }
    postseismicexp.push_back(ExpEntry{mjd, T});
  } else if (std::strncmp(line, "# tanh", 6) == 0) {
    if (sscanf(values_at(line, 6), "%lf %lf", &mjd, &T) != 2 ||
        !is_event(mjd, T)) {
      fail_line("Could not understand SSE-tanh line:", line);
    }
    ssetanh.push_back(TanhEntry{mjd, T});
  }
}

//---------------------------------------------------------------------------
// The optional offset file replaces the offsets of the header.
//---------------------------------------------------------------------------
void Observations::read_offset_file(void)
{
  Control* control = Control::getInstance("driftfit.ctl");
  std::string OffsetFile;

  try {
    control->get_string("OffsetFile", OffsetFile);
  } catch (std::exception&) {
    return;
  }
  std::fstream fp(OffsetFile.c_str(), std::ios::in);
  if (!fp.is_open()) fail_open(OffsetFile);
  read_external_header(fp, OffsetFile);
  fp.close();
}

//---------------------------------------------------------------------------
// Lines "DD-MM-YYYY East North Up": a NaN in the selected component marks an
// offset at midnight of that day. A last line without a line feed is read,
// as in the data files. filename (as OffsetFile gives it) names the file in
// the messages, beside the form a line must have.
//---------------------------------------------------------------------------
void Observations::read_external_header(std::fstream& fp,
                                        const std::string& filename)
{
  Calendar calendar;
  char line[line_size];
  const std::string not_understood = "Could not understand line of the "
                                     "offset file " + filename +
                                     " (expected DD-MM-YYYY East North Up): ";

  const int component = selected_component(false);
  offsets.clear();
  for (;;) {
    fp.getline(line, line_size);
    // failbit without eofbit: the line did not fit into the buffer
    if (fp.fail() && !fp.eof()) fail_line(not_understood.c_str(), line);
    if (line[0] != '\0') {
      int day, month, year;
      double value[3];
      LineFields fields(line);
      if (!(fields.read_int(day) && fields.read_literal('-') &&
            fields.read_int(month) && fields.read_literal('-') &&
            fields.read_int(year) && fields.at_field_end() &&
            fields.read_double(value[0]) &&
            fields.read_double(value[1]) && fields.read_double(value[2]))) {
        fail_line(not_understood.c_str(), line);
      }
      // julday counts any month and day on (the 32nd of January would be
      // the 1st of February): an impossible date is a typing error.
      if (!Calendar::is_supported_date(year, month, day)) {
        std::cerr << "Not a date (day-month-year) of the years "
                  << Calendar::first_year << " to " << Calendar::last_year
                  << " in the offset file: " << line << std::endl;
        exit(EXIT_FAILURE);
      }
      const double mjd =
          static_cast<double>(calendar.julday(year, month, day) - 2400001);
      std::cout << "MJD=" << mjd << ", " << value[0] << ", " << value[1]
                << ", " << value[2] << std::endl;
      if (std::isnan(value[component])) offsets.push_back(mjd);
    }
    if (fp.eof()) break;
  }
}

//---------------------------------------------------------------------------
// "mom": epoch, observation and optionally a model to subtract. An
// over-long line leaves the stream unreadable and the next line then comes
// back empty.
//---------------------------------------------------------------------------
void Observations::read_mom(std::string filename)
{
  std::fstream fp(filename.c_str(), std::ios::in);
  char line[line_size];

  if (!fp.is_open()) fail_open(filename);
  read_header(fp, -1);
  read_offset_file();
  while (read_line(fp, line, line_size)) {
    double epoch, obs, model;
    if (sscanf(line, "%lf %lf %lf", &epoch, &obs, &model) == 3) {
      t.push_back(epoch);
      if (std::isnan(obs) || std::isnan(model)) {
        std::cerr << "Found a NaN! : obs=" << obs << ", mod=" << model
                  << std::endl;
        exit(EXIT_FAILURE);
      }
      x.push_back((obs - model) * ScaleFactor);
    } else if (sscanf(line, "%lf %lf", &epoch, &obs) == 2) {
      if (!std::isnan(obs)) {
        t.push_back(epoch);
        x.push_back(ScaleFactor * obs);
      }
    } else {
      fail_unable(line);
    }
  }
  fp.close();
  if (std::isnan(fs)) determine_fs();
}

//---------------------------------------------------------------------------
// "enu": epoch, East, North, Up. Epochs that do not advance are skipped.
//---------------------------------------------------------------------------
void Observations::read_enu(std::string filename)
{
  char line[line_size];

  const int component = selected_component(false);

  std::fstream fp(filename.c_str(), std::ios::in);
  if (!fp.is_open()) fail_open(filename);
  read_header(fp, component);
  read_offset_file();
  while (read_line(fp, line, line_size)) {
    double epoch, value[3];
    if (sscanf(line, "%lf%lf%lf%lf", &epoch, &value[0], &value[1],
               &value[2]) != 4) {
      fail_unable(line);
    }
    if (t.empty() || epoch - t.back() > epoch_advance) {
      t.push_back(epoch);
      x.push_back(ScaleFactor * value[component]);
    } else {
      std::cout << "Problem: " << line << std::endl;
    }
  }
  fp.close();
  if (std::isnan(fs)) determine_fs();
}

//---------------------------------------------------------------------------
// "neu": year fraction, North, East, Up, with "#Offset" lines whose code has
// one bit per component. The sampling period (a day or a week) is taken from
// the first matching step between kept epochs.
//---------------------------------------------------------------------------
void Observations::read_neu(std::string filename)
{
  char line[neu_line_size];

  const int component = selected_component(true);

  std::fstream fp(filename.c_str(), std::ios::in);
  if (!fp.is_open()) fail_open(filename);
  offsets.clear();
  while (fp.peek() == '#') {
    fp.getline(line, neu_line_size);
    if (std::strncmp(line, "#Offset", 7) != 0 &&
        std::strncmp(line, "# offset", 8) != 0) {
      continue;
    }
    double yf;
    int code;
    if (!read_epoch_and_int(values_at(line, 8), yf, code)) {
      fail_line("Could not understand offset-line:", line);
    }
    if ((code / (1 << component)) % 2 == 1) {
      const double mjd = yearfraction_to_MJD(yf);
      check_offset_epoch(mjd, line);
      offsets.push_back(mjd);
      std::cout << "offset at MJD=" << mjd << std::endl;
    }
  }

  // Before the first kept line there is no previous epoch to show.
  double last = std::numeric_limits<double>::quiet_NaN();
  while (read_line(fp, line, neu_line_size)) {
    double yf, value[3];
    if (sscanf(line, "%lf%lf%lf%lf", &yf, &value[0], &value[1], &value[2]) !=
        4) {
      fail_unable(line);
    }
    const double mjd = yearfraction_to_MJD(yf);
    std::cout << "# yearfraction=" << yf - 2000.0 << ", MJD_old=" << last
              << ", MJD=" << mjd << std::endl;
    if (!t.empty() && !(mjd - last > epoch_advance)) {
      std::cout << "Problem: " << line << std::endl;
      std::cout << ">> yearfraction=" << yf - 2000.0 << ", MJD_old=" << last
                << ", MJD=" << mjd << std::endl;
      continue;
    }
    t.push_back(mjd);
    x.push_back(ScaleFactor * value[component]);
    if (t.size() > 1 && std::isnan(fs)) {
      const double dt = mjd - last;
      std::cout << "dt=" << dt << std::endl;
      if (std::fabs(dt - 1.0) < 0.1) {
        fs = 1.0 / 86400.0;
      } else if (std::fabs(dt - 7.0) < 0.1) {
        fs = 1.0 / (7.0 * 86400.0);
      }
    }
    last = mjd;
    std::cout << ">> yearfraction=" << yf - 2000.0 << ", MJD_old=" << last
              << ", MJD=" << mjd << std::endl;
  }
  fp.close();
  if (std::isnan(fs)) {
    std::cerr << "Could not determine sampling period!" << std::endl;
    exit(EXIT_FAILURE);
  }
}

//---------------------------------------------------------------------------
// PSMSL monthly mean sea level "year;value;missing days;flag". Only the first
// year fraction is used: month k of year Y is month 12*Y + k - 1 since
// January 1859 (22308 = 12*1859), whose middle is MJD 59, and every further
// line is one month of 30.4375 days later. Flagged or -99999 months are
// left out but still advance the epoch.
//---------------------------------------------------------------------------
void Observations::read_PSMSL_monthly(std::string filename)
{
  char line[line_size];
  double yf;
  int value, missing_days, flag;

  fs = 1.0 / (month_length * 86400.0);
  std::fstream fp(filename.c_str(), std::ios::in);
  if (!fp.is_open()) fail_open(filename);
  fp.getline(line, line_size);
  if (!read_PSMSL_fields(line, yf, value, missing_days, flag) ||
      !std::isfinite(yf)) {
    std::cerr << "Direct trouble reading the first line!" << std::endl;
    exit(EXIT_FAILURE);
  }
  const double year = std::floor(yf);
  const int k = static_cast<int>((yf - year) * 12.0 + 0.501);
  double mjd = (k - 1 + 12.0 * year - 22308.0) * month_length + 59.0;

  // The first line, understood above, is also the first month: even alone
  // and without a line feed it is part of the series.
  do {
    if (!read_PSMSL_fields(line, yf, value, missing_days, flag)) {
      fail_unable(line);
    }
    if (flag == 0 && value != -99999) {
      t.push_back(mjd);
      x.push_back(value * ScaleFactor);
    }
    mjd += month_length;
  } while (read_line(fp, line, line_size));
  fp.close();
}

//===========================================================================
// Series output file
//===========================================================================

//---------------------------------------------------------------------------
// Header lines in the syntax the "mom" reader understands, every number
// written so that reading the file back gives the same events and period.
//---------------------------------------------------------------------------
void Observations::write_header(std::fstream& fp)
{
  fp << "# sampling period " << exact_text(1.0 / (24.0 * fs * 3600.0))
     << std::endl;
  for (double mjd : offsets) fp << "# offset " << exact_text(mjd) << std::endl;
  for (double mjd : breaks) fp << "# break " << exact_text(mjd) << std::endl;
  for (const LogEntry& e : postseismiclog) {
    fp << "# log " << exact_text(e.mjd) << "  " << exact_text(e.T)
       << std::endl;
  }
  for (const ExpEntry& e : postseismicexp) {
    fp << "# exp " << exact_text(e.mjd) << "  " << exact_text(e.T)
       << std::endl;
  }
  for (const TanhEntry& e : ssetanh) {
    fp << "# tanh " << exact_text(e.mjd) << "  " << exact_text(e.T)
       << std::endl;
  }
}

//---------------------------------------------------------------------------
// Epoch and observation of every epoch while no model exists; epoch,
// observation and model of every observed epoch once it does.
//---------------------------------------------------------------------------
void Observations::save_mom(bool header)
{
  Control* control = Control::getInstance("driftfit.ctl");
  std::string OutputFile;

  try {
    control->get_string("OutputFile", OutputFile);
  } catch (std::exception& e) {
    fail_missing_label(e);
  }
  std::cout.precision(5);
  std::cout << "--> " << OutputFile << std::endl;

  std::fstream fp(OutputFile.c_str(), std::ios::out | std::ios::trunc);
  if (!fp.is_open()) fail_open(OutputFile);
  if (header) write_header(fp);
  for (std::size_t i = 0; i < t.size(); i++) {
    if (xhat.empty()) {
      fp << std::fixed << std::setprecision(6) << t[i] << "  " << x[i]
         << std::endl;
    } else if (!std::isnan(x[i])) {
      fp << std::fixed << std::setprecision(6) << t[i] << "  " << x[i] << "  "
         << xhat[i] << std::endl;
    }
  }
  close_checked(fp, OutputFile);
}
