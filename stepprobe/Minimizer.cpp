// Minimizer.cpp
//
// Minus the log-likelihood is minimised over the noise parameters with the
// AS 47 simplex. Its curvature at the estimate, by central differences,
// is the information matrix whose inverse gives the standard errors.
#include "Minimizer.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iomanip>
#include <iostream>
#include <limits>
#include <vector>

#include <boost/random/mersenne_twister.hpp>
#include <boost/random/uniform_real_distribution.hpp>

#include "Control.h"
#include "DesignMatrix.h"
#include "JSON.h"
#include "Lapack.h"
#include "Likelihood.h"
#include "NoiseModel.h"
#include "asa047.h"

//--- What the simplex sees where minus the log-likelihood is no finite
//    number (NaN from a solve that failed, an infinity from a driving noise
//    of 0): such a point counts as outside the admissible region. A NaN would
//    defeat every comparison in nelmin and end it "converged" on NaN; an
//    infinity turns its spread test into inf - inf. The value lies far above
//    any likelihood or range penalty (1e8 per unit of excess), and the spread
//    test, which squares deviations of up to n + 1 such values from their
//    mean, stays far below overflow.
static const double INADMISSIBLE_VALUE = 1.0e100;

double my_f(double* param)
{
  const double value = Likelihood::getInstance().compute(param);
  return std::fabs(value) < INADMISSIBLE_VALUE ? value : INADMISSIBLE_VALUE;
}

Minimizer::Minimizer(void)
{
  NoiseModel* noisemodel = NoiseModel::getInstance();
  Control* control = Control::getInstance("driftfit.ctl");

  Nnoise = noisemodel->Nnoise;
  param = new double[Nnoise];
  error = new double[Nnoise];
  for (int i = 0; i < Nnoise; i++) {
    param[i] = std::numeric_limits<double>::quiet_NaN();
    error[i] = std::numeric_limits<double>::quiet_NaN();
  }
  try {
    randomise_first_guess = control->get_bool("RandomiseFirstGuess");
  } catch (std::exception&) {
    randomise_first_guess = false;
  }
}

Minimizer::~Minimizer(void)
{
  delete[] param;
  delete[] error;
}

void Minimizer::get_param(double* param_out)
{
  for (int i = 0; i < Nnoise; i++) param_out[i] = param[i];
}

void Minimizer::fill_X(int k0, double step0, int k1, double step1, double* X)
{
  if (k0 < 0 || k0 >= Nnoise || k1 < 0 || k1 >= Nnoise) {
    std::cerr << "k0=" << k0 << ", k1=" << k1 << " : not right!" << std::endl;
    exit(EXIT_FAILURE);
  }
  for (int i = 0; i < Nnoise; i++) X[i] = param[i];
  X[k0] += step0;
  X[k1] += step1;
}

//---------------------------------------------------------------------------
// Second derivatives of minus the log-likelihood by central differences:
// on the diagonal with h = 0.001, dividing by h^2 = 1e-6; the mixed terms
// with h = 0.0005 along both parameters, dividing by 4 h^2 = 1e-6. A probe
// outside the admissible region would see the penalty, not the likelihood,
// so the computation gives up at the first such probe.
//---------------------------------------------------------------------------
void Minimizer::compute_inv_Fisher(double* H)
{
  Likelihood& likelihood = Likelihood::getInstance();
  NoiseModel* noisemodel = NoiseModel::getInstance();
  const std::size_t N = static_cast<std::size_t>(Nnoise);
  std::vector<double> X(N);

  auto f_at = [&](int k0, double s0, int k1, double s1) {
    fill_X(k0, s0, k1, s1, X.data());
    if (noisemodel->compute_penalty(X.data()) > 0.0) throw "out of range";
    return likelihood.compute(X.data());
  };

  const double f0 = likelihood.compute(param);
  for (int a = 0; a < Nnoise; a++) {
    for (int i = a; i < Nnoise; i++) {
      if (i == a) {
        const double f_plus = f_at(a, 0.001, a, 0.0);
        const double f_minus = f_at(a, -0.001, a, 0.0);
        H[a + a * N] = (f_plus + f_minus - 2.0 * f0) / 1.0e-6;
      } else {
        const double f1 = f_at(a, 0.0005, i, 0.0005);
        const double f2 = f_at(a, -0.0005, i, 0.0005);
        const double f3 = f_at(a, 0.0005, i, -0.0005);
        const double f4 = f_at(a, -0.0005, i, -0.0005);
        H[a + i * N] = H[i + a * N] = (f1 - f2 - f3 + f4) / 1.0e-6;
      }
    }
  }

  //--- A matrix that is not positive definite (a flat or saddle direction,
  //    or differences lost to rounding) has no meaningful inverse: its
  //    standard errors are unknown, not the output of a failed solve.
  const char uplo = 'U';
  const int n = Nnoise;
  int info = 0;
  dpotrf_(&uplo, &n, H, &n, &info);
  if (info == 0) dpotri_(&uplo, &n, H, &n, &info);
  if (info != 0) {
    std::cout << "Fisher matrix is not positive definite: standard errors "
                 "set to NaN"
              << std::endl;
    for (std::size_t k = 0; k < N; k++)
      H[k + k * N] = std::numeric_limits<double>::quiet_NaN();
  }

  likelihood.compute(param);  // leave the method in the state of the estimate
}

void Minimizer::compute_confidence_intervals(double* param_)
{
  const std::size_t N = static_cast<std::size_t>(Nnoise);
  std::vector<double> H(N * N, 0.0);

  try {
    compute_inv_Fisher(H.data());
  } catch (const char* text) {
    //--- An estimate at a bound of its region: the curvature there is not
    //    known, so neither are the standard errors (0 would claim certainty).
    std::cout << "Cannot compute Fisher matrix: " << text << std::endl;
    for (std::size_t k = 0; k < N; k++)
      H[k + k * N] = std::numeric_limits<double>::quiet_NaN();
  }
  for (std::size_t k = 0; k < N; k++) error[k] = std::sqrt(H[k + k * N]);

  Likelihood::getInstance().compute_L_and_ICs(param_);
  show_L_and_ICs();
}

void Minimizer::show_L_and_ICs(void)
{
  DesignMatrix* designmatrix = DesignMatrix::getInstance();
  JSON* json = JSON::getInstance("driftfit.json");
  MLEBase* mle = Likelihood::getInstance().estimator;
  int Ncols = 0;
  double* H = nullptr;

  designmatrix->get_H(Ncols, &H);  // only its column count is needed
  delete[] H;

  std::cout << std::endl << "Likelihood value" << std::endl;
  std::cout << "--------------------" << std::endl;
  std::cout << std::fixed << std::setprecision(3);
  std::cout << "min log(L)=" << mle->ln_L << std::endl;
  std::cout << "k         =" << Ncols << " + " << Nnoise << " + 1 = "
            << Ncols + Nnoise + 1 << std::endl;
  std::cout << "AIC       =" << mle->AIC << std::endl;
  std::cout << "BIC       =" << mle->BIC << std::endl;
  std::cout << "RMLE      =" << mle->RMLE << std::endl;
  std::cout << "BIC_c     =" << mle->BIC_c << std::endl;
  std::cout << "ln_det_I  =" << mle->ln_det_I << std::endl;
  std::cout << "ln_det_HH =" << mle->ln_det_HH << std::endl;

  json->write_double("ln_L", mle->ln_L, false);
  json->write_double("AIC", mle->AIC, false);
  json->write_double("BIC", mle->BIC, false);
  json->write_double("RMLE", mle->RMLE, false);
  json->write_double("BIC_c", mle->BIC_c, false);
  json->write_double("ln_det_I", mle->ln_det_I, false);
  json->write_double("ln_det_HH", mle->ln_det_HH, false);
}

void Minimizer::solve_without_noise_parameters(void)
{
  Likelihood& likelihood = Likelihood::getInstance();

  std::cout << "performing Ordinary Least-Squares" << std::endl;
  likelihood.compute_LeastSquares(param);
  NoiseModel::getInstance()->show(param, error,
                                  likelihood.estimator->driving_noise);
  likelihood.compute_L_and_ICs(param);
  show_L_and_ICs();
  std::cout << std::endl;
}

void Minimizer::run_simplex(void)
{
  const std::size_t N = static_cast<std::size_t>(Nnoise);
  std::vector<double> start(N, 0.1), step(N, 0.3), xmin(N, 0.0);

  if (randomise_first_guess) {
    //--- Default seed (5489): every run starts from the same values, all
    //    in [0.04, 0.29).
    boost::random::mt19937 engine;
    boost::random::uniform_real_distribution<double> uniform(0.0, 0.25);
    for (std::size_t i = 0; i < N; i++) start[i] = uniform(engine) + 0.04;
  }

  double ynewlo = 0.0;
  int icount = 0, numres = 0, IFAULT = 0;
  nelmin(my_f, Nnoise, start.data(), xmin.data(), &ynewlo, 1.0e-15,
         step.data(), 10, 1000, &icount, &numres, &IFAULT);

  std::printf("%5d", icount);
  for (std::size_t i = 0; i < N; i++) std::printf("%11.5f ", xmin[i]);
  std::printf("\n");
  std::cout << "  Return code IFAULT = " << IFAULT << std::endl << std::endl;
  std::cout << "  Estimate of minimizing value X*:" << std::endl;
  std::cout << "  F(X*) = " << ynewlo << std::endl << std::endl;
  std::cout << "  Number of iterations = " << icount << std::endl;
  std::cout << "  Number of restarts =   " << numres << std::endl;

  for (std::size_t i = 0; i < N; i++) param[i] = xmin[i];
  compute_confidence_intervals(param);
  NoiseModel::getInstance()->show(
      param, error, Likelihood::getInstance().estimator->driving_noise);
}

void Minimizer::solve(void)
{
  if (Nnoise == 0)
    solve_without_noise_parameters();
  else
    run_simplex();
  Likelihood::getInstance().show_leastsquares();
}
