// asa047.cpp
//
// Nelder-Mead simplex after Applied Statistics algorithm AS 47 (R. O'Neill,
// 1971). The simplex is an n x (n+1) column-major array, vertex j in column
// j. Ties go to the first vertex (comparisons are strict), a shrink step
// ends its iteration without counting toward the convergence test, and a
// restart after a failed local-minimum check keeps the convergence
// countdown running.
#include "asa047.h"

#include <cstddef>
#include <cstdio>
#include <ctime>
#include <vector>

void nelmin(double fn(double x[]), int n, double start[], double xmin[],
            double* ynewlo, double reqmin, double step[], int konvge,
            int kcount, int* icount, int* numres, int* IFAULT)
{
  const double ccoeff = 0.5;  // contraction
  const double ecoeff = 2.0;  // expansion
  const double rcoeff = 1.0;  // reflection
  const double eps = 0.001;   // size of the local-minimum probes and restarts

  if (!(reqmin > 0.0) || n < 1 || konvge < 1) {
    *IFAULT = 1;
    return;
  }

  const std::size_t nv = static_cast<std::size_t>(n);
  const std::size_t nn = nv + 1;
  std::vector<double> p(nv * nn), y(nn), pbar(nv), pstar(nv), p2star(nv);
  double ylo, ystar, y2star, z, del;
  std::size_t ihi, ilo;

  *icount = 0;
  *numres = 0;
  int jcount = konvge;
  const double dn = static_cast<double>(n);
  del = 1.0;
  const double rq = reqmin * dn;

  //--- Lowest vertex of the simplex (the first one on ties).
  auto find_lowest = [&]() {
    ylo = y[0];
    ilo = 0;
    for (std::size_t i = 1; i < nn; i++) {
      if (y[i] < ylo) {
        ylo = y[i];
        ilo = i;
      }
    }
  };

  for (;;) {
    //--- Simplex: vertex n is the start point, vertex j the start point
    //    moved by step[j] * del along coordinate j.
    for (std::size_t i = 0; i < nv; i++) p[i + nv * nv] = start[i];
    y[nv] = fn(start);
    *icount = *icount + 1;
    for (std::size_t j = 0; j < nv; j++) {
      const double x = start[j];
      start[j] = start[j] + step[j] * del;
      for (std::size_t i = 0; i < nv; i++) p[i + j * nv] = start[i];
      y[j] = fn(start);
      *icount = *icount + 1;
      start[j] = x;
    }

    find_lowest();

    while (*icount < kcount) {
      *ynewlo = y[0];
      ihi = 0;
      for (std::size_t i = 1; i < nn; i++) {
        if (*ynewlo < y[i]) {
          *ynewlo = y[i];
          ihi = i;
        }
      }

      //--- Centroid of all vertices but the highest.
      for (std::size_t i = 0; i < nv; i++) {
        z = 0.0;
        for (std::size_t j = 0; j < nn; j++) z += p[i + j * nv];
        z -= p[i + ihi * nv];
        pbar[i] = z / dn;
      }

      for (std::size_t i = 0; i < nv; i++)
        pstar[i] = pbar[i] + rcoeff * (pbar[i] - p[i + ihi * nv]);
      ystar = fn(pstar.data());
      *icount = *icount + 1;

      if (ystar < ylo) {
        for (std::size_t i = 0; i < nv; i++)
          p2star[i] = pbar[i] + ecoeff * (pstar[i] - pbar[i]);
        y2star = fn(p2star.data());
        *icount = *icount + 1;
        if (ystar < y2star) {
          for (std::size_t i = 0; i < nv; i++) p[i + ihi * nv] = pstar[i];
          y[ihi] = ystar;
        } else {
          for (std::size_t i = 0; i < nv; i++) p[i + ihi * nv] = p2star[i];
          y[ihi] = y2star;
        }
      } else {
        std::size_t l = 0;
        for (std::size_t i = 0; i < nn; i++) {
          if (ystar < y[i]) l++;
        }

        if (1 < l) {
          for (std::size_t i = 0; i < nv; i++) p[i + ihi * nv] = pstar[i];
          y[ihi] = ystar;
        } else if (l == 0) {
          //--- Contraction inside the simplex, towards the highest vertex.
          for (std::size_t i = 0; i < nv; i++)
            p2star[i] = pbar[i] + ccoeff * (p[i + ihi * nv] - pbar[i]);
          y2star = fn(p2star.data());
          *icount = *icount + 1;
          if (y[ihi] < y2star) {
            //--- Shrink the whole simplex towards the lowest vertex.
            for (std::size_t j = 0; j < nn; j++) {
              for (std::size_t i = 0; i < nv; i++) {
                p[i + j * nv] = (p[i + j * nv] + p[i + ilo * nv]) * 0.5;
                xmin[i] = p[i + j * nv];
              }
              y[j] = fn(xmin);
              *icount = *icount + 1;
            }
            find_lowest();
            continue;
          } else {
            for (std::size_t i = 0; i < nv; i++) p[i + ihi * nv] = p2star[i];
            y[ihi] = y2star;
          }
        } else {
          //--- Exactly one vertex above the reflected point: contraction on
          //    the reflected side.
          for (std::size_t i = 0; i < nv; i++)
            p2star[i] = pbar[i] + ccoeff * (pstar[i] - pbar[i]);
          y2star = fn(p2star.data());
          *icount = *icount + 1;
          if (y2star <= ystar) {
            for (std::size_t i = 0; i < nv; i++) p[i + ihi * nv] = p2star[i];
            y[ihi] = y2star;
          } else {
            for (std::size_t i = 0; i < nv; i++) p[i + ihi * nv] = pstar[i];
            y[ihi] = ystar;
          }
        }
      }

      if (y[ihi] < ylo) {
        ylo = y[ihi];
        ilo = ihi;
      }

      //--- Convergence test every konvge iterations: the sum of squared
      //    deviations of the vertex values from their mean.
      jcount = jcount - 1;
      if (0 < jcount) continue;

      if (kcount < *icount) {
        for (std::size_t i = 0; i < nv; i++) xmin[i] = p[i + ilo * nv];
        *ynewlo = y[ilo];
        *IFAULT = 2;
        return;
      }
      jcount = konvge;
      z = 0.0;
      for (std::size_t i = 0; i < nn; i++) z += y[i];
      const double mean = z / static_cast<double>(nn);
      z = 0.0;
      for (std::size_t i = 0; i < nn; i++) z += (y[i] - mean) * (y[i] - mean);
      std::printf("icount=%d, z=%le\n", *icount, z);
      if (z <= rq) break;
    }

    for (std::size_t i = 0; i < nv; i++) xmin[i] = p[i + ilo * nv];
    *ynewlo = y[ilo];

    if (kcount < *icount) {
      *IFAULT = 2;
      return;
    }

    //--- Local-minimum check: a lower value a small step away along any
    //    coordinate means the simplex collapsed before the minimum.
    *IFAULT = 0;
    for (std::size_t i = 0; i < nv; i++) {
      del = step[i] * eps;
      xmin[i] = xmin[i] + del;
      z = fn(xmin);
      *icount = *icount + 1;
      if (z < *ynewlo) {
        *IFAULT = 2;
        break;
      }
      xmin[i] = xmin[i] - del - del;
      z = fn(xmin);
      *icount = *icount + 1;
      if (z < *ynewlo) {
        *IFAULT = 2;
        break;
      }
      xmin[i] = xmin[i] + del;
    }

    if (*IFAULT == 0) return;

    //--- Restart from the displaced point with a small simplex.
    for (std::size_t i = 0; i < nv; i++) start[i] = xmin[i];
    del = eps;
    *numres = *numres + 1;
  }
}

void timestamp(void)
{
  const std::size_t TIME_SIZE = 40;
  static char time_buffer[TIME_SIZE];

  const std::time_t now = std::time(nullptr);
  const std::tm* tm_ptr = std::localtime(&now);
  std::strftime(time_buffer, TIME_SIZE, "%d %B %Y %I:%M:%S %p", tm_ptr);
  std::printf("%s\n", time_buffer);
}
