// NoiseCurve.h
//
// The noisecurve program: the one-sided power spectral density of a noise
// model typed in at the console, on a 501-point frequency grid, and on
// request the 5th, 50th and 95th percentiles of Welch estimates of
// simulated series of that noise.
#ifndef NOISECURVE_H
#define NOISECURVE_H

#include <cstddef>
#include <string>

class Spectrum;

class NoiseCurve
{
 private:
  int Nsimulations;   // NumberOfSimulations (Monte Carlo only)
  int Npoints;        // NumberOfPoints: samples per simulated series
  int Nsegments;      // NumberOfSegments of the Welch estimator
  bool MonteCarlo;    // MonteCarloConfidence
  const double pi;
  const double tpi;
  double fs;          // sampling frequency (Hz), a normal positive number
  double sigma;       // driving white noise standard deviation (unit)
  double scale;       // 2 sigma^2/fs, finite: spectral shape to one-sided
                      // density in unit^2/Hz

  void read_MonteCarlo_labels(void);
  void compute_grid(double* f);
  //--- f in Hz, G in unit^2/Hz, 501 values each.
  void check_spectrum(const double* f, const double* G);
  void write_spectrum(const std::string& filename, const double* f,
                      const double* G);
  //--- y: the Npoints samples of simulation i; P: its L/2+1 periodogram
  //    values.
  void welch_of_simulation(std::size_t i, double* y, double* P,
                           Spectrum& spectrum);
  void compute_confidence_levels(void);

 public:
  NoiseCurve(void);
  void compute(void);
};

#endif
