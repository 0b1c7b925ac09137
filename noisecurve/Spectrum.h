// Spectrum.h
//
// Welch estimate of the one-sided power spectral density of equally spaced
// samples: the series is cut into half-overlapping segments, each segment is
// tapered at both ends (Parzen or Hann shape over a fraction of its half
// length), and the periodograms of the usable segments are averaged.
// NaN marks a missing sample; a segment more than half missing is left out.
#ifndef SPECTRUM_H
#define SPECTRUM_H

#include <fftw3.h>

class Spectrum
{
 private:
  int n;              // data points of a series
  int segments;       // non-overlapping segments of length L
  int N;              // data used: segments*L
  int L;              // segment length
  int K;              // overlapping segments: 2*segments-1
  int taper;          // tapered samples at each end of a segment
  const double pi;
  fftw_plan plan;
  fftw_complex* F;    // transform of one segment, L/2+1 values
  double* segment;    // one windowed segment, L values
  double fraction;    // tapered fraction of each half segment
  double dt;          // sampling interval (s)
  double* frequencies;// L/2+1 frequencies (Hz)
  double fs;          // sampling frequency (Hz)
  double scale;       // periodogram normalisation dt/(L*U)
  double (Spectrum::*window)(double);

  void read_window_function(void);
  void read_fraction(void);
  void check_geometry(void) const;
  void allocate(void);
  double weight(int k);
  double window_power(void);

 public:
  Spectrum(int n, int segments, double fs);
  Spectrum(const Spectrum&) = delete;
  Spectrum& operator=(const Spectrum&) = delete;
  ~Spectrum(void);

  //--- G receives L/2+1 values; returns the variance implied by G.
  double welch(double* y, double* G);
  void get_freq(double* f);
  double Hann(double x);
  double Parzen(double x);
  void remove_mean(double* y, int n);
};

#endif
