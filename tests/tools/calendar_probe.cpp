// calendar_probe.cpp
//
// Answers calendar queries read from standard input, one per line, so that
// a script can compare many dates with an independent calendar:
//   J year month day              -> Julian day number
//   C julian_day                  -> year month day
//   M year month day hour min sec -> MJD
//   D mjd                         -> year month day hour minute second
//   I mjd                         -> ISO 8601 text
//   R mjd                         -> year month day hour minute second,
//                                    rounded to the millisecond (second
//                                    with 3 decimals)
//   S mjd                         -> 1 when the date of mjd is supported,
//                                    0 otherwise
//   V year month day              -> 1 when the three name a day of the
//                                    supported years, 0 otherwise
// Doubles are read and written in hexadecimal floating point, which keeps
// every bit on the way between the two languages.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>

#include "Calendar.h"

static double read_hex(std::istringstream& in)
{
  std::string text;
  in >> text;
  return std::strtod(text.c_str(), nullptr);
}

int main(void)
{
  Calendar calendar;
  std::string line;

  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::string op;
    in >> op;
    if (op == "J") {
      int y, m, d;
      in >> y >> m >> d;
      std::printf("%ld\n", calendar.julday(y, m, d));
    } else if (op == "C") {
      long jd;
      int y, m, d;
      in >> jd;
      calendar.caldat(jd, y, m, d);
      std::printf("%d %d %d\n", y, m, d);
    } else if (op == "M") {
      int y, m, d, h, mi;
      in >> y >> m >> d >> h >> mi;
      const double s = read_hex(in);
      std::printf("%a\n", calendar.compute_MJD(y, m, d, h, mi, s));
    } else if (op == "D") {
      int y, m, d, h, mi;
      double s;
      calendar.compute_date(read_hex(in), y, m, d, h, mi, s);
      std::printf("%d %d %d %d %d %a\n", y, m, d, h, mi, s);
    } else if (op == "I") {
      std::string text = "previous";
      calendar.MJD_to_ISO8601(read_hex(in), text);
      std::printf("%s\n", text.c_str());
    } else if (op == "R") {
      int y, m, d, h, mi;
      double s;
      calendar.compute_rounded_date(read_hex(in), y, m, d, h, mi, s);
      std::printf("%d %d %d %d %d %.3f\n", y, m, d, h, mi, s);
    } else if (op == "V") {
      int y, m, d;
      in >> y >> m >> d;
      std::printf("%d\n", Calendar::is_supported_date(y, m, d) ? 1 : 0);
    } else if (op == "S") {
      std::printf("%d\n", calendar.is_supported(read_hex(in)) ? 1 : 0);
    } else {
      std::fprintf(stderr, "unknown query: %s\n", line.c_str());
      return 2;
    }
    std::fflush(stdout);
  }
  return 0;
}
