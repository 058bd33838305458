// Turns one data file into a C++ source defining
//   extern const unsigned char data_<name>[]; extern const size_t data_<name>_len;
// so the player carries its built-in resources inside the executable.
// Usage: orv_bin2c <input file> <symbol> <output .cpp>
#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char **argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: orv_bin2c <input> <symbol> <output.cpp>\n");
    return 2;
  }
  FILE *in = fopen(argv[1], "rb");
  if (!in) {
    perror(argv[1]);
    return 1;
  }
  std::vector<unsigned char> data;
  unsigned char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, in)) > 0) data.insert(data.end(), buf, buf + n);
  bool bad = ferror(in);
  fclose(in);
  if (bad) {
    perror(argv[1]);
    return 1;
  }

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

  FILE *o = fopen(argv[3], "wb");
  if (!o) {
    perror(argv[3]);
    return 1;
  }
  bool ok = fwrite(out.data(), 1, out.size(), o) == out.size();
  ok = fclose(o) == 0 && ok;
  if (!ok) {
    perror(argv[3]);
    return 1;
  }
  return 0;
}
