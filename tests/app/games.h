// Game files and installed-game trees for the screen tests, made with the
// project's game-file builder.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "gamefile.h"
#include "tmpdir.h"

// Writes g (by default a small valid game) to path, creating its parents.
inline std::string write_game(const std::string &path, const gf::builder &g = gf::builder()) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  g.write(path);
  return path;
}

// Installs one game directory with a valid game.orv per name below root.
inline void install_games(const std::string &root, const std::vector<std::string> &names) {
  for (const std::string &n : names) write_game(root + "/" + n + "/game.orv");
}

// Names game01, game02, ... of count games.
inline std::vector<std::string> game_names(int count) {
  std::vector<std::string> names;
  for (int i = 1; i <= count; i++) names.push_back((i < 10 ? "game0" : "game") + std::to_string(i));
  return names;
}
