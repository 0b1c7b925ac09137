// smooth_length_test.cpp
//
// The FFT length of the fast likelihood method: the smallest integer >= n
// whose only prime factors are 2, 3, 5 and 7, checked against a search by
// trial division written out here.
#include <climits>

#include <gtest/gtest.h>

#include "AmmarGrag.h"

namespace {

bool seven_smooth(long long L)
{
  for (long long p = 2; p <= 7; p++) {
    while (L % p == 0) L /= p;
  }
  return L == 1;
}

}  // namespace

TEST(SmoothLength, SmallestSevenSmoothAtLeastN)
{
  for (long long n = 1; n <= 20000; n++) {
    long long expected = n;
    while (!seven_smooth(expected)) expected++;
    ASSERT_EQ(AmmarGrag::smooth_length(n), expected) << "n = " << n;
  }
}

TEST(SmoothLength, TableOfLengths)
{
  // 2m - 1 for the sizes of the benchmark: 2000, 7300, 20000 and 43830
  // epochs; 3999 = 3*31*43, 14599 = 13*1123, 39999 = 3*67*199,
  // 87659 = 11*13*613.
  const struct {
    long long n, L;
  } table[] = {{1, 1},         {2, 2},         {11, 12},
               {3999, 4000},   {14599, 14700}, {39999, 40000},
               {87659, 87808}};
  for (const auto& row : table) {
    EXPECT_EQ(AmmarGrag::smooth_length(row.n), row.L) << "n = " << row.n;
  }
}

TEST(SmoothLength, NoneBeyondTheIntRange)
{
  // 2^31 - 1 = INT_MAX is prime and the next 7-smooth number exceeds it.
  EXPECT_EQ(AmmarGrag::smooth_length(INT_MAX), -1);
  EXPECT_EQ(AmmarGrag::smooth_length(1LL << 40), -1);
}
