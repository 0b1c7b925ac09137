// NoiseCurve.cpp
//
// The noisecurve program. Its control file names the noise components; the
// driving-noise standard deviation, the sampling period, the fractions and
// the component parameters are typed in at the console. Every value that
// the grid, the model spectrum or the Monte Carlo geometry depends on is
// checked before the first output file is written, so a refused run leaves
// no file behind. Only a simulation that overflows shows itself after the
// model spectrum file is complete; that file then stays.
#include "NoiseCurve.h"

#include <cblas.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <limits>
#include <memory>
#include <new>
#include <sstream>
#include <string>

#include "Control.h"
#include "NoiseModel.h"
#include "RunFiles.h"
#include "Spectrum.h"
#include "checked_output.h"

static const int GRID_POINTS = 501;    // model spectrum: i = 0..500
static const int OUTPUT_POINTS = 500;  // percentile file
static const char* const PERCENTILE_FILE = "noisecurve_percentiles.out";

//--- A console answer that is no number would leave the stream failed and
//    every later answer unread; end the run instead of computing with it.
template <typename T>
static void read_answer(T& value, const char* what)
{
  std::cin >> value;
  if (!std::cin) {
    std::cerr << std::endl
              << "Not a number answer for " << what << std::endl;
    exit(EXIT_FAILURE);
  }
}

static int read_mandatory_int(Control* control, const char* label)
{
  try {
    return control->get_int(label);
  } catch (std::exception& e) {
    std::cerr << e.what() << std::endl;
    exit(EXIT_FAILURE);
  }
}

//--- Processor time in whole milliseconds, in single precision as the
//    timing lines have always been written (clock ticks are microseconds).
static long elapsed_ms(std::clock_t start, std::clock_t end)
{
  return static_cast<long>(static_cast<float>(end - start) / 1000000.0f *
                           1000.0f);
}

//--- qsort comparator: NaN compares equal to everything.
static int compare(const void* a, const void* b)
{
  const double x = *static_cast<const double*>(a);
  const double y = *static_cast<const double*>(b);
  if (x > y) return 1;
  if (x < y) return -1;
  return 0;
}

NoiseCurve::NoiseCurve(void)
    : Nsimulations(0), Npoints(0), Nsegments(0), MonteCarlo(false),
      pi(3.141592653589793), tpi(6.283185307179586), fs(0.0), sigma(0.0),
      scale(0.0)
{
  Control* control = Control::getInstance("driftfit.ctl");
  NoiseModel* noisemodel = NoiseModel::getInstance();

  try {
    MonteCarlo = control->get_bool("MonteCarloConfidence");
  } catch (std::exception&) {
    MonteCarlo = false;
  }
  if (MonteCarlo) read_MonteCarlo_labels();

  std::cout << "Enter the standard deviation of the driving noise: ";
  read_answer(sigma, "the standard deviation of the driving noise");
  //--- A zero or negative sigma would pass as densities and bands of 0.
  if (!(sigma > 0.0 && std::isfinite(sigma))) {
    std::cerr << std::endl
              << "The standard deviation of the driving noise must be "
                 "positive, not: "
              << sigma << std::endl;
    exit(EXIT_FAILURE);
  }
  //--- The simulation takes sigma from the noise model, so it does not ask
  //    a second time.
  noisemodel->sigma = sigma;

  double T;
  std::cout << "Enter the sampling period in hours: ";
  read_answer(T, "the sampling period");
  if (!(T > 0.0 && std::isfinite(T))) {
    std::cerr << std::endl
              << "The sampling period must be positive, not: " << T
              << std::endl;
    exit(EXIT_FAILURE);
  }
  //--- A period beyond about 1e304 hours underflows fs to a subnormal or 0
  //    (and one below about 1e-308 hours overflows it): the grid f/fs and
  //    the scale 2 sigma^2/fs would then be inf or NaN.
  fs = 1.0 / (3600.0 * T);
  if (!std::isnormal(fs)) {
    std::cerr << std::endl
              << "The sampling period is out of range: " << T << " hours"
              << std::endl;
    exit(EXIT_FAILURE);
  }
  scale = 2.0 * sigma * sigma / fs;
  if (!std::isfinite(scale)) {
    std::cerr << std::endl
              << "The standard deviation of the driving noise is too large: "
              << sigma << " (2 sigma^2/fs overflows)" << std::endl;
    exit(EXIT_FAILURE);
  }
  //--- A scale of 0 writes every density as 0, and a subnormal one keeps
  //    fewer digits than the file prints.
  if (!std::isnormal(scale)) {
    std::cerr << std::endl
              << "The standard deviation of the driving noise is too small: "
              << sigma << " (2 sigma^2/fs underflows)" << std::endl;
    exit(EXIT_FAILURE);
  }
}

//--- The Welch geometry needs at least one simulation, one segment and
//    segments of at least 2 samples (L = points/segments). Checked here,
//    before the first prompt, so that a refused run writes no file.
void NoiseCurve::read_MonteCarlo_labels(void)
{
  Control* control = Control::getInstance("driftfit.ctl");
  Nsimulations = read_mandatory_int(control, "NumberOfSimulations");
  Npoints = read_mandatory_int(control, "NumberOfPoints");
  Nsegments = read_mandatory_int(control, "NumberOfSegments");

  if (Nsimulations < 1) {
    std::cerr << "NumberOfSimulations must be at least 1, not: "
              << Nsimulations << std::endl;
    exit(EXIT_FAILURE);
  }
  if (Nsegments < 1) {
    std::cerr << "NumberOfSegments must be at least 1, not: " << Nsegments
              << std::endl;
    exit(EXIT_FAILURE);
  }
  const long min_points = 2L * Nsegments;
  if (Npoints < min_points) {
    std::cerr << "NumberOfPoints must be at least twice NumberOfSegments ("
              << min_points << "), not: " << Npoints << std::endl;
    exit(EXIT_FAILURE);
  }
  //--- The simulation transforms 2*NumberOfPoints samples, a length that
  //    the FFT library takes as an int.
  const int max_points = std::numeric_limits<int>::max() / 2;
  if (Npoints > max_points) {
    std::cerr << "NumberOfPoints must be at most " << max_points
              << ", not: " << Npoints << std::endl;
    exit(EXIT_FAILURE);
  }
}

void NoiseCurve::compute(void)
{
  Control* control = Control::getInstance("driftfit.ctl");
  NoiseModel* noisemodel = NoiseModel::getInstance();

  const int Nnoise = noisemodel->Nnoise;
  std::unique_ptr<double[]> param, f, G;
  try {
    if (Nnoise > 0) param.reset(new double[Nnoise]());
    f.reset(new double[GRID_POINTS]);
    G.reset(new double[GRID_POINTS]);
  } catch (std::bad_alloc&) {
    std::cerr << "Need more memory for f and G...." << std::endl;
    exit(EXIT_FAILURE);
  }
  noisemodel->set_noise_parameters(param.get());
  if (!std::cin) {
    std::cerr << std::endl
              << "Not a number answer for a fraction or noise parameter"
              << std::endl;
    exit(EXIT_FAILURE);
  }
  //--- The simulated series start from rest and only stay finite when the
  //    AR part is stationary; refused before any file is written.
  if (MonteCarlo) noisemodel->check_AR_stationarity(param.get());

  compute_grid(f.get());
  for (int i = 0; i < GRID_POINTS; i++) {
    G[i] = noisemodel->compute_G(tpi * f[i] / fs) * scale;
  }
  check_spectrum(f.get(), G.get());

  std::string filename;
  try {
    control->get_string("OutputFile", filename);
  } catch (std::exception&) {
    filename = "noisecurve.out";
  }
  std::cout << "--> " << filename << std::endl;
  write_spectrum(filename, f.get(), G.get());

  if (MonteCarlo) {
    noisemodel->setup_MonteCarlo(Npoints);
    compute_confidence_levels();
  }
}

//--- The Nyquist frequency typed to 6 significant digits (5.78704e-06 for
//    daily data, as the console prints it) lies up to 5e-6 relative above
//    it: an end within 1e-5 above it is taken as the Nyquist frequency.
static double at_most_nyquist(double f, double nyquist)
{
  const double typed_rounding = 1.0e-5;
  if (f > nyquist && f <= nyquist * (1.0 + typed_rounding)) return nyquist;
  return f;
}

//--- Linear: 0 to the Nyquist frequency fs/2 in steps of fs/1000.
//    Logarithmic: evenly spaced in ln f from freq0 to freq1.
void NoiseCurve::compute_grid(double* f)
{
  int choice;
  std::cout << "1) Linear or 2) logarithmic scaling of frequency?: ";
  read_answer(choice, "the frequency scaling");
  if (choice == 1) {
    for (int i = 0; i < GRID_POINTS; i++) {
      f[i] = ((i * 0.5) / 500.0) * fs;
    }
  } else if (choice == 2) {
    double freq0, freq1;
    std::cout << "Enter freq0 and freq1: ";
    read_answer(freq0, "freq0");
    read_answer(freq1, "freq1");
    std::cout << "freq0 : " << freq0 << std::endl;
    std::cout << "freq1 : " << freq1 << std::endl;
    if (!(freq0 > 0.0 && freq1 > 0.0 && std::isfinite(freq0) &&
          std::isfinite(freq1))) {
      std::cerr << "freq0 and freq1 must be positive, not: " << freq0 << " "
                << freq1 << std::endl;
      exit(EXIT_FAILURE);
    }
    //--- Above fs/2 the spectrum only repeats itself (aliases), and above
    //    fs the shapes of long-memory noise take the power of a negative
    //    sine and turn NaN. The limit is printed to the last digit so that
    //    it can be typed in as the end of the grid.
    const double nyquist = 0.5 * fs;
    freq0 = at_most_nyquist(freq0, nyquist);
    freq1 = at_most_nyquist(freq1, nyquist);
    if (!(freq0 <= nyquist && freq1 <= nyquist)) {
      std::ostringstream limit;
      limit << std::setprecision(17) << nyquist;
      std::cerr << "freq0 and freq1 must not exceed the Nyquist frequency "
                << limit.str() << " Hz, not: " << freq0 << " " << freq1
                << std::endl;
      exit(EXIT_FAILURE);
    }
    const double a = std::log(freq0);
    const double b = std::log(freq1);
    for (int i = 0; i < GRID_POINTS; i++) {
      const double r = i / 500.0;
      f[i] = std::exp(r * b + (1.0 - r) * a);
    }
  } else {
    std::cerr << "Unknown choice" << std::endl;
    exit(EXIT_FAILURE);
  }
}

//--- A density must be a finite, non-negative number. The one exception is
//    +inf at frequency 0, the pole of power-law and other long-memory
//    spectra, which the file shows as inf. Anything else (NaN,
//    -inf, a negative value, an overflow from huge typed values) ends the
//    run before the file is created. So does a spectrum that is 0 or
//    subnormal at every frequency above 0, which no model gives but one
//    whose values underflow (a power law of huge d below fs/6); a zero at
//    single frequencies, as of a moving average with a unit root, is kept.
void NoiseCurve::check_spectrum(const double* f, const double* G)
{
  bool representable = false;
  for (int i = 0; i < GRID_POINTS; i++) {
    const bool pole = (f[i] == 0.0 && G[i] == HUGE_VAL);
    if (!(G[i] >= 0.0 && (std::isfinite(G[i]) || pole))) {
      std::cerr << "The model spectrum at " << f[i] << " Hz is " << G[i]
                << ": sigma, a fraction or a noise parameter is out of range"
                << std::endl;
      exit(EXIT_FAILURE);
    }
    if (f[i] > 0.0 && std::isnormal(G[i])) representable = true;
  }
  if (!representable) {
    std::cerr << "The model spectrum underflows at every frequency above 0 "
                 "Hz: sigma, a fraction or a noise parameter is out of range"
              << std::endl;
    exit(EXIT_FAILURE);
  }
}

void NoiseCurve::write_spectrum(const std::string& filename, const double* f,
                                const double* G)
{
  std::ofstream fp(filename.c_str());
  if (!fp.is_open()) {
    std::cerr << "Could not open " << filename << std::endl;
    exit(EXIT_FAILURE);
  }
  fp << std::scientific;
  for (int i = 0; i < GRID_POINTS; i++) {
    fp << f[i] << "   " << G[i] << std::endl;
  }
  close_checked(fp, filename);
}

//--- Simulation i into row i of the periodogram matrix. A simulated series
//    has no missing samples, so a non-finite one is an overflow (a filter
//    that grows without bound, huge typed values): the estimator would skip
//    every segment and the bands would be zeros. A periodogram that
//    overflows squaring finite samples is refused as well.
void NoiseCurve::welch_of_simulation(std::size_t i, double* y, double* P,
                                     Spectrum& spectrum)
{
  for (int k = 0; k < Npoints; k++) {
    if (!std::isfinite(y[k])) {
      std::cerr << "Simulation " << i << ": the simulated noise is " << y[k]
                << " at sample " << k
                << "; the noise model cannot be simulated with these values"
                << std::endl;
      exit(EXIT_FAILURE);
    }
  }
  spectrum.welch(y, P);
  const int nf = Npoints / Nsegments / 2 + 1;
  for (int j = 0; j < nf; j++) {
    if (!std::isfinite(P[j])) {
      std::cerr << "Simulation " << i << ": the Welch spectrum is " << P[j]
                << " at frequency index " << j
                << "; the simulated noise is too large" << std::endl;
      exit(EXIT_FAILURE);
    }
  }
}

void NoiseCurve::compute_confidence_levels(void)
{
  NoiseModel* noisemodel = NoiseModel::getInstance();
  Spectrum spectrum(Npoints, Nsegments, fs);
  const int L = Npoints / Nsegments;
  const int nf = L / 2 + 1;
  //--- nf*Nsimulations reaches 2^61: sizes in 64 bits.
  const std::size_t nfs = static_cast<std::size_t>(nf);
  const std::size_t count = static_cast<std::size_t>(Nsimulations);

  std::unique_ptr<double[]> y, f, P, p05, p50, p95, sorted;
  try {
    y.reset(new double[static_cast<std::size_t>(Npoints)]);
    f.reset(new double[nfs]);
    P.reset(new double[nfs * count]);
    p05.reset(new double[nfs]);
    p50.reset(new double[nfs]);
    p95.reset(new double[nfs]);
    sorted.reset(new double[count]);
  } catch (std::bad_alloc&) {
    std::cerr << "Need more memory for f and G...." << std::endl;
    exit(EXIT_FAILURE);
  }

  std::clock_t start = std::clock();
  for (std::size_t i = 0; i < count; i++) {
    noisemodel->create_noise(Npoints, y.get());
    welch_of_simulation(i, y.get(), &P[i * nfs], spectrum);
  }
  std::clock_t end = std::clock();
  std::cout << "** Timing - All simul : " << elapsed_ms(start, end)
            << std::endl;

  //--- Percentile q sits at the zero-based position floor(q*count) of the
  //    sorted values, in integer arithmetic so that 0.95*count cannot round
  //    down; for fewer than 20 simulations the low positions meet at 0.
  const std::size_t i05 = std::min(5 * count / 100, count - 1);
  const std::size_t i50 = std::min(50 * count / 100, count - 1);
  const std::size_t i95 = std::min(95 * count / 100, count - 1);
  start = std::clock();
  for (int j = 0; j < nf; j++) {
    cblas_dcopy(Nsimulations, &P[j], nf, sorted.get(), 1);
    qsort(sorted.get(), count, sizeof(double), compare);
    p05[j] = sorted[i05];
    p50[j] = sorted[i50];
    p95[j] = sorted[i95];
  }
  end = std::clock();
  std::cout << "** Timing - percentiles  : " << elapsed_ms(start, end)
            << std::endl;
  std::cout << "m=" << Npoints << ", segments=" << Nsegments << " fs=" << fs
            << std::endl;

  spectrum.get_freq(f.get());

  FILE* fp = fopen(PERCENTILE_FILE, "w");
  if (fp == nullptr) {
    std::cerr << "Could not open " << PERCENTILE_FILE << std::endl;
    exit(EXIT_FAILURE);
  }
  //--- Logarithmic output grid from f[1] towards f[nf-1]; the bracket
  //    f[j-1] < x <= f[j] only moves up because x increases.
  const double a = std::log(f[1]);
  const double b = std::log(f[nf - 1]);
  int j = 1;
  for (int k = 0; k < OUTPUT_POINTS; k++) {
    const double r = k / 500.0;
    const double x = std::exp(r * b + (1.0 - r) * a);
    while (x > f[j] && j < nf - 1) j++;
    const double t = (x - f[j - 1]) / (f[j] - f[j - 1]);
    fprintf(fp, "%e %e %e %e\n", x, (1.0 - t) * p05[j - 1] + t * p05[j],
            (1.0 - t) * p50[j - 1] + t * p50[j],
            (1.0 - t) * p95[j - 1] + t * p95[j]);
  }
  close_checked(fp, PERCENTILE_FILE);
}

//--- A run must not write over its control file, nor write both outputs
//    to one file. Checked before anything is asked or written, from the
//    labels as their readers will take them: a label without its value or
//    without a boolean answer adds no file here and fails later, as it
//    would without this check.
static void check_file_clashes(const std::string& ctl_filename)
{
  Control* control = Control::getInstance("driftfit.ctl");
  RunFiles files;
  std::string OutputFile;

  files.add_input("the control file", ctl_filename);
  if (!control->find_word("OutputFile", OutputFile))
    files.add_output("\"noisecurve.out\"", "noisecurve.out");
  else if (!OutputFile.empty())
    files.add_output("OutputFile", OutputFile);
  if (control->says_yes("MonteCarloConfidence"))
    files.add_output("\"" + std::string(PERCENTILE_FILE) + "\"",
                     PERCENTILE_FILE);
  files.check();
}

static int run(int argc, char** argv)
{
  std::string ctl_filename = "noisecurve.ctl";
  if (argc == 2) {
    ctl_filename = argv[1];
  } else if (argc > 2) {
    std::cerr << "correct usage: noisecurve [controlfile.ctl]" << std::endl;
    exit(EXIT_FAILURE);
  }
  Control::getInstance(ctl_filename);

  const double version = 2.1;
  std::cout << std::endl
            << "************************************" << std::endl
            << "    noisecurve, version " << version << std::endl
            << "************************************" << std::endl;
  check_file_clashes(ctl_filename);

  NoiseCurve noisecurve;
  const time_t start = time(nullptr);
  noisecurve.compute();
  const time_t end = time(nullptr);
  std::cout << "NoiseCurve took " << difftime(end, start) << " s"
            << std::endl;
  check_standard_output();
  return 0;
}

//--- No exception may end the run through std::terminate: a failed
//    allocation or a library error that reaches the entry is reported and
//    the run ends with status 1, as after any other fatal message.
int main(int argc, char** argv)
{
  try {
    return run(argc, argv);
  } catch (std::bad_alloc&) {
    std::cerr << "noisecurve: not enough memory" << std::endl;
  } catch (std::exception& e) {
    std::cerr << "noisecurve: " << e.what() << std::endl;
  } catch (const char* text) {
    std::cerr << "noisecurve: " << text << std::endl;
  } catch (...) {
    std::cerr << "noisecurve: unexpected error" << std::endl;
  }
  exit(EXIT_FAILURE);
}
