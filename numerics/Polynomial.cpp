// Polynomial.cpp
#include "Polynomial.h"

#include <algorithm>
#include <cassert>
#include <cfloat>
#include <cmath>
#include <stdexcept>

//---------------------------------------------------------------------------
// Storage and degree
//---------------------------------------------------------------------------

void Polynomial::SetLength(unsigned int count, bool keep)
{
  std::vector<double> storage(count, 0.0);
  if (keep && m_degree >= 0) {
    const std::size_t carried =
        std::min<std::size_t>(count, static_cast<std::size_t>(m_degree) + 1);
    std::copy(m_coefficients.begin(), m_coefficients.begin() + carried,
              storage.begin());
  }
  m_coefficients.swap(storage);
  // The vector owns a new buffer now; the cached pointer must follow it.
  m_data = m_coefficients.data();
}

// Trims the degree from the top while the leading coefficient is below DBL_EPSILON in absolute
// value, which is a fixed limit that does not depend on the size of the other coefficients. For
// example, {1, 2, 1e-17} with degree 2 becomes degree 1.
void Polynomial::AdjustPolynomialDegree(void)
{
  // Coefficients below DBL_EPSILON are taken as rounding residues of a
  // vanished leading term. A constant keeps degree 0, even when it is 0.
  while (m_degree > 0 && std::fabs(m_data[m_degree]) < DBL_EPSILON) {
    // The buffer is not shrunk, so the dropped slot is zeroed and holds no stale value above the
    // degree.
    m_data[m_degree] = 0.0;
    m_degree--;
  }
}

// Only an assert, so builds with NDEBUG skip the check entirely.
void Polynomial::CheckDegree(void) const { assert(m_degree >= 0); }

//---------------------------------------------------------------------------
// Construction, copying, setting
//---------------------------------------------------------------------------

Polynomial::Polynomial(void) : m_degree(0), m_data(nullptr)
{
  // m_data stays null until SetToScalar allocates through SetLength; the result is the constant 0
  // with degree 0.
  SetToScalar(0.0);
}

Polynomial::Polynomial(double scalar) : m_degree(0), m_data(nullptr)
{
  SetToScalar(scalar);
}

Polynomial::Polynomial(double x_coefficient, double scalar)
    : m_degree(0), m_data(nullptr)
{
  // The coefficients are stored lowest power first, so the scalar goes to index 0.
  SetToFirstOrderPolynomial(x_coefficient, scalar);
}

Polynomial::Polynomial(double x_squared_coefficient, double x_coefficient,
                       double scalar)
    : m_degree(0), m_data(nullptr)
{
  SetToQuadraticPolynomial(x_squared_coefficient, x_coefficient, scalar);
}

Polynomial::Polynomial(const double* coefficient_ptr, int degree)
    : m_degree(0), m_data(nullptr)
{
  // Reads degree+1 values from the pointer. Leading values below DBL_EPSILON are trimmed, so
  // Degree() may come out lower than the degree passed in.
  SetCoefficients(coefficient_ptr, degree);
}

//--- A member-wise copy would leave m_data pointing into the other
//    object's buffer, which dies with it.
Polynomial::Polynomial(const Polynomial& polynomial)
    : m_degree(0), m_data(nullptr)
{
  Copy(polynomial);
}

// Nothing to release by hand, because the vector owns the buffer.
Polynomial::~Polynomial(void) {}

void Polynomial::SetCoefficients(const double* coefficient_ptr, int degree)
{
  assert(degree >= 0);
  m_degree = degree;
  // With keep false the old contents are discarded, so the order of setting m_degree and calling
  // SetLength does not matter here.
  SetLength(static_cast<unsigned int>(degree) + 1, false);
  for (int i = 0; i <= degree; i++) m_data[i] = coefficient_ptr[i];
  AdjustPolynomialDegree();
}

// The address of the parameter serves as a one-element coefficient array.
void Polynomial::SetToScalar(double scalar) { SetCoefficients(&scalar, 0); }

void Polynomial::SetToFirstOrderPolynomial(double x_coefficient, double scalar)
{
  const double coefficients[2] = {scalar, x_coefficient};
  SetCoefficients(coefficients, 1);
}

void Polynomial::SetToQuadraticPolynomial(double x_squared_coefficient,
                                          double x_coefficient, double scalar)
{
  const double coefficients[3] = {scalar, x_coefficient,
                                  x_squared_coefficient};
  SetCoefficients(coefficients, 2);
}

void Polynomial::Copy(const Polynomial& polynomial)
{
  // The source's degree is copied as it stands, with no trimming.
  if (&polynomial == this) return;
  polynomial.CheckDegree();
  m_degree = polynomial.m_degree;
  SetLength(static_cast<unsigned int>(m_degree) + 1, false);
  for (int i = 0; i <= m_degree; i++) m_data[i] = polynomial.m_data[i];
}

// Returns a copy of the object, not a reference to it.
Polynomial Polynomial::operator=(const Polynomial& polynomial)
{
  if (&polynomial != this) Copy(polynomial);
  return *this;
}

Polynomial Polynomial::operator=(double scalar)
{
  SetToScalar(scalar);
  return *this;
}

int Polynomial::Degree(void) const { return m_degree; }

double Polynomial::operator[](int power_index) const
{
  CheckDegree();
  // Valid indices run from 0 to the current degree. Slots that the buffer still holds above a
  // trimmed degree are out of range.
  if (power_index < 0 || power_index > m_degree)
    throw std::runtime_error("Polynomial index out of range");
  return m_data[power_index];
}

double& Polynomial::operator[](int power_index)
{
  // Writing a zero through this reference does not lower the degree; only operations that call
  // AdjustPolynomialDegree do that.
  CheckDegree();
  if (power_index < 0 || power_index > m_degree)
    throw std::runtime_error("Polynomial index out of range");
  return m_data[power_index];
}

//---------------------------------------------------------------------------
// Evaluation by Horner's rule, from the leading coefficient down
//---------------------------------------------------------------------------

double Polynomial::EvaluateReal(double xr) const
{
  CheckDegree();
  // Horner's rule for 2x^2+3x+1 at x=2: pr starts at 2, then 2*2+3=7, then 7*2+1=15.
  double pr = m_data[m_degree];
  for (int i = m_degree - 1; i >= 0; i--) pr = pr * xr + m_data[i];
  return pr;
}

double Polynomial::EvaluateReal(double xr, double& dr) const
{
  CheckDegree();
  if (m_degree == 0) {
    dr = 0.0;
    return m_data[0];
  }
  // The value and the derivative run side by side. For 2x^2+3x+1 at x=2: pr=dr=2; at i=1, pr=7 and
  // dr=2*2+7=11, which is p'(2)=4*2+3; the final step gives pr=15.
  double pr = m_data[m_degree];
  dr = pr;
  for (int i = m_degree - 1; i > 0; i--) {
    pr = pr * xr + m_data[i];
    dr = dr * xr + pr;
  }
  // The constant term only affects the value, so the loop above stops at i=1 and this step
  // finishes pr.
  pr = pr * xr + m_data[0];
  return pr;
}

void Polynomial::EvaluateImaginary(double xi, double& pr, double& pi) const
{
  CheckDegree();
  // Evaluates at the purely imaginary point i*xi. For x^2+1 at xi=1: (pr,pi) goes (1,0), then
  // (0,1), then (0,0), a zero at i.
  pr = m_data[m_degree];
  pi = 0.0;
  for (int i = m_degree - 1; i >= 0; i--) {
    // (pr + i pi) * (i xi) + c_i
    const double temp = -pi * xi + m_data[i];
    pi = pr * xi;
    pr = temp;
  }
}

void Polynomial::EvaluateComplex(double xr, double xi, double& pr,
                                 double& pi) const
{
  CheckDegree();
  pr = m_data[m_degree];
  pi = 0.0;
  for (int i = m_degree - 1; i >= 0; i--) {
    // This is the complex product (pr + i pi)(xr + i xi) plus the coefficient.
    const double temp = pr * xr - pi * xi + m_data[i];
    pi = pr * xi + pi * xr;
    pr = temp;
  }
}

void Polynomial::EvaluateComplex(double xr, double xi, double& pr, double& pi,
                                 double& dr, double& di) const
{
  CheckDegree();
  if (m_degree == 0) {
    pr = m_data[0];
    pi = 0.0;
    dr = 0.0;
    di = 0.0;
    return;
  }
  pr = m_data[m_degree];
  pi = 0.0;
  dr = pr;
  di = 0.0;
  // In each step the value is advanced first, and the derivative then adds the new value. This is
  // the real Horner derivative scheme carried out in complex arithmetic.
  for (int i = m_degree - 1; i > 0; i--) {
    double temp = pr * xr - pi * xi + m_data[i];
    pi = pr * xi + pi * xr;
    pr = temp;
    temp = dr * xr - di * xi + pr;
    di = dr * xi + di * xr + pi;
    dr = temp;
  }
  const double temp = pr * xr - pi * xi + m_data[0];
  pi = pr * xi + pi * xr;
  pr = temp;
}

//---------------------------------------------------------------------------
// Zeros
//---------------------------------------------------------------------------

PolynomialRootFinder::RootStatus_T Polynomial::FindRoots(
    double* real_zero_vector_ptr, double* imaginary_zero_vector_ptr,
    int* roots_found_ptr) const
{
  CheckDegree();
  // A local finder is released also when an exception passes.
  PolynomialRootFinder finder;
  // The trimmed degree is passed, so a dropped leading term gives the roots of the lower-degree
  // polynomial.
  return finder.FindRoots(m_data, m_degree, real_zero_vector_ptr,
                          imaginary_zero_vector_ptr, roots_found_ptr);
}

//---------------------------------------------------------------------------
// Calculus and division
//---------------------------------------------------------------------------

Polynomial Polynomial::Derivative(void) const
{
  CheckDegree();
  Polynomial derivative;
  // A constant's derivative is the default zero constant.
  if (m_degree == 0) return derivative;
  derivative.SetLength(static_cast<unsigned int>(m_degree), false);
  derivative.m_degree = m_degree - 1;
  for (int i = 1; i <= m_degree; i++)
    derivative.m_data[i - 1] = i * m_data[i];
  return derivative;
}

Polynomial Polynomial::Integral(void) const
{
  CheckDegree();
  Polynomial integral;
  // The constant of integration is 0: index 0 keeps the zero from SetLength. For example, {1,3,2}
  // becomes {0,1,1.5,2/3}.
  integral.SetLength(static_cast<unsigned int>(m_degree) + 2, false);
  integral.m_degree = m_degree + 1;
  for (int i = 0; i <= m_degree; i++)
    integral.m_data[i + 1] = m_data[i] / (i + 1);
  return integral;
}

bool Polynomial::Divide(const Polynomial& divisor_polynomial,
                        Polynomial& quotient_polynomial,
                        Polynomial& remainder_polynomial) const
{
  CheckDegree();
  divisor_polynomial.CheckDegree();
  // Private copies, so that an output that is also an input (the remainder
  // being the dividend, say) is read before it is overwritten.
  const Polynomial dividend(*this);
  const Polynomial divisor(divisor_polynomial);
  const int n = dividend.m_degree;
  const int m = divisor.m_degree;

  // Division by the zero constant sets the quotient to DBL_MAX and the remainder to 0, and returns
  // false; all other cases return true.
  if (m == 0 && divisor.m_data[0] == 0.0) {
    quotient_polynomial.SetToScalar(DBL_MAX);
    remainder_polynomial.SetToScalar(0.0);
    return false;
  }
  // When the divisor has the higher degree, the quotient is 0 and the remainder is the whole
  // dividend.
  if (m > n) {
    quotient_polynomial.SetToScalar(0.0);
    remainder_polynomial.Copy(dividend);
    return true;
  }

  Polynomial remainder(dividend);
  Polynomial quotient;
  quotient.SetLength(static_cast<unsigned int>(n - m) + 1, false);
  quotient.m_degree = n - m;
  // Long division from the top power down. For (x^2-1)/(x-1): at i=2, u=1 and the remainder
  // becomes {-1,1,0}; at i=1, u=1 and the remainder becomes {0,0,0}. The quotient is {1,1}, which
  // is x+1, and the remainder trims to the constant 0.
  for (int i = n; i >= m; i--) {
    const double u = remainder.m_data[i] / divisor.m_data[m];
    quotient.m_data[i - m] = u;
    // The eliminated coefficient keeps its rounding residue; trimming
    // removes it below.
    for (int j = m; j >= 0; j--) remainder.m_data[i - m + j] -= u * divisor.m_data[j];
  }
  remainder.AdjustPolynomialDegree();
  quotient.AdjustPolynomialDegree();
  remainder_polynomial.Copy(remainder);
  quotient_polynomial.Copy(quotient);
  return true;
}

//---------------------------------------------------------------------------
// Root factors
//---------------------------------------------------------------------------

void Polynomial::IncludeRealRoot(double real_value)
{
  CheckDegree();
  // Starting from the zero constant, the 0 is first turned into 1 so that the product is not
  // identically zero. For example, 0 with root 2 becomes x-2.
  if (m_degree == 0 && m_data[0] == 0.0) SetToScalar(1.0);
  *this *= Polynomial(1.0, -real_value);
}

void Polynomial::IncludeComplexConjugateRootPair(double real_value,
                                                 double imag_value)
{
  CheckDegree();
  // The factor is x^2 - 2re x + (re^2+im^2). For example, re=1, im=2 gives x^2-2x+5, whose roots
  // are 1±2i.
  if (m_degree == 0 && m_data[0] == 0.0) SetToScalar(1.0);
  *this *= Polynomial(1.0, -2.0 * real_value,
                      real_value * real_value + imag_value * imag_value);
}

//---------------------------------------------------------------------------
// Arithmetic with scalars
//---------------------------------------------------------------------------

Polynomial Polynomial::operator+=(double scalar)
{
  CheckDegree();
  // Only the constant changes, so the degree stays valid without trimming.
  m_data[0] += scalar;
  return *this;
}

Polynomial Polynomial::operator-=(double scalar)
{
  CheckDegree();
  m_data[0] -= scalar;
  return *this;
}

Polynomial Polynomial::operator*=(double scalar)
{
  CheckDegree();
  for (int i = 0; i <= m_degree; i++) m_data[i] *= scalar;
  // Multiplying by 0 trims the result down to the zero constant of degree 0.
  AdjustPolynomialDegree();
  return *this;
}

Polynomial Polynomial::operator/=(double scalar)
{
  CheckDegree();
  // There is no trimming here, unlike multiplication by a scalar.
  for (int i = 0; i <= m_degree; i++) m_data[i] /= scalar;
  return *this;
}

Polynomial Polynomial::operator+(void) const
{
  CheckDegree();
  return *this;
}

// Non-const: it negates the object itself and then returns a copy. operator-(double, Polynomial)
// relies on this in-place effect.
Polynomial Polynomial::operator-(void)
{
  CheckDegree();
  for (int i = 0; i <= m_degree; i++) m_data[i] = -m_data[i];
  return *this;
}

//---------------------------------------------------------------------------
// Arithmetic with polynomials. Each works on a copy of the operand, so that
// p += p, p -= p and p *= p read the operand before the object changes.
//---------------------------------------------------------------------------

Polynomial Polynomial::operator+=(const Polynomial& polynomial)
{
  CheckDegree();
  const Polynomial q(polynomial);
  if (q.m_degree > m_degree) {
    // keep=true preserves the current coefficients in the larger buffer. m_degree is raised only
    // after both loops, because the loops use the old degree as their boundary.
    SetLength(static_cast<unsigned int>(q.m_degree) + 1, true);
    for (int i = 0; i <= m_degree; i++) m_data[i] += q.m_data[i];
    for (int i = m_degree + 1; i <= q.m_degree; i++) m_data[i] = q.m_data[i];
    m_degree = q.m_degree;
  } else {
    for (int i = 0; i <= q.m_degree; i++) m_data[i] += q.m_data[i];
  }
  // Cancelled leading terms are removed here. For example, (x^2+x) + (-x^2) ends with degree 1.
  AdjustPolynomialDegree();
  return *this;
}

Polynomial Polynomial::operator-=(const Polynomial& polynomial)
{
  CheckDegree();
  const Polynomial q(polynomial);
  if (q.m_degree > m_degree) {
    SetLength(static_cast<unsigned int>(q.m_degree) + 1, true);
    for (int i = 0; i <= m_degree; i++) m_data[i] -= q.m_data[i];
    for (int i = m_degree + 1; i <= q.m_degree; i++) m_data[i] = -q.m_data[i];
    m_degree = q.m_degree;
  } else {
    for (int i = 0; i <= q.m_degree; i++) m_data[i] -= q.m_data[i];
  }
  AdjustPolynomialDegree();
  return *this;
}

Polynomial Polynomial::operator*=(const Polynomial& polynomial)
{
  CheckDegree();
  const Polynomial q(polynomial);
  const int product_degree = m_degree + q.m_degree;
  // The product is accumulated in a separate vector, because SetLength with keep false discards
  // the object's own coefficients. For example, (x+1)(x-1) gives {-1,0,1}.
  std::vector<double> product(static_cast<std::size_t>(product_degree) + 1,
                              0.0);
  for (int i = 0; i <= m_degree; i++) {
    for (int j = 0; j <= q.m_degree; j++) product[i + j] += m_data[i] * q.m_data[j];
  }
  SetLength(static_cast<unsigned int>(product_degree) + 1, false);
  m_degree = product_degree;
  for (int i = 0; i <= product_degree; i++) m_data[i] = product[i];
  AdjustPolynomialDegree();
  return *this;
}

//---------------------------------------------------------------------------
// Free operators: they work on a copy and never change their operands.
//---------------------------------------------------------------------------

Polynomial operator+(const Polynomial& polynomial_0,
                     const Polynomial& polynomial_1)
{
  // The free operators copy their left operand and apply the compound operator to the copy.
  Polynomial result(polynomial_0);
  result += polynomial_1;
  return result;
}

Polynomial operator-(const Polynomial& polynomial_0,
                     const Polynomial& polynomial_1)
{
  Polynomial result(polynomial_0);
  result -= polynomial_1;
  return result;
}

Polynomial operator*(const Polynomial& polynomial_0,
                     const Polynomial& polynomial_1)
{
  Polynomial result(polynomial_0);
  result *= polynomial_1;
  return result;
}

Polynomial operator+(const Polynomial& polynomial, double scalar)
{
  Polynomial result(polynomial);
  result += scalar;
  return result;
}

Polynomial operator+(double scalar, const Polynomial& polynomial)
{
  Polynomial result(polynomial);
  result += scalar;
  return result;
}

Polynomial operator-(const Polynomial& polynomial, double scalar)
{
  Polynomial result(polynomial);
  result -= scalar;
  return result;
}

Polynomial operator-(double scalar, const Polynomial& polynomial)
{
  Polynomial result(polynomial);
  -result;
  // After the in-place negation this yields scalar minus the polynomial. For example, 5 - (x+1)
  // becomes -x+4.
  result += scalar;
  return result;
}

Polynomial operator*(const Polynomial& polynomial, double scalar)
{
  Polynomial result(polynomial);
  result *= scalar;
  return result;
}

Polynomial operator*(double scalar, const Polynomial& polynomial)
{
  Polynomial result(polynomial);
  result *= scalar;
  return result;
}

Polynomial operator/(const Polynomial& polynomial, double scalar)
{
  Polynomial result(polynomial);
  result /= scalar;
  return result;
}
