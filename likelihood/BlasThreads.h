// BlasThreads.h
//
// The linear-algebra library (the OpenMP build of OpenBLAS) opens an OpenMP
// parallel region, with as many threads as the process's OpenMP setting
// allows, for every call it deems large enough: even a matrix-vector
// product of a few thousand rows. Such regions around work of microseconds
// cost more than they save, and on a busy machine their spinning threads
// slow the whole run down many times. The likelihood methods therefore
// lower the process's setting to one thread while they live and lend their
// threads to the library only for the large factorisations and triangular
// solves, through an object of this class that lives for the duration of
// the call.
#ifndef BLASTHREADS_H
#define BLASTHREADS_H

class BlasThreads
{
 public:
  //--- The most threads a likelihood method runs on: beyond that the serial
  //    parts and the memory of per-thread work spaces outweigh the gain.
  static constexpr int MAX_THREADS = 8;

  //--- Threads worth lending the library for a factorisation (or a
  //    triangular solve with several right-hand sides) of order n, out of
  //    the `threads` the method runs on (1 <= threads <= 8).
  static int team(int n, int threads);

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
