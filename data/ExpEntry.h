// ExpEntry.h
//
// One exponential post-seismic relaxation: 1 - exp(-(t - mjd)/T).
// Read from a "# exp" header line of the observation file.
#ifndef EXPENTRY_H
#define EXPENTRY_H

struct ExpEntry
{
  double mjd;  // epoch of the event, Modified Julian Date (days)
  double T;    // time constant of the event (days)
};

#endif
