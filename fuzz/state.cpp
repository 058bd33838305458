// The world-state blob of a session, read into the demo game's world.
#include "fuzz.h"
#include "state.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const bool loaded = fuzz_load(fuzz_game());
  if (!loaded) return 0;
  state_deserialize(data, size);
  state_reset();
  return 0;
}
