// mactrick.cpp
//
// Generator form of the Schur algorithm. Two generator columns U and V of
// length m start as gamma/sqrt(gamma[0]) (V with its first entry zeroed).
// Step k applies the hyperbolic rotation with the reflection coefficient
// r = V[k]/U[k-1] to the pair (U shifted down by one, V):
//   V_new = (V_old - r*U_shifted)/c,  U_new = c*U_shifted - r*V_new,
// c = sqrt(1 - r^2), which equals (U_shifted - r*V_old)/c. Afterwards
// U_new holds column k of L at entries k..m-1; entries below k are stale
// and never read. Each array stores both columns (old and new) one after
// the other, and the two exchange roles at every step.
#include "mactrick.h"

#include <cblas.h>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <iostream>
#include <utility>

#include "scratch_array.h"

//--- Below this a pivot or a cosine means that T is (numerically) not
//    positive definite: dividing by it would blow the generator up.
static const double smallest_pivot = 1.0e-4;

void mactrick(int m, const double* gamma, double* h)
{
  const std::size_t n = static_cast<std::size_t>(m);
  double* U = scratch_array(2 * n, "mactrick: no memory for the generators");
  double* V = scratch_array(2 * n, "mactrick: no memory for the generators");

  cblas_dcopy(m, gamma, 1, U, 1);
  cblas_dscal(m, 1.0 / std::sqrt(gamma[0]), U, 1);
  cblas_dcopy(m, U, 1, V, 1);
  V[0] = 0.0;
  h[m - 1] = U[m - 1];

  std::size_t k_old = 0, k_new = 1;
  for (int k = 1; k < m; k++) {
    double* U_old = U + n * k_old;
    double* U_new = U + n * k_new;
    double* V_old = V + n * k_old;
    double* V_new = V + n * k_new;

    // Written so that a pivot or cosine that is not a number fails too.
    const double pivot = U_old[k - 1];
    if (!(pivot >= smallest_pivot)) {
      std::cout << "mactrick: small U[k-1 + m*k_old]=" << pivot << std::endl;
      exit(EXIT_FAILURE);
    }
    const double r = V_old[k] / pivot;
    const double c = std::sqrt(1.0 - r * r);
    if (!(c >= smallest_pivot)) {
      std::cout << "mactrick: cos_theta=" << c << std::endl;
      exit(EXIT_FAILURE);
    }

    const int tail = m - k;
    cblas_dcopy(tail, V_old + k, 1, V_new + k, 1);
    cblas_daxpy(tail, -r, U_old + k - 1, 1, V_new + k, 1);
    cblas_dscal(tail, 1.0 / c, V_new + k, 1);

    cblas_dcopy(tail, U_old + k - 1, 1, U_new + k, 1);
    cblas_dscal(tail, c, U_new + k, 1);
    cblas_daxpy(tail, -r, V_new + k, 1, U_new + k, 1);

    h[m - 1 - k] = U_new[m - 1];
    std::swap(k_old, k_new);
  }

  delete[] U;
  delete[] V;
}
