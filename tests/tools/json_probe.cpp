// json_probe.cpp
//
// Writes a small results document with every operation of the writer.
//   json_probe CONTROLFILE JSONFILE [exit | exit-nested]
// With "exit" the process ends with status 1 in the middle of the document,
// as a fatal condition of a run would; with "exit-nested" it does so inside
// two open objects.
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "Control.h"
#include "JSON.h"

int main(int argc, char* argv[])
{
  if (argc < 3) return 2;
  Control::getInstance(argv[1]);
  JSON* json = JSON::getInstance(argv[2]);
  // Later callers pass another name, which must be ignored.
  JSON* again = JSON::getInstance("driftfit.json");
  if (again != json) return 3;

  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::nan("");
  json->write_int("N", 1826, false);
  json->write_double("gap_percentage", 3.5, false);
  const std::string stage = argc > 3 ? argv[3] : "";
  if (stage == "exit") exit(EXIT_FAILURE);
  json->write_double("big", 2345678.0, false);
  json->write_double("small", 0.00001, false);
  json->write_double("BIC_c", 21666.764, false);
  json->write_double("ln_L", -10808.564, false);
  json->write_double("tenths", 0.1 + 0.2, false);
  json->write_double("tiny", 1.0e-300 / 3.0, false);
  json->write_double("missing", nan, false);
  json->write_double("up", inf, false);
  json->write_double("down", -inf, false);
  json->start_dictionary("NoiseModel");
  json->start_dictionary("White");
  json->write_double("sigma", 0.1, false);
  if (stage == "exit-nested") exit(EXIT_FAILURE);
  json->write_double("fraction", 2.0, true);
  json->end_dictionary(false);
  json->start_dictionary("White");
  json->write_double("sigma", -0.25, true);
  json->end_dictionary(true);
  json->end_dictionary(false);
  double values[3] = {1.0 / 3.0, nan, -inf};
  json->write_double_list("jumps_epochs", 0, values, false);
  json->write_double_list("jumps_sizes", 3, values, false);
  json->write_chararray_list("names", std::vector<std::string>(), false);
  json->write_chararray_list("offsets", {"2010-01-01T00:00:00.000Z", "x y"},
                             false);
  json->write_double_list("jumps_sigmas", 1, values, true);
  return 0;
}
