// Polynomial_test.cpp
//
// The polynomial value class and the simple cases of the zero finder.
// Expected values are exact by hand (small integer polynomials), so the
// comparisons are exact unless rounding is involved.
#include <cfloat>
#include <cmath>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

#include "Polynomial.h"
#include "PolynomialRootFinder.h"

namespace {

// Reads p[0] to p[Degree()] through operator[], lowest power first, so entry i is the coefficient
// of x^i; stopping at Degree() matters because indexing beyond the degree throws, even where
// storage exists.
std::vector<double> coefficients(const Polynomial& p)
{
  std::vector<double> c;
  for (int i = 0; i <= p.Degree(); i++) c.push_back(p[i]);
  return c;
}

typedef std::vector<double> V;

}  // namespace

//---------------------------------------------------------------------------
// Ownership: copies never share a buffer
//---------------------------------------------------------------------------

TEST(PolynomialOwnership, CopyOutlivesOriginal)
{
  // The three-argument constructor takes the highest power first: Polynomial(1, 2, 3) is x^2 + 2x
  // + 3, stored as {3, 2, 1}. Deleting it before the copy is read makes any shared buffer a use
  // after free.
  Polynomial* original = new Polynomial(1.0, 2.0, 3.0);
  Polynomial copy(*original);
  delete original;  // a shared buffer would now be freed (ASan)
  EXPECT_EQ(coefficients(copy), V({3.0, 2.0, 1.0}));
  // The constant becomes 7, so at x = 1 the value is 1 + 2 + 7 = 10.
  copy[0] = 7.0;
  EXPECT_EQ(copy.EvaluateReal(1.0), 10.0);
}

TEST(PolynomialOwnership, CopyIsIndependent)
{
  Polynomial a(1.0, -1.0);  // x - 1
  Polynomial b(a);
  b[0] = 5.0;
  // Growing a to degree 2 must not touch b, whose constant 5 was set on its own storage.
  a *= Polynomial(1.0, 1.0);  // grows a's storage: (x - 1)(x + 1)
  EXPECT_EQ(coefficients(a), V({-1.0, 0.0, 1.0}));
  EXPECT_EQ(coefficients(b), V({5.0, 1.0}));
}

TEST(PolynomialOwnership, AssignmentAndSelfAssignment)
{
  Polynomial a(2.0, 0.0, -8.0);
  Polynomial b;
  {
    Polynomial source(1.0, 1.0, 1.0);
    b = source;
  }  // source gone: b must hold its own copy
  EXPECT_EQ(coefficients(b), V({1.0, 1.0, 1.0}));
  Polynomial& alias = a;
  // Assignment through an alias of itself must leave a as -8 + 0x + 2x^2.
  a = alias;
  EXPECT_EQ(coefficients(a), V({-8.0, 0.0, 2.0}));
  // The assignment returns a copy, so writing into c leaves a equal to b.
  Polynomial c = (a = b);  // the operator returns a copy
  c[0] = 9.0;
  EXPECT_EQ(coefficients(a), V({1.0, 1.0, 1.0}));
}

TEST(PolynomialOwnership, OperandIsTheObjectItself)
{
  Polynomial p(1.0, 1.0);  // x + 1
  // Operand and target are the same object: (x + 1)^2 must come out as {1, 2, 1}, which fails if
  // the result overwrites the operand while it is still being read.
  p *= p;
  EXPECT_EQ(coefficients(p), V({1.0, 2.0, 1.0}));
  p += p;
  EXPECT_EQ(coefficients(p), V({2.0, 4.0, 2.0}));
  // x - x trims to the zero polynomial of degree 0, not a degree-2 polynomial with zero
  // coefficients.
  p -= p;
  EXPECT_EQ(p.Degree(), 0);
  EXPECT_EQ(p[0], 0.0);
}

TEST(PolynomialOwnership, DivideIntoTheDividend)
{
  const double c[] = {-1.0, 0.0, 1.0};  // x^2 - 1
  Polynomial p(c, 2);
  Polynomial quotient;
  // The remainder is written into the dividend itself: (x^2 - 1) / (x - 1) gives x + 1, remainder
  // 0.
  EXPECT_TRUE(p.Divide(Polynomial(1.0, -1.0), quotient, p));
  EXPECT_EQ(coefficients(quotient), V({1.0, 1.0}));
  EXPECT_EQ(coefficients(p), V({0.0}));
}

//---------------------------------------------------------------------------
// Construction and the degree rule
//---------------------------------------------------------------------------

TEST(PolynomialDegree, SetCoefficientsTrims)
{
  const double c1[] = {1.0, 2.0, 1e-17};
  Polynomial p;
  // The second argument is the degree, not the count; the leading 1e-17 is trimmed, leaving 2x +
  // 1.
  p.SetCoefficients(c1, 2);
  EXPECT_EQ(p.Degree(), 1);
  EXPECT_EQ(coefficients(p), V({1.0, 2.0}));
  const double c2[] = {5.0, 0.0, 0.0};
  p.SetCoefficients(c2, 2);
  EXPECT_EQ(p.Degree(), 0);
  const double c3[] = {0.0};
  // A zero constant keeps degree 0 and coefficient 0.
  p.SetCoefficients(c3, 0);
  EXPECT_EQ(p.Degree(), 0);
  EXPECT_EQ(p[0], 0.0);
}

TEST(PolynomialDegree, TwoArgumentConstructorHighestPowerFirst)
{
  EXPECT_EQ(coefficients(Polynomial(2.0, 3.0)), V({3.0, 2.0}));
  EXPECT_EQ(coefficients(Polynomial(1.0, 2.0, 3.0)), V({3.0, 2.0, 1.0}));
  // A zero highest coefficient is trimmed at construction: 0x^2 + 2x + 3 has degree 1.
  EXPECT_EQ(coefficients(Polynomial(0.0, 2.0, 3.0)), V({3.0, 2.0}));
}

TEST(PolynomialDegree, ScalarDivisionDoesNotTrimMultiplicationDoes)
{
  Polynomial p(1.0, 1.0);
  // Dividing by 1e20 keeps degree 1 with a leading 1e-20, while multiplying by 1e-20 below trims
  // the same size of coefficient away.
  p /= 1e20;
  EXPECT_EQ(p.Degree(), 1);
  Polynomial q(1.0, 1.0);
  q *= 1e-20;
  EXPECT_EQ(q.Degree(), 0);
}

TEST(PolynomialDegree, IndexBeyondDegreeThrows)
{
  // Storage for three coefficients, but the trimmed degree is 1, so index 2 is out of range.
  const double c[] = {1.0, 2.0, 1e-17};  // storage 3, degree 1
  Polynomial p(c, 2);
  EXPECT_THROW(p[2], std::runtime_error);
  EXPECT_THROW(p[-1], std::runtime_error);
  const Polynomial& cp = p;
  EXPECT_THROW(cp[2], std::runtime_error);
  try {
    p[5];
  } catch (std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Polynomial index out of range");
  }
}

TEST(PolynomialDegreeDeathTest, NegativeDegreeStopsOnAssertion)
{
  const double c[] = {1.0};
  Polynomial p;
  // A negative degree stops the run through an assertion whose text contains "degree >= 0".
  EXPECT_DEATH(p.SetCoefficients(c, -1), "degree >= 0");
}

//---------------------------------------------------------------------------
// Evaluation, calculus, arithmetic
//---------------------------------------------------------------------------

TEST(PolynomialValue, HornerForms)
{
  const double c[] = {1.0, -2.0, 3.0};  // 3x^2 - 2x + 1
  const Polynomial p(c, 2);
  // 3*4 - 4 + 1 = 9; the derivative 6x - 2 gives 10 at x = 2.
  EXPECT_EQ(p.EvaluateReal(2.0), 9.0);
  double dr;
  EXPECT_EQ(p.EvaluateReal(2.0, dr), 9.0);
  EXPECT_EQ(dr, 10.0);
  double re, im;
  // 3(2i)^2 = -12 and -2(2i) = -4i, plus 1: -11 - 4i.
  p.EvaluateImaginary(2.0, re, im);  // P(2i) = -12 - 4i + 1
  EXPECT_EQ(re, -11.0);
  EXPECT_EQ(im, -4.0);
  // (1 + i)^2 = 2i, so 3*2i - 2(1 + i) + 1 = -1 + 4i.
  p.EvaluateComplex(1.0, 1.0, re, im);  // P(1+i) = 6i - 2 - 2i + 1
  EXPECT_EQ(re, -1.0);
  EXPECT_EQ(im, 4.0);
  double dre, dim;
  p.EvaluateComplex(1.0, 1.0, re, im, dre, dim);  // P' = 6x - 2 = 4 + 6i
  EXPECT_EQ(re, -1.0);
  EXPECT_EQ(im, 4.0);
  EXPECT_EQ(dre, 4.0);
  EXPECT_EQ(dim, 6.0);
  const Polynomial four(4.0);
  // A constant has value 4 everywhere and derivative 0.
  EXPECT_EQ(four.EvaluateReal(3.0, dr), 4.0);
  EXPECT_EQ(dr, 0.0);
}

TEST(PolynomialCalculus, DerivativeAndIntegral)
{
  // x^2 + 2x + 3 differentiates to 2x + 2; a constant to the zero polynomial of degree 0.
  EXPECT_EQ(coefficients(Polynomial(5.0).Derivative()), V({0.0}));
  EXPECT_EQ(coefficients(Polynomial(1.0, 2.0, 3.0).Derivative()),
            V({2.0, 2.0}));
  const Polynomial three(3.0);
  // The integration constant is 0: 3 becomes 3x. The integral of 0 keeps degree 1 with both
  // coefficients 0, untrimmed.
  EXPECT_EQ(coefficients(three.Integral()), V({0.0, 3.0}));
  EXPECT_EQ(Polynomial(0.0).Integral().Degree(), 1);
  EXPECT_EQ(coefficients(Polynomial(0.0).Integral()), V({0.0, 0.0}));
}

TEST(PolynomialDivision, Cases)
{
  const double c[] = {-1.0, 0.0, 1.0};
  const Polynomial p(c, 2), x_plus_1(1.0, 1.0);
  Polynomial quotient, remainder;
  EXPECT_TRUE(p.Divide(Polynomial(1.0, -1.0), quotient, remainder));
  EXPECT_EQ(coefficients(quotient), V({1.0, 1.0}));
  EXPECT_EQ(coefficients(remainder), V({0.0}));

  const double x2[] = {0.0, 0.0, 1.0};
  // A divisor of higher degree gives quotient 0 and the dividend as remainder.
  EXPECT_TRUE(x_plus_1.Divide(Polynomial(x2, 2), quotient, remainder));
  EXPECT_EQ(coefficients(quotient), V({0.0}));
  EXPECT_EQ(coefficients(remainder), V({1.0, 1.0}));

  // Division by the zero polynomial returns false and leaves the constant DBL_MAX as quotient and
  // 0 as remainder.
  EXPECT_FALSE(p.Divide(Polynomial(0.0), quotient, remainder));
  EXPECT_EQ(coefficients(quotient), V({DBL_MAX}));
  EXPECT_EQ(coefficients(remainder), V({0.0}));
}

TEST(PolynomialArithmetic, UnaryMinusChangesTheOperandFreeOperatorsDoNot)
{
  Polynomial p(1.0, 2.0);
  // p is x + 2, so 2 - p = -x, stored {0, -1}; p itself stays as it was.
  Polynomial q = 2.0 - p;  // -x - 2 + 2
  EXPECT_EQ(coefficients(q), V({0.0, -1.0}));
  EXPECT_EQ(coefficients(p), V({2.0, 1.0}));
  // Unary minus negates p in place as well as returning the negation.
  Polynomial r = -p;
  EXPECT_EQ(coefficients(p), V({-2.0, -1.0}));
  EXPECT_EQ(coefficients(r), V({-2.0, -1.0}));
  EXPECT_EQ(coefficients(p + 1.0), V({-1.0, -1.0}));
  EXPECT_EQ(coefficients(1.0 + p), V({-1.0, -1.0}));
  EXPECT_EQ(coefficients(p - 1.0), V({-3.0, -1.0}));
  EXPECT_EQ(coefficients(p * 2.0), V({-4.0, -2.0}));
  EXPECT_EQ(coefficients(2.0 * p), V({-4.0, -2.0}));
  EXPECT_EQ(coefficients(p / 2.0), V({-1.0, -0.5}));
  EXPECT_EQ(coefficients(p), V({-2.0, -1.0}));
}

TEST(PolynomialArithmetic, SumsAndProducts)
{
  const Polynomial a(1.0, 2.0, 3.0), b(-1.0, 1.0);
  // a = x^2 + 2x + 3, b = 1 - x; a*b = -x^3 - x^2 - x + 3.
  EXPECT_EQ(coefficients(a + b), V({4.0, 1.0, 1.0}));
  EXPECT_EQ(coefficients(b - a), V({-2.0, -3.0, -1.0}));
  EXPECT_EQ(coefficients(a * b), V({3.0, -1.0, -1.0, -1.0}));
  // The leading terms cancel: trimmed.
  EXPECT_EQ(coefficients(a - Polynomial(1.0, 0.0, 0.0)), V({3.0, 2.0}));
}

TEST(PolynomialArithmetic, RootFactors)
{
  Polynomial p;
  // Multiplying in the factor (x - 2) gives {-2, 1}.
  p.IncludeRealRoot(2.0);
  EXPECT_EQ(coefficients(p), V({-2.0, 1.0}));
  Polynomial q;
  // The pair 1 +/- 2i gives (x - 1)^2 + 4 = x^2 - 2x + 5; the root 0 then shifts every coefficient
  // up one power.
  q.IncludeComplexConjugateRootPair(1.0, 2.0);  // x^2 - 2x + 5
  EXPECT_EQ(coefficients(q), V({5.0, -2.0, 1.0}));
  q.IncludeRealRoot(0.0);
  EXPECT_EQ(coefficients(q), V({0.0, 5.0, -2.0, 1.0}));
}

//---------------------------------------------------------------------------
// Zero finder: statuses and the order of the zeros
//---------------------------------------------------------------------------

struct Zeros {
  int status;
  int count;
  V re, im;
};

static Zeros find(const V& c)
{
  const int degree = static_cast<int>(c.size()) - 1;
  // NaN entries and count -1 show afterwards which outputs FindRoots wrote; status starts at -1.
  Zeros z{-1, -1, V(c.size(), NAN), V(c.size(), NAN)};
  PolynomialRootFinder finder;
  // The coefficients go lowest power first, with degree one less than their number.
  z.status = finder.FindRoots(c.data(), degree, z.re.data(), z.im.data(),
                              &z.count);
  return z;
}

TEST(RootFinder, StatusesThatWriteNothing)
{
  // A constant has no zeros: status only, count left at -1.
  Zeros z = find({3.0});
  EXPECT_EQ(z.status, PolynomialRootFinder::CONSTANT_POLYNOMIAL);
  EXPECT_EQ(z.count, -1);
  // The finder itself does not trim: a leading 0 is refused and nothing is written.
  z = find({1.0, 2.0, 0.0});
  EXPECT_EQ(z.status, PolynomialRootFinder::ZERO_LEADING_COEFFICIENT);
  EXPECT_EQ(z.count, -1);
  EXPECT_TRUE(std::isnan(z.re[0]));
  double re, im;
  int count = -1;
  PolynomialRootFinder finder;
  const double c[] = {1.0};
  // Degree -1 returns NO_CONVERGENCE and, unlike the other statuses, sets the count, to 0.
  EXPECT_EQ(finder.FindRoots(c, -1, &re, &im, &count),
            PolynomialRootFinder::NO_CONVERGENCE);
  EXPECT_EQ(count, 0);
}

TEST(RootFinder, DirectCasesInTheirOrder)
{
  Zeros z = find({0.0, 0.0, 0.0, 1.0});  // x^3
  EXPECT_EQ(z.status, PolynomialRootFinder::ROOTS_FOUND);
  EXPECT_EQ(z.count, 3);
  for (int i = 0; i < 3; i++) EXPECT_EQ(z.re[i], 0.0);

  z = find({4.0, 2.0});  // 2x + 4
  EXPECT_EQ(z.count, 1);
  EXPECT_EQ(z.re[0], -2.0);
  EXPECT_EQ(z.im[0], 0.0);

  // x^2 - 3x + 2 has zeros 1 and 2, the smaller listed first.
  z = find({2.0, -3.0, 1.0});  // smaller zero first
  EXPECT_EQ(z.re[0], 1.0);
  EXPECT_EQ(z.re[1], 2.0);

  // x^2 + 2x + 5 has zeros -1 +/- 2i, the positive imaginary part first.
  z = find({5.0, 2.0, 1.0});  // positive imaginary part first
  EXPECT_EQ(z.re[0], -1.0);
  EXPECT_EQ(z.im[0], 2.0);
  EXPECT_EQ(z.re[1], -1.0);
  EXPECT_EQ(z.im[1], -2.0);

  // x^3 - x: zero 0 comes first, then 1, then -1.
  z = find({0.0, -1.0, 0.0, 1.0});  // x^3 - x: the origin first
  EXPECT_EQ(z.count, 3);
  EXPECT_EQ(z.re[0], 0.0);
  EXPECT_EQ(z.re[1], 1.0);
  EXPECT_EQ(z.re[2], -1.0);
}

TEST(RootFinder, TrimmedPolynomialThroughPolynomial)
{
  // 1 - 1e-17 x + 1e-18 x^2 trims to the constant 1.
  const double c[] = {1.0, -1e-17, 1e-18};
  // Polynomial trims before calling the finder, so this reaches it as a constant and the output
  // arrays keep 0.5.
  const Polynomial p(c, 2);
  double re[2] = {0.5, 0.5}, im[2] = {0.5, 0.5};
  int count = -1;
  EXPECT_EQ(p.FindRoots(re, im, &count),
            PolynomialRootFinder::CONSTANT_POLYNOMIAL);
  EXPECT_EQ(count, -1);
  EXPECT_EQ(re[0], 0.5);
  // 1 - 0.5 x + 1e-20 x^2 has degree 1: one zero, the second entry kept.
  const double c2[] = {1.0, -0.5, 1e-20};
  // Trimmed to 1 - 0.5x, whose one zero is 2; only the first entry is written.
  const Polynomial p2(c2, 2);
  EXPECT_EQ(p2.FindRoots(re, im, &count), PolynomialRootFinder::ROOTS_FOUND);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(re[0], 2.0);
  EXPECT_EQ(re[1], 0.5);
}
