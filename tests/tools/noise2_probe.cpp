// noise2_probe.cpp
//
// Drives one of the noise components GenGaussMarkov, Matern,
// VaryingPeriodic or PowerlawApprox alone, in a process of its own, so that
// Python can compare its numbers with independent computations and check
// its prompts and fatal paths.
//
//   noise2_probe CTL CLASS ARG OP ...
//     CLASS  GenGaussMarkov | Matern | VaryingPeriodic | PowerlawApprox
//     ARG    the constructor argument (d, or the period of VaryingPeriodic);
//            nan for an estimated d
//     OP     nparam            get_Nparam
//            cov M P...        autocovariance of lags 0..M-1 for the slice P
//            impulse M         impulse response of M coefficients
//            G W...            console entry, then the spectrum at each W
//            Graw W...         the spectrum at each W without console entry
//            Ggrid N           console entry, then the spectrum at the N
//                              midpoints -pi + (k + 1/2) 2pi/N
//            penalty P...      penalty, then the clamped slice
//            entry             console entry twice, then the slice
//
// Numbers are printed one per line with 17 significant digits, after a
// line "=== values" that separates them from the prompts.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "Control.h"
#include "GenGaussMarkov.h"
#include "Matern.h"
#include "PowerlawApprox.h"
#include "VaryingPeriodic.h"
#include "probe_common.h"

void usage(void)
{
  std::cerr << "usage: noise2_probe CTL CLASS ARG OP [arguments]" << std::endl;
  exit(2);
}

static void values_follow(void) { printf("\n=== values\n"); }

static NoiseModelBaseClass* build(const std::string& name, double arg)
{
  if (name == "GenGaussMarkov") return new GenGaussMarkov(arg);
  if (name == "Matern") return new Matern(arg);
  if (name == "VaryingPeriodic") return new VaryingPeriodic(arg);
  if (name == "PowerlawApprox") return new PowerlawApprox(arg);
  usage();
  return nullptr;
}

//--- A slice of the component's length (at least one entry, so that the
//    pointer is never null here), filled with a marker value.
static std::vector<double> slice_of(NoiseModelBaseClass* model)
{
  return std::vector<double>(model->get_Nparam() + 1, -999.0);
}

int main(int argc, char** argv)
{
  if (argc < 5) usage();
  Control::getInstance(argv[1]);
  NoiseModelBaseClass* model = build(argv[2], number(argv[3]));
  const std::string op = argv[4];

  if (op == "nparam") {
    printf("%d\n", model->get_Nparam());
  } else if (op == "cov" && argc >= 6) {
    const int m = static_cast<int>(number(argv[5]));
    std::vector<double> p = numbers(argc, argv, 6), t(m);
    p.push_back(-999.0);
    model->get_covariance(p.data(), m, t.data());
    values_follow();
    for (double x : t) print(x);
  } else if (op == "impulse" && argc == 6) {
    const int m = static_cast<int>(number(argv[5]));
    std::vector<double> h(m);
    model->compute_impulse_response(m, h.data());
    values_follow();
    for (double x : h) print(x);
  } else if (op == "G") {
    std::vector<double> p = slice_of(model);
    model->set_noise_parameters(p.data());
    values_follow();
    for (double w : numbers(argc, argv, 5)) print(model->compute_G(w));
  } else if (op == "Graw") {
    values_follow();
    for (double w : numbers(argc, argv, 5)) print(model->compute_G(w));
  } else if (op == "Ggrid" && argc == 6) {
    const int n = static_cast<int>(number(argv[5]));
    std::vector<double> p = slice_of(model);
    model->set_noise_parameters(p.data());
    values_follow();
    for (int k = 0; k < n; k++) {
      print(model->compute_G(-M_PI + (k + 0.5) * 2.0 * M_PI / n));
    }
  } else if (op == "penalty") {
    std::vector<double> p = numbers(argc, argv, 5);
    const double penalty = model->compute_penalty(p.data());
    values_follow();
    print(penalty);
    for (double x : p) print(x);
  } else if (op == "entry") {
    std::vector<double> p = slice_of(model);
    model->set_noise_parameters(p.data());
    model->set_noise_parameters(p.data());
    values_follow();
    for (double x : p) print(x);
  } else {
    usage();
  }
  delete model;
  return EXIT_SUCCESS;
}
