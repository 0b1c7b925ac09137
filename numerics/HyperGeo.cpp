// HyperGeo.cpp
#include "HyperGeo.h"

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <stdexcept>

typedef std::complex<double> cdouble;

HyperGeo::HyperGeo(void)
    : tol(1.0e-10), eps(1.0e-8), radius(0.9), pi(3.141592653589793)
{
}

//---------------------------------------------------------------------------
// Integer test: fmod keeps the sign of its first argument, so a value just
// below a positive integer (2.999999999999) leaves a remainder near 1 and
// does not count, while one just above it does.
//---------------------------------------------------------------------------
bool HyperGeo::is_integer(cdouble x)
{
  return std::fabs(x.imag()) < eps && std::fabs(std::fmod(x.real(), 1.0)) < eps;
}

cdouble HyperGeo::lngamma(cdouble x)
{
  if (std::fabs(x.imag()) > 1.0e-9) {
    std::cerr << "z has non-zero imaginary part: " << x << std::endl;
    exit(EXIT_FAILURE);
  }
  const double xr = x.real();
  // Gamma is negative on (-1, 0), (-3, -2), ...: where floor(x) is odd.
  const double fl = std::floor(xr);
  const bool negative = (xr < 0.0 && xr != fl && std::fmod(fl, 2.0) != 0.0);
  return cdouble(std::lgamma(xr), negative ? pi : 0.0);
}

//--- Gamma(num_0) Gamma(num_1) / (Gamma(den_0) Gamma(den_1)) through the
//    logarithms, which neither overflow nor lose the signs.
cdouble HyperGeo::gamma_ratio(cdouble num_0, cdouble num_1, cdouble den_0,
                              cdouble den_1)
{
  return std::exp(lngamma(num_0) + lngamma(num_1) - lngamma(den_0) -
                  lngamma(den_1));
}

//--- On the negative real axis of w the principal powers give the value
//    from the other side of the cut; the imaginary part is turned over.
cdouble HyperGeo::branch_cut(cdouble F, cdouble w)
{
  if (std::fabs(std::atan2(w.imag(), w.real())) > pi - eps) return std::conj(F);
  return F;
}

cdouble HyperGeo::compute(cdouble a, cdouble b, cdouble c, cdouble z)
{
  const cdouble one(1.0, 0.0);

  if (std::abs(z) < eps) return one;

  //--- Large parameters: the series by its recurrence, before any test on
  //    |z|, since no transformation keeps the parameters small.
  if (std::abs(a) > 30.0 - eps || std::abs(b) > 30.0 - eps ||
      std::abs(c) > 30.0 - eps) {
    try {
      return TaylorB(a, b, c, z);
    } catch (std::exception& e) {
      std::cerr << e.what() << std::endl;
      exit(EXIT_FAILURE);
    }
  }

  if (std::abs(z) < radius) return _2F1(a, b, c, z);

  //--- A&S 15.3.6, w = 1 - z.
  if (std::abs(one - z) < radius && !is_integer(c - a - b)) {
    const cdouble w = one - z;
    const cdouble G1 = gamma_ratio(c, c - a - b, c - a, c - b);
    const cdouble G2 = gamma_ratio(c, a + b - c, a, b);
    const cdouble F = G1 * _2F1(a, b, a + b - c + 1.0, w) +
                      G2 * std::pow(w, c - a - b) *
                          _2F1(c - a, c - b, c - a - b + 1.0, w);
    return branch_cut(F, one - z);
  }

  //--- A&S 15.3.4 (Pfaff), w = z/(z - 1).
  if (std::abs(z / (z - one)) < radius) {
    return std::pow(one - z, -a) * _2F1(a, c - b, c, z / (z - one));
  }

  //--- A&S 15.3.8, w = 1/(1 - z).
  if (std::abs(one / (one - z)) < radius && !is_integer(a - b)) {
    const cdouble w = one / (one - z);
    const cdouble F =
        gamma_ratio(c, b - a, b, c - a) * std::pow(one - z, -a) *
            _2F1(a, c - b, a - b + 1.0, w) +
        gamma_ratio(c, a - b, a, c - b) * std::pow(one - z, -b) *
            _2F1(b, c - a, b - a + 1.0, w);
    return branch_cut(F, one - z);
  }

  //--- A&S 15.3.9, w = 1 - 1/z.
  if (std::abs(one - one / z) < radius && !is_integer(c - a - b)) {
    const cdouble w = one - one / z;
    const cdouble G1 = gamma_ratio(c, c - a - b, c - a, c - b);
    const cdouble G2 = gamma_ratio(c, a + b - c, a, b);
    const cdouble F =
        G1 * std::pow(z, -a) * _2F1(a, a - c + 1.0, a + b - c + 1.0, w) +
        G2 * std::pow(one - z, c - a - b) * std::pow(z, a - c) *
            _2F1(c - a, one - a, c - a - b + 1.0, w);
    if (std::fabs(std::arg(z)) > pi - eps) return std::conj(F);
    return branch_cut(F, one - z);
  }

  std::cerr << "HyperGeo::compute - Another method is needed" << std::endl;
  exit(EXIT_FAILURE);
}

//---------------------------------------------------------------------------
// The series for |z| < radius, within the window of parameters for which
// the single-fraction form is trusted; the differential equation when the
// series fails.
//---------------------------------------------------------------------------
cdouble HyperGeo::_2F1(cdouble a, cdouble b, cdouble c, cdouble z)
{
  if (std::abs(z) >= radius) {
    std::cerr << "HyperGeo::_2F1 - abs(z)>" << radius << "!" << std::endl;
    exit(EXIT_FAILURE);
  }
  const bool window =
      (std::abs(c) < 1.0 && std::abs(a) < 50.0 && std::abs(b) < 50.0) ||
      (std::abs(c) > 1.0 - eps && std::abs(a) < 30.0 && std::abs(b) < 30.0 &&
       std::abs(c) < 50.0);
  if (!window) {
    std::cerr << "Am giving up..." << std::endl;
    exit(EXIT_FAILURE);
  }
  try {
    return singlefraction2F1(a, b, c, z);
  } catch (std::exception&) {
    try {
      return RK4(a, b, c, z);
    } catch (std::exception& e) {
      std::cerr << e.what() << std::endl;
      std::cerr << "HyperGeo:: 1) Am giving up..." << std::endl;
      exit(EXIT_FAILURE);
    }
  }
}

//---------------------------------------------------------------------------
// Partial sums S_j = (alpha_j + beta_j)/gamma_j: one division per term
// instead of a running product of ratios. The three sequences grow like
// (j!)^2, so the form overflows after about a hundred terms; slowly
// converging sums are left to the fall-back.
//---------------------------------------------------------------------------
cdouble HyperGeo::singlefraction2F1(cdouble a, cdouble b, cdouble c, cdouble z)
{
  cdouble alpha = c;
  cdouble beta = a * b * z;
  cdouble gamma = c;
  cdouble S_2 = cdouble(1.0, 0.0);       // S_{j-2}
  cdouble S_1 = (alpha + beta) / gamma;  // S_{j-1}

  for (int j = 2; j <= 499; j++) {
    const double jd = j;
    const cdouble cj = c + (jd - 1.0);
    alpha = (alpha + beta) * jd * cj;
    beta = beta * (a + (jd - 1.0)) * (b + (jd - 1.0)) * z;
    gamma = gamma * jd * cj;
    if (std::abs(alpha) > DBL_MAX || std::abs(beta) > DBL_MAX ||
        std::abs(gamma) > DBL_MAX) {
      throw std::runtime_error(
          "HyperGeo::singlefraction2F1 - a1,b1,c1 become infinite");
    }
    const cdouble S = (alpha + beta) / gamma;
    // Two successive small changes, so that one vanishing term does not
    // end the sum early.
    if (std::abs(S - S_1) / std::abs(S_1) < tol &&
        std::abs(S_1 - S_2) / std::abs(S_2) < tol && j <= 498) {
      return S;
    }
    S_2 = S_1;
    S_1 = S;
  }
  throw std::runtime_error("HyperGeo::singlefraction2F1 - too many iterations");
}

//---------------------------------------------------------------------------
// The series by the recurrence of its terms,
//   S_{i+1} = S_i + (S_i - S_{i-1}) (a+i)(b+i)/((i+1)(c+i)) z,
// which has no factorials to overflow and so serves large parameters.
//---------------------------------------------------------------------------
cdouble HyperGeo::TaylorB(cdouble a, cdouble b, cdouble c, cdouble z)
{
  const cdouble one(1.0, 0.0);
  const cdouble ab_c = a * b / c;
  cdouble S_prev = one + ab_c * z;  // S_1
  cdouble S_cur =
      S_prev + ab_c * ((one + a) * (one + b) / (2.0 * (one + c))) * z * z;

  for (int i = 2; i < 250000; i++) {
    const double id = i;
    const cdouble S_next = S_cur + (S_cur - S_prev) * ((a + id) * (b + id) /
                                                       ((id + 1.0) * (c + id))) *
                                       z;
    if (std::abs(S_next - S_cur) / std::abs(S_cur) < tol &&
        std::abs(S_cur - S_prev) / std::abs(S_prev) < tol) {
      return S_next;
    }
    S_prev = S_cur;
    S_cur = S_next;
  }
  std::cerr << "a=" << a << ", b=" << b << ", c=" << c << ", z=" << z
            << std::endl;
  throw std::runtime_error("HyperGeo::TaylorB - too many iterations!");
}

//---------------------------------------------------------------------------
// One integration of z(1-z) w'' + [c - (a+b+1) z] w' - a b w = 0 along the
// segment from 0 to z in N steps of h = z/N by the classical Runge-Kutta
// method. The equation is singular at 0, so the integration starts at h,
// with w and w' = (ab/c) 2F1(a+1, b+1; c+1; h) from the series, which
// converges fast there.
//---------------------------------------------------------------------------
cdouble HyperGeo::deivprk2f1(cdouble a, cdouble b, cdouble c, cdouble z, int N)
{
  const cdouble one(1.0, 0.0);
  const cdouble h = z / static_cast<double>(N);
  const cdouble ab = a * b;
  const cdouble apb1 = a + b + 1.0;

  // w'' from the equation.
  auto second = [&](cdouble x, cdouble w, cdouble dw) {
    return (ab * w - (c - apb1 * x) * dw) / (x * (one - x));
  };

  cdouble w = singlefraction2F1(a, b, c, h);
  cdouble dw = (ab / c) * singlefraction2F1(a + 1.0, b + 1.0, c + 1.0, h);

  for (int step = 1; step < N; step++) {
    // x_step = step h, recomputed rather than accumulated.
    const cdouble x = h * static_cast<double>(step);
    const cdouble k1w = dw;
    const cdouble k1d = second(x, w, dw);
    const cdouble k2w = dw + 0.5 * h * k1d;
    const cdouble k2d = second(x + 0.5 * h, w + 0.5 * h * k1w, dw + 0.5 * h * k1d);
    const cdouble k3w = dw + 0.5 * h * k2d;
    const cdouble k3d = second(x + 0.5 * h, w + 0.5 * h * k2w, dw + 0.5 * h * k2d);
    const cdouble k4w = dw + h * k3d;
    const cdouble k4d = second(x + h, w + h * k3w, dw + h * k3d);
    w += h / 6.0 * (k1w + 2.0 * k2w + 2.0 * k3w + k4w);
    dw += h / 6.0 * (k1d + 2.0 * k2d + 2.0 * k3d + k4d);
  }
  return w;
}

//--- Step doubling from 250 steps until two results agree to tol; the
//    largest integration has 1024000 steps.
cdouble HyperGeo::RK4(cdouble a, cdouble b, cdouble c, cdouble z)
{
  int N = 250;
  cdouble F_half = deivprk2f1(a, b, c, z, N);
  for (int comparison = 1; comparison <= 12; comparison++) {
    N *= 2;
    const cdouble F = deivprk2f1(a, b, c, z, N);
    if (std::abs((F_half - F) / F) <= tol) return F;
    F_half = F;
  }
  std::cerr << "HyperGeo::compute - too many iterations in RK4" << std::endl;
  exit(EXIT_FAILURE);
}
