// exact_text.cpp
#include "exact_text.h"

#include <cstdlib>
#include <iomanip>
#include <sstream>

// Starting at 6 digits keeps every number that the default precision
// already writes exactly in its familiar form; the search ends at 17, which
// distinguishes every pair of doubles.
std::string exact_text(double value)
{
  std::ostringstream out;
  for (int digits = 6; digits <= 17; digits++) {
    out.str("");
    out << std::setprecision(digits) << value;
    if (std::strtod(out.str().c_str(), nullptr) == value) break;
  }
  return out.str();
}
