// Control.cpp
//
// Every lookup rewinds the file and compares only the first token of each
// non-blank line with the label, so the order of lines does not matter and
// the first line that carries a label wins.
#include "Control.h"

#include <cstdlib>
#include <iostream>
#include <limits>
#include <sstream>
#include <stdexcept>

Control::Control(std::string ctl_filename) : filename(ctl_filename)
{
  open_file();
}

Control::~Control(void) { close_file(); }

Control* Control::getInstance(std::string ctl_filename)
{
  static Control singleton(ctl_filename);
  return &singleton;
}

void Control::open_file(void)
{
  fp.open(filename.c_str(), std::ios::in);
  if (!fp.is_open()) {
    std::cerr << "Could not open " << filename << std::endl;
    exit(EXIT_FAILURE);
  }
}

void Control::close_file(void)
{
  if (fp.is_open()) fp.close();
}

//---------------------------------------------------------------------------
// Leaves the read position directly behind the label. Reaching the end of
// the file while reading a token means the label is absent, also when the
// token is the label itself but nothing (not even a line end) follows it.
//---------------------------------------------------------------------------
void Control::find_label(std::string label)
{
  std::string token;

  fp.clear();
  fp.seekg(0, std::ios::beg);
  //--- A read error (a directory given as control file, say) ends the
  //    search like the end of the file instead of looping on it.
  for (;;) {
    fp >> token;
    if (fp.eof() || fp.fail()) break;
    if (token == label) return;
    fp.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
    if (fp.eof() || fp.fail()) break;
  }
  fp.clear();
  throw std::runtime_error("Could not find label: " + label);
}

void Control::get_string(std::string label, std::string& value)
{
  std::string token;

  find_label(label);
  if (fp >> token) value = token;
  if (value.empty()) {
    std::cerr << "Not found a string for label " << label << std::endl;
    exit(EXIT_FAILURE);
  }
}

bool Control::find_word(std::string label, std::string& value)
{
  try {
    find_label(label);
  } catch (std::runtime_error&) {
    return false;
  }
  value.clear();
  fp >> value;
  return true;
}

bool Control::says_yes(std::string label)
{
  std::string word;
  return find_word(label, word) && (word == "Yes" || word == "yes");
}

bool Control::get_bool(std::string label)
{
  std::string word;

  find_label(label);
  fp >> word;
  if (word == "Yes" || word == "yes") return true;
  if (word == "No" || word == "no") return false;
  std::cerr << "Not a bool answer for label " << label << ":" << word
            << std::endl;
  exit(EXIT_FAILURE);
}

int Control::get_int(std::string label)
{
  int value = 0;

  find_label(label);
  //--- Extraction fails on text that is no integer and on a number outside
  //    the range of int; trailing characters ('3.7', '12abc') stay unread.
  if (!(fp >> value)) {
    std::cerr << "Not an int answer for label " << label << std::endl;
    exit(EXIT_FAILURE);
  }
  return value;
}

double Control::get_double(std::string label)
{
  double value = 0.0;

  find_label(label);
  //--- Stream extraction, unlike strtod, accepts no "nan" or "inf", and
  //    fails on a number that overflows a double.
  if (!(fp >> value)) {
    std::cerr << "Not an double answer for label " << label << std::endl;
    exit(EXIT_FAILURE);
  }
  return value;
}

//---------------------------------------------------------------------------
// The list is the rest of the label's line only; it never continues on the
// next line. Trailing white space (a carriage return of a CRLF file
// included) is dropped before splitting.
//---------------------------------------------------------------------------
void Control::get_name_list(std::string label, std::string* values, int& n,
                            int capacity)
{
  std::string line, token;

  find_label(label);
  std::getline(fp, line);
  const std::string::size_type end = line.find_last_not_of(" \t\f\v\n\r");
  line.erase(end == std::string::npos ? 0 : end + 1);

  std::istringstream tokens(line);
  n = 0;
  while (tokens >> token) {
    if (n >= capacity) {
      std::cerr << "Too many values for label " << label << ": at most "
                << capacity << " are allowed" << std::endl;
      exit(EXIT_FAILURE);
    }
    values[n++] = token;
  }
}
