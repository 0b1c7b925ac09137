// PolynomialRootFinder.cpp
//
// Variable names are RPOLY's. Where this finder departs from the published
// routine, the comment says so.
#include "PolynomialRootFinder.h"

#include <cmath>

namespace {

//--- RPOLY's machine constants are single-precision ones, kept as doubles.
const double eta = 1.1920928955078125e-07;    // FLT_EPSILON
const double infin = 3.4028234663852886e+38;  // FLT_MAX
const double lo = 9.860761315262648e-32;      // FLT_MIN/FLT_EPSILON = 2^-103
const double base = 2.0;                      // scale factors are powers of 2
const double ln_base = 0.6931471824645996;    // ln 2 rounded to single
//--- Start of the shifts, 45 degrees below the real axis (single-precision
//    sqrt(1/2)), and the rotation by 94 degrees between two shifts; 94 is
//    not a divisor of 360, so the shifts never repeat a direction.
const double start_xx = 0.7071067690849304;
const double cosr = -0.06975647062063217;
const double sinr = 0.9975640773773193;

//--- The convergence measures that RPOLY holds in single precision are
//    rounded when stored, so that the tests decide as RPOLY's do.
inline float single(double x) { return static_cast<float>(x); }

}  // namespace

PolynomialRootFinder::PolynomialRootFinder(void)
    : p(nullptr),
      qp(nullptr),
      k(nullptr),
      qk(nullptr),
      svk(nullptr),
      degree(0),
      n(0),
      nn(0),
      sr(0.0),
      si(0.0),
      u(0.0),
      v(0.0),
      a(0.0),
      b(0.0),
      c(0.0),
      d(0.0),
      a1(0.0),
      a3(0.0),
      a7(0.0),
      e(0.0),
      f(0.0),
      g(0.0),
      h(0.0),
      szr(0.0),
      szi(0.0),
      lzr(0.0),
      lzi(0.0),
      are(eta),
      mre(eta)
{
}

PolynomialRootFinder::~PolynomialRootFinder(void) {}

PolynomialRootFinder::RootStatus_T PolynomialRootFinder::FindRoots(
    const double* coefficient_ptr, int degree_in, double* real_zero,
    double* imaginary_zero, int* number_of_roots_found)
{
  if (degree_in == 0) return CONSTANT_POLYNOMIAL;
  if (degree_in < 0) {
    if (number_of_roots_found != nullptr) *number_of_roots_found = 0;
    return NO_CONVERGENCE;
  }
  if (coefficient_ptr[degree_in] == 0.0) return ZERO_LEADING_COEFFICIENT;

  degree = degree_in;
  are = eta;
  mre = eta;

  const std::size_t length = static_cast<std::size_t>(degree) + 1;
  p_vector.assign(length, 0.0);
  qp_vector.assign(length, 0.0);
  k_vector.assign(length, 0.0);
  qk_vector.assign(length, 0.0);
  svk_vector.assign(length, 0.0);
  p = p_vector.data();
  qp = qp_vector.data();
  k = k_vector.data();
  qk = qk_vector.data();
  svk = svk_vector.data();
  std::vector<double> temp(length, 0.0), pt(length, 0.0);

  for (int i = 0; i <= degree; i++) p[i] = coefficient_ptr[degree - i];
  n = degree;
  nn = degree + 1;

  //--- Zeros at the origin. The leading coefficient is nonzero, so this
  //    stops at the latest when p is a constant.
  while (p[nn - 1] == 0.0) {
    const int j = degree - n;
    real_zero[j] = 0.0;
    imaginary_zero[j] = 0.0;
    nn--;
    n--;
  }

  double xx = start_xx;
  double yy = -xx;
  int passes = 0;

  for (;;) {
    //--- A linear or quadratic remainder is solved directly. This test
    //    comes before the limit on the passes: a pass that leaves such a
    //    remainder has done all the work there is to do.
    if (n <= 2) {
      if (n == 2) {
        SolveQuadraticEquation(p[0], p[1], p[2], real_zero[degree - 2],
                               imaginary_zero[degree - 2],
                               real_zero[degree - 1],
                               imaginary_zero[degree - 1]);
      } else if (n == 1) {
        real_zero[degree - 1] = -p[1] / p[0];
        imaginary_zero[degree - 1] = 0.0;
      }
      n = 0;
      if (number_of_roots_found != nullptr) *number_of_roots_found = degree;
      return ROOTS_FOUND;
    }
    //--- Every pass counts, whether or not it found a zero; RPOLY instead
    //    gives up after the first 20 unsuccessful shifts.
    if (passes >= degree) {
      if (number_of_roots_found != nullptr)
        *number_of_roots_found = degree - n;
      return NO_CONVERGENCE;
    }

    //--- Scaling by a power of the base against underflow and overflow.
    //    The rule is not RPOLY's (which scales for sc <= 1 whenever
    //    max >= 10, and for sc > 1 whenever max <= infin/sc).
    double max = 0.0;
    double min = infin;
    for (int i = 0; i < nn; i++) {
      const double x = std::fabs(p[i]);
      if (x > max) max = x;
      if (x != 0.0 && x < min) min = x;
    }
    const double sc = lo / min;
    const bool rescale = (sc > 1.0) ? (max < 10.0) : (max > infin / sc);
    if (rescale) {
      const int l = static_cast<int>(std::log(sc) / ln_base + 0.5);
      const double factor = std::pow(base, l);
      if (factor != 1.0) {
        for (int i = 0; i < nn; i++) p[i] *= factor;
      }
    }

    //--- Lower bound of the moduli of the zeros: the positive zero of the
    //    Cauchy polynomial |p0| x^n + ... + |p(n-1)| x - |pn|.
    for (int i = 0; i < nn; i++) pt[i] = std::fabs(p[i]);
    pt[n] = -pt[n];
    double x = std::exp((std::log(-pt[n]) - std::log(pt[0])) / n);
    if (pt[n - 1] != 0.0) {
      const double xm = -pt[n] / pt[n - 1];
      if (xm < x) x = xm;
    }
    //--- Chop the interval (0, x) until ff <= 0; the test is written so
    //    that a NaN coefficient ends it too.
    for (;;) {
      const double xm = x * 0.1;
      double ff = pt[0];
      for (int i = 1; i < nn; i++) ff = ff * xm + pt[i];
      if (!(ff > 0.0)) break;
      x = xm;
    }
    //--- Newton's iteration, from the right of the zero, to a relative
    //    accuracy of 0.5 per cent.
    double dx = x;
    while (std::fabs(dx / x) > 0.005) {
      double ff = pt[0];
      double df = ff;
      for (int i = 1; i < n; i++) {
        ff = ff * x + pt[i];
        df = df * x + ff;
      }
      ff = ff * x + pt[n];
      dx = ff / df;
      x = x - dx;
    }
    const double bnd = x;

    //--- No-shift stage: K starts as the scaled derivative of p. Within
    //    each of the five steps either the shifted update or the plain
    //    shift of K is made, never both.
    for (int i = 1; i < n; i++) k[i] = (n - i) * p[i] / n;
    k[0] = p[0];
    const double aa = p[nn - 1];
    const double bb = p[nn - 2];
    bool zerok = (k[n - 1] == 0.0);
    for (int jj = 0; jj < 5; jj++) {
      const double cc = k[n - 1];
      if (!zerok) {
        const double t = -aa / cc;
        for (int i = n - 1; i >= 1; i--) k[i] = t * k[i - 1] + p[i];
        k[0] = p[0];
        zerok = (std::fabs(k[n - 1]) <= std::fabs(bb) * eta * 10.0);
      } else {
        for (int i = n - 1; i >= 1; i--) k[i] = k[i - 1];
        k[0] = 0.0;
        zerok = (k[n - 1] == 0.0);
      }
    }
    for (int i = 0; i < n; i++) temp[i] = k[i];

    //--- Up to 20 shifts on the circle of radius bnd, each followed by the
    //    fixed-shift stage with more steps than the one before.
    for (int cnt = 1; cnt <= 20; cnt++) {
      const double xxx = cosr * xx - sinr * yy;
      yy = sinr * xx + cosr * yy;
      xx = xxx;
      sr = bnd * xx;
      si = bnd * yy;
      u = -2.0 * sr;
      v = bnd;

      const int nz = Fxshfr(20 * cnt);
      if (nz > 0) {
        const int j = degree - n;
        real_zero[j] = szr;
        imaginary_zero[j] = szi;
        if (nz == 2) {
          real_zero[j + 1] = lzr;
          imaginary_zero[j + 1] = lzi;
        }
        nn -= nz;
        n = nn - 1;
        for (int i = 0; i < nn; i++) p[i] = qp[i];
        break;
      }
      for (int i = 0; i < n; i++) k[i] = temp[i];
    }
    passes++;
  }
}

//---------------------------------------------------------------------------
// Second stage: at most l2 fixed-shift steps; when the estimates of a real
// zero (ss) or of a quadratic factor (vv) settle, the variable-shift
// iterations are tried. Returns the number of zeros found (0, 1 or 2).
//---------------------------------------------------------------------------
int PolynomialRootFinder::Fxshfr(int l2)
{
  float betav = 0.25f;
  float betas = 0.25f;
  float oss = single(sr);
  float ovv = single(v);
  float otv = 1.0f;
  float ots = 1.0f;
  double ui = 0.0;
  double vi = 0.0;

  QuadraticSyntheticDivision(nn, u, v, p, qp, a, b);
  int type = CalcSc();

  for (int j = 1; j <= l2; j++) {
    NextK(type);
    type = CalcSc();
    Newest(type, ui, vi);
    const float vv = single(vi);
    float ss = 0.0f;
    if (k[n - 1] != 0.0) ss = single(-p[n] / k[n - 1]);
    float tv = 1.0f;
    float ts = 1.0f;

    if (j != 1 && type != 3) {
      if (vv != 0.0f) tv = single(std::fabs((static_cast<double>(vv) - ovv) / vv));
      if (ss != 0.0f) ts = single(std::fabs((static_cast<double>(ss) - oss) / ss));
      const float tvv = (tv < otv) ? single(static_cast<double>(tv) * otv) : 1.0f;
      const float tss = (ts < ots) ? single(static_cast<double>(ts) * ots) : 1.0f;
      const bool vpass = (tvv < betav);
      const bool spass = (tss < betas);

      if (vpass || spass) {
        const double svu = u;
        const double svv = v;
        for (int i = 0; i < n; i++) svk[i] = k[i];
        double s = ss;
        bool vtry = false;
        bool stry = false;
        int iflag = 0;

        // Q: quadratic iteration, R: real iteration, X: restore the saved
        // shift and K, Y: back to the fixed shifts.
        enum Step { Q, R, X, Y, DONE };
        Step step = (spass && (!vpass || tss < tvv)) ? R : Q;
        while (step != DONE) {
          switch (step) {
            case Q: {
              const int nz = QuadraticIteration(ui, vi);
              if (nz > 0) return nz;
              vtry = true;
              betav *= 0.25f;
              if (stry || !spass) {
                step = X;
              } else {
                for (int i = 0; i < n; i++) k[i] = svk[i];
                step = R;
              }
              break;
            }
            case R: {
              const int nz = RealIteration(s, iflag);
              if (nz > 0) return nz;
              stry = true;
              betas *= 0.25f;
              if (iflag == 0) {
                step = X;
              } else {
                // A cluster near the real axis: try a quadratic factor
                // around it. RPOLY goes to the quadratic iteration here
                // unconditionally; this finder only when it has not been
                // tried, and otherwise keeps the current u, v and K.
                ui = -(s + s);
                vi = s * s;
                step = (vpass && !vtry) ? Q : Y;
              }
              break;
            }
            case X:
              u = svu;
              v = svv;
              for (int i = 0; i < n; i++) k[i] = svk[i];
              step = (vpass && !vtry) ? Q : Y;
              break;
            case Y:
              QuadraticSyntheticDivision(nn, u, v, p, qp, a, b);
              type = CalcSc();
              step = DONE;
              break;
            case DONE:
              break;
          }
        }
      }
    }
    ovv = vv;
    oss = ss;
    otv = tv;
    ots = ts;
  }
  return 0;
}

//---------------------------------------------------------------------------
// Variable-shift iteration for a quadratic factor x^2 + u x + v, started
// from uu, vv. Returns 2 when the pair in szr, szi, lzr, lzi has converged,
// else 0.
//---------------------------------------------------------------------------
int PolynomialRootFinder::QuadraticIteration(double uu, double vv)
{
  u = uu;
  v = vv;
  int j = 0;
  bool tried = false;
  double ui = 0.0;
  double vi = 0.0;
  float relstp = 0.0f;
  float omp = 0.0f;

  for (;;) {
    SolveQuadraticEquation(1.0, u, v, szr, szi, lzr, lzi);
    // Real zeros of clearly different magnitude are no pair: the real
    // iteration will find them one by one.
    if (std::fabs(std::fabs(szr) - std::fabs(lzr)) > 0.01 * std::fabs(lzr))
      return 0;

    QuadraticSyntheticDivision(nn, u, v, p, qp, a, b);
    const float mp = single(std::fabs(a - szr * b) + std::fabs(szi * b));

    //--- Bound on the rounding error of evaluating p at the zero, from the
    //    coefficients of the quotient (Adams' bound, as in RPOLY).
    const float zm = single(std::sqrt(std::fabs(v)));
    float ee = single(2.0 * std::fabs(single(qp[0])));
    const float t = single(-szr * b);
    for (int i = 1; i < n; i++)
      ee = single(static_cast<double>(ee) * zm + std::fabs(single(qp[i])));
    const float as = single(a);
    const float bs = single(b);
    ee = single(static_cast<double>(ee) * zm + std::fabs(as + t));
    ee = single((5.0 * mre + 4.0 * are) * ee -
                (5.0 * mre + 2.0 * are) *
                    (std::fabs(as + t) + std::fabs(static_cast<double>(bs)) * zm) +
                2.0 * are * std::fabs(t));

    if (mp <= 20.0 * static_cast<double>(ee)) return 2;

    j++;
    if (j > 20) return 0;

    if (j >= 2 && relstp <= 0.01f && mp >= omp && !tried) {
      //--- A cluster of zeros stalls the iteration: five fixed-shift steps
      //    with a quadratic close to the cluster, then start again.
      if (relstp < eta) relstp = single(eta);
      relstp = std::sqrt(relstp);
      u = u - u * relstp;
      v = v + v * relstp;
      QuadraticSyntheticDivision(nn, u, v, p, qp, a, b);
      for (int i = 0; i < 5; i++) {
        const int type = CalcSc();
        NextK(type);
      }
      tried = true;
      j = 0;
    }
    omp = mp;

    int type = CalcSc();
    NextK(type);
    type = CalcSc();
    if (type == 3) return 0;
    Newest(type, ui, vi);
    if (vi == 0.0) return 0;
    relstp = single(std::fabs((vi - v) / vi));
    u = ui;
    v = vi;
  }
}

//---------------------------------------------------------------------------
// Variable-shift iteration for a real zero, started from sss. Returns 1 when
// the zero in szr has converged, else 0; iflag = 1 (with sss the last
// iterate) signals a cluster of zeros near the real axis.
//---------------------------------------------------------------------------
int PolynomialRootFinder::RealIteration(double& sss, int& iflag)
{
  double s = sss;
  iflag = 0;
  int j = 0;
  double t = 0.0;
  float omp = 0.0f;

  for (;;) {
    double pv = p[0];
    qp[0] = pv;
    for (int i = 1; i < nn; i++) {
      pv = pv * s + p[i];
      qp[i] = pv;
    }
    const float mp = single(std::fabs(pv));
    const double ms = std::fabs(s);

    //--- Rounding-error bound of the evaluation at s.
    double ee = (mre / (are + mre)) * std::fabs(qp[0]);
    for (int i = 1; i < nn; i++) ee = ee * ms + std::fabs(single(qp[i]));

    if (mp <= 20.0 * ((are + mre) * ee - mre * mp)) {
      szr = s;
      szi = 0.0;
      return 1;
    }

    j++;
    if (j > 10) return 0;

    if (j >= 2 && std::fabs(t) <= 0.001 * std::fabs(s - t) && mp > omp) {
      iflag = 1;
      sss = s;
      return 0;
    }
    omp = mp;

    double kv = k[0];
    qk[0] = kv;
    for (int i = 1; i < n; i++) {
      kv = kv * s + k[i];
      qk[i] = kv;
    }
    if (std::fabs(kv) > std::fabs(k[n - 1]) * 10.0 * eta) {
      t = -pv / kv;
      k[0] = qp[0];
      for (int i = 1; i < n; i++) k[i] = t * qk[i - 1] + qp[i];
    } else {
      k[0] = 0.0;
      for (int i = 1; i < n; i++) k[i] = qk[i - 1];
    }

    kv = k[0];
    for (int i = 1; i < n; i++) kv = kv * s + k[i];
    t = 0.0;
    if (std::fabs(kv) > std::fabs(k[n - 1]) * 10.0 * eta) t = -pv / kv;
    s += t;
  }
}

//---------------------------------------------------------------------------
// Divides K by the current quadratic and computes the scalars of the next K
// and of the new quadratic. Type 3: the quadratic is almost a factor of K.
//---------------------------------------------------------------------------
int PolynomialRootFinder::CalcSc(void)
{
  QuadraticSyntheticDivision(n, u, v, k, qk, c, d);
  if (std::fabs(c) <= std::fabs(k[n - 1]) * 100.0 * eta &&
      std::fabs(d) <= std::fabs(k[n - 2]) * 100.0 * eta)
    return 3;

  if (std::fabs(d) >= std::fabs(c)) {
    e = a / d;
    f = c / d;
    g = u * b;
    h = v * b;
    a3 = (a + g) * e + h * (b / d);
    a1 = b * f - a;
    a7 = (f + u) * a + h;
    return 2;
  }
  e = a / c;
  f = d / c;
  g = u * e;
  h = v * b;
  a3 = a * e + (h / c + g) * b;
  a1 = b - a * (d / c);
  a7 = a + g * d + h * f;
  return 1;
}

void PolynomialRootFinder::NextK(int type)
{
  if (type == 3) {
    k[0] = 0.0;
    k[1] = 0.0;
    for (int i = 2; i < n; i++) k[i] = qk[i - 2];
    return;
  }
  const double temp = (type == 1) ? b : a;
  if (std::fabs(a1) > std::fabs(temp) * eta * 10.0) {
    a7 = a7 / a1;
    a3 = a3 / a1;
    k[0] = qp[0];
    k[1] = qp[1] - a7 * qp[0];
    for (int i = 2; i < n; i++) k[i] = a3 * qk[i - 2] - a7 * qp[i - 1] + qp[i];
  } else {
    // a1 is nearly zero: K at the shift is taken as zero.
    k[0] = 0.0;
    k[1] = -a7 * qp[0];
    for (int i = 2; i < n; i++) k[i] = a3 * qk[i - 2] - a7 * qp[i - 1];
  }
}

//---------------------------------------------------------------------------
// New estimate uu, vv of the quadratic factor. RPOLY sets both to zero when
// the denominator vanishes; here they keep their values.
//---------------------------------------------------------------------------
void PolynomialRootFinder::Newest(int type, double& uu, double& vv)
{
  if (type == 3) {
    uu = 0.0;
    vv = 0.0;
    return;
  }
  double a4, a5;
  if (type == 2) {
    a4 = (a + g) * f + h;
    a5 = (f + u) * c + v * d;
  } else {
    a4 = a + u * b + h * f;
    a5 = c + (u + v * f) * d;
  }
  const double b1 = -k[n - 1] / p[n];
  const double b2 = -(k[n - 2] + b1 * p[n - 1]) / p[n];
  const double c1 = v * b2 * a1;
  const double c2 = b1 * a7;
  const double c3 = b1 * b1 * a3;
  const double c4 = c1 - c2 - c3;
  const double temp = a5 + b1 * a4 - c4;
  if (temp == 0.0) return;
  uu = u - (u * (c3 + c2) + v * (b1 * a1 + b2 * a7)) / temp;
  vv = v * (1.0 + c4 / temp);
}

//---------------------------------------------------------------------------
// Divides the count coefficients of poly by x^2 + uq x + vq into quotient;
// ra and rb are the last two values, from which the remainder follows.
//---------------------------------------------------------------------------
void PolynomialRootFinder::QuadraticSyntheticDivision(int count, double uq,
                                                      double vq,
                                                      const double* poly,
                                                      double* quotient,
                                                      double& ra, double& rb)
{
  rb = poly[0];
  quotient[0] = rb;
  ra = poly[1] - uq * rb;
  quotient[1] = ra;
  for (int i = 2; i < count; i++) {
    const double cq = poly[i] - uq * ra - vq * rb;
    quotient[i] = cq;
    rb = ra;
    ra = cq;
  }
}

//---------------------------------------------------------------------------
// Zeros of qa x^2 + qb1 x + qc: for complex zeros the one with positive
// imaginary part first, for real ones the smaller in magnitude first. The
// discriminant is formed from scaled terms so that it neither overflows
// nor underflows, and the smaller real zero comes from the product of the
// zeros, which avoids cancellation.
//---------------------------------------------------------------------------
void PolynomialRootFinder::SolveQuadraticEquation(double qa, double qb1,
                                                  double qc, double& rsr,
                                                  double& rsi, double& rlr,
                                                  double& rli)
{
  if (qa == 0.0) {
    rsr = (qb1 != 0.0) ? -qc / qb1 : 0.0;
    rlr = 0.0;
    rsi = 0.0;
    rli = 0.0;
    return;
  }
  if (qc == 0.0) {
    rsr = 0.0;
    rlr = -qb1 / qa;
    rsi = 0.0;
    rli = 0.0;
    return;
  }

  const double bh = qb1 / 2.0;
  double disc, root;
  if (std::fabs(bh) < std::fabs(qc)) {
    const double sa = (qc < 0.0) ? -qa : qa;
    disc = bh * (bh / std::fabs(qc)) - sa;
    root = std::sqrt(std::fabs(disc)) * std::sqrt(std::fabs(qc));
  } else {
    disc = 1.0 - (qa / bh) * (qc / bh);
    root = std::sqrt(std::fabs(disc)) * std::fabs(bh);
  }

  if (disc >= 0.0) {
    if (bh >= 0.0) root = -root;
    rlr = (-bh + root) / qa;
    rsr = 0.0;
    if (rlr != 0.0) rsr = (qc / rlr) / qa;
    rsi = 0.0;
    rli = 0.0;
  } else {
    rsr = -bh / qa;
    rlr = rsr;
    rsi = std::fabs(root / qa);
    rli = -rsi;
  }
}
