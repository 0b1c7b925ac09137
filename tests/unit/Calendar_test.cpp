// Calendar_test.cpp
//
// Fixed dates whose Julian day numbers and MJDs are published values:
// JD 2451545 is 2000 January 1 (the J2000 day), MJD 0 is 1858 November 17.
#include <gtest/gtest.h>

#include <string>

#include "Calendar.h"

TEST(Calendar, PublishedDayNumbers)
{
  Calendar c;
  EXPECT_EQ(c.julday(2000, 1, 1), 2451545L);
  EXPECT_DOUBLE_EQ(c.compute_MJD(2000, 1, 1, 0, 0, 0.0), 51544.0);
  EXPECT_DOUBLE_EQ(c.compute_MJD(1858, 11, 17, 0, 0, 0.0), 0.0);
  EXPECT_DOUBLE_EQ(c.compute_MJD(2010, 1, 1, 12, 0, 0.0), 55197.5);
}

TEST(Calendar, DayBeyondMonthEndContinuesIntoNextMonth)
{
  Calendar c;
  EXPECT_EQ(c.julday(2001, 1, 32), c.julday(2001, 2, 1));
  EXPECT_EQ(c.julday(2000, 2, 30), c.julday(2000, 3, 1));  // leap year
}

TEST(Calendar, ComputeDateSplitsTheDay)
{
  Calendar c;
  int y, m, d, h, mi;
  double s;
  c.compute_date(55197.75, y, m, d, h, mi, s);
  EXPECT_EQ(y, 2010);
  EXPECT_EQ(m, 1);
  EXPECT_EQ(d, 1);
  EXPECT_EQ(h, 18);
  EXPECT_EQ(mi, 0);
  EXPECT_DOUBLE_EQ(s, 0.0);

  // Before MJD 0 the fraction counts from the previous day's midnight.
  c.compute_date(-0.25, y, m, d, h, mi, s);
  EXPECT_EQ(y, 1858);
  EXPECT_EQ(m, 11);
  EXPECT_EQ(d, 16);
  EXPECT_EQ(h, 18);
  EXPECT_EQ(mi, 0);
  EXPECT_DOUBLE_EQ(s, 0.0);
}

TEST(Calendar, ComputeDateKeepsTheDayOfTheFraction)
{
  // 1e-11 day (under a microsecond) before MJD 55197 (2010-01-01). Added to
  // 2400001 the epoch rounds up to the next whole day number, so the day
  // must come from floor(MJD), the same floor that gives the fraction:
  // 2009-12-31 at 23:59:59.999..., never 2010-01-01 at 23:59.
  Calendar c;
  int y, m, d, h, mi;
  double s;
  c.compute_date(55197.0 - 1.0e-11, y, m, d, h, mi, s);
  EXPECT_EQ(y, 2009);
  EXPECT_EQ(m, 12);
  EXPECT_EQ(d, 31);
  EXPECT_EQ(h, 23);
  EXPECT_EQ(mi, 59);
  EXPECT_GT(s, 59.999);
  EXPECT_LT(s, 60.0);
}

TEST(Calendar, IsoTextNeverShowsSixtySeconds)
{
  Calendar c;
  const struct {
    double mjd;
    const char* text;
  } cases[] = {
      {55197.5, "2010-01-01T12:00:00.000Z"},
      {51544.0, "2000-01-01T00:00:00.000Z"},
      // 0.1 and 0.7 of a day are stored a little low; the rounded time of
      // day carries into the minute.
      {55197.1, "2010-01-01T02:24:00.000Z"},
      {55197.7, "2010-01-01T16:48:00.000Z"},
      {55197.0 + 12345.678 / 86400.0, "2010-01-01T03:25:45.678Z"},
      // Less than half a millisecond before midnight is the next day.
      {55197.0 - 1.0e-9, "2010-01-01T00:00:00.000Z"},
  };
  for (const auto& t : cases) {
    std::string text = "overwritten";
    c.MJD_to_ISO8601(t.mjd, text);
    EXPECT_EQ(text, t.text) << t.mjd;
  }
}

TEST(CalendarDeathTest, YearsOutsideRangeEndTheRun)
{
  Calendar c;
  EXPECT_EXIT(c.julday(1800, 12, 31), testing::ExitedWithCode(1),
              "^year 1800 is out of possible range!\n$");
  EXPECT_EXIT(c.julday(2100, 1, 1), testing::ExitedWithCode(1),
              "^year 2100 is out of possible range!\n$");
}
