// JSON.cpp
//
// The writer knows nothing of the document's structure: each caller says
// whether its member is the last of its object. Numbers are written in the
// stream's default notation with as many digits as they need to be read
// back exactly, and every line is flushed, so a run that ends early leaves
// all members written so far in the file.
//
// The comma after a member is owed until the next line begins. Process-wide
// objects are destroyed also when a fatal condition ends the run with
// exit(), so the destructor can drop the comma of the last member written
// and close the objects still open: the file of a failed run is then the
// valid JSON object of the members written before the failure. A complete
// run gives the same bytes either way.
#include "JSON.h"

#include <cmath>
#include <cstdlib>
#include <exception>
#include <iostream>

#include "Control.h"
#include "checked_output.h"
#include "exact_text.h"

JSON::JSON(std::string filename)
    : indent(0),
      enabled(false),
      file_name(filename),
      comma_owed(false),
      open_dictionaries(0)
{
  Control* control = Control::getInstance("driftfit.ctl");

  try {
    enabled = control->get_bool("JSON");
  } catch (std::exception&) {
    enabled = false;
  }
  if (!enabled) return;

  fp.open(filename.c_str(), std::ios::out | std::ios::trunc);
  if (!fp.is_open()) {
    std::cerr << "Could not open file " << filename << std::endl;
    exit(EXIT_FAILURE);
  }
  fp << "{" << std::flush;
  indent = 2;
}

//--- A run that fails (exit status 1) is closed here, with nothing more
//    to report: its exit status already says that it failed.
JSON::~JSON(void)
{
  if (!enabled) return;
  write_closing();
  fp.close();
}

void JSON::close(void)
{
  if (!enabled) return;
  write_closing();
  enabled = false;
  close_checked(fp, file_name);
}

//--- The owed comma of the last member is dropped, and the objects still
//    open are closed before the outer one.
void JSON::write_closing(void)
{
  comma_owed = false;
  while (open_dictionaries > 0) end_dictionary(true);
  indent = 0;
  begin_line();
  fp << "}" << std::endl;
}

JSON* JSON::getInstance(std::string json_filename)
{
  static JSON singleton(json_filename);
  return &singleton;
}

//--- Ends the previous line, with the comma its member owes, and indents
//    the new one.
void JSON::begin_line(void)
{
  fp << (comma_owed ? ",\n" : "\n");
  comma_owed = false;
  for (int i = 0; i < indent; i++) fp << ' ';
}

//--- The line stays open for the comma; its text is on disk already.
void JSON::end_line(bool last)
{
  comma_owed = !last;
  fp.flush();
}

//--- NaN is written bare (not valid JSON, but what the readers expect);
//    infinities come out as inf or -inf. Criteria such as BIC_c are
//    compared by differences of a few units at magnitudes of 10^4 and more,
//    which 6 significant digits would round away.
static void write_number(std::fstream& fp, double value)
{
  if (std::isnan(value))
    fp << "NaN";
  else
    fp << exact_text(value);
}

void JSON::start_dictionary(std::string key)
{
  if (!enabled) return;
  begin_line();
  fp << "\"" << key << "\" : {";
  end_line(true);
  indent += 2;
  open_dictionaries++;
}

void JSON::end_dictionary(bool last)
{
  if (!enabled) return;
  indent -= 2;
  open_dictionaries--;
  begin_line();
  fp << "}";
  end_line(last);
}

void JSON::write_int(std::string key, int value, bool last)
{
  if (!enabled) return;
  begin_line();
  fp << "\"" << key << "\" : " << value;
  end_line(last);
}

void JSON::write_double(std::string key, double value, bool last)
{
  if (!enabled) return;
  begin_line();
  fp << "\"" << key << "\" : ";
  write_number(fp, value);
  end_line(last);
}

void JSON::write_double_list(std::string key, int n, double* values,
                             bool last)
{
  if (!enabled) return;
  begin_line();
  fp << "\"" << key << "\" : [";
  for (int i = 0; i < n; i++) {
    if (i > 0) fp << ",";
    write_number(fp, values[i]);
  }
  fp << "]";
  end_line(last);
}

void JSON::write_chararray_list(std::string key,
                                std::vector<std::string> items, bool last)
{
  if (!enabled) return;
  begin_line();
  fp << "\"" << key << "\" : [";
  for (std::size_t i = 0; i < items.size(); i++) {
    if (i > 0) fp << ",";
    fp << "\"" << items[i] << "\"";
  }
  fp << "]";
  end_line(last);
}
