// BlasThreads.cpp
#include "BlasThreads.h"

#include <omp.h>

#include "IdleProcessors.h"

BlasThreads::BlasThreads(int n) : previous(omp_get_max_threads())
{
  omp_set_num_threads(n >= 1 ? n : 1);
}

BlasThreads::~BlasThreads(void)
{
  omp_set_num_threads(previous);
}

int BlasThreads::team(int n, int threads)
{
  //--- A factorisation of order n costs n^3/3: below order 512 (a few
  //    milliseconds) the team costs more than it saves. Above, the team
  //    takes only processors that other processes leave free.
  return n >= 512 ? IdleProcessors::team(threads) : 1;
}
