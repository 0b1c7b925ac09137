// Observations.h
//
// The one time series of a run: epochs (MJD, days) on a regular grid, the
// observations with NaN at every missing epoch, the sampling frequency, the
// fitted model once it exists, and the event lists of the deterministic
// model (offsets, breaks, post-seismic relaxations, slow-slip events).
// Built from the control file on the first call of getInstance.
#ifndef OBSERVATIONS_H
#define OBSERVATIONS_H

#include <cstddef>
#include <fstream>
#include <string>
#include <vector>

#include "ExpEntry.h"
#include "LogEntry.h"
#include "TanhEntry.h"

class JSON;

class Observations
{
 private:
  double NaN;        // marker of a missing observation: sqrt(-1.0)
  int Ngaps;         // number of NaN values in x
  double fs;         // sampling frequency (Hz); NaN until known
  double ScaleFactor;
  bool interpolate;
  bool subtractsignal;
  void (Observations::*data_reader)(std::string);
  std::vector<double> t, x, xhat;
  std::vector<double> offsets, breaks;
  std::vector<std::string> signal_lines;
  std::vector<LogEntry> postseismiclog;
  std::vector<ExpEntry> postseismicexp;
  std::vector<TanhEntry> ssetanh;
  std::string extension;

  Observations(void);

  //--- Construction steps
  void choose_reader(const std::string& fullname);
  void read_signal_file(const std::string& SignalFile);
  void subtract_signal(void);
  bool has_observation(void) const;
  void count_gaps(void);
  void show_summary(const std::string& fullname, JSON* json);
  void check_epochs(double dt) const;
  [[noreturn]] void fail_grid(double t_j, double e, double dt) const;
  [[noreturn]] void fail_too_many_epochs(double t_j, double dt) const;
  std::size_t offset_index(double e) const;

  //--- Readers of the observation file formats
  void read_mom(std::string filename);
  void read_enu(std::string filename);
  void read_neu(std::string filename);
  void read_PSMSL_monthly(std::string filename);
  void read_header(std::fstream& fp, int component);
  void read_external_header(std::fstream& fp, const std::string& filename);
  void read_offset_file(void);
  void read_header_line(const char* line, int component);
  static int component_index(const std::string& name, bool neu_order);
  static int selected_component(bool neu_order);

 public:
  //--- An event listed within event_tolerance() days of an epoch belongs to
  //    that epoch: hourly and 30-minute epochs are no finite decimals and
  //    are typed rounded (55197.54167 lies 0.3 s after 13:00). Offsets,
  //    breaks and the onsets of logarithmic and exponential relaxations
  //    follow it, in the offset cleaning, the design matrix and the offset
  //    search alike. About a second at most; a tenth of the sampling
  //    period for periods below 8.64 s, so that an event never steps at an
  //    epoch that lies more than a small fraction of a period before it
  //    (0.1 s for 1-s data, where 1e-5 days would be 0.86 s).
  static constexpr double max_event_tolerance = 1.0e-5;  // days
  static constexpr double event_tolerance_per_period = 0.1;
  double event_tolerance(void) const;  // days

  //--- Whether an event at MJD e has started at the epoch t (MJD, days):
  //    from the first epoch at or after e - tolerance on (tolerance in
  //    days, event_tolerance() of the series). False when either is NaN.
  static bool has_started(double t, double e, double tolerance)
  {
    return t >= e - tolerance;
  }

  Observations(const Observations&) = delete;
  Observations& operator=(const Observations&) = delete;
  ~Observations(void) = default;

  static Observations& getInstance(void);

  //--- The observation file that the labels DataDirectory (not empty) and
  //    DataFile name: the directory, a "/" when it does not end in one, and
  //    the file name.
  static std::string data_file_name(const std::string& DataDirectory,
                                    const std::string& DataFile);
  //--- The text after the last "." of the name, or the whole name when it
  //    holds none; it chooses the reader.
  static std::string extension_of(const std::string& fullname);

  void get_values(int& m, double** t_out, double** x_out);
  void get_t0t1(double& t0, double& t1);
  void get_offsets(std::vector<double>& v);
  void get_breaks(std::vector<double>& v);
  void get_postseismiclog(std::vector<LogEntry>& v);
  void get_postseismicexp(std::vector<ExpEntry>& v);
  void get_ssetanh(std::vector<TanhEntry>& v);
  void add_offset(double mjd);
  void set_xhat(const double* values);

  double get_fs(void) const { return fs; }
  //--- days; NaN while fs is not known
  double sampling_period(void) const { return 1.0 / (86400.0 * fs); }
  int get_Ngaps(void) const { return Ngaps; }
  int get_m(void) const { return static_cast<int>(t.size()); }

  void determine_fs(void);
  void make_continuous(bool interpolate);
  void clean_offsets(void);

  //--- Maintenance operations without a caller in the programs
  void remove_gaps(void);
  void set_one_x(int i, double value);
  void change_offset(int i, double mjd);

  //--- Series output file (label OutputFile)
  void save_mom(bool header);
  void write_header(std::fstream& fp);
};

#endif
