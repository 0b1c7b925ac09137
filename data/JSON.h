// JSON.h
//
// Writer of the results file: one member per line, appended by the parts
// that report. Disabled (every call a no-op) unless the label JSON is yes.
// A run that ends early (exit status 1) still leaves a JSON object: the
// members written so far, with every open object closed (strict JSON where
// every value is finite: NaN and infinities are written bare). A complete run
// closes the file itself (close), so that a file that cannot be written
// ends the run with exit status 1 instead of being lost at exit.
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
  std::string file_name;
  //--- The line end of the latest line, and its comma, are written only
  //    when the next line comes: a run that ends early then closes the
  //    members written so far into an object a JSON reader accepts.
  bool comma_owed;
  int open_dictionaries;

  explicit JSON(std::string filename);
  void begin_line(void);
  void end_line(bool last);
  void write_closing(void);

 public:
  JSON(const JSON&) = delete;
  JSON& operator=(const JSON&) = delete;
  ~JSON(void);

  static JSON* getInstance(std::string json_filename);

  //--- Writes the closing brace and closes the file; a write, flush or
  //    close that failed ends the run (exit status 1) naming the file.
  //    Afterwards every call is a no-op, the destructor's too.
  void close(void);

  void start_dictionary(std::string key);
  void end_dictionary(bool last);
  void write_int(std::string key, int value, bool last);
  void write_double(std::string key, double value, bool last);
  void write_double_list(std::string key, int n, double* values, bool last);
  void write_chararray_list(std::string key, std::vector<std::string> items,
                            bool last);
};

#endif
