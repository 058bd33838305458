// Compresses a file into one gzip member that depends only on its bytes:
// zlib's own gzip header (no name, no header CRC, time 0), level 9.
// Usage: orv_mkgz <in> <out.gz>
#include <zlib.h>

#include <cstdio>
#include <vector>

int main(int argc, char **argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: orv_mkgz <in> <out.gz>\n");
    return 2;
  }
  FILE *in = fopen(argv[1], "rb");
  if (!in) {
    perror(argv[1]);
    return 1;
  }
  std::vector<unsigned char> data;
  unsigned char buf[65536];
  for (size_t n; (n = fread(buf, 1, sizeof buf, in)) > 0;) data.insert(data.end(), buf, buf + n);
  bool bad = ferror(in);
  fclose(in);
  if (bad) {
    perror(argv[1]);
    return 1;
  }

  z_stream z{};
  // Window bits 16 + 15: a gzip wrapper, whose default header has no name,
  // no header CRC and a modification time of 0.
  if (deflateInit2(&z, 9, Z_DEFLATED, 16 + 15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return 1;
  std::vector<unsigned char> out(deflateBound(&z, data.size()));
  z.next_in = data.data();
  z.avail_in = uInt(data.size());
  z.next_out = out.data();
  z.avail_out = uInt(out.size());
  int rc = deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  if (rc != Z_STREAM_END) {
    fprintf(stderr, "orv_mkgz: deflate failed\n");
    return 1;
  }

  FILE *o = fopen(argv[2], "wb");
  if (!o) {
    perror(argv[2]);
    return 1;
  }
  bool ok = fwrite(out.data(), 1, out.size(), o) == out.size();
  ok = fclose(o) == 0 && ok;
  if (!ok) {
    perror(argv[2]);
    return 1;
  }
  return 0;
}
