// Minimizer.h
//
// Maximum-likelihood estimate of the noise parameters: the Nelder-Mead
// simplex on minus the log-likelihood, standard errors from a numerical
// information matrix, and the likelihood report. Without noise parameters
// the model is solved once by least squares.
#ifndef MINIMIZER_H
#define MINIMIZER_H

//--- The simplex objective: minus the log-likelihood of the process-wide
//    likelihood object at the noise parameters param (penalty included), or
//    1e100, the value of a point outside the admissible region, where that
//    is no finite number; never NaN.
double my_f(double* param);

class Minimizer
{
 private:
  int Nnoise;
  double* param;  // [Nnoise] the estimate, after solve
  double* error;  // [Nnoise] its standard errors
  bool randomise_first_guess;

  void fill_X(int k0, double step0, int k1, double step1, double* X);
  void compute_inv_Fisher(double* H);
  void compute_confidence_intervals(double* param_);
  void show_L_and_ICs(void);
  void solve_without_noise_parameters(void);
  void run_simplex(void);

 public:
  Minimizer(void);
  Minimizer(const Minimizer&) = delete;
  Minimizer& operator=(const Minimizer&) = delete;
  ~Minimizer(void);

  void solve(void);
  void get_param(double* param_out);
};

#endif
