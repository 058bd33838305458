// Turns one data file into a C++ source defining
//   extern const unsigned char data_<name>[]; extern const size_t data_<name>_len;
// so the player carries its built-in resources inside the executable.
// Usage: orv_bin2c <input file> <symbol> <output .cpp>
#include <cstdio>
#include <string>
#include <vector>

#include "tool_io.h"

int main(int argc, char **argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: orv_bin2c <input> <symbol> <output.cpp>\n");
    return 2;
  }
  std::vector<unsigned char> data;
  if (!tool_read(argv[1], data)) return 1;

  std::string out = "// Generated from " + std::string(argv[1]) + " by orv_bin2c.\n#include <cstddef>\n\n";
  // One trailing NUL past the length keeps an empty file a valid array and
  // lets text resources be read as C strings.
  out += "extern const unsigned char " + std::string(argv[2]) + "[] = {";
  char num[8];
  for (size_t i = 0; i <= data.size(); i++) {
    if (i % 24 == 0) out += "\n";
    snprintf(num, sizeof num, "%u,", i < data.size() ? data[i] : 0u);
    out += num;
  }
  out += "\n};\nextern const size_t " + std::string(argv[2]) + "_len = " + std::to_string(data.size()) + ";\n";

  return tool_write(argv[3], out.data(), out.size()) ? 0 : 1;
}
