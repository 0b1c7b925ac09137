// Calendar.cpp
//
// Integer formulas of Fliegel and Van Flandern (1968) for the Gregorian
// calendar. All divisions are integer divisions that truncate toward zero,
// applied in the order written; they are exact for the years 1801 to 2099.
// The arithmetic is done in 64 bits so that an unchecked month or day far
// outside its range cannot overflow.
#include "Calendar.h"

#include <cmath>
#include <cstdlib>
#include <iomanip>
#include <iostream>
#include <sstream>

//--- MJD = JD - 2400001 at 0h: the Julian day number counts from noon.
static const long MJD_OFFSET = 2400001;

static bool is_supported_year(long year)
{
  return year >= Calendar::first_year && year <= Calendar::last_year;
}

static void check_year(long year)
{
  if (!is_supported_year(year)) {
    std::cerr << "year " << year << " is out of possible range!" << std::endl;
    exit(EXIT_FAILURE);
  }
}

long Calendar::julday(int year, int month, int day)
{
  check_year(year);
  const long y = year, m = month, d = day;
  const long a = (m - 14) / 12;  // -1 for January and February, else 0

  return d - 32075 + 1461 * (y + 4800 + a) / 4 + 367 * (m - 2 - 12 * a) / 12 -
         3 * ((y + 4900 + a) / 100) / 4;
}

//--- The inverse formula, without the year check.
static void civil_date(long julian_day, long& y, long& m, long& d)
{
  long l, n, i, j, k;

  l = julian_day + 68569;
  n = 4 * l / 146097;
  l = l - (146097 * n + 3) / 4;
  i = 4000 * (l + 1) / 1461001;
  l = l - 1461 * i / 4 + 31;
  j = 80 * l / 2447;
  d = l - 2447 * j / 80;
  k = j / 11;
  m = j + 2 - 12 * k;
  y = 100 * (n - 49) + i + k;
}

void Calendar::caldat(long julian_day, int& year, int& month, int& day)
{
  long y, m, d;

  civil_date(julian_day, y, m, d);
  check_year(y);
  year = static_cast<int>(y);
  month = static_cast<int>(m);
  day = static_cast<int>(d);
}

double Calendar::compute_MJD(int year, int month, int day, int hour,
                             int minute, double second)
{
  return second / 86400.0 + (minute / 1440.0 + hour / 24.0) +
         static_cast<double>(julday(year, month, day) - MJD_OFFSET);
}

//---------------------------------------------------------------------------
// Julian day number of the calendar day that contains the epoch. An MJD
// that is not finite, or so large that it cannot be a day of the supported
// years, is refused before it is converted to an integer (the conversion
// would be undefined); a representable one goes to caldat's year check.
//---------------------------------------------------------------------------
static bool is_day_number(double MJD)
{
  return std::fabs(std::floor(MJD) + static_cast<double>(MJD_OFFSET)) < 1.0e9;
}

static long day_number(double MJD)
{
  if (!is_day_number(MJD)) {
    std::cerr << "MJD " << MJD << " is out of possible range!" << std::endl;
    exit(EXIT_FAILURE);
  }
  return static_cast<long>(std::floor(MJD) + static_cast<double>(MJD_OFFSET));
}

void Calendar::compute_date(double MJD, int& year, int& month, int& day,
                            int& hour, int& minute, double& second)
{
  caldat(day_number(MJD), year, month, day);

  double x = 24.0 * (MJD - std::floor(MJD));
  hour = static_cast<int>(x);
  x = (x - hour) * 60.0;
  minute = static_cast<int>(x);
  second = (x - minute) * 60.0;
}

//---------------------------------------------------------------------------
// The time of day is rounded to whole milliseconds, the resolution of every
// text that prints a second with 3 decimals, before it is split into hours,
// minutes and seconds. Splitting first and rounding only the seconds would
// print '60.000' under a truncated minute for fractions such as 0.1 that a
// double cannot hold exactly, and an epoch within half a millisecond of
// midnight would name the day before.
//---------------------------------------------------------------------------
static long rounded_day_number(double MJD, long& ms)
{
  const long MS_PER_DAY = 86400000L;
  long jd = day_number(MJD);
  ms = std::lround((MJD - std::floor(MJD)) * static_cast<double>(MS_PER_DAY));

  if (ms >= MS_PER_DAY) {  // rounded up to the next midnight
    ms -= MS_PER_DAY;
    jd += 1;
  }
  return jd;
}

void Calendar::compute_rounded_date(double MJD, int& year, int& month,
                                    int& day, int& hour, int& minute,
                                    double& second)
{
  long ms;
  caldat(rounded_day_number(MJD, ms), year, month, day);
  hour = static_cast<int>(ms / 3600000L);
  minute = static_cast<int>((ms / 60000L) % 60);
  // A whole number of milliseconds over 1000: printed with 3 decimals it
  // gives those milliseconds back.
  second = static_cast<double>(ms % 60000L) / 1000.0;
}

void Calendar::MJD_to_ISO8601(double MJD, std::string& text)
{
  int year, month, day, hour, minute;
  double second;
  compute_rounded_date(MJD, year, month, day, hour, minute, second);

  std::ostringstream out;
  out << year << "-" << std::setfill('0') << std::setw(2) << month << "-"
      << std::setw(2) << day << "T" << std::setw(2) << hour << ":"
      << std::setw(2) << minute << ":" << std::fixed << std::setprecision(3)
      << std::setw(6) << second << "Z";
  text = out.str();
}

//---------------------------------------------------------------------------
// The checks of day_number and caldat, asked without ending the run.
//---------------------------------------------------------------------------
bool Calendar::is_supported(double MJD)
{
  if (!is_day_number(MJD)) return false;
  long ms, y, m, d;
  civil_date(rounded_day_number(MJD, ms), y, m, d);
  return is_supported_year(y);
}

//---------------------------------------------------------------------------
// Gregorian leap years: every fourth year, except centuries not divisible
// by 400 (1900 and 2100 are common years, 2000 is a leap year).
//---------------------------------------------------------------------------
bool Calendar::is_supported_date(int year, int month, int day)
{
  static const int days_in_month[12] = {31, 28, 31, 30, 31, 30,
                                        31, 31, 30, 31, 30, 31};
  if (!is_supported_year(year)) return false;
  if (!(month >= 1 && month <= 12) || day < 1) return false;
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  const int last = days_in_month[month - 1] + (month == 2 && leap ? 1 : 0);
  return day <= last;
}
