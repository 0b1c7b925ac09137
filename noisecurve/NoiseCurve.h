// NoiseCurve.h
//
// The noisecurve program: the one-sided power spectral density of a noise
// model typed in at the console, on a 501-point frequency grid, and on
// request the 5th, 50th and 95th percentiles of Welch estimates of
// simulated series of that noise.
#ifndef NOISECURVE_H
#define NOISECURVE_H

#include <string>

class NoiseCurve
{
 private:
  int Nsimulations;   // NumberOfSimulations (Monte Carlo only)
  int Npoints;        // NumberOfPoints: samples per simulated series
  int Nsegments;      // NumberOfSegments of the Welch estimator
  bool MonteCarlo;    // MonteCarloConfidence
  const double pi;
  const double tpi;
  double fs;          // sampling frequency (Hz)
  double sigma;       // driving white noise standard deviation
  double scale;       // 2 sigma^2/fs: spectral shape to one-sided density

  void read_MonteCarlo_labels(void);
  void compute_grid(double* f);
  void write_spectrum(const std::string& filename, const double* f,
                      const double* G);
  void compute_confidence_levels(void);

 public:
  NoiseCurve(void);
  void compute(void);
};

#endif
