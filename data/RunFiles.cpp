// RunFiles.cpp
#include "RunFiles.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <system_error>

void RunFiles::add_input(const std::string& role, const std::string& path)
{
  inputs.emplace_back(role, path);
}

void RunFiles::add_output(const std::string& role, const std::string& path)
{
  outputs.emplace_back(role, path);
}

void RunFiles::check(void) const
{
  for (std::size_t i = 0; i < outputs.size(); i++) {
    const std::string& path = outputs[i].second;
    for (const auto& input : inputs) {
      if (same_file(path, input.second))
        fail_clash(outputs[i].first, input.first, path);
    }
    for (std::size_t j = i + 1; j < outputs.size(); j++) {
      if (same_file(path, outputs[j].second))
        fail_clash(outputs[i].first, outputs[j].first, path);
    }
  }
}

void RunFiles::fail_clash(const std::string& output_role,
                          const std::string& other_role,
                          const std::string& path)
{
  std::cerr << output_role << " and " << other_role
            << " name the same file, " << path
            << ": a run must not write over a file it reads or over another "
               "of its own outputs."
            << std::endl;
  exit(EXIT_FAILURE);
}

//--- A path that cannot be made absolute or resolved (a working directory
//    that was removed, a component without search permission) is compared
//    in the most resolved form that could be had.
static std::filesystem::path normalised(const std::string& name)
{
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(name, error);
  if (error) return std::filesystem::path(name).lexically_normal();
  const std::filesystem::path resolved =
      std::filesystem::weakly_canonical(absolute, error);
  if (error) return absolute.lexically_normal();
  return resolved.lexically_normal();
}

bool RunFiles::same_file(const std::string& a, const std::string& b)
{
  struct stat status_a, status_b;
  if (stat(a.c_str(), &status_a) == 0 && stat(b.c_str(), &status_b) == 0)
    return status_a.st_dev == status_b.st_dev &&
           status_a.st_ino == status_b.st_ino;
  //--- An output that does not exist yet has no inode to compare.
  return normalised(a) == normalised(b);
}
