// LogEntry.h
//
// One logarithmic post-seismic relaxation: ln(1 + (t - mjd)/T).
// Read from a "# log" header line of the observation file.
#ifndef LOGENTRY_H
#define LOGENTRY_H

struct LogEntry
{
  double mjd;  // epoch of the event, Modified Julian Date (days)
  double T;    // time constant of the event (days)
};

#endif
