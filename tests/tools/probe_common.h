// probe_common.h
//
// Argument parsing and number printing shared by the probe tools. Every
// .cpp in this folder is a program of its own, so the helpers are inline
// here; each tool defines usage(), its usage line and exit status.
#ifndef PROBE_COMMON_H
#define PROBE_COMMON_H

#include <cstdio>
#include <cstdlib>
#include <vector>

void usage(void);

//--- A whole argument as a number ("nan" and "inf" included); anything
//    else is a usage error.
inline double number(const char* text)
{
  char* end;
  const double x = strtod(text, &end);
  if (end == text || *end != '\0') usage();
  return x;
}

//--- The arguments from index from on, as numbers.
inline std::vector<double> numbers(int argc, char** argv, int from)
{
  std::vector<double> values;
  for (int i = from; i < argc; i++) values.push_back(number(argv[i]));
  return values;
}

//--- 17 significant digits: every double reads back exactly.
inline void print(double x) { printf("%.17g\n", x); }

#endif
