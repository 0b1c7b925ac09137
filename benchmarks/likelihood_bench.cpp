// likelihood_bench.cpp
//
// Times the likelihood methods on a synthetic daily series, in a process of
// its own (the time series, design matrix and likelihood are process-wide):
//
//   likelihood_bench METHOD M GAPS REPEATS [search | fill | fill-ends]
//
// METHOD AmmarGrag or FullCov, M epochs (at least 2), GAPS the fraction of
// missing epochs (0..0.9), REPEATS the number of timed likelihood
// evaluations (at least 1; the median is reported). With "search" the
// per-epoch offset criterion is timed as well (fast method only). The files
// are written to the current directory.
//
// With "fill" the matrix fill of the method is timed alone, REPEATS times,
// after the evaluations: the gap block F'T^-1F of the fast method, the
// covariance of FullCov. The line
//   FILL method m gaps N g fill_seconds write_floor_seconds
// gives its median and that of writing the same triangle of doubles (g or N
// of order) with contiguous stores: the least memory traffic of any fill.
// "fill-ends" makes the series with only two gaps, at the second and the
// second-to-last epoch, instead of GAPS at random: the gap block then has
// the whole arithmetic of the running sums (every diagonal over every
// epoch) and almost nothing to store, so its fill time is the arithmetic
// floor of a series of M epochs. Run with OMP_NUM_THREADS=1 for the time of
// one thread.
//
// Output, besides the library's own console lines:
//   EVAL method m gaps N P eval_seconds peak_rss_MB
// once the evaluations are done (flushed, so that a driver that stops a
// long search still has the evaluation), and as the last line
//   BENCH method m gaps N P eval_seconds search_seconds peak_rss_eval_MB
//         peak_rss_MB
// (one line). search_seconds is nan without "search"; the peak resident set
// sizes are those of the whole process (getrusage ru_maxrss) after the
// evaluations and at the end. The first seven fields are those of the
// earlier version of this program.
//
// FullCov holds the dense covariance of the N observed epochs (N² doubles).
// When that would not fit in the memory available now, the case is not run:
// the program prints
//   SKIP method m gaps N reason
// and the BENCH line with nan times, and ends with status 0.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "AmmarGrag.h"
#include "Control.h"
#include "DesignMatrix.h"
#include "FullCov.h"
#include "JSON.h"
#include "Likelihood.h"
#include "Observations.h"

namespace {

const double T0 = 51544.5;  // 1 January 2000, noon

//--- Writes the daily series and returns the number of observed epochs.
long write_series(long m, double gaps, bool two_gaps)
{
  std::mt19937 generator(12345);
  std::normal_distribution<double> normal(0.0, 1.0);
  std::uniform_real_distribution<double> uniform(0.0, 1.0);
  std::ofstream fp("bench.mom");
  fp << "# sampling period 1.0\n";
  fp << "# offset " << T0 + m / 3 << "\n";
  double walk = 0.0;
  long observed = 0;
  char line[80];
  for (long i = 0; i < m; i++) {
    walk += 0.3 * normal(generator);
    const double t = T0 + i;
    const double x = 0.01 * i + 2.0 * std::sin(2.0 * M_PI * i / 365.25) +
                     (i >= m / 3 ? 5.0 : 0.0) + walk + normal(generator);
    //--- the first and last epoch are always observed
    const bool missing = two_gaps ? (i == 1 || i == m - 2)
                                  : (i > 0 && i < m - 1 &&
                                     uniform(generator) < gaps);
    if (missing) continue;
    snprintf(line, sizeof(line), "%.6f %.6f\n", t, x);
    fp << line;
    observed++;
  }
  return observed;
}

void write_control(const std::string& method)
{
  std::ofstream fp("bench.ctl");
  fp << "DataFile bench.mom\nDataDirectory .\ninterpolate no\n"
     << "PhysicalUnit mm\nDegreePolynomial 1\nseasonalsignal yes\n"
     << "halfseasonalsignal yes\nestimateoffsets yes\n"
     << "NoiseModels White Powerlaw\nLikelihoodMethod " << method << "\n";
}

double seconds_since(std::chrono::steady_clock::time_point start)
{
  return std::chrono::duration<double>(std::chrono::steady_clock::now() -
                                       start)
      .count();
}

//--- Peak resident set of this process so far, in MB (ru_maxrss is in kB
//    on Linux).
double peak_rss_MB(void)
{
  struct rusage usage;
  if (getrusage(RUSAGE_SELF, &usage) != 0) return NAN;
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

//--- Memory that can be allocated now without swapping, in bytes:
//    MemAvailable of /proc/meminfo, else the free physical pages.
double available_bytes(void)
{
  std::ifstream meminfo("/proc/meminfo");
  std::string key;
  double kB = 0.0;
  std::string unit;
  while (meminfo >> key >> kB >> unit) {
    if (key == "MemAvailable:") return kB * 1024.0;
  }
  const long pages = sysconf(_SC_AVPHYS_PAGES);
  const long page_size = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || page_size <= 0) return INFINITY;
  return static_cast<double>(pages) * static_cast<double>(page_size);
}

void usage_error(const std::string& why)
{
  std::cerr << "likelihood_bench: " << why << "\n"
            << "usage: likelihood_bench METHOD M GAPS REPEATS "
               "[search | fill | fill-ends]"
            << std::endl;
  exit(EXIT_FAILURE);
}

void print_bench(const std::string& method, long m, double gaps, long N,
                 int P, double eval, double search, double rss_eval)
{
  printf("BENCH %s %ld %.2f %ld %d %.6g %.6g %.1f %.1f\n", method.c_str(), m,
         gaps, N, P, eval, search, rss_eval, peak_rss_MB());
  fflush(stdout);
}

//--- Median seconds of `repeats` calls of f.
template <class F>
double median_seconds(long repeats, F f)
{
  std::vector<double> times;
  for (long k = 0; k < repeats; k++) {
    const auto start = std::chrono::steady_clock::now();
    f();
    times.push_back(seconds_since(start));
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

void time_fill(MLEBase* estimator, const std::string& method, long m,
               double gaps, long repeats)
{
  const bool fast = (method == "AmmarGrag");
  const long order = fast ? estimator->Ngaps : estimator->m - estimator->Ngaps;
  double seconds = NAN;
  if (fast && order > 0) {
    AmmarGrag* ag = static_cast<AmmarGrag*>(estimator);
    seconds = median_seconds(repeats, [&]() { ag->fill_gap_block(); });
  } else if (!fast) {
    FullCov* fc = static_cast<FullCov*>(estimator);
    seconds = median_seconds(repeats, [&]() { fc->fill_covariance(); });
  }
  //--- The triangle with its diagonal, written once in the order of memory
  //    into an array that has been touched before.
  const std::size_t count = static_cast<std::size_t>(order) *
                            static_cast<std::size_t>(order + 1) / 2;
  std::vector<double> triangle(count, 1.0);
  double value = 0.0;
  const double floor = median_seconds(repeats, [&]() {
    value += 1.0;
    std::fill(triangle.begin(), triangle.end(), value);
  });
  printf("FILL %s %ld %.2f %ld %ld %.6g %.6g\n", method.c_str(), m, gaps,
         static_cast<long>(estimator->m - estimator->Ngaps), order, seconds,
         floor);
  fflush(stdout);
}

}  // namespace

int main(int argc, char* argv[])
{
  if (argc < 5 || argc > 6) usage_error("wrong number of arguments");
  const std::string method = argv[1];
  if (method != "AmmarGrag" && method != "FullCov") {
    usage_error("METHOD must be AmmarGrag or FullCov");
  }
  char* end = nullptr;
  const long m = strtol(argv[2], &end, 10);
  //--- The likelihood methods index epochs with int.
  if (*end != '\0' || !(m >= 2 && m <= 100000000)) {
    usage_error("M must be a whole number of epochs, 2 to 1e8");
  }
  const double gaps = strtod(argv[3], &end);
  if (*end != '\0' || !(gaps >= 0.0 && gaps <= 0.9)) {
    usage_error("GAPS must be a fraction from 0 to 0.9");
  }
  const long repeats = strtol(argv[4], &end, 10);
  if (*end != '\0' || !(repeats >= 1 && repeats <= 1000)) {
    usage_error("REPEATS must be 1 to 1000");
  }
  const std::string mode = (argc == 6 ? argv[5] : "");
  if (!mode.empty() && mode != "search" && mode != "fill" &&
      mode != "fill-ends") {
    usage_error("the fifth argument can only be search, fill or fill-ends");
  }
  const bool search = (mode == "search");
  const bool fill = (mode == "fill" || mode == "fill-ends");
  if (search && method != "AmmarGrag") {
    usage_error("the search needs the fast method AmmarGrag");
  }

  const long observed = write_series(m, gaps, mode == "fill-ends");
  write_control(method);
  if (method == "FullCov") {
    //--- The dense covariance dominates; the factor 1.05 leaves room for
    //    the rest of the process.
    const double need = 1.05 * 8.0 * static_cast<double>(observed) *
                        static_cast<double>(observed);
    const double have = available_bytes();
    if (need > have) {
      printf("SKIP %s %ld %.2f %ld needs %.1f GB, %.1f GB available\n",
             method.c_str(), m, gaps, observed, need / 1e9, have / 1e9);
      print_bench(method, m, gaps, observed, 0, NAN, NAN, peak_rss_MB());
      return EXIT_SUCCESS;
    }
  }
  Control::getInstance("bench.ctl");
  JSON::getInstance("bench.json");

  Likelihood& likelihood = Likelihood::getInstance();
  std::vector<double> param = {0.6, 0.3};
  std::vector<double> times;
  for (long k = 0; k < repeats; k++) {
    const auto start = std::chrono::steady_clock::now();
    likelihood.compute(param.data());
    times.push_back(seconds_since(start));
  }
  std::sort(times.begin(), times.end());
  const double eval = times[times.size() / 2];
  const long N = likelihood.estimator->m - likelihood.estimator->Ngaps;
  const int P = likelihood.estimator->Ncols;
  const double rss_eval = peak_rss_MB();
  printf("EVAL %s %ld %.2f %ld %d %.6g %.1f\n", method.c_str(), m, gaps, N, P,
         eval, rss_eval);
  fflush(stdout);

  if (fill) time_fill(likelihood.estimator, method, m, gaps, repeats);

  double search_time = NAN;
  if (search) {
    //--- as the offset search does: trial offset at the second epoch,
    //    rebuilt design matrix and method, one evaluation, then the scan
    Observations& observations = Observations::getInstance();
    observations.add_offset(T0 + 1.0);
    delete DesignMatrix::singleton;
    DesignMatrix::singleton = nullptr;
    DesignMatrix::getInstance();
    likelihood.reset_method();
    likelihood.compute(param.data());
    std::vector<double> BIC_c(static_cast<std::size_t>(m));
    const auto start = std::chrono::steady_clock::now();
    likelihood.estimator->compute_BIC_cs(BIC_c.data());
    search_time = seconds_since(start);
  }
  print_bench(method, m, gaps, N, P, eval, search_time, rss_eval);
  return EXIT_SUCCESS;
}
