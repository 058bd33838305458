// The player's settings file, config.json, read from the configuration
// directory of a temporary HOME; every value must come out in its range.
#include <cstdlib>

#include "main.h"
#include "player.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz_player_put("config.json", data, size);
  config_load();
  // The ranges config_load promises; a value outside them is a fault.
  if (config_musvol < 0 || config_musvol > 128 || config_sfxvol < 0 || config_sfxvol > 128 || config_spcvol < 0 ||
      config_spcvol > 128 || config_gptres < 1 || config_gptres > 32767)
    abort();
  return 0;
}
