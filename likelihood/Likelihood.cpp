// Likelihood.cpp
//
// Chooses the likelihood method, announces it and owns the method object.
#include "Likelihood.h"

#include <cstdlib>
#include <exception>
#include <iostream>

#include "AmmarGrag.h"
#include "Control.h"
#include "FullCov.h"
#include "Observations.h"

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
void Likelihood::create_method(void)
//---!!-------------------------------------------------------------------!!
{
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
  //    are now (the offset search has rebuilt the design matrix).
  delete estimator;
  estimator = nullptr;
  create_method();
}
