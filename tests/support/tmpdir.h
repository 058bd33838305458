// A temporary directory removed with everything in it at scope end.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

struct tmpdir {
  std::string path;
  tmpdir() {
    char t[] = "/tmp/orv-test-XXXXXX";
    path = mkdtemp(t);
  }
  ~tmpdir() { std::filesystem::remove_all(path); }
  std::string operator/(const std::string &name) const { return path + "/" + name; }
  // Writes a file below the directory, creating its parents.
  std::string put(const std::string &name, const std::string &content) const {
    std::string p = *this / name;
    std::filesystem::create_directories(std::filesystem::path(p).parent_path());
    std::ofstream(p, std::ios::binary) << content;
    return p;
  }
};
