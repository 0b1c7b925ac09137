// Polynomial.h
//
// A polynomial in one variable with real coefficients, held in ascending
// powers: evaluation at real, imaginary and complex points, arithmetic with
// scalars and polynomials, derivative, antiderivative, long division,
// multiplication by root factors and all zeros through the Jenkins-Traub
// finder.
//
// Degree rule (trimming): while the degree is above 0 and the leading
// coefficient is below DBL_EPSILON in magnitude, that coefficient is set to
// 0 and the degree lowered. Only the operations documented as trimming
// apply it; trimming never shrinks the storage.
//
// Compound and unary operators return a copy of the object after the
// operation, not a reference. An object owns its storage: copies are deep.
#ifndef POLYNOMIAL_H
#define POLYNOMIAL_H

#include <vector>

#include "PolynomialRootFinder.h"

class Polynomial
{
 private:
  std::vector<double> m_coefficients;  // element i: coefficient of x^i
  int m_degree;                        // index of the leading coefficient
  double* m_data;  // first element of m_coefficients, refreshed on resizing

  //--- The storage becomes count elements of 0.0; with keep set the first
  //    min(count, degree + 1) coefficients are carried over. The degree is
  //    the caller's business.
  void SetLength(unsigned int count, bool keep);
  void AdjustPolynomialDegree(void);
  void CheckDegree(void) const;

 public:
  Polynomial(void);
  explicit Polynomial(double scalar);
  Polynomial(double x_coefficient, double scalar);  // a x + b
  Polynomial(double x_squared_coefficient, double x_coefficient,
             double scalar);  // a x^2 + b x + c
  Polynomial(const double* coefficient_ptr, int degree);
  Polynomial(const Polynomial& polynomial);
  virtual ~Polynomial(void);

  void SetCoefficients(const double* coefficient_ptr, int degree);
  void SetToScalar(double scalar);
  void SetToFirstOrderPolynomial(double x_coefficient, double scalar);
  void SetToQuadraticPolynomial(double x_squared_coefficient,
                                double x_coefficient, double scalar);
  void Copy(const Polynomial& polynomial);

  int Degree(void) const;

  double EvaluateReal(double xr) const;
  double EvaluateReal(double xr, double& dr) const;
  void EvaluateImaginary(double xi, double& pr, double& pi) const;
  void EvaluateComplex(double xr, double xi, double& pr, double& pi) const;
  void EvaluateComplex(double xr, double xi, double& pr, double& pi,
                       double& dr, double& di) const;

  PolynomialRootFinder::RootStatus_T FindRoots(
      double* real_zero_vector_ptr, double* imaginary_zero_vector_ptr,
      int* roots_found_ptr = nullptr) const;

  Polynomial Derivative(void) const;
  Polynomial Integral(void) const;
  bool Divide(const Polynomial& divisor_polynomial,
              Polynomial& quotient_polynomial,
              Polynomial& remainder_polynomial) const;

  void IncludeRealRoot(double real_value);
  void IncludeComplexConjugateRootPair(double real_value, double imag_value);

  double operator[](int power_index) const;
  double& operator[](int power_index);

  Polynomial operator=(const Polynomial& polynomial);
  Polynomial operator=(double scalar);
  Polynomial operator+=(double scalar);
  Polynomial operator-=(double scalar);
  Polynomial operator*=(double scalar);
  Polynomial operator/=(double scalar);
  Polynomial operator+=(const Polynomial& polynomial);
  Polynomial operator-=(const Polynomial& polynomial);
  Polynomial operator*=(const Polynomial& polynomial);
  Polynomial operator+(void) const;
  Polynomial operator-(void);  // negates the object itself
};

Polynomial operator+(const Polynomial& polynomial_0,
                     const Polynomial& polynomial_1);
Polynomial operator-(const Polynomial& polynomial_0,
                     const Polynomial& polynomial_1);
Polynomial operator*(const Polynomial& polynomial_0,
                     const Polynomial& polynomial_1);
Polynomial operator+(const Polynomial& polynomial, double scalar);
Polynomial operator+(double scalar, const Polynomial& polynomial);
Polynomial operator-(const Polynomial& polynomial, double scalar);
Polynomial operator-(double scalar, const Polynomial& polynomial);
Polynomial operator*(const Polynomial& polynomial, double scalar);
Polynomial operator*(double scalar, const Polynomial& polynomial);
Polynomial operator/(const Polynomial& polynomial, double scalar);

#endif
