// IdleProcessors.cpp
#include "IdleProcessors.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace {

//--- The kernel counts busy time in ticks of 1/100 s per processor: a
//    tenth of a second on 8 processors holds 80 ticks, enough to tell a
//    busy processor from an idle one.
const double WINDOW = 0.1;  // seconds

//--- A processor that other processes use a little (the kernel's own
//    threads, a shell) still counts as free.
const double SLACK = 0.25;  // processors

struct Reading {
  double wall = 0.0;  // seconds, monotonic clock
  double busy = 0.0;  // CPU seconds of all processors but idle and iowait
  double own = 0.0;   // CPU seconds of this process, all its threads
};

double seconds(clockid_t clock)
{
  timespec now;
  clock_gettime(clock, &now);
  return static_cast<double>(now.tv_sec) + 1.0e-9 * now.tv_nsec;
}

//--- Busy CPU seconds of the machine from the first line of /proc/stat,
//    "cpu user nice system idle iowait irq softirq steal ..." in ticks;
//    false when it cannot be read. Time stolen by the hypervisor counts as
//    busy: the processor was not ours to use.
bool read_busy(double& busy)
{
  FILE* fp = std::fopen("/proc/stat", "r");
  if (fp == nullptr) return false;
  unsigned long long user = 0, nice = 0, system = 0, idle = 0, iowait = 0,
                     irq = 0, softirq = 0, steal = 0;
  const int fields =
      std::fscanf(fp, "cpu %llu %llu %llu %llu %llu %llu %llu %llu", &user,
                  &nice, &system, &idle, &iowait, &irq, &softirq, &steal);
  std::fclose(fp);
  const long ticks = sysconf(_SC_CLK_TCK);
  if (fields < 4 || ticks <= 0) return false;
  busy = static_cast<double>(user + nice + system + irq + softirq + steal) /
         static_cast<double>(ticks);
  return true;
}

bool take_reading(Reading& r)
{
  r.wall = seconds(CLOCK_MONOTONIC);
  r.own = seconds(CLOCK_PROCESS_CPUTIME_ID);
  return read_busy(r.busy);
}

//--- Tasks in the run queue now, the caller among them, from the fourth
//    field of /proc/loadavg ("running/total"); -1 when unknown.
int runnable_now(void)
{
  FILE* fp = std::fopen("/proc/loadavg", "r");
  if (fp == nullptr) return -1;
  double load1 = 0.0, load5 = 0.0, load15 = 0.0;
  int running = -1, total = 0;
  const int fields = std::fscanf(fp, "%lf %lf %lf %d/%d", &load1, &load5,
                                 &load15, &running, &total);
  std::fclose(fp);
  return fields == 5 ? running : -1;
}

//--- Process-wide state, used from the main thread only.
bool started = false;
bool readable = false;
Reading last;
double others = 0.0;  // processors used by other processes

void update(void)
{
  if (!started) {
    started = true;
    readable = take_reading(last);
    //--- Before the first stretch: the tasks running now but this thread
    //    (whose team has not run yet).
    const int running = runnable_now();
    if (running >= 1) others = running - 1;
    return;
  }
  if (!readable) return;
  Reading now;
  now.wall = seconds(CLOCK_MONOTONIC);
  if (now.wall - last.wall < WINDOW) return;
  if (!take_reading(now)) return;
  others = IdleProcessors::used_by_others(last.busy, last.own, last.wall,
                                          now.busy, now.own, now.wall);
  last = now;
}

}  // namespace

//---!!-------------------------------------------------------------------!!
double IdleProcessors::used_by_others(double busy0, double own0, double wall0,
                                      double busy1, double own1, double wall1)
//---!!-------------------------------------------------------------------!!
{
  const double span = wall1 - wall0;
  if (!(span > 0.0)) return 0.0;
  const double used = ((busy1 - busy0) - (own1 - own0)) / span;
  return used > 0.0 ? used : 0.0;
}

//---!!-------------------------------------------------------------------!!
int IdleProcessors::team(int wanted)
//---!!-------------------------------------------------------------------!!
{
  if (wanted <= 1) return 1;
  update();
  return team_for_load(wanted, sysconf(_SC_NPROCESSORS_ONLN), others);
}

//---!!-------------------------------------------------------------------!!
int IdleProcessors::team_for_load(int wanted, long processors, double others)
//---!!-------------------------------------------------------------------!!
{
  if (wanted <= 1) return 1;
  if (processors < 1 || !(others >= 0.0)) return wanted;  // unknown
  const double free = static_cast<double>(processors) - others + SLACK;
  if (!(free >= 2.0)) return 1;
  return static_cast<int>(
      std::min(std::floor(free), static_cast<double>(wanted)));
}
