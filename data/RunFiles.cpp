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

//--- The file that writing to path would create: a symbolic link whose
//    target does not exist yet is followed by hand, since weakly_canonical
//    resolves only what exists. The hops are bounded as the system bounds
//    them, so that a loop of links ends.
static std::filesystem::path link_target(std::filesystem::path path)
{
  const int max_hops = 40;
  std::error_code error;
  for (int hop = 0; hop < max_hops; hop++) {
    if (!std::filesystem::is_symlink(path, error)) break;
    const std::filesystem::path target =
        std::filesystem::read_symlink(path, error);
    if (error) break;
    path = target.is_absolute() ? target : path.parent_path() / target;
  }
  return path;
}

//--- A path that cannot be made absolute or resolved (a working directory
//    that was removed, a component without search permission) is compared
//    in the most resolved form that could be had.
static std::filesystem::path normalised(const std::string& name)
{
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(name, error);
  if (error) return std::filesystem::path(name).lexically_normal();
  const std::filesystem::path target = link_target(absolute);
  const std::filesystem::path resolved =
      std::filesystem::weakly_canonical(target, error);
  if (error) return target.lexically_normal();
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
