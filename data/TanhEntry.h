// TanhEntry.h
//
// One slow-slip event: 0.5*(tanh((t - mjd)/T) - 1).
// Read from a "# tanh" header line of the observation file.
#ifndef TANHENTRY_H
#define TANHENTRY_H

struct TanhEntry
{
  double mjd;  // epoch of the event, Modified Julian Date (days)
  double T;    // time constant of the event (days)
};

#endif
