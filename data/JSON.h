// JSON.h
//
// Writer of the results file: one member per line, appended by the parts
// that report. Disabled (every call a no-op) unless the label JSON is yes.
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

  explicit JSON(std::string filename);
  void write_indent(void);
  void write_line_end(void);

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
