// control_probe.cpp
//
// Reads one label of a control file in a process of its own, so that the
// fatal paths of the reader can be checked by exit status and message.
//   control_probe FILE KIND LABEL [CAPACITY]
// KIND is string, bool, int, double or list. The value is printed on
// standard output; an absent label prints "absent: " and the exception text.
#include <cstdlib>
#include <iomanip>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "Control.h"

int main(int argc, char* argv[])
{
  if (argc < 4) {
    std::cerr << "usage: control_probe FILE KIND LABEL [CAPACITY]" << std::endl;
    return 2;
  }
  Control* control = Control::getInstance(argv[1]);
  const std::string kind = argv[2], label = argv[3];

  try {
    if (kind == "string") {
      std::string value;
      control->get_string(label, value);
      std::cout << "[" << value << "]" << std::endl;
    } else if (kind == "bool") {
      std::cout << (control->get_bool(label) ? "true" : "false") << std::endl;
    } else if (kind == "int") {
      std::cout << control->get_int(label) << std::endl;
    } else if (kind == "double") {
      std::cout << std::setprecision(17) << control->get_double(label)
                << std::endl;
    } else if (kind == "list") {
      const int capacity = argc > 4 ? std::atoi(argv[4]) : 10;
      // One slot more than the capacity, filled with a marker, shows
      // whether the reader ever stores past the capacity it was given.
      std::vector<std::string> values(capacity + 1, "UNTOUCHED");
      int n = -1;
      control->get_name_list(label, values.data(), n, capacity);
      std::cout << n;
      for (int i = 0; i < n; i++) std::cout << " [" << values[i] << "]";
      std::cout << std::endl;
      if (values[capacity] != "UNTOUCHED") return 3;
    } else {
      std::cerr << "unknown kind " << kind << std::endl;
      return 2;
    }
  } catch (std::exception& e) {
    std::cout << "absent: " << e.what() << std::endl;
  }
  // A second lookup after an absent one must work as the first did.
  if (argc > 5) {
    try {
      std::string value;
      control->get_string(argv[5], value);
      std::cout << "then [" << value << "]" << std::endl;
    } catch (std::exception& e) {
      std::cout << "then absent: " << e.what() << std::endl;
    }
  }
  return 0;
}
