// IdleProcessors.h
//
// How many processors the other processes of the machine leave to this
// one: the size of a thread team that never waits for a processor.
//
// A thread of a larger team shares its processor with another process and
// loses it in the middle of a parallel region, while the rest of the team
// waits for it: the OpenMP runtime's threads spin for a few milliseconds
// before they sleep, and the linear-algebra library's threads spin between
// the steps of a factorisation. A factorisation opens hundreds of regions,
// so beside busy processes a run takes ten to a hundred times longer than on
// an idle machine. A team no larger than the free processors keeps the
// runtime's spinning, which is what makes it fast on an idle machine.
//
// The estimate: the processors' busy time in the kernel's account
// (/proc/stat), less this process's own CPU time, over the last tenth of a
// second or more; before the first such stretch, the tasks in the run queue
// now (/proc/loadavg) but the caller. Where the files cannot be read, every
// processor counts as free.
#ifndef IDLEPROCESSORS_H
#define IDLEPROCESSORS_H

class IdleProcessors
{
 public:
  //--- The largest team, from 1 to `wanted`, that the processors free of
  //    other processes' work can serve. Called from the main thread,
  //    outside parallel regions; cheap between readings.
  static int team(int wanted);

  //--- The team for `wanted` threads on a machine of `processors` of which
  //    other processes use `others` (fractional): the free processors,
  //    counting one that others use less than a quarter of as free, between
  //    1 and `wanted`.
  static int team_for_load(int wanted, long processors, double others);

  //--- Processors (fractional) that other processes used: between the two
  //    readings of the kernel's account `busy` (CPU seconds of all
  //    processors), of this process's CPU seconds `own`, and of the clock
  //    `wall` (seconds). Never negative.
  static double used_by_others(double busy0, double own0, double wall0,
                               double busy1, double own1, double wall1);
};

#endif
