// noise_probe.cpp
//
// Drives the combined noise model or one noise component in a process of
// its own, so that Python can compare its numbers with closed forms and
// check its console text and fatal paths.
//
//   noise_probe CTL nnoise
//   noise_probe CTL covariance M P...        autocovariance, lags 0..M-1
//   noise_probe CTL fractions N P...         f(0..N-1) from the angles P
//   noise_probe CTL penalty P...             penalty, then the clamped P
//   noise_probe CTL show SIGMA P... -- E...  report (after the time series)
//   noise_probe CTL spectrum W...            console entry, then G(W)
//   noise_probe CTL simulate M R             set-up, then R realisations
//   noise_probe CTL component NAME D OP ...  White or Powerlaw(D) alone:
//       OP = cov M X | impulse M | G W... | penalty X | nparam
//       (X: the slice entry, read only when D is nan)
//
// Numbers are printed one per line with 17 significant digits; lines of
// the program itself that follow console prompts start with "= ".
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "Control.h"
#include "JSON.h"
#include "NoiseModel.h"
#include "Observations.h"
#include "Powerlaw.h"
#include "White.h"
#include "probe_common.h"

void usage(void)
{
  std::cerr << "usage: noise_probe CTL command [arguments]" << std::endl;
  exit(EXIT_FAILURE);
}

static double* data_or_null(std::vector<double>& v)
{
  return v.empty() ? nullptr : v.data();
}

static int run_component(int argc, char** argv)
{
  if (argc < 6) usage();
  const std::string name = argv[3];
  NoiseModelBaseClass* model = nullptr;
  if (name == "White")
    model = new White();
  else if (name == "Powerlaw")
    model = new Powerlaw(number(argv[4]));
  else
    usage();

  const std::string op = argv[5];
  if (op == "cov" && argc == 8) {
    const int m = static_cast<int>(number(argv[6]));
    std::vector<double> p = {number(argv[7])}, t(m);
    model->get_covariance(p.data(), m, t.data());
    for (double x : t) print(x);
  } else if (op == "impulse" && argc == 7) {
    const int m = static_cast<int>(number(argv[6]));
    std::vector<double> h(m);
    model->compute_impulse_response(m, h.data());
    for (double x : h) print(x);
  } else if (op == "G") {
    // The spectrum uses the entered value; fixed ones need no input.
    std::vector<double> p(1, 0.0);
    model->set_noise_parameters(p.data());
    printf("\n");
    for (double w : numbers(argc, argv, 6)) print(model->compute_G(w));
  } else if (op == "penalty" && argc == 7) {
    std::vector<double> p = {number(argv[6])};
    print(model->compute_penalty(p.data()));
    print(p[0]);
  } else if (op == "nparam") {
    printf("%d\n", model->get_Nparam());
  } else {
    usage();
  }
  delete model;
  return EXIT_SUCCESS;
}

static int run_show(NoiseModel* noise, int argc, char** argv)
{
  if (argc < 4) usage();
  const double sigma = number(argv[3]);
  std::vector<double> p, e;
  int i = 4;
  for (; i < argc && std::string(argv[i]) != "--"; i++) p.push_back(number(argv[i]));
  for (i++; i < argc; i++) e.push_back(number(argv[i]));
  Observations::getInstance();  // its summary precedes the marker
  std::cout << "=== report" << std::endl;
  // The writer closes the object after the report's last member itself.
  noise->show(data_or_null(p), data_or_null(e), sigma);
  return EXIT_SUCCESS;
}

int main(int argc, char** argv)
{
  if (argc < 3) usage();
  Control::getInstance(argv[1]);
  JSON::getInstance("noise_probe.json");
  const std::string command = argv[2];
  if (command == "component") return run_component(argc, argv);

  NoiseModel* noise = NoiseModel::getInstance();
  if (command == "nnoise") {
    printf("%d\n", noise->Nnoise);
  } else if (command == "covariance" && argc >= 4) {
    const int m = static_cast<int>(number(argv[3]));
    std::vector<double> p = numbers(argc, argv, 4), t(m);
    noise->get_covariance(data_or_null(p), m, t.data());
    for (double x : t) print(x);
  } else if (command == "fractions" && argc >= 4) {
    const int n = static_cast<int>(number(argv[3]));
    std::vector<double> p = numbers(argc, argv, 4);
    for (int i = 0; i < n; i++) print(noise->compute_fraction(i, data_or_null(p)));
  } else if (command == "penalty") {
    std::vector<double> p = numbers(argc, argv, 3);
    print(noise->compute_penalty(data_or_null(p)));
    for (double x : p) print(x);
  } else if (command == "show") {
    return run_show(noise, argc, argv);
  } else if (command == "spectrum") {
    std::vector<double> p(noise->Nnoise, 0.0);
    noise->set_noise_parameters(data_or_null(p));
    printf("\n=== parameters\n");
    for (double x : p) print(x);
    printf("=== spectrum\n");
    for (double w : numbers(argc, argv, 3)) print(noise->compute_G(w));
  } else if (command == "simulate" && argc == 5) {
    const int m = static_cast<int>(number(argv[3]));
    const int R = static_cast<int>(number(argv[4]));
    noise->setup_MonteCarlo(m);
    printf("=== realisations\n");
    std::vector<double> y(m);
    for (int r = 0; r < R; r++) {
      noise->create_noise(m, y.data());
      for (int j = 0; j < m; j++) printf(j + 1 < m ? "%.17g " : "%.17g\n", y[j]);
    }
  } else {
    usage();
  }
  return EXIT_SUCCESS;
}
