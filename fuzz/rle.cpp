// The run-length codec: the first two bytes give the number of values the
// output holds, the rest is decoded into exactly that many.
#include <memory>

#include "rle.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 2) return 0;
  int count = data[0] | data[1] << 8;
  std::unique_ptr<uint16_t[]> values(new uint16_t[count ? count : 1]);
  rle_decode(data + 2, (int)(size - 2), values.get(), &count);
  return 0;
}
