// Game-controller mappings: the user's own file, else the built-in list.
// SDL carries its own table for common pads; these only add to it.
#include <cstdio>
#include <string>
#include <vector>

#include "files.h"
#include "main.h"
#include "player/data/embedded.h"

namespace {

int add_mappings(const void *text, size_t len) {
  SDL_RWops *rw = SDL_RWFromConstMem(text, (int)len);
  return rw ? SDL_GameControllerAddMappingsFromRW(rw, 1) : -1;
}

// The built-in list is a few kilobytes of text.
constexpr size_t MAPPINGS_CAP = 1u << 20;

}  // namespace

int main_loadmappings() {
  if (!files_config.empty()) {
    std::string path = files_config + "/gamecontrollerdb.txt";
    std::string text;
    // A file that adds no mapping counts as missing.
    if (files_load(path.c_str(), text) && text.size() <= INT32_MAX) {
      int n = add_mappings(text.data(), text.size());
      if (n > 0) {
        if (main_verbose >= 1) printf("orvp: user provided game controller db loaded from %s\r\n", path.c_str());
        return n;
      }
    }
  }
  std::vector<uint8_t> text;
  if (!main_gunzip(data_gamecontrollerdb_txt_gz, data_gamecontrollerdb_txt_gz_len, text, MAPPINGS_CAP)) return 0;
  int n = add_mappings(text.data(), text.size());
  return n > 0 ? n : 0;
}
