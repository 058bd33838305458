// A saved file (the server's world state, a player's saved game), loaded
// into the demo game's world.
#include "fuzz.h"
#include "state.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const bool loaded = fuzz_load(fuzz_game());
  if (!loaded) return 0;
  state_load_save(fuzz_file(data, size).c_str());
  state_reset();
  return 0;
}
