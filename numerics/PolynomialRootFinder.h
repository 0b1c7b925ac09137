// PolynomialRootFinder.h
//
// All zeros, real and complex, of a polynomial with real coefficients by the
// Jenkins-Traub three-stage algorithm in the form of RPOLY (ACM TOMS
// algorithm 493): zeros at the origin are removed, then each zero or
// conjugate pair is found by a no-shift, a fixed-shift and a variable-shift
// stage and deflated, until a linear or quadratic remainder is solved
// directly. The machine constants are those of single precision, and some
// convergence measures are held in single precision, as in RPOLY; all
// polynomial arithmetic is in double precision.
//
// A finder is made for one call of FindRoots and keeps all its state in its
// members, so separate finders may run in separate threads.
#ifndef POLYNOMIALROOTFINDER_H
#define POLYNOMIALROOTFINDER_H

#include <vector>

class PolynomialRootFinder
{
 public:
  enum RootStatus_T
  {
    ROOTS_FOUND = 0,
    ZERO_LEADING_COEFFICIENT = 1,
    CONSTANT_POLYNOMIAL = 2,
    NO_CONVERGENCE = 3
  };

 private:
  //--- Working polynomial p (descending powers, p[0] the leading
  //    coefficient), quotient qp of p, the K polynomial, its quotient qk and
  //    the saved K. The pointers address the vectors' first elements.
  std::vector<double> p_vector, qp_vector, k_vector, qk_vector, svk_vector;
  double *p, *qp, *k, *qk, *svk;

  int degree;  // degree given to FindRoots, zeros at the origin included
  int n;       // current degree of p
  int nn;      // n + 1, the number of coefficients of p

  double sr, si;  // current shift point
  double u, v;    // current quadratic factor x^2 + u x + v
  double a, b, c, d;
  double a1, a3, a7, e, f, g, h;
  double szr, szi, lzr, lzi;  // smaller and larger zero found last
  double are, mre;            // error bounds of addition, multiplication

  int Fxshfr(int l2);
  int QuadraticIteration(double uu, double vv);
  int RealIteration(double& sss, int& iflag);
  int CalcSc(void);
  void NextK(int type);
  void Newest(int type, double& uu, double& vv);
  void QuadraticSyntheticDivision(int count, double uq, double vq,
                                  const double* poly, double* quotient,
                                  double& ra, double& rb);
  void SolveQuadraticEquation(double qa, double qb1, double qc, double& rsr,
                              double& rsi, double& rlr, double& rli);

 public:
  PolynomialRootFinder(void);
  virtual ~PolynomialRootFinder(void);

  //--- The finder's members point into its own vectors; a copy would point
  //    into the original's.
  PolynomialRootFinder(const PolynomialRootFinder&) = delete;
  PolynomialRootFinder& operator=(const PolynomialRootFinder&) = delete;

  //--- coefficient_ptr holds degree + 1 values in ascending powers (the last
  //    one the leading coefficient); real_zero and imaginary_zero hold at
  //    least degree entries; number_of_roots_found may be null. It receives
  //    the number of zeros written for ROOTS_FOUND and NO_CONVERGENCE and is
  //    left alone for the other two statuses.
  RootStatus_T FindRoots(const double* coefficient_ptr, int degree_in,
                         double* real_zero, double* imaginary_zero,
                         int* number_of_roots_found);
};

#endif
