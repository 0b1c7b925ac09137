// JSON.h
//
// Writer of the results file: one member per line, appended by the parts
// that report. Disabled (every call a no-op) unless the label JSON is yes.
// A run that ends early (exit status 1) still leaves a valid JSON object:
// the members written so far, with every open object closed.
#ifndef JSON_H
#define JSON_H

#include <fstream>
#include <string>
#include <vector>

class JSON
{
 private:
  std::fstream fp;
  int indent;
  bool enabled;
  //--- The line end of the latest line, and its comma, are written only
  //    when the next line comes: a run that ends early then closes the
  //    members written so far into an object a JSON reader accepts.
  bool comma_owed;
  int open_dictionaries;

  explicit JSON(std::string filename);
  void begin_line(void);
  void end_line(bool last);

 public:
  JSON(const JSON&) = delete;
  JSON& operator=(const JSON&) = delete;
  ~JSON(void);

  static JSON* getInstance(std::string json_filename);

  void start_dictionary(std::string key);
  void end_dictionary(bool last);
  void write_int(std::string key, int value, bool last);
  void write_double(std::string key, double value, bool last);
  void write_double_list(std::string key, int n, double* values, bool last);
  void write_chararray_list(std::string key, std::vector<std::string> items,
                            bool last);
};

#endif
