// HyperGeo.h
//
// The Gauss hypergeometric function 2F1(a, b; c; z) for complex arguments.
// Inside the disc |z| < 0.9 the power series is summed (as one fraction, or
// by a three-term recurrence for large parameters), with the numerical
// integration of the hypergeometric differential equation as fall-back;
// outside it the linear transformations of Abramowitz and Stegun (chapter
// 15) map z into the disc. compute returns the value or ends the run with a
// message; the series routines report their failures by exceptions to the
// routines of this class that handle them.
//
// All state is in the object, so separate objects may be used in separate
// threads.
#ifndef HYPERGEO_H
#define HYPERGEO_H

#include <complex>

class HyperGeo
{
 private:
  double tol;     // convergence tolerance of the series and of RK4
  double eps;     // smallest |z| taken as nonzero; margin of the tests
  double radius;  // radius of the disc in which the series is summed
  double pi;

  std::complex<double> gamma_ratio(std::complex<double> num_0,
                                   std::complex<double> num_1,
                                   std::complex<double> den_0,
                                   std::complex<double> den_1);
  std::complex<double> branch_cut(std::complex<double> F,
                                  std::complex<double> w);

 public:
  HyperGeo(void);

  std::complex<double> compute(std::complex<double> a, std::complex<double> b,
                               std::complex<double> c,
                               std::complex<double> z);

  //--- The evaluation methods; compute chooses among them.
  std::complex<double> _2F1(std::complex<double> a, std::complex<double> b,
                            std::complex<double> c, std::complex<double> z);
  std::complex<double> singlefraction2F1(std::complex<double> a,
                                         std::complex<double> b,
                                         std::complex<double> c,
                                         std::complex<double> z);
  std::complex<double> TaylorB(std::complex<double> a, std::complex<double> b,
                               std::complex<double> c,
                               std::complex<double> z);
  std::complex<double> RK4(std::complex<double> a, std::complex<double> b,
                           std::complex<double> c, std::complex<double> z);
  std::complex<double> deivprk2f1(std::complex<double> a,
                                  std::complex<double> b,
                                  std::complex<double> c,
                                  std::complex<double> z, int N);

  //--- log Gamma of a real argument as a complex number: log|Gamma(x)|
  //    plus i*pi when Gamma(x) < 0, so that exp of a sum of them is the
  //    signed product.
  std::complex<double> lngamma(std::complex<double> x);
  bool is_integer(std::complex<double> x);
};

#endif
