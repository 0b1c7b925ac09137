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
  //--- The supported years; any other year ends the run with a message.
  static constexpr int first_year = 1801;
  static constexpr int last_year = 2099;

  //--- Any month and day are counted on from the start of the year
  //    (the 32nd of January is the 1st of February); see
  //    is_supported_date.
  long julday(int year, int month, int day);
  void caldat(long julian_day, int& year, int& month, int& day);
  double compute_MJD(int year, int month, int day, int hour, int minute,
                     double second);
  void compute_date(double MJD, int& year, int& month, int& day, int& hour,
                    int& minute, double& second);
  //--- The date and time of day of MJD (days) rounded to the nearest whole
  //    millisecond, with the carry into minute, hour and day: second is a
  //    whole number of milliseconds in [0, 60), minute in 0..59, hour in
  //    0..23. For texts that print the second with 3 decimals.
  void compute_rounded_date(double MJD, int& year, int& month, int& day,
                            int& hour, int& minute, double& second);
  void MJD_to_ISO8601(double MJD, std::string& text);
  //--- True when the date of MJD (days), rounded to the millisecond as
  //    compute_rounded_date and MJD_to_ISO8601 round it, lies in the
  //    supported years, so that those conversions cannot end the run; false
  //    otherwise (NaN and infinities included). Nothing is printed.
  bool is_supported(double MJD);
  //--- True when year (1801 to 2099), month (1 to 12) and day (1 to the
  //    last day of that month in that year) name a supported day of the
  //    calendar. Nothing is printed.
  static bool is_supported_date(int year, int month, int day);
};

#endif
