// NoiseModel.cpp
#include "NoiseModel.h"

#include <cblas.h>
#include <climits>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <iomanip>
#include <iostream>
#include <vector>

#include <boost/random/normal_distribution.hpp>

#include "ARFIMA.h"
#include "Control.h"
#include "GenGaussMarkov.h"
#include "JSON.h"
#include "Matern.h"
#include "Powerlaw.h"
#include "PowerlawApprox.h"
#include "VaryingPeriodic.h"
#include "White.h"

//--- Cost per unit distance of a fraction angle outside its region.
static const double angle_penalty_scale = 1.0e8;

NoiseModel* NoiseModel::getInstance(void)
{
  static NoiseModel theNoiseModel;
  return &theNoiseModel;
}

NoiseModel::NoiseModel(void)
    : NaN(std::sqrt(-1.0)), half_pi(M_PI / 2.0), repeatable(false), Nnoise(0),
      Nmodels(0), Nparams(nullptr), fraction(nullptr), impulse(nullptr),
      work(nullptr), sigma(std::sqrt(-1.0)), models(nullptr),
      transfer(nullptr), spectrum(nullptr), plan_backward(nullptr),
      plan_forward(nullptr), m_sim(0)
{
  Control* control = Control::getInstance("driftfit.ctl");
  std::vector<std::string> listed(MAX_LISTED);
  try {
    control->get_string("PhysicalUnit", unit);
    control->get_name_list("NoiseModels", listed.data(), Nmodels, MAX_LISTED);
  } catch (std::exception& e) {
    std::cerr << e.what() << std::endl;
    exit(EXIT_FAILURE);
  }
  for (int i = 0; i < Nmodels; i++) {
    std::cout << i << ") " << listed[i] << std::endl;
  }
  try {
    repeatable = control->get_bool("RepeatableNoise");
  } catch (std::exception&) {
    repeatable = false;
  }

  if (Nmodels < 1) {
    std::cerr << "No noise model was specified!" << std::endl;
    exit(EXIT_FAILURE);
  } else if (Nmodels > MAX_MODELS) {
    std::cerr << "Only up to 5 noise models can be specified!" << std::endl;
    exit(EXIT_FAILURE);
  }
  for (int i = 0; i < Nmodels; i++) names[i] = listed[i];

  Nnoise = Nmodels - 1;  // the fraction angles
  models = new NoiseModelBaseClass*[Nmodels];
  Nparams = new int[Nmodels];
  fraction = new double[Nmodels];
  for (int i = 0; i < Nmodels; i++) {
    models[i] = nullptr;
    Nparams[i] = 0;
    fraction[i] = NaN;
  }

  for (int i = 0; i < Nmodels; i++) {
    models[i] = create_component(names[i]);
    if (models[i] == nullptr) {
      std::cerr << "Unknown noise model: " << names[i] << std::endl;
      exit(EXIT_FAILURE);
    }
    Nparams[i] = models[i]->get_Nparam();
    Nnoise += Nparams[i];
  }

  // Seed 0 makes the simulated noise repeatable; otherwise it changes with
  // the second at which the run started.
  const std::uint32_t seed =
      repeatable ? 0u : static_cast<std::uint32_t>(std::time(nullptr));
  generator.seed(seed);
}

//--- d of the power-law forms that take it from kappa_fixed: absent means
//    that d is estimated. A value that is no number ends the run in the
//    reader.
double NoiseModel::d_from_kappa_fixed(void)
{
  Control* control = Control::getInstance("driftfit.ctl");
  try {
    return -0.5 * control->get_double("kappa_fixed");
  } catch (std::exception&) {
    return NaN;
  }
}

//--- The component that a name of NoiseModels stands for, or null when no
//    component accepts the name. Names are matched exactly, case included.
NoiseModelBaseClass* NoiseModel::create_component(const std::string& name)
{
  // One row per accepted name: the name and the component it builds.
  if (name == "White") return new White();
  if (name == "Powerlaw") return new Powerlaw(d_from_kappa_fixed());
  if (name == "Flicker") return new Powerlaw(0.5);
  if (name == "RandomWalk") return new Powerlaw(1.0);
  if (name == "GGM") return new GenGaussMarkov(d_from_kappa_fixed());
  if (name == "FlickerGGM") return new GenGaussMarkov(0.5);
  if (name == "RandomWalkGGM") return new GenGaussMarkov(1.0);
  if (name == "PowerlawApprox") return new PowerlawApprox(NaN);
  if (name == "Matern") return new Matern(d_from_kappa_fixed());
  if (name == "VaryingAnnual") return new VaryingPeriodic(365.25);
  if (name == "VaryingSemiAnnual") return new VaryingPeriodic(182.625);
  if (name == "ARFIMA") return new ARFIMA(NaN);
  if (name == "ARMA") return new ARFIMA(0.0);
  return nullptr;
}

NoiseModel::~NoiseModel(void)
{
  if (impulse != nullptr) {
    fftw_free(impulse);
    fftw_free(work);
    fftw_free(transfer);
    fftw_free(spectrum);
    fftw_destroy_plan(plan_backward);
    fftw_destroy_plan(plan_forward);
  }
  if (models != nullptr) {
    for (int i = 0; i < Nmodels; i++) delete models[i];
  }
  delete[] models;
  delete[] Nparams;
  delete[] fraction;
}

//--- First entry of component i's slice: after the n-1 angles and the
//    slices of the components before it.
int NoiseModel::slice_start(int i) const
{
  int s = Nmodels - 1;
  for (int j = 0; j < i; j++) s += Nparams[j];
  return s;
}

//--- Pointer to component i's slice; stays null for an empty vector.
double* NoiseModel::slice(double* param, int i) const
{
  return param == nullptr ? nullptr : param + slice_start(i);
}

double NoiseModel::compute_fraction(int i, double* param)
{
  if (Nmodels == 1) return 1.0;
  double a = 1.0;
  for (int k = 0; k < i; k++) a *= std::sin(half_pi * param[k]);
  if (i < Nmodels - 1) a *= std::cos(half_pi * param[i]);
  return a * a;
}

void NoiseModel::get_covariance(double* param, int m, double* t)
{
  double* scratch = new double[m];
  for (int j = 0; j < m; j++) t[j] = 0.0;
  for (int i = 0; i < Nmodels; i++) {
    models[i]->get_covariance(slice(param, i), m, scratch);
    cblas_daxpy(m, compute_fraction(i, param), scratch, 1, t, 1);
  }
  delete[] scratch;
}

//--- Every angle must be non-negative; only the first is bounded above, the
//    later ones enter through sin^2 and cos^2 and need no upper bound.
double NoiseModel::angle_penalty(int k, double& theta) const
{
  if (theta < 0.0) {
    const double penalty = angle_penalty_scale * (0.0 - theta);
    theta = 0.0;
    return penalty;
  } else if (k == 0 && theta > 1.0) {
    const double penalty = angle_penalty_scale * (theta - 1.0);
    theta = 1.0;
    return penalty;
  }
  return 0.0;
}

double NoiseModel::compute_penalty(double* param)
{
  double penalty = 0.0;
  for (int k = 0; k < Nmodels - 1; k++) penalty += angle_penalty(k, param[k]);
  for (int i = 0; i < Nmodels; i++) {
    penalty += models[i]->compute_penalty(slice(param, i));
  }
  return penalty;
}

std::string NoiseModel::region_violations(double* param)
{
  std::string text;
  for (int k = 0; k < Nmodels - 1; k++) {
    double theta = param[k];
    if (angle_penalty(k, theta) > 0.0) {
      const std::string region =
          k == 0 ? NoiseModelBaseClass::interval_text(0.0, 1.0)
                 : exact_text(0.0) + " or more";
      text += NoiseModelBaseClass::outside_region_text(
          k, "fraction angle theta_" + std::to_string(k), param[k], region);
    }
  }
  for (int i = 0; i < Nmodels; i++) {
    text += models[i]->region_violation(slice(param, i), slice_start(i),
                                        names[i]);
  }
  return text;
}

void NoiseModel::show(double* param, double* error, double sigma_)
{
  JSON* json = JSON::getInstance("driftfit.json");
  std::cout << std::endl << "Noise models" << std::endl;
  std::cout << "------------" << std::endl;
  json->start_dictionary("NoiseModel");
  for (int i = 0; i < Nmodels; i++) {
    json->start_dictionary(names[i]);
    const double f = compute_fraction(i, param);
    std::cout << names[i] << ":" << std::endl;
    std::cout << "fraction  = " << std::fixed << std::setprecision(5) << f
              << std::endl;
    models[i]->show(slice(param, i), slice(error, i), std::sqrt(f) * sigma_);
    std::cout << std::endl;
    json->write_double("fraction", f, true);
    json->end_dictionary(i == Nmodels - 1);
  }
  json->end_dictionary(false);
}

//--- Prompt for the fraction of component i. A negative fraction has no
//    real square root in the simulation and would turn every simulated
//    sample into NaN, so it ends the run here.
double NoiseModel::read_fraction(int i)
{
  std::cout << "Enter fraction for model " << names[i] << ": ";
  const double f =
      NoiseModelBaseClass::read_console_double("the fraction of " + names[i]);
  if (!(f >= 0.0)) {
    std::cerr << "The fraction of " << names[i]
              << " must not be negative: " << f << std::endl;
    exit(EXIT_FAILURE);
  }
  return f;
}

void NoiseModel::set_noise_parameters(double* param)
{
  // The fractions are used as typed: not normalised, not turned into angles.
  for (int i = 0; i < Nmodels; i++) fraction[i] = read_fraction(i);
  for (int i = 0; i < Nmodels; i++) {
    std::cout << std::endl << names[i] << ":" << std::endl;
    models[i]->set_noise_parameters(slice(param, i));
  }
}

double NoiseModel::compute_G(double lambda)
{
  double G = 0.0;
  //--- A component with fraction 0 adds nothing, also at its pole at
  //    frequency 0, where 0 times inf would turn the sum into NaN.
  for (int i = 0; i < Nmodels; i++) {
    if (fraction[i] != 0.0) G += fraction[i] * models[i]->compute_G(lambda);
  }
  return G;
}

void NoiseModel::setup_MonteCarlo(int m)
{
  if (m_sim != 0) {
    std::cerr << "setup_MonteCarlo: the simulation is already set up"
              << std::endl;
    exit(EXIT_FAILURE);
  }
  // FFTW takes the transform length 2m as an int.
  if (!(m >= 1 && m <= INT_MAX / 2)) {
    std::cerr << "setup_MonteCarlo: invalid series length " << m << std::endl;
    exit(EXIT_FAILURE);
  }
  if (std::isnan(sigma)) {
    std::cout << "Enter sigma of driving white noise: ";
    sigma = NoiseModelBaseClass::read_console_double(
        "the sigma of the driving white noise");
  }
  for (int i = 0; i < Nmodels; i++) {
    if (std::isnan(fraction[i])) fraction[i] = read_fraction(i);
  }

  const std::size_t n = static_cast<std::size_t>(m);
  impulse = static_cast<double*>(fftw_malloc(2 * n * sizeof(double)));
  work = static_cast<double*>(fftw_malloc(2 * n * sizeof(double)));
  transfer = static_cast<fftw_complex*>(fftw_malloc(
      static_cast<std::size_t>(Nmodels) * (n + 1) * sizeof(fftw_complex)));
  spectrum =
      static_cast<fftw_complex*>(fftw_malloc((n + 1) * sizeof(fftw_complex)));
  if (impulse == nullptr || work == nullptr || transfer == nullptr ||
      spectrum == nullptr) {
    std::cerr << "setup_MonteCarlo: could not allocate the buffers of "
              << m << " samples" << std::endl;
    exit(EXIT_FAILURE);
  }
  // FFTW_ESTIMATE neither times the machine nor touches the buffers.
  plan_forward = fftw_plan_dft_r2c_1d(2 * m, work, spectrum, FFTW_ESTIMATE);
  plan_backward = fftw_plan_dft_c2r_1d(2 * m, spectrum, work, FFTW_ESTIMATE);
  m_sim = m;

  // Padding with m zeros makes the circular convolution of length 2m equal
  // the linear one on the first m samples: the series starts from rest.
  for (int i = 0; i < Nmodels; i++) {
    std::cout << std::endl << names[i] << ":" << std::endl;
    models[i]->compute_impulse_response(m, impulse);
    for (std::size_t j = n; j < 2 * n; j++) impulse[j] = 0.0;
    fftw_execute_dft_r2c(plan_forward, impulse, transfer + i * (n + 1));
  }
  std::cout << "Setup completed..." << std::endl;
}

void NoiseModel::check_AR_stationarity(double* param)
{
  for (int i = 0; i < Nmodels; i++) {
    if (names[i] != "ARFIMA" && names[i] != "ARMA") continue;
    //--- With d = 0 on a copy, the autocovariance takes the exact ARMA
    //    path, which tests the inverse roots as every likelihood
    //    evaluation does; lag 0 is all it has to compute. "ARFIMA" keeps
    //    its d last in the slice.
    const double* s = slice(param, i);
    std::vector<double> copy(s, s + Nparams[i]);
    if (names[i] == "ARFIMA") copy.back() = 0.0;
    double variance;
    models[i]->get_covariance(copy.data(), 1, &variance);
  }
}

void NoiseModel::create_noise(int m, double* y)
{
  if (!(m_sim != 0 && m == m_sim)) {
    std::cerr << "create_noise: series length " << m
              << " differs from the set-up's " << m_sim << std::endl;
    exit(EXIT_FAILURE);
  }
  const std::size_t n = static_cast<std::size_t>(m);
  boost::random::normal_distribution<double> standard_normal(0.0, 1.0);
  // fftw_complex is laid out as std::complex<double>.
  std::complex<double>* Y = reinterpret_cast<std::complex<double>*>(spectrum);

  for (std::size_t j = 0; j < n; j++) y[j] = 0.0;
  for (int i = 0; i < Nmodels; i++) {
    const std::complex<double>* H =
        reinterpret_cast<std::complex<double>*>(transfer + i * (n + 1));
    for (std::size_t j = n; j < 2 * n; j++) work[j] = 0.0;
    for (std::size_t j = 0; j < n; j++) work[j] = standard_normal(generator);
    fftw_execute_dft_r2c(plan_forward, work, spectrum);
    for (std::size_t k = 0; k <= n; k++) Y[k] *= H[k];
    fftw_execute_dft_c2r(plan_backward, spectrum, work);
    cblas_daxpy(m, std::sqrt(fraction[i]), work, 1, y, 1);
  }
  // The inverse transform is unnormalised: divide by its length 2m.
  cblas_dscal(m, sigma / (2.0 * m), y, 1);
}
