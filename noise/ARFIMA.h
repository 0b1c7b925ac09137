// ARFIMA.h
//
// Autoregressive fractionally integrated moving-average noise of orders p
// and q:
//   phi(L) x_t = theta(L) (1 - L)^(-d) eps_t,
//   phi(z)   = 1 - AR_1 z - ... - AR_p z^p = prod_i (1 - rho_i z),
//   theta(z) = 1 + MA_1 z + ... + MA_q z^q,
// with unit-variance white noise eps, L the lag operator and rho_i the
// inverse roots of the AR polynomial. "ARFIMA" estimates d, "ARMA" fixes it
// at 0. The slice of the noise parameter vector is
//   [AR_1..AR_p, MA_1..MA_q] followed by d when d is estimated.
//
// The autocovariance is the exact ARMA one through the inverse roots
// (Zinde-Walsh) when d vanishes, and otherwise the ARFIMA one as a sum of
// fractional-noise autocovariances weighted by Gauss hypergeometric
// functions (Doornik and Ooms). Both are partial-fraction sums over the
// inverse roots, which lose their accuracy when two roots (nearly)
// coincide; then a direct method takes over (see ARFIMA.cpp). Tiny roots
// are kept and handled without loss, so the autocovariance is continuous
// in every coefficient down to 0.
#ifndef ARFIMA_H
#define ARFIMA_H

#include <complex>
#include <string>

#include "NoiseModelBaseClass.h"

class ARFIMA : public NoiseModelBaseClass
{
 private:
  double NaN;
  bool estimate_d;
  int p;       // AR order, label AR_p
  int q;       // MA order, label MA_q
  int Nparam;  // p + q, plus 1 when d is estimated
  double d;    // d of the spectrum, set by the console entry
  double* psi;  // 2q+1 MA autocovariance sums of the typed-in MA values
  double d_fixed;  // constructor argument; the impulse response may fill it
  double* AR;      // p typed-in coefficients, NaN until entered
  double* MA;      // q typed-in coefficients, NaN until entered
  std::complex<double>* rho;  // p inverse roots of the typed-in AR values
  std::string unit;

  //--- find_roots without the 1e-7 simplification; returns the number of
  //    zeros the (trimmed) polynomial has.
  int polynomial_inverse_roots(double* AR_, std::complex<double>* rho_);
  int stationary_roots(double* AR_, std::complex<double>* kept);
  void validate(double* AR_, double* MA_, double d_);
  void ARMA_direct(const std::complex<double>* roots, int P, double* MA_,
                   int n, double* t);
  void ARFIMA_direct(const std::complex<double>* roots, int P, double d_,
                     double* MA_, int m, double* t);
  double read_value(const char* name, int i);
  double AR_penalty(double* AR_, double& largest);

 public:
  //--- d NaN: d is estimated; otherwise fixed at d.
  explicit ARFIMA(double d);
  ~ARFIMA(void) override;
  ARFIMA(const ARFIMA&) = delete;
  ARFIMA& operator=(const ARFIMA&) = delete;

  void get_covariance(double* param, int m, double* t) override;
  void show(double* param, double* error, double sigma) override;
  int get_Nparam(void) override { return Nparam; }
  double get_d_fixed(void) override { return d_fixed; }
  double compute_penalty(double* param) override;
  void set_noise_parameters(double* param) override;
  double compute_G(double lambda) override;
  void compute_impulse_response(int m, double* h) override;
  std::string region_violation(double* param, int first,
                               const std::string& name) override;

  //--- The p AR coefficients whose polynomial has the inverse roots rho_.
  void find_coefficients(std::complex<double>* rho_, double* AR_);
  //--- The p inverse roots of the AR polynomial with the coefficients AR_;
  //    roots that the polynomial does not have (trailing coefficients below
  //    the machine epsilon) are 0, and so is the smallest root when
  //    |AR_p| < 1e-7 (p >= 2).
  void find_roots(double* AR_, std::complex<double>* rho_);
  //--- psi_[q+k] = sum_j c_j c_(j+|k|), c = [1, MA_1..MA_q], k = -q..q.
  void compute_psi(double* MA_, double* psi_);
  //--- Autocovariance at lags 0..m-1 for d = 0 and for d != 0.
  void ZindeWalsh(double* AR_, double* MA_, int m, double* t);
  void DoornikOoms(double* AR_, double d_, double* MA_, int m, double* t);
};

#endif
