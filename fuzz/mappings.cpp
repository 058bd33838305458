// The user's controller mapping file, gamecontrollerdb.txt in the
// configuration directory of a temporary HOME, handed to SDL as the player
// does (falling back to the built-in list when it adds nothing).
#include <SDL.h>

#include <cstdlib>

#include "main.h"
#include "player.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  // Headless: the mapping table needs the subsystem, not a display.
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  if (SDL_Init(SDL_INIT_GAMECONTROLLER) != 0) abort();
  fuzz_player_config();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz_player_put("gamecontrollerdb.txt", data, size);
  main_loadmappings();
  return 0;
}
