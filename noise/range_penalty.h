// range_penalty.h
//
// The penalty that keeps an estimated noise parameter inside its
// admissible interval during the minimisation.
#ifndef RANGE_PENALTY_H
#define RANGE_PENALTY_H

//--- 0 when lo <= x <= hi; otherwise x is clamped to the nearer bound and
//    the cost scale times the distance moved is returned. The scale is
//    large enough that the simplex never prefers a clamped point to an
//    admissible one.
inline double range_penalty(double& x, double lo, double hi, double scale)
{
  const double x0 = x;
  if (x0 > hi) {
    x = hi;
    return scale * (x0 - hi);
  }
  if (x0 < lo) {
    x = lo;
    return scale * (lo - x0);
  }
  return 0.0;
}

#endif
