// Control.h
//
// Reader of the control file: label-value lines, the first token of a line
// being its label. One reader per process, reached through getInstance.
#ifndef CONTROL_H
#define CONTROL_H

#include <fstream>
#include <string>

class Control
{
 private:
  std::fstream fp;
  std::string filename;

  explicit Control(std::string filename);
  void open_file(void);
  void close_file(void);
  void find_label(std::string label);

 public:
  Control(const Control&) = delete;
  Control& operator=(const Control&) = delete;
  ~Control(void);

  //--- The first call builds the reader from the file name; later calls
  //    ignore their argument.
  static Control* getInstance(std::string ctl_filename);

  void get_string(std::string label, std::string& value);
  bool get_bool(std::string label);
  int get_int(std::string label);
  double get_double(std::string label);

  //--- Stores at most `capacity` tokens of the label's line in `values`; a
  //    line with more tokens ends the run with a message.
  void get_name_list(std::string label, std::string* values, int& n,
                     int capacity);
};

#endif
