// Whole-file reads and writes for the data generators; each reports its
// failure on standard error with the file's name.
#pragma once
#include <cstdio>
#include <vector>

inline bool tool_read(const char *path, std::vector<unsigned char> &out) {
  FILE *in = fopen(path, "rb");
  if (!in) {
    perror(path);
    return false;
  }
  unsigned char buf[65536];
  for (size_t n; (n = fread(buf, 1, sizeof buf, in)) > 0;) out.insert(out.end(), buf, buf + n);
  bool ok = !ferror(in);
  fclose(in);
  if (!ok) perror(path);
  return ok;
}

inline bool tool_write(const char *path, const void *data, size_t len) {
  FILE *out = fopen(path, "wb");
  bool ok = out && fwrite(data, 1, len, out) == len;
  ok = out && fclose(out) == 0 && ok;
  if (!ok) perror(path);
  return ok;
}
