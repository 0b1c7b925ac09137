// LineFields.cpp
#include "LineFields.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>

bool LineFields::read_double(double& value)
{
  char* end = nullptr;
  const double v = std::strtod(cursor, &end);
  if (end == cursor) return false;
  value = v;
  cursor = end;
  return true;
}

// strtol gives the subject sequence of "%d" exactly; on a number beyond
// long it saturates with ERANGE, and a long beyond int is refused here, so
// no out-of-range number is ever narrowed.
bool LineFields::read_int(int& value)
{
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(cursor, &end, 10);
  if (end == cursor || errno == ERANGE || v < INT_MIN || v > INT_MAX) {
    return false;
  }
  value = static_cast<int>(v);
  cursor = end;
  return true;
}

bool LineFields::read_literal(char c)
{
  // The terminator is never matched: the cursor stays inside the line.
  if (c == '\0' || *cursor != c) return false;
  cursor++;
  return true;
}

bool LineFields::at_field_end(void) const
{
  return *cursor == '\0' || std::isspace(static_cast<unsigned char>(*cursor));
}
