// scratch_array_test.cpp
//
// A working array that cannot be had ends the run with status 1 and a
// message naming the array, instead of an uncaught std::bad_alloc.
#include <cstdint>

#include <gtest/gtest.h>

#include "scratch_array.h"

TEST(ScratchArray, GivesTheRequestedDoubles)
{
  double* a = scratch_array(3, "unused");
  a[0] = 1.0;
  a[2] = 3.0;
  EXPECT_EQ(a[0] + a[2], 4.0);
  delete[] a;
}

// SIZE_MAX doubles exceed every address space: new[] throws
// std::bad_array_new_length, a std::bad_alloc.
TEST(ScratchArrayDeathTest, ImpossibleSizeEndsWithMessageAndStatus1)
{
  EXPECT_EXIT(scratch_array(SIZE_MAX, "Matern: no memory for the lags"),
              ::testing::ExitedWithCode(1),
              "Matern: no memory for the lags: ");
}
