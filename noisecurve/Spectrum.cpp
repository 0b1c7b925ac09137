// Spectrum.cpp
//
// Welch spectrum estimator. Segment i (i = 0..K-1) starts at sample
// floor(i*L/2), so for an odd L the steps alternate between (L-1)/2 and
// (L+1)/2 and the last segment still ends at sample N-1.
#include "Spectrum.h"

#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <new>
#include <string>

#include "Control.h"

Spectrum::Spectrum(int n_, int segments_, double fs_)
    : n(n_), segments(segments_), N(0), L(0), K(0), taper(0),
      pi(3.141592653589793), plan(nullptr), F(nullptr), segment(nullptr),
      fraction(0.1), dt(0.0), frequencies(nullptr), fs(fs_), scale(0.0),
      window(&Spectrum::Parzen)
{
  Control::getInstance("driftfit.ctl");
  read_window_function();
  read_fraction();
  check_geometry();

  dt = 1.0 / fs;
  L = n / segments;
  K = 2 * segments - 1;
  N = segments * L;

  std::cout << "Number of data points n : " << n << std::endl;
  std::cout << "Number of data used   N : " << N << std::endl;
  std::cout << "Number of segments    K : " << K << std::endl;
  std::cout << "Length of segments    L : " << L << std::endl;

  //--- The taper covers a fraction of the integer half length; truncation
  //    keeps the flat middle at least as long as asked for.
  taper = static_cast<int>((L / 2) * fraction);
  allocate();
  plan = fftw_plan_dft_r2c_1d(L, segment, F, FFTW_ESTIMATE);

  for (int j = 0; j <= L / 2; j++) {
    frequencies[j] = j / (dt * L);
  }

  const double U = window_power();
  scale = dt / (L * U);

  std::cout << "U : " << U << std::endl;
  std::cout << "dt: " << dt << std::endl;
  std::cout << "scale for G to get Amplitude (mm): "
            << std::sqrt(2.0 / (L * dt)) * 1000.0 << std::endl;
}

Spectrum::~Spectrum(void)
{
  delete[] segment;
  delete[] frequencies;
  if (plan != nullptr) fftw_destroy_plan(plan);
  if (F != nullptr) fftw_free(F);
}

void Spectrum::read_window_function(void)
{
  Control* control = Control::getInstance("driftfit.ctl");
  std::string name;
  try {
    control->get_string("WindowFunction", name);
  } catch (std::exception& e) {
    std::cout << e.what() << std::endl;
    std::cout << "Parzen window function is used." << std::endl;
    window = &Spectrum::Parzen;
    return;
  }
  if (name == "Parzen") {
    window = &Spectrum::Parzen;
  } else if (name == "Hann") {
    window = &Spectrum::Hann;
  } else {
    std::cerr << "Unknown WindowFunction: " << name << std::endl;
    exit(EXIT_FAILURE);
  }
  std::cout << "window function : " << name << std::endl;
}

void Spectrum::read_fraction(void)
{
  Control* control = Control::getInstance("driftfit.ctl");
  try {
    fraction = control->get_double("Fraction");
  } catch (std::exception& e) {
    std::cout << e.what() << std::endl;
    std::cout << "A fraction of 0.1 is used." << std::endl;
    fraction = 0.1;
    return;
  }
  if (!(fraction >= 0.0 && fraction <= 1.0)) {
    std::cerr << "fraction must lie between 0 and 1, not:" << fraction
              << std::endl;
    exit(EXIT_FAILURE);
  }
  std::cout << "window function fraction: " << fraction << std::endl;
}

//--- Without a segment of at least two samples and a finite sampling
//    interval the window power and the frequencies would divide by zero.
void Spectrum::check_geometry(void) const
{
  if (segments < 1) {
    std::cerr << "Spectrum: the number of segments must be at least 1, not: "
              << segments << std::endl;
    exit(EXIT_FAILURE);
  }
  if (n / segments < 2) {
    std::cerr << "Spectrum: " << n << " data points in " << segments
              << " segments leave fewer than 2 points per segment"
              << std::endl;
    exit(EXIT_FAILURE);
  }
  if (!(fs > 0.0 && std::isfinite(fs) && std::isfinite(1.0 / fs))) {
    std::cerr << "Spectrum: the sampling frequency must be positive, not: "
              << fs << std::endl;
    exit(EXIT_FAILURE);
  }
}

static void out_of_memory(void)
{
  std::cerr << "Not enough memory to hold all data...." << std::endl;
  exit(EXIT_FAILURE);
}

void Spectrum::allocate(void)
{
  const std::size_t nf = static_cast<std::size_t>(L / 2) + 1;
  F = static_cast<fftw_complex*>(fftw_malloc(sizeof(fftw_complex) * nf));
  if (F == nullptr) out_of_memory();
  try {
    frequencies = new double[nf];
    segment = new double[static_cast<std::size_t>(L)];
  } catch (std::bad_alloc&) {
    out_of_memory();
  }
}

double Spectrum::Hann(double x) { return 0.5 * (std::cos(pi * x) + 1.0); }

//--- Both pieces give 0.25 at x = 0.5, with equal slopes: the cubic spline
//    of de la Vallee Poussin.
double Spectrum::Parzen(double x)
{
  if (x < 0.5) {
    return 1.0 - 6.0 * x * x + 6.0 * x * x * x;
  }
  const double u = 1.0 - x;
  return 2.0 * u * u * u;
}

//--- Weight of sample k of a segment: 1 in the flat middle, the taper shape
//    over the outer `taper` samples of each half, reaching 0 at sample 0.
//    Symmetric about sample L/2 (integer), so an even L gives sample L-1
//    the weight of sample 1.
double Spectrum::weight(int k)
{
  const int h = L / 2;
  const int dist = std::abs(k - h);
  const int edge = h - taper;
  if (dist < edge) return 1.0;
  const double x = (taper > 0 ? static_cast<double>(dist - edge) / taper : 0.0);
  return (this->*window)(x);
}

//--- Mean squared window weight U; dividing by it makes the tapered
//    periodogram an unbiased estimate for white noise.
double Spectrum::window_power(void)
{
  double sum = 0.0;
  for (int k = 0; k < L; k++) {
    const double w = weight(k);
    sum += w * w;
  }
  return sum / L;
}

double Spectrum::welch(double* y, double* G)
{
  const int nf = L / 2 + 1;
  for (int j = 0; j < nf; j++) G[j] = 0.0;

  int skipped = 0;
  for (int i = 0; i < K; i++) {
    //--- 64-bit product: i*L reaches 2n.
    const std::ptrdiff_t start = (static_cast<std::ptrdiff_t>(i) * L) / 2;
    int missing = 0;
    for (int k = 0; k < L; k++) {
      const double v = y[start + k];
      if (std::isnan(v)) {
        segment[k] = 0.0;
        missing++;
      } else {
        segment[k] = v * weight(k);
      }
    }
    const double gaps = missing * 100.0 / L;
    if (gaps > 50.0) {
      skipped++;
      std::cout << "Skipping segment " << i << ", gaps=" << gaps << std::endl;
      continue;
    }
    fftw_execute(plan);
    for (int j = 0; j < nf; j++) {
      const double P = F[j][0] * F[j][0] + F[j][1] * F[j][1];
      //--- One-sided: every bin with a mirror partner at L-j counts twice.
      //    DC has none, nor has the Nyquist bin j = L/2 of an even L; for an
      //    odd L the last bin is an ordinary one.
      const bool mirrored = (j > 0 && (j < L / 2 || L % 2 == 1));
      G[j] += (mirrored ? 2.0 : 1.0) * scale * P;
    }
  }

  const int kept = K - skipped;
  for (int j = 0; j < nf; j++) {
    G[j] = (kept >= 1 ? G[j] / kept : 0.0);
  }

  double variance = 0.0;
  for (int j = 0; j < nf; j++) variance += G[j] / (dt * L);
  return variance;
}

void Spectrum::get_freq(double* f)
{
  for (int j = 0; j <= L / 2; j++) f[j] = frequencies[j];
}

void Spectrum::remove_mean(double* y, int n_)
{
  double sum = 0.0;
  long count = 0;
  for (int i = 0; i < n_; i++) {
    if (!std::isnan(y[i])) {
      sum += y[i];
      count++;
    }
  }
  if (count == 0) return;
  const double mean = sum / count;
  for (int i = 0; i < n_; i++) {
    if (!std::isnan(y[i])) y[i] -= mean;
  }
}
