// arfima_probe.cpp
//
// Drives one ARFIMA component in a process of its own, so that Python can
// compare its numbers with independent values and check its console text
// and fatal paths. The control file gives PhysicalUnit, AR_p and MA_q; D is
// the constructor argument (nan: d estimated, the "ARFIMA" row; 0: "ARMA").
//
//   arfima_probe CTL D cov M P...          autocovariance, lags 0..M-1, of
//                                          the slice P
//   arfima_probe CTL D penalty P...        penalty, then the clamped slice
//   arfima_probe CTL D roots AR...         the p inverse roots, "re im"
//   arfima_probe CTL D coefficients RE IM ...   AR from p inverse roots
//   arfima_probe CTL D impulse M           impulse response (console entry
//                                          of the missing values)
//   arfima_probe CTL D G W...              console entry, then G(W)
//   arfima_probe CTL D show SIGMA P... -- E...   the report
//   arfima_probe CTL D nparam              get_Nparam
//
// Numbers are printed one per line with 17 significant digits; lines that
// follow console prompts start with "= ".
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "ARFIMA.h"
#include "Control.h"
#include "JSON.h"
#include "probe_common.h"

void usage(void)
{
  std::cerr << "usage: arfima_probe CTL D command [arguments]" << std::endl;
  exit(EXIT_FAILURE);
}

int main(int argc, char** argv)
{
  if (argc < 4) usage();
  Control::getInstance(argv[1]);
  JSON::getInstance("arfima_probe.json");
  const double d = number(argv[2]);
  const std::string command = argv[3];
  std::vector<double> values;

  ARFIMA model(d);

  if (command == "nparam") {
    printf("%d\n", model.get_Nparam());
  } else if (command == "cov" && argc >= 5) {
    const int m = static_cast<int>(number(argv[4]));
    for (int i = 5; i < argc; i++) values.push_back(number(argv[i]));
    std::vector<double> t(m > 0 ? m : 1);
    model.get_covariance(values.empty() ? nullptr : values.data(), m,
                         t.data());
    for (int i = 0; i < m; i++) print(t[i]);
  } else if (command == "penalty") {
    for (int i = 4; i < argc; i++) values.push_back(number(argv[i]));
    print(model.compute_penalty(values.empty() ? nullptr : values.data()));
    for (double x : values) print(x);
  } else if (command == "roots") {
    for (int i = 4; i < argc; i++) values.push_back(number(argv[i]));
    std::vector<std::complex<double>> rho(values.size());
    model.find_roots(values.data(), rho.data());
    for (auto r : rho) printf("%.17g %.17g\n", r.real(), r.imag());
  } else if (command == "coefficients") {
    std::vector<std::complex<double>> rho;
    for (int i = 4; i + 1 < argc; i += 2)
      rho.emplace_back(number(argv[i]), number(argv[i + 1]));
    std::vector<double> AR(rho.size());
    model.find_coefficients(rho.data(), AR.data());
    for (double x : AR) print(x);
  } else if (command == "impulse" && argc == 5) {
    const int m = static_cast<int>(number(argv[4]));
    std::vector<double> h(m > 0 ? m : 1);
    model.compute_impulse_response(m, h.data());
    printf("\n");
    for (int i = 0; i < m; i++) printf("= %.17g\n", h[i]);
  } else if (command == "G") {
    std::vector<double> slice(model.get_Nparam() + 1);
    model.set_noise_parameters(slice.data());
    printf("\n");
    for (int i = 0; i < model.get_Nparam(); i++) printf("= slice %.17g\n", slice[i]);
    for (int i = 4; i < argc; i++) printf("= %.17g\n", model.compute_G(number(argv[i])));
  } else if (command == "show" && argc >= 5) {
    const double sigma = number(argv[4]);
    std::vector<double> err;
    bool second = false;
    for (int i = 5; i < argc; i++) {
      if (std::string(argv[i]) == "--") {
        second = true;
        continue;
      }
      (second ? err : values).push_back(number(argv[i]));
    }
    model.show(values.data(), err.data(), sigma);
  } else {
    usage();
  }
  return EXIT_SUCCESS;
}
