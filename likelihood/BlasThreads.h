// BlasThreads.h
//
// The linear-algebra library (the OpenMP build of OpenBLAS) opens an OpenMP
// parallel region, with as many threads as the process's OpenMP setting
// allows, for every call it deems large enough: even a matrix-vector
// product of a few thousand rows. Such regions around work of microseconds
// cost more than they save, and on a busy machine their spinning threads
// slow the whole run down many times. The fast likelihood method therefore
// lowers the process's setting to one thread while it lives and lends its
// threads to the library only for the large factorisations and triangular
// solves, through an object of this class that lives for the duration of
// the call.
#ifndef BLASTHREADS_H
#define BLASTHREADS_H

class BlasThreads
{
 public:
  //--- Sets the process's OpenMP thread count to n (n >= 1) until the
  //    object is destroyed, which restores the previous count.
  explicit BlasThreads(int n);
  ~BlasThreads(void);

  BlasThreads(const BlasThreads&) = delete;
  BlasThreads& operator=(const BlasThreads&) = delete;

 private:
  int previous;
};

#endif
