// LineFields_test.cpp
//
// The field reader against the C library's own formatted input: for every
// line whose integers fit an int, reading the fields of a format one by one
// gives what sscanf gives (the count of fields read and their values);
// integers outside int, which sscanf would wrap, are refused.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "LineFields.h"

namespace {

// The offset-file format "%d-%d-%d %lf %lf %lf", field by field.
int read_date_line(const char* line, int* i, double* v)
{
  LineFields f(line);
  int n = 0;
  if (f.read_int(i[0])) n++; else return n;
  if (!f.read_literal('-') || !f.read_int(i[1])) return n;
  n++;
  if (!f.read_literal('-') || !f.read_int(i[2])) return n;
  n++;
  for (int k = 0; k < 3; k++) {
    if (!f.read_double(v[k])) return n;
    n++;
  }
  return n;
}

}  // namespace

TEST(LineFields, AgreesWithSscanfWithinRange)
{
  const char* lines[] = {
      "01-02-2010 0.1 nan 0.3", "  7-  12- -3 1e3 -inf 2",
      "+5-+6-+7 1 2 3",         "01-02-2010 0.1 nan",
      "01/02/2010 1 2 3",       "01-02 -2010",
      "-", "", "   ",           "2147483647--2147483648-0 1 2 3",
      "1-2-3x 4 5 6",           "1-2-3 4 5 6 trailing words",
      "0x10-2-3 4 5 6",         "1 -2-3 4 5 6",
  };
  for (const char* line : lines) {
    int a[3] = {-9, -9, -9}, b[3] = {-9, -9, -9};
    double u[3] = {-9, -9, -9}, v[3] = {-9, -9, -9};
    int n = std::sscanf(line, "%d-%d-%d %lf %lf %lf", &a[0], &a[1], &a[2],
                        &u[0], &u[1], &u[2]);
    if (n == EOF) n = 0;  // no field read either way
    EXPECT_EQ(read_date_line(line, b, v), n) << line;
    for (int k = 0; k < 3 && k < n; k++) EXPECT_EQ(a[k], b[k]) << line;
    for (int k = 3; k < n; k++) {
      const double x = u[k - 3], y = v[k - 3];
      EXPECT_TRUE((x != x && y != y) || x == y) << line;
    }
  }
}

TEST(LineFields, IntegersOutsideIntAreRefused)
{
  const char* refused[] = {"2147483648", "-2147483649", "4294967296",
                           "4294969306", "99999999999999999999",
                           "-99999999999999999999"};
  for (const char* text : refused) {
    int value = 17;
    LineFields f(text);
    EXPECT_FALSE(f.read_int(value)) << text;
    EXPECT_EQ(value, 17) << text;
    // The cursor stayed: the text is still there to be read otherwise.
    double x = 0.0;
    EXPECT_TRUE(f.read_double(x)) << text;
    EXPECT_EQ(x, std::stod(text)) << text;
  }
  int value = 0;
  LineFields max(" 2147483647"), min("-2147483648");
  EXPECT_TRUE(max.read_int(value));
  EXPECT_EQ(value, 2147483647);
  EXPECT_TRUE(min.read_int(value));
  EXPECT_EQ(value, -2147483647 - 1);
}

TEST(LineFields, LiteralMatchesExactlyWithoutSkippingBlanks)
{
  int v = 0;
  LineFields a("1;2"), b("1 ;2"), c("");
  EXPECT_TRUE(a.read_int(v) && a.read_literal(';') && a.read_int(v));
  EXPECT_EQ(v, 2);
  EXPECT_TRUE(b.read_int(v));
  EXPECT_FALSE(b.read_literal(';'));
  EXPECT_FALSE(c.read_literal('\0'));
}

// A field ends at white space or at the line's end; the integer of
// "2011.5" does not, and "2011-" goes on with a literal.
TEST(LineFields, FieldEnd)
{
  const struct {
    const char* line;
    bool ends;
  } cases[] = {{"2011 0.5", true}, {"2011", true},   {"2011\t1", true},
               {"2011.5 0", false}, {"2011nan", false}, {"2011-03", false}};
  for (const auto& c : cases) {
    LineFields f(c.line);
    int year = 0;
    ASSERT_TRUE(f.read_int(year)) << c.line;
    EXPECT_EQ(year, 2011) << c.line;
    EXPECT_EQ(f.at_field_end(), c.ends) << c.line;
  }
}
