#include <cstdint>

#include "platform.h"

void *main_alloc_n(size_t count, size_t size) {
  // A wrapped product is treated like any request that cannot be met.
  if (size && count > SIZE_MAX / size) return main_alloc(SIZE_MAX);
  return main_alloc(count * size);
}
