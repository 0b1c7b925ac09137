// LineFields.h
//
// Reads the fields of one line of an input file from left to right with the
// syntax of formatted input: a double as "%lf" reads it (strtod: decimal
// and exponent forms, "nan", "inf"), an int as "%d" reads it (strtol in
// base 10: white space, an optional sign, decimal digits), a literal
// character as a format character matches it. Unlike "%d", whose value is
// undefined (glibc wraps it) when the number does not fit an int, an
// integer outside [INT_MIN, INT_MAX] is refused like a field that is no
// number, so that the caller reports the line instead of using a wrapped
// value.
//
// Each operation returns false, and leaves the cursor where it was, when
// the field cannot be read; the fields after it are then not read either
// when the calls are chained with &&.
#ifndef LINEFIELDS_H
#define LINEFIELDS_H

class LineFields
{
 private:
  const char* cursor;  // next character to read; never past the line's end

 public:
  //--- line: a NUL-terminated text that outlives the reader
  explicit LineFields(const char* line) : cursor(line) {}

  //--- "%lf": leading white space skipped
  bool read_double(double& value);
  //--- "%d" with a range check: leading white space skipped, the value
  //    must lie in [INT_MIN, INT_MAX]
  bool read_int(int& value);
  //--- A format character other than white space: matches exactly that
  //    character, without skipping white space before it
  bool read_literal(char c);
  //--- Whether the field just read ends here, at white space or at the
  //    line's end: "%d" stops at the point of "2011.5" and would leave
  //    ".5" for the next field
  bool at_field_end(void) const;
};

#endif
