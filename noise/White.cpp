// White.cpp
#include "White.h"

#include <cstdlib>
#include <iostream>

#include "JSON.h"

White::White(void)
{
  unit = read_physical_unit();
  Nparam = 0;
}

// Unit variance at lag 0 and 0 at every later lag, so the covariance matrix is the identity; m
// must be at least 1 because t[0] is always written.
void White::get_covariance(double*, int m, double* t)
{
  t[0] = 1.0;
  for (int i = 1; i < m; i++) t[i] = 0.0;
}

void White::show(double*, double*, double sigma)
{
  JSON* json = JSON::getInstance("driftfit.json");
  // No per-year conversion: white noise has no spectral index.
  std::cout << "sigma     = " << sigma << " " << unit << std::endl;
  std::cout << "No noise parameters to show" << std::endl;
  json->write_double("sigma", sigma, false);
}

// A unit spike, so filtering white noise with it leaves the noise unchanged; m must be at least 1
// here too.
void White::compute_impulse_response(int m, double* h)
{
  h[0] = 1.0;
  for (int i = 1; i < m; i++) h[i] = 0.0;
}
