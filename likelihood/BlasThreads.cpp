// BlasThreads.cpp
#include "BlasThreads.h"

#include <omp.h>

BlasThreads::BlasThreads(int n) : previous(omp_get_max_threads())
{
  omp_set_num_threads(n >= 1 ? n : 1);
}

BlasThreads::~BlasThreads(void)
{
  omp_set_num_threads(previous);
}
