// Calendar.h
//
// Gregorian dates, Julian day numbers, Modified Julian Dates and ISO 8601
// text, for the years 1801 to 2099.
#ifndef CALENDAR_H
#define CALENDAR_H

#include <string>

class Calendar
{
 public:
  long julday(int year, int month, int day);
  void caldat(long julian_day, int& year, int& month, int& day);
  double compute_MJD(int year, int month, int day, int hour, int minute,
                     double second);
  void compute_date(double MJD, int& year, int& month, int& day, int& hour,
                    int& minute, double& second);
  void MJD_to_ISO8601(double MJD, std::string& text);
};

#endif
