// mactrick.h
//
// Impulse response of a stationary noise from its autocovariance: the last
// row of the lower Cholesky factor L of the symmetric Toeplitz matrix
// T[i][j] = gamma[|i-j|], read from the diagonal backwards,
//   h[i] = L[m-1][m-1-i],  i = 0..m-1,
// computed with the Schur algorithm in O(m^2) operations and 4m doubles.
// For a long enough window it approaches the causal filter that turns unit
// white noise into the noise. Used by the Matern and varying periodic
// components, which have no closed form for that filter.
#ifndef MACTRICK_H
#define MACTRICK_H

//--- gamma[0..m-1] is not modified; h[0..m-1] is written. A matrix that is
//    not safely positive definite (a pivot or a cosine of the hyperbolic
//    rotation below 1e-4, or not a number) ends the run with a message on
//    standard output; a failed allocation of the generators ends it with a
//    message on standard error.
void mactrick(int m, const double* gamma, double* h);

#endif
