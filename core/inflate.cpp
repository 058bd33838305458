#include "inflate.h"

#include <climits>
#include <cstring>
#include <memory>

#include "stb_image.h"

bool core_inflate(const void *in, size_t len, std::vector<uint8_t> &out, size_t cap, bool zlib_header) {
  out.clear();
  if (!in || len == 0 || len > INT_MAX || cap == 0) return false;
  if (cap > INT_MAX) cap = INT_MAX;
  // Start from a guess and double while the decoder reports only that the
  // buffer was too small, up to the cap.
  size_t room = len * 4 < 4096 ? 4096 : len * 4;
  if (room > cap) room = cap;
  for (;;) {
    std::unique_ptr<char[]> buf(new char[room]);
    int n = zlib_header
                ? stbi_zlib_decode_buffer(buf.get(), (int)room, static_cast<const char *>(in), (int)len)
                : stbi_zlib_decode_noheader_buffer(buf.get(), (int)room, static_cast<const char *>(in), (int)len);
    if (n >= 0) {
      out.assign(buf.get(), buf.get() + n);
      return true;
    }
    const char *why = stbi_failure_reason();
    if (!why || strcmp(why, "output buffer limit") != 0 || room >= cap) return false;
    room = room > cap / 2 ? cap : room * 2;
  }
}
