// Writes the built-in UI font: orv_uifont [unifont.hex] <out.qgf.gz>.
#include <cstdio>
#include <string>

#include "uifont.h"

// Generates the font, compresses it and writes it to the path in the last argument, falling back
// to the default source when only one is given. Returns 2 for wrong usage and 1 for a failed read
// or write.
int main(int argc, char **argv) {
  if (argc != 2 && argc != 3) {
    fprintf(stderr, "usage: orv_uifont [unifont.hex] <out.qgf.gz>\n");
    return 2;
  }
  std::string src = argc == 3 ? argv[1] : uifont::SOURCE, err;
  const char *out = argv[argc - 1];
  qw::bytes f = uifont::font(src, &err);
  if (f.empty()) {
    fprintf(stderr, "orv_uifont: %s\n", err.c_str());
    return 1;
  }
  qw::bytes gz = uifont::member(f);
  FILE *fp = fopen(out, "wb");
  bool ok = fp && fwrite(gz.data(), 1, gz.size(), fp) == gz.size();
  // Buffered data may only reach the disk on close, so a failing fclose counts as a failed write.
  if (fp && fclose(fp) != 0) ok = false;
  if (!ok) {
    fprintf(stderr, "orv_uifont: unable to write '%s'\n", out);
    return 1;
  }
  printf("%s: %zu bytes, font %zu bytes\n", out, gz.size(), f.size());
  return 0;
}
