// mactrick_probe.cpp
//
// Runs the Toeplitz impulse response on an autocovariance read from
// standard input (whitespace-separated numbers, "nan" allowed) and prints
// h[0..m-1] one per line with 17 significant digits.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "mactrick.h"

int main(void)
{
  std::vector<double> gamma;
  std::string token;
  while (std::cin >> token) gamma.push_back(strtod(token.c_str(), nullptr));
  if (gamma.empty()) {
    std::cerr << "mactrick_probe: no autocovariance on standard input"
              << std::endl;
    return 2;
  }
  const int m = static_cast<int>(gamma.size());
  std::vector<double> h(m);
  mactrick(m, gamma.data(), h.data());
  for (double x : h) printf("%.17g\n", x);
  return EXIT_SUCCESS;
}
