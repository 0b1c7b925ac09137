// RunFiles.h
//
// The files of one run, each under the role that names it to the user: a
// control label (OutputFile, DataFile), "the control file", or a fixed name
// in double quotes ("stepprobe.out"). A run must not write over a file that
// it reads, nor over another of its own outputs: the input would be lost
// (often with a run that reports success), and two outputs would leave one
// file holding neither. check() refuses such a run before anything is
// written.
#ifndef RUNFILES_H
#define RUNFILES_H

#include <string>
#include <utility>
#include <vector>

class RunFiles
{
 private:
  //--- (role, path as the user wrote it), in the order added
  std::vector<std::pair<std::string, std::string>> inputs, outputs;

  [[noreturn]] static void fail_clash(const std::string& output_role,
                                      const std::string& other_role,
                                      const std::string& path);

 public:
  //--- path: relative to the working directory, or absolute
  void add_input(const std::string& role, const std::string& path);
  void add_output(const std::string& role, const std::string& path);

  //--- Ends the run with exit status 1 and one line on standard error,
  //    naming both roles and the output's path, when an output is the same
  //    file as an input or as another output. Returns otherwise.
  void check(void) const;

  //--- Whether two paths name one file: when both exist, the same device
  //    and inode (whatever the spelling: "./name", a symbolic or a hard
  //    link); otherwise the same absolute path once symbolic links are
  //    resolved (a link to a file not yet written included) and "." and
  //    ".." removed.
  static bool same_file(const std::string& a, const std::string& b);
};

#endif
