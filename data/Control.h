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

  //--- For a look ahead that must not end the run: false when the label is
  //    absent; otherwise true, with `value` the word that get_string gives
  //    for it, or empty when no word follows (where get_string ends the
  //    run).
  bool find_word(std::string label, std::string& value);
  //--- The same look ahead for a boolean: true when get_bool gives true;
  //    false when the label is absent, "No"/"no", or no boolean answer
  //    (where get_bool ends the run).
  bool says_yes(std::string label);
  bool get_bool(std::string label);
  int get_int(std::string label);
  double get_double(std::string label);

  //--- Stores at most `capacity` tokens of the label's line in `values`; a
  //    line with more tokens ends the run with a message.
  void get_name_list(std::string label, std::string* values, int& n,
                     int capacity);
};

#endif
