// checked_output.h
//
// The last step of every output of the programs: a file whose text cannot
// all reach the disk (a full disk, a quota, a failing device) ends the run
// with exit status 1 instead of leaving a truncated or empty file behind a
// run that looks successful. A stream keeps its failure once a write fails,
// so one check after its last write and at close covers every line.
#ifndef CHECKED_OUTPUT_H
#define CHECKED_OUTPUT_H

#include <cstdio>
#include <fstream>
#include <string>

//--- Flush and close the file (name as the user knows it); when a write,
//    the flush or the close failed, write "Could not write <name>: <the
//    system's reason>" to standard error and exit with status 1.
void close_checked(std::ofstream& file, const std::string& name);
void close_checked(std::fstream& file, const std::string& name);
void close_checked(std::FILE* file, const std::string& name);

//--- The same for standard output (std::cout and printf share its stdio
//    buffer), named "standard output"; it stays open for the exit handlers.
void check_standard_output(void);

#endif
