// designmatrix_probe.cpp
//
// Drives the design matrix in a process of its own, for the Python checks.
//
//   designmatrix_probe amp a b sigma        amplitude and its deviation
//   designmatrix_probe CTL matrix           dimensions, then per epoch
//                                           t, x and the row of H; then F
//   designmatrix_probe CTL report           reads Ncols estimates and Ncols
//                                           errors from standard input and
//                                           prints the results report
//   designmatrix_probe CTL xhat             reads Ncols estimates and has the
//                                           fitted model written (OutputFile)
//   designmatrix_probe CTL rebuild          adds an offset at the second
//                                           epoch and rebuilds the matrix
//   designmatrix_probe CTL F                asks for the gap matrix
//
// Numbers are printed with 17 significant digits so that Python sees the
// doubles themselves.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "Control.h"
#include "DesignMatrix.h"
#include "JSON.h"
#include "Observations.h"

static void print_matrix(void)
{
  DesignMatrix* dm = DesignMatrix::getInstance();
  Observations& observations = Observations::getInstance();
  int m = 0, Ncols = 0;
  double *t = nullptr, *x = nullptr, *H = nullptr, *F = nullptr;
  observations.get_values(m, &t, &x);
  dm->get_H(Ncols, &H);
  const int Ngaps = observations.get_Ngaps();
  if (Ngaps > 0) dm->get_F(&F);

  printf("m %d Ncols %d Ngaps %d first_offset_col %d\n", m, Ncols, Ngaps,
         DesignMatrix::first_offset_col);
  for (long i = 0; i < m; i++) {
    printf("H %.17g %.17g", t[i], x[i]);
    for (long j = 0; j < Ncols; j++) printf(" %.17g", H[i + j * m]);
    printf("\n");
  }
  for (long i = 0; i < m && F != nullptr; i++) {
    printf("F");
    for (long k = 0; k < Ngaps; k++) printf(" %.17g", F[i + k * m]);
    printf("\n");
  }
  delete[] t;
  delete[] x;
  delete[] H;
  delete[] F;
}

static void report(void)
{
  DesignMatrix* dm = DesignMatrix::getInstance();
  int Ncols = 0;
  double* H = nullptr;
  dm->get_H(Ncols, &H);
  delete[] H;
  std::vector<double> theta(Ncols), error(Ncols);
  for (double& v : theta) {
    if (!(std::cin >> v)) {
      std::cerr << "designmatrix_probe: expected " << Ncols << " estimates"
                << std::endl;
      exit(EXIT_FAILURE);
    }
  }
  for (double& v : error) {
    if (!(std::cin >> v)) {
      std::cerr << "designmatrix_probe: expected " << Ncols << " errors"
                << std::endl;
      exit(EXIT_FAILURE);
    }
  }
  dm->show_results(theta.data(), error.data());
  // Shows the number format that the report leaves on standard output.
  std::cout << "after report: " << 1.0 << std::endl;
}

// Fitted model H*theta handed to the time series, which writes it to the
// file named by OutputFile.
static void xhat(void)
{
  DesignMatrix* dm = DesignMatrix::getInstance();
  int Ncols = 0;
  double* H = nullptr;
  dm->get_H(Ncols, &H);
  delete[] H;
  std::vector<double> theta(Ncols);
  for (double& v : theta) {
    if (!(std::cin >> v)) {
      std::cerr << "designmatrix_probe: expected " << Ncols << " estimates"
                << std::endl;
      exit(EXIT_FAILURE);
    }
  }
  dm->compute_xhat(theta.data());
  Observations::getInstance().save_mom(false);
}

static void rebuild(void)
{
  DesignMatrix::getInstance();
  Observations& observations = Observations::getInstance();
  int m = 0, Ncols = 0;
  double *t = nullptr, *x = nullptr, *H = nullptr;
  observations.get_values(m, &t, &x);
  DesignMatrix::getInstance()->get_H(Ncols, &H);
  printf("before Ncols %d first_offset_col %d\n", Ncols,
         DesignMatrix::first_offset_col);
  delete[] H;

  observations.add_offset(t[0] + 1.0 / (86400.0 * observations.get_fs()));
  delete DesignMatrix::singleton;
  DesignMatrix::singleton = nullptr;
  DesignMatrix::getInstance()->get_H(Ncols, &H);
  printf("after Ncols %d first_offset_col %d\n", Ncols,
         DesignMatrix::first_offset_col);
  if (DesignMatrix::first_offset_col != DesignMatrix::no_offset_col) {
    std::vector<double> offsets;
    observations.get_offsets(offsets);
    const long c = DesignMatrix::first_offset_col +
                   static_cast<long>(offsets.size()) - 1;
    printf("trial column");
    for (long i = 0; i < m; i++) printf(" %.17g", H[i + c * m]);
    printf("\n");
  }
  delete[] H;
  delete[] t;
  delete[] x;
}

int main(int argc, char* argv[])
{
  if (argc == 5 && std::string(argv[1]) == "amp") {
    double amp, amp_sigma;
    DesignMatrix::compute_Amp(atof(argv[2]), atof(argv[3]), atof(argv[4]),
                              amp, amp_sigma);
    printf("%.17g %.17g\n", amp, amp_sigma);
    return 0;
  }
  if (argc != 3) {
    std::cerr << "usage: designmatrix_probe CTL matrix|report|xhat|rebuild|F"
              << std::endl;
    return EXIT_FAILURE;
  }
  Control::getInstance(argv[1]);
  JSON::getInstance("designmatrix.json");
  const std::string mode = argv[2];
  if (mode == "matrix") {
    print_matrix();
  } else if (mode == "report") {
    report();
  } else if (mode == "xhat") {
    xhat();
  } else if (mode == "rebuild") {
    rebuild();
  } else if (mode == "F") {
    double* F = nullptr;
    DesignMatrix::getInstance()->get_F(&F);
    delete[] F;
  } else {
    std::cerr << "unknown mode " << mode << std::endl;
    return EXIT_FAILURE;
  }
  fflush(stdout);
  delete DesignMatrix::singleton;
  DesignMatrix::singleton = nullptr;
  return 0;
}
