// welch_probe.cpp
//
// Builds the Welch estimator of the noisecurve program in a process of its
// own and applies it to a series read from a file, so that Python can
// compare the estimate with scipy and check the constructor's messages.
//   welch_probe CONTROLFILE N SEGMENTS FS [SERIESFILE]
// The series file holds at least N numbers ("nan" marks a missing one).
// Output after the estimator's own lines: "G j f[j] G[j]" per bin and
// "variance v", all with 17 significant digits.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "../../noisecurve/Spectrum.cpp"

static std::vector<double> read_series(const char* filename, long n)
{
  std::ifstream in(filename);
  std::vector<double> y;
  std::string token;
  while (static_cast<long>(y.size()) < n && in >> token) {
    y.push_back(std::strtod(token.c_str(), nullptr));  // strtod reads "nan"
  }
  if (static_cast<long>(y.size()) < n) {
    std::cerr << "welch_probe: " << filename << " holds fewer than " << n
              << " numbers" << std::endl;
    exit(2);
  }
  return y;
}

int main(int argc, char* argv[])
{
  if (argc < 5) {
    std::cerr << "usage: welch_probe CONTROLFILE N SEGMENTS FS [SERIESFILE]"
              << std::endl;
    return 2;
  }
  Control::getInstance(argv[1]);
  const int n = std::atoi(argv[2]);
  const int segments = std::atoi(argv[3]);
  const double fs = std::strtod(argv[4], nullptr);

  Spectrum spectrum(n, segments, fs);
  if (argc < 6) return 0;

  std::vector<double> y = read_series(argv[5], n);
  const int nf = (n / segments) / 2 + 1;
  std::vector<double> G(nf), f(nf);
  const double variance = spectrum.welch(y.data(), G.data());
  spectrum.get_freq(f.data());
  std::cout.flush();
  for (int j = 0; j < nf; j++) {
    std::printf("G %d %.17g %.17g\n", j, f[j], G[j]);
  }
  std::printf("variance %.17g\n", variance);
  return 0;
}
