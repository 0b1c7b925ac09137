// checked_output.cpp
#include "checked_output.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>

//--- errno is cleared before the final flush and close: a stream that
//    failed earlier still holds the text it could not write, so the flush
//    tries again and leaves the system's reason in errno.
[[noreturn]] static void fail_write(const std::string& name)
{
  const int reason = errno;
  std::cerr << "Could not write " << name << ": "
            << (reason != 0 ? std::strerror(reason) : "write error")
            << std::endl;
  exit(EXIT_FAILURE);
}

static void close_file_buffer(const std::ios& stream, std::filebuf* buffer,
                              const std::string& name)
{
  errno = 0;
  const bool flushed = buffer->pubsync() == 0;
  const bool closed = buffer->close() != nullptr;
  if (stream.fail() || !flushed || !closed) fail_write(name);
}

void close_checked(std::ofstream& file, const std::string& name)
{
  close_file_buffer(file, file.rdbuf(), name);
}

void close_checked(std::fstream& file, const std::string& name)
{
  close_file_buffer(file, file.rdbuf(), name);
}

void close_checked(std::FILE* file, const std::string& name)
{
  errno = 0;
  const bool flushed = std::fflush(file) == 0;
  const bool written = std::ferror(file) == 0;
  const bool closed = std::fclose(file) == 0;
  if (!flushed || !written || !closed) fail_write(name);
}

//--- Unlike a file stream, stdio drops the text of a write that failed, so
//    a failure early in the run leaves nothing for the final flush to try
//    again. One line end more then asks the system for the reason; the
//    report is incomplete whatever becomes of it.
void check_standard_output(void)
{
  errno = 0;
  const bool flushed = std::fflush(stdout) == 0;
  if (!std::cout.fail() && !std::ferror(stdout) && flushed) return;
  if (errno == 0) {
    std::fputc('\n', stdout);
    std::fflush(stdout);
  }
  fail_write("standard output");
}
