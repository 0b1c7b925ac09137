// scratch_array.h
//
// Allocation of the working arrays of the noise components. Running out of
// memory is a fatal condition like any other: it ends the run with a
// message naming the array and status 1 instead of an uncaught exception.
#ifndef SCRATCH_ARRAY_H
#define SCRATCH_ARRAY_H

#include <cstddef>
#include <cstdlib>
#include <iostream>
#include <new>

//--- n doubles from new[] (freed with delete[]); on failure standard error
//    gets what, ": " and the exception's text.
inline double* scratch_array(std::size_t n, const char* what)
{
  try {
    return new double[n];
  } catch (std::bad_alloc& e) {
    std::cerr << what << ": " << e.what() << std::endl;
    exit(EXIT_FAILURE);
  }
}

#endif
