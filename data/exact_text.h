// exact_text.h
//
// Text of a double for the files that other programs read back: the series
// output file's header lines and the results file.
#ifndef EXACT_TEXT_H
#define EXACT_TEXT_H

#include <string>

//--- value in a stream's default (general) notation with the fewest
//    significant digits, 6 at least, that formatted input ("%lf", strtod)
//    turns back into the same double. A value that 6 digits already give
//    back looks exactly as with the stream's default precision (55197.5,
//    0.1, 2, 1e-05, inf); any other gets up to the 17 digits that always
//    suffice (55197.25, 0.041666666666666664). A NaN never reads back equal
//    and comes out in 17-digit form ("nan" or "-nan").
std::string exact_text(double value);

#endif
