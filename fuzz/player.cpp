/*
 * Gives the harnesses a throwaway HOME, made on the first call and reused after that, so that
 * files put there are found by the player's own readers.
 */
#include "player.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "files.h"

namespace fs = std::filesystem;

namespace {

std::string home;

void remove_home() {
  std::error_code ec;
  fs::remove_all(home, ec);
}

}  // namespace

const std::string &fuzz_player_config() {
  if (home.empty()) {
    std::string t = (fs::temp_directory_path() / "orv-pfuzz-XXXXXX").string();
    if (!mkdtemp(t.data())) abort();
    home = t;
    // Registered only once home holds a real path, so the cleanup never hands remove_all an empty
    // one.
    atexit(remove_home);
    // The readers find their files under HOME, as the player does.
    setenv("HOME", home.c_str(), 1);
    files_init();
    if (files_config.empty()) abort();
  }
  return files_config;
}

void fuzz_player_put(const char *name, const uint8_t *data, size_t size) {
  std::ofstream(fuzz_player_config() + "/" + name, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char *>(data), (std::streamsize)size);
}
