// obs_dump.cpp
//
// Builds the time series from a control file and prints what the checks
// need, after the series' own console output:
//   obs_dump CONTROLFILE [add_offset=MJD] [save] [save_plain] [xhat]
// The dump starts with the line "=== dump ===" and holds, one per line,
//   m, fs, Ngaps, t0t1, offsets, breaks, log, exp, tanh (a count, then the
//   values), then one line "row t x" per epoch,
// numbers with 17 significant digits so that Python sees the exact doubles.
// Then, in the order given: add_offset appends an offset, xhat hands the
// model 0.25*t (per epoch) to the series, save and save_plain write the
// series output file with and without header lines; afterwards "pi="
// shows pi in the console's default notation, to show its precision.
// The results writer is built first, from "obs_dump.json".
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "Control.h"
#include "JSON.h"
#include "Observations.h"

static void print_list(const char* name, const std::vector<double>& v)
{
  printf("%s %zu", name, v.size());
  for (double value : v) printf(" %.17g", value);
  printf("\n");
}

template <class Entry>
static void print_events(const char* name, const std::vector<Entry>& v)
{
  printf("%s %zu", name, v.size());
  for (const Entry& e : v) printf(" %.17g %.17g", e.mjd, e.T);
  printf("\n");
}

static void dump(Observations& obs)
{
  int m;
  double *t, *x, t0, t1;
  std::vector<double> offsets, breaks;
  std::vector<LogEntry> logs;
  std::vector<ExpEntry> exps;
  std::vector<TanhEntry> tanhs;

  obs.get_values(m, &t, &x);
  obs.get_t0t1(t0, t1);
  obs.get_offsets(offsets);
  obs.get_breaks(breaks);
  obs.get_postseismiclog(logs);
  obs.get_postseismicexp(exps);
  obs.get_ssetanh(tanhs);

  fflush(stdout);
  std::cout.flush();
  printf("=== dump ===\n");
  printf("m %d %d\n", m, obs.get_m());
  printf("fs %.17g\n", obs.get_fs());
  printf("Ngaps %d\n", obs.get_Ngaps());
  printf("t0t1 %.17g %.17g\n", t0, t1);
  print_list("offsets", offsets);
  print_list("breaks", breaks);
  print_events("log", logs);
  print_events("exp", exps);
  print_events("tanh", tanhs);
  for (int i = 0; i < m; i++) printf("row %.17g %.17g\n", t[i], x[i]);
  fflush(stdout);
  delete[] t;
  delete[] x;
}

static void hand_model(Observations& obs)
{
  int m;
  double *t, *x;

  obs.get_values(m, &t, &x);
  std::vector<double> model(m);
  for (int i = 0; i < m; i++) model[i] = 0.25 * t[i];
  obs.set_xhat(model.data());
  delete[] t;
  delete[] x;
}

int main(int argc, char* argv[])
{
  if (argc < 2) return 2;
  Control::getInstance(argv[1]);
  JSON::getInstance("obs_dump.json");
  Observations& obs = Observations::getInstance();
  if (&obs != &Observations::getInstance()) return 3;
  dump(obs);

  for (int k = 2; k < argc; k++) {
    const std::string action = argv[k];
    if (action.rfind("add_offset=", 0) == 0) {
      obs.add_offset(atof(action.c_str() + 11));
    } else if (action == "xhat") {
      hand_model(obs);
    } else if (action == "save") {
      obs.save_mom(true);
    } else if (action == "save_plain") {
      obs.save_mom(false);
    } else {
      return 2;
    }
  }
  std::cout << "pi=" << 3.14159265358979 << std::endl;
  return 0;
}
