// Compresses a file into one gzip member that depends only on its bytes:
// zlib's own gzip header (no name, no header CRC, time 0), level 9.
// Usage: orv_mkgz <in> <out.gz>
#include <zlib.h>

#include <cstdio>
#include <vector>

#include "tool_io.h"

int main(int argc, char **argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: orv_mkgz <in> <out.gz>\n");
    return 2;
  }
  std::vector<unsigned char> data;
  if (!tool_read(argv[1], data)) return 1;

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

  return tool_write(argv[2], out.data(), out.size()) ? 0 : 1;
}
