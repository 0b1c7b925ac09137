// The team a parallel region gets beside other processes' work, and the
// processors those used between two readings of the kernel's account.
#include "IdleProcessors.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

struct LoadCase {
  int wanted;
  long processors;
  double others;
  int team;
};

TEST(IdleProcessors, TeamTakesOnlyTheFreeProcessors)
{
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const LoadCase cases[] = {
      {8, 8, 0.0, 8},    // idle machine: the whole team
      {8, 8, 0.2, 8},    // the kernel's own threads leave it free
      {8, 8, 0.3, 7},    // a little more takes a processor
      {8, 8, 1.0, 7},    // one busy process
      {8, 8, 4.0, 4},    // four
      {8, 8, 3.8, 4},
      {8, 8, 6.0, 2},
      {8, 8, 6.5, 1},    // one and a half free: no team
      {8, 8, 8.0, 1},    // every processor busy
      {8, 8, 30.0, 1},   // a run queue longer than the machine
      {8, 64, 10.0, 8},  // a large machine: never more than wanted
      {4, 8, 2.0, 4},
      {1, 8, 0.0, 1},    // one thread wanted: nothing to share
      {8, 8, nan, 8},    // unknown load: as before
      {8, 0, 0.0, 8},    // unknown machine: as before
  };
  for (const LoadCase& c : cases) {
    EXPECT_EQ(IdleProcessors::team_for_load(c.wanted, c.processors, c.others),
              c.team)
        << "wanted " << c.wanted << ", processors " << c.processors
        << ", others " << c.others;
  }
}

TEST(IdleProcessors, OthersAreTheBusyTimeThatIsNotOurs)
{
  // 0.5 s on 8 processors: 3.2 CPU seconds busy, of which 1.2 ours.
  EXPECT_NEAR(
      IdleProcessors::used_by_others(100.0, 10.0, 50.0, 103.2, 11.2, 50.5),
      4.0, 1e-12);
  // our own spinning threads alone: nobody else
  EXPECT_DOUBLE_EQ(
      IdleProcessors::used_by_others(100.0, 10.0, 50.0, 104.0, 14.0, 50.5),
      0.0);
  // the kernel counts in ticks, our clock in nanoseconds: never below 0
  EXPECT_DOUBLE_EQ(
      IdleProcessors::used_by_others(100.0, 10.0, 50.0, 104.0, 14.005, 50.5),
      0.0);
  // no time between the readings
  EXPECT_DOUBLE_EQ(
      IdleProcessors::used_by_others(100.0, 10.0, 50.0, 101.0, 10.0, 50.0),
      0.0);
}

}  // namespace
