// asa047_test.cpp
//
// The simplex on functions with known minima, its evaluation count (checked
// against a counter in the objective) and its fault codes. The routine is
// small and free-standing, so its source is compiled into this test.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "../../stepprobe/asa047.cpp"

static int calls = 0;

// Bowl with its minimum 2.5 at (1, -2, 3).
static double bowl(double x[])
{
  calls++;
  return (x[0] - 1.0) * (x[0] - 1.0) + 2.0 * (x[1] + 2.0) * (x[1] + 2.0) +
         0.5 * (x[2] - 3.0) * (x[2] - 3.0) + 2.5;
}

// Rosenbrock's valley, minimum 0 at (1, 1).
static double rosenbrock(double x[])
{
  calls++;
  const double a = x[1] - x[0] * x[0], b = 1.0 - x[0];
  return 100.0 * a * a + b * b;
}

static double constant(double*)
{
  calls++;
  return 7.0;
}

// Flat, except for a narrow well just below 0.5 that the first simplex of
// the test below never touches (its points lie at 0.5 - 2^-k and
// 0.5 + 2^-k, k <= 10) but the local-minimum probe at 0.5 + 2^-10 - 0.001
// falls into.
static double hidden_well(double x[])
{
  calls++;
  return (x[0] > 0.4995 && x[0] < 0.5) ? -1.0 : 0.0;
}

struct SimplexResult {
  std::vector<double> xmin;
  double ynewlo = -99.0;
  int icount = -5, numres = -5, IFAULT = -5;
};

static SimplexResult run(double fn(double*), std::vector<double> start,
               std::vector<double> step, double reqmin, int konvge, int kcount)
{
  SimplexResult r;
  r.xmin.assign(start.size(), 0.0);
  calls = 0;
  nelmin(fn, static_cast<int>(start.size()), start.data(), r.xmin.data(),
         &r.ynewlo, reqmin, step.data(), konvge, kcount, &r.icount,
         &r.numres, &r.IFAULT);
  return r;
}

TEST(Nelmin, QuadraticBowl)
{
  SimplexResult r = run(bowl, {0.1, 0.1, 0.1}, {0.3, 0.3, 0.3}, 1e-15, 10, 1000);
  EXPECT_EQ(r.IFAULT, 0);
  // The test stops on the spread of the vertex values (variance below
  // 3e-15), so the value is good to about 1e-7 and the point to its root.
  EXPECT_NEAR(r.ynewlo, 2.5, 1e-7);
  EXPECT_NEAR(r.xmin[0], 1.0, 5e-4);
  EXPECT_NEAR(r.xmin[1], -2.0, 5e-4);
  EXPECT_NEAR(r.xmin[2], 3.0, 5e-4);
  EXPECT_EQ(r.icount, calls);
}

TEST(Nelmin, Rosenbrock)
{
  // The classic start (-1.2, 1) of Rosenbrock (1960).
  SimplexResult r = run(rosenbrock, {-1.2, 1.0}, {1.0, 1.0}, 1e-20, 10, 5000);
  EXPECT_EQ(r.IFAULT, 0);
  EXPECT_LT(r.ynewlo, 1e-9);
  EXPECT_NEAR(r.xmin[0], 1.0, 1e-4);
  EXPECT_NEAR(r.xmin[1], 1.0, 2e-4);
  EXPECT_EQ(r.icount, calls);
}

TEST(Nelmin, ConstantFunctionStopsAtFirstTest)
{
  // n + 1 for the simplex, then konvge iterations of reflection plus
  // inner contraction (2 each), then 2n probes of the local check.
  const int n = 2, konvge = 4;
  SimplexResult r = run(constant, {0.0, 0.0}, {1.0, 1.0}, 1e-15, konvge, 1000);
  EXPECT_EQ(r.IFAULT, 0);
  EXPECT_EQ(r.numres, 0);
  EXPECT_EQ(r.ynewlo, 7.0);
  EXPECT_EQ(r.icount, (n + 1) + 2 * konvge + 2 * n);
  EXPECT_EQ(calls, r.icount);
}

// x^2 with a spike at 0.5, where the first inside contraction lands, so
// the first iteration ends in a shrink.
static double spiked_parabola(double x[])
{
  calls++;
  return x[0] == 0.5 ? 100.0 : x[0] * x[0];
}

TEST(Nelmin, ShrinkDoesNotCountTowardConvergenceTest)
{
  // By hand, start 0, step 1: vertices f(0) = 0 and f(1) = 1 (2 calls);
  // iteration 1 reflects to -1 (1), contracts to 0.5 (100) and shrinks to
  // {0.5, 0} (calls 3 to 6); iteration 2 reflects to -0.5 (0.25) and
  // contracts to -0.25 (0.0625), calls 7 and 8. With konvge 1 the first
  // test follows iteration 2: values {0.0625, 0}, z = 2 * 0.03125^2. Had
  // the shrink counted, a test at icount 6 with z = 5000 would come first.
  // kcount 8 ends the iterations there; the local check adds 2 calls.
  testing::internal::CaptureStdout();
  SimplexResult r = run(spiked_parabola, {0.0}, {1.0}, 1e-15, 1, 8);
  std::fflush(stdout);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "icount=8, z=1.953125e-03\n");
  EXPECT_EQ(r.IFAULT, 0);
  EXPECT_EQ(r.icount, 10);
  EXPECT_EQ(r.xmin[0], 0.0);
  EXPECT_EQ(r.ynewlo, 0.0);
}

TEST(Nelmin, TiesGoToTheFirstVertex)
{
  // A constant: every vertex is both highest and lowest. Vertex 0 (start
  // + step = 1) is the highest each time and is contracted halfway to the
  // centroid, vertex 1 (the start, 0): after konvge = 4 iterations it lies
  // at 1/16, and as the first of the lowest it is the result. Ties to the
  // last vertex would move the start point instead and return 0.
  SimplexResult r = run(constant, {0.0}, {1.0}, 1e-15, 4, 1000);
  EXPECT_EQ(r.IFAULT, 0);
  EXPECT_NEAR(r.xmin[0], 1.0 / 16.0, 1e-15);
  EXPECT_EQ(r.icount, 2 + 2 * 4 + 2);
}

TEST(Nelmin, FailedLocalCheckRestarts)
{
  SimplexResult r = run(hidden_well, {0.5}, {1.0}, 1e-15, 10, 1000);
  EXPECT_EQ(r.IFAULT, 0);
  EXPECT_GE(r.numres, 1);
  EXPECT_EQ(r.ynewlo, -1.0);
  EXPECT_GT(r.xmin[0], 0.4995);
  EXPECT_LT(r.xmin[0], 0.5);
  EXPECT_EQ(r.icount, calls);
}

TEST(Nelmin, InvalidInputMakesNoEvaluation)
{
  const struct {
    int n, konvge;
    double reqmin;
  } cases[] = {{0, 10, 1e-15}, {2, 0, 1e-15}, {2, 10, 0.0}, {2, 10, NAN}};
  for (const auto& c : cases) {
    double start[2] = {0.0, 0.0}, step[2] = {1.0, 1.0}, xmin[2] = {0.0, 0.0};
    double ynewlo = -99.0;
    int icount = -5, numres = -5, ifault = -5;
    calls = 0;
    nelmin(bowl, c.n, start, xmin, &ynewlo, c.reqmin, step, c.konvge, 1000,
           &icount, &numres, &ifault);
    EXPECT_EQ(ifault, 1);
    EXPECT_EQ(icount, -5);
    EXPECT_EQ(numres, -5);
    EXPECT_EQ(calls, 0);
  }
}

TEST(Nelmin, EvaluationLimitBelowSimplexSize)
{
  // The limit stops the iterations before the first one; the result is
  // the lowest vertex of the first simplex, here start + step along x[2]:
  // (0.1, 0.1, 0.4) with 0.81 + 2 * 2.1^2 + 0.5 * 2.6^2 + 2.5.
  SimplexResult r = run(bowl, {0.1, 0.1, 0.1}, {0.3, 0.3, 0.3}, 1e-15, 10, 2);
  EXPECT_EQ(r.IFAULT, 2);
  EXPECT_EQ(r.icount, 4);
  EXPECT_EQ(calls, 4);
  EXPECT_DOUBLE_EQ(r.xmin[0], 0.1);
  EXPECT_DOUBLE_EQ(r.xmin[1], 0.1);
  EXPECT_DOUBLE_EQ(r.xmin[2], 0.4);
  EXPECT_DOUBLE_EQ(r.ynewlo, 0.81 + 2.0 * 2.1 * 2.1 + 0.5 * 2.6 * 2.6 + 2.5);
}

TEST(Nelmin, EvaluationLimitExceeded)
{
  SimplexResult r = run(rosenbrock, {-1.2, 1.0}, {1.0, 1.0}, 1e-15, 10, 50);
  EXPECT_EQ(r.IFAULT, 2);
  EXPECT_GT(r.icount, 50);
  // At most one iteration ending in a shrink (n + 3) past the limit.
  EXPECT_LE(r.icount, 50 + 2 + 3);
  EXPECT_EQ(r.icount, calls);
  EXPECT_DOUBLE_EQ(r.ynewlo, rosenbrock(r.xmin.data()));
}

// The value that the noise-parameter minimiser hands to the simplex for a
// point outside the admissible region or one where the likelihood is no
// finite number.
static const double INADMISSIBLE = 1.0e100;

// The bowl above with its minimum cut off: x[0] > 0.8 or x[1] > 0.5 is
// inadmissible, so the lowest admissible value is 2.5 + 0.2^2 at
// (0.8, -2, 3).
static double fenced_bowl(double x[])
{
  const double value = bowl(x);
  return (x[0] > 0.8 || x[1] > 0.5) ? INADMISSIBLE : value;
}

static double nowhere_admissible(double*)
{
  calls++;
  return INADMISSIBLE;
}

static bool has_nan_or_inf(const std::string& text)
{
  return text.find("nan") != std::string::npos ||
         text.find("inf") != std::string::npos;
}

TEST(Nelmin, InadmissibleValueKeepsTheArithmeticFinite)
{
  // The first simplex has two vertices beyond the fence (x[0] = 1.0 and
  // x[1] = 0.7); one iteration replaces only one of them, so the first
  // spread test (konvge 1) squares a deviation of about 1e100 and must give
  // a finite number. Then the simplex must walk away from the fence to the
  // constrained minimum.
  testing::internal::CaptureStdout();
  SimplexResult r =
      run(fenced_bowl, {0.1, 0.1, 0.1}, {0.9, 0.6, 0.3}, 1e-15, 1, 5000);
  std::fflush(stdout);
  const std::string progress = testing::internal::GetCapturedStdout();
  EXPECT_FALSE(has_nan_or_inf(progress)) << progress;
  EXPECT_NE(progress.find("e+199"), std::string::npos) << progress;
  EXPECT_EQ(r.IFAULT, 0);
  EXPECT_NEAR(r.ynewlo, 2.54, 1e-6);
  EXPECT_NEAR(r.xmin[0], 0.8, 1e-5);
  EXPECT_LE(r.xmin[0], 0.8);
  EXPECT_NEAR(r.xmin[1], -2.0, 1e-3);
  EXPECT_NEAR(r.xmin[2], 3.0, 1e-3);
  EXPECT_EQ(r.icount, calls);
}

TEST(Nelmin, NowhereAdmissibleEndsOnTheInadmissibleValue)
{
  // All vertices equal: the first test finds z = 0 (no inf - inf), the
  // local check passes, and the result carries 1e100 for the caller to see.
  const int n = 2, konvge = 10;
  testing::internal::CaptureStdout();
  SimplexResult r =
      run(nowhere_admissible, {0.1, 0.1}, {0.3, 0.3}, 1e-15, konvge, 1000);
  std::fflush(stdout);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "icount=" + std::to_string((n + 1) + 2 * konvge) +
                ", z=0.000000e+00\n");
  EXPECT_EQ(r.IFAULT, 0);
  EXPECT_EQ(r.ynewlo, INADMISSIBLE);
  EXPECT_EQ(r.icount, (n + 1) + 2 * konvge + 2 * n);
}
