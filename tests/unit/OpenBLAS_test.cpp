// OpenBLAS_test.cpp
//
// The fast likelihood method calls BLAS inside its own OpenMP loops. Only
// the OpenMP build of OpenBLAS then runs single-threaded in those calls;
// the pthread build would start a second pool of threads on top of ours.
// openblas_get_parallel() names the build that was loaded at run time:
// 0 sequential, 1 pthreads, 2 OpenMP.
#include <gtest/gtest.h>

extern "C" int openblas_get_parallel(void);

TEST(OpenBLAS, LoadedBuildIsTheOpenMPOne)
{
  EXPECT_EQ(openblas_get_parallel(), 2);
}
