// numerics_probe.cpp
//
// Drives the zero finder and the Gauss hypergeometric function in a process
// of their own, so that Python can compare them with mpmath and check their
// fatal paths.
//
//   numerics_probe roots C0 C1 ... Cn      zeros of C0 + C1 x + ... + Cn x^n
//       prints the status, the count, then one "re im" line per zero
//   numerics_probe finder C0 ... Cn        the same through the finder
//       directly, with the degree n (no trimming)
//   numerics_probe hyp METHOD A B C Z      METHOD: compute, _2F1, single,
//       taylor, rk4; A B C Z are complex, each given as "re im"
//   numerics_probe is_integer X            1 or 0
//   numerics_probe lngamma X               real and imaginary part
//
// Numbers are printed with 17 significant digits.
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "HyperGeo.h"
#include "Polynomial.h"
#include "PolynomialRootFinder.h"
#include "probe_common.h"

void usage(void)
{
  std::cerr << "usage: numerics_probe roots|finder|hyp|is_integer|lngamma ..."
            << std::endl;
  exit(EXIT_FAILURE);
}

static std::complex<double> complex_at(char** argv, int i)
{
  return std::complex<double>(number(argv[i]), number(argv[i + 1]));
}

static void print_zeros(int status, int count, const std::vector<double>& re,
                        const std::vector<double>& im)
{
  printf("%d\n%d\n", status, count);
  for (std::size_t i = 0; i < re.size(); i++)
    printf("%.17g %.17g\n", re[i], im[i]);
}

int main(int argc, char** argv)
{
  if (argc < 3) usage();
  const std::string command = argv[1];

  if (command == "roots" || command == "finder") {
    std::vector<double> coefficients;
    for (int i = 2; i < argc; i++) coefficients.push_back(number(argv[i]));
    const int degree = static_cast<int>(coefficients.size()) - 1;
    // NaN marks entries the finder did not write.
    std::vector<double> re(degree > 0 ? degree : 0, NAN);
    std::vector<double> im(degree > 0 ? degree : 0, NAN);
    int count = -1;
    int status;
    if (command == "roots") {
      Polynomial polynomial;
      polynomial.SetCoefficients(coefficients.data(), degree);
      status = polynomial.FindRoots(re.data(), im.data(), &count);
    } else {
      PolynomialRootFinder finder;
      status = finder.FindRoots(coefficients.data(), degree, re.data(),
                                im.data(), &count);
    }
    print_zeros(status, count, re, im);
    return 0;
  }

  HyperGeo hyper;
  if (command == "hyp") {
    if (argc != 11) usage();
    const std::string method = argv[2];
    const std::complex<double> a = complex_at(argv, 3), b = complex_at(argv, 5),
                               c = complex_at(argv, 7), z = complex_at(argv, 9);
    std::complex<double> F;
    try {
    if (method == "compute")
      F = hyper.compute(a, b, c, z);
    else if (method == "_2F1")
      F = hyper._2F1(a, b, c, z);
    else if (method == "single")
      F = hyper.singlefraction2F1(a, b, c, z);
    else if (method == "taylor")
      F = hyper.TaylorB(a, b, c, z);
    else if (method == "rk4")
      F = hyper.RK4(a, b, c, z);
    else
      usage();
    } catch (std::exception& e) {
      // The series routines report by exception; show it as a handler would.
      std::cerr << e.what() << std::endl;
      return EXIT_FAILURE;
    }
    printf("%.17g %.17g\n", F.real(), F.imag());
    return 0;
  }
  if (command == "is_integer" && argc == 3) {
    printf("%d\n", hyper.is_integer(number(argv[2])) ? 1 : 0);
    return 0;
  }
  if (command == "lngamma" && argc == 4) {
    const std::complex<double> g = hyper.lngamma(complex_at(argv, 2));
    printf("%.17g %.17g\n", g.real(), g.imag());
    return 0;
  }
  usage();
}
