// Likelihood.cpp
//
// Chooses the likelihood method, announces it and owns the method object.
#include "Likelihood.h"

#include <omp.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <iomanip>
#include <iostream>

#include "AmmarGrag.h"
#include "BlasThreads.h"
#include "Control.h"
#include "DesignMatrix.h"
#include "FullCov.h"
#include "Observations.h"

namespace {

//--- The method that computes the per-epoch offset criterion of the search:
//    only the fast method has it.
const char* const SEARCH_METHOD = "AmmarGrag";

}  // namespace

//---!!-------------------------------------------------------------------!!
Likelihood::Likelihood(void) : estimator(nullptr)
//---!!-------------------------------------------------------------------!!
{
  Control* control = Control::getInstance("driftfit.ctl");
  Observations& observations = Observations::getInstance();

  //--- Without a choice in the control file the fast method is used unless
  //    at least half of the epochs are missing: the gap correction grows
  //    with the cube of the number of gaps.
  try {
    control->get_string("LikelihoodMethod", method);
  } catch (std::exception&) {
    const double fraction = static_cast<double>(observations.get_Ngaps()) /
                            static_cast<double>(observations.get_m());
    method = (fraction < 0.5 ? "AmmarGrag" : "FullCov");
  }

  std::cout << std::endl
            << "----------------" << std::endl
            << "  " << method << std::endl
            << "----------------" << std::endl;

  create_method();
}

//---!!-------------------------------------------------------------------!!
Likelihood::~Likelihood(void)
//---!!-------------------------------------------------------------------!!
{
  delete estimator;
}

//---!!-------------------------------------------------------------------!!
Likelihood& Likelihood::getInstance(void)
//---!!-------------------------------------------------------------------!!
{
  static Likelihood theLikelihood;
  return theLikelihood;
}

//---!!-------------------------------------------------------------------!!
void Likelihood::check_memory(const std::string& name) const
//---!!-------------------------------------------------------------------!!
{
  //--- What the method's arrays will hold, in doubles, from the sizes of the
  //    series (m epochs, g gaps, N observed), the design matrix (P columns)
  //    and the threads, counted generously: the fast method holds its copies
  //    of H, A H, B H and their transforms (about 7 m P), the g x g gap block
  //    and its inverse in the offset search (2 g^2), and per thread some
  //    FFT work of length about 2m; the full-covariance method the N x N
  //    covariance. Beyond the machine's memory the run would swap for hours
  //    or be killed: an epoch far from the others (a mistyped date) fills
  //    thousands of gaps, for instance.
  Observations& observations = Observations::getInstance();
  const double m = observations.get_m();
  const double g = observations.get_Ngaps();
  const double N = m - g;
  const double P = DesignMatrix::getInstance()->get_Ncols();
  const double threads =
      std::min(omp_get_max_threads(), BlasThreads::MAX_THREADS);
  double doubles = 0.0;
  if (name == "AmmarGrag") {
    doubles = 2.0 * g * g + 7.0 * m * P + m * (30.0 + 12.0 * threads);
  } else {
    doubles = N * N + 3.0 * N * P + 2.0 * m * P + 10.0 * m;
  }
  const double needed = 8.0 * doubles;
  const double available = static_cast<double>(sysconf(_SC_PHYS_PAGES)) *
                           static_cast<double>(sysconf(_SC_PAGE_SIZE));
  if (!(available > 0.0) || needed <= available) return;

  const double GB = 1.0e9;
  std::cerr << std::fixed << std::setprecision(1) << "Likelihood method "
            << name << " needs about " << needed / GB
            << " GB of memory for this series (" << static_cast<long>(m)
            << " epochs of which " << static_cast<long>(g) << " are gaps, "
            << static_cast<long>(P) << " parameters), more than the "
            << available / GB << " GB of this machine." << std::endl;
  if (name != method) {
    std::cerr << "The offset search runs on the fast method (" << name
              << "), whichever method estimates the noise." << std::endl;
  }
  if (g > N) {
    std::cerr << "Check the first and last epochs of the series: one far "
                 "from the others (a mistyped date) fills the span between "
                 "with gaps."
              << std::endl;
  } else if (name == "FullCov") {
    std::cerr << "The fast method (LikelihoodMethod AmmarGrag) needs much "
                 "less memory."
              << std::endl;
  }
  exit(EXIT_FAILURE);
}

//---!!-------------------------------------------------------------------!!
void Likelihood::create_method(void)
//---!!-------------------------------------------------------------------!!
{
  //--- The design matrix is the method's to build first; its size is
  //    needed for the memory check before any large array is allocated.
  if (method == "AmmarGrag" || method == "FullCov") {
    DesignMatrix::getInstance();
    check_memory(method);
    //--- The offset search rebuilds the fast method whichever method
    //    estimates (reset_method); its memory is checked now, so that a
    //    series it cannot hold fails before an estimation of minutes.
    if (method != SEARCH_METHOD) check_memory(SEARCH_METHOD);
  }
  if (method == "AmmarGrag") {
    estimator = new AmmarGrag();
  } else if (method == "FullCov") {
    estimator = new FullCov();
  } else {
    std::cerr << "Unkown Likelihood Method: " << method << std::endl;
    exit(EXIT_FAILURE);
  }
}

//---!!-------------------------------------------------------------------!!
double Likelihood::compute(double* param)
//---!!-------------------------------------------------------------------!!
{
  return estimator->compute(param);
}

//---!!-------------------------------------------------------------------!!
void Likelihood::compute_LeastSquares(double* param)
//---!!-------------------------------------------------------------------!!
{
  estimator->compute_LeastSquares(param);
}

//---!!-------------------------------------------------------------------!!
void Likelihood::show_leastsquares(void)
//---!!-------------------------------------------------------------------!!
{
  estimator->show_leastsquares();
}

//---!!-------------------------------------------------------------------!!
void Likelihood::compute_L_and_ICs(double* param)
//---!!-------------------------------------------------------------------!!
{
  estimator->compute_L_and_ICs(param);
}

//---!!-------------------------------------------------------------------!!
void Likelihood::reset_method(void)
//---!!-------------------------------------------------------------------!!
{
  //--- The new method object copies the series and the design matrix as they
  //    are now (the offset search has rebuilt the design matrix). It is the
  //    fast method whichever method estimated the noise: the search needs
  //    its per-epoch criterion, and at the same noise parameters both
  //    methods give the same likelihood to rounding.
  delete estimator;
  estimator = nullptr;
  method = SEARCH_METHOD;
  create_method();
}
