// likelihood_bench.cpp
//
// Times the likelihood methods on a synthetic daily series, in a process of
// its own (the time series, design matrix and likelihood are process-wide):
//
//   likelihood_bench METHOD M GAPS REPEATS [search]
//
// METHOD AmmarGrag or FullCov, M epochs, GAPS the fraction of missing
// epochs (0..0.9), REPEATS the number of timed likelihood evaluations (the
// median is reported). With "search" the per-epoch offset criterion is
// timed as well (fast method only). The files are written to the current
// directory. The last line is
//   BENCH method m gaps N P eval_seconds search_seconds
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

#include "Control.h"
#include "DesignMatrix.h"
#include "JSON.h"
#include "Likelihood.h"
#include "Observations.h"

namespace {

const double T0 = 51544.5;  // 1 January 2000, noon

void write_series(long m, double gaps)
{
  std::mt19937 generator(12345);
  std::normal_distribution<double> normal(0.0, 1.0);
  std::uniform_real_distribution<double> uniform(0.0, 1.0);
  std::ofstream fp("bench.mom");
  fp << "# sampling period 1.0\n";
  fp << "# offset " << T0 + m / 3 << "\n";
  double walk = 0.0;
  char line[80];
  for (long i = 0; i < m; i++) {
    walk += 0.3 * normal(generator);
    const double t = T0 + i;
    const double x = 0.01 * i + 2.0 * std::sin(2.0 * M_PI * i / 365.25) +
                     (i >= m / 3 ? 5.0 : 0.0) + walk + normal(generator);
    //--- the first and last epoch are always observed
    if (i > 0 && i < m - 1 && uniform(generator) < gaps) continue;
    snprintf(line, sizeof(line), "%.6f %.6f\n", t, x);
    fp << line;
  }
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

}  // namespace

int main(int argc, char* argv[])
{
  if (argc < 5) {
    std::cerr << "usage: likelihood_bench METHOD M GAPS REPEATS [search]"
              << std::endl;
    return EXIT_FAILURE;
  }
  const std::string method = argv[1];
  const long m = strtol(argv[2], nullptr, 10);
  const double gaps = strtod(argv[3], nullptr);
  const int repeats = std::max(1, static_cast<int>(strtol(argv[4], nullptr,
                                                          10)));
  const bool search = (argc > 5 && std::string(argv[5]) == "search");

  write_series(m, gaps);
  write_control(method);
  Control::getInstance("bench.ctl");
  JSON::getInstance("bench.json");

  Likelihood& likelihood = Likelihood::getInstance();
  std::vector<double> param = {0.6, 0.3};
  std::vector<double> times;
  for (int k = 0; k < repeats; k++) {
    const auto start = std::chrono::steady_clock::now();
    likelihood.compute(param.data());
    times.push_back(seconds_since(start));
  }
  std::sort(times.begin(), times.end());
  const double eval = times[times.size() / 2];
  const int N = likelihood.estimator->m - likelihood.estimator->Ngaps;
  const int P = likelihood.estimator->Ncols;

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
  printf("BENCH %s %ld %.2f %d %d %.6g %.6g\n", method.c_str(), m, gaps, N, P,
         eval, search_time);
  return EXIT_SUCCESS;
}
