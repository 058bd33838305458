// A game without a character world: its one saved game, created on the
// first start and loaded on the next, a save that no longer loads kept
// aside, and the game id made a safe directory name.
#include <filesystem>
#include <fstream>
#include <sstream>

#include "demo.h"
#include "files.h"
#include "games.h"
#include "main.h"
#include "player_test.h"
#include "screen.h"
#include "state.h"
#include "view.h"
#include "world.h"

namespace fs = std::filesystem;

namespace {

std::string slurp(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

struct NoCharacters : player_test {
  std::string game;
  void SetUp() override {
    player_test::SetUp();
    game = write_game(home / "demo/game.orv", demo::game());
  }
  void TearDown() override {
    view_exit();
    player_test::TearDown();
  }
  // From the command line to the game's start, as the player goes: logo,
  // loading, fade, no intro, no title menu.
  void start(const std::string &path) {
    view_exit();
    world_free();
    ASSERT_EQ(main_opengame(path.c_str(), nullptr), 1);
    for (uint32_t t = 1; t < 100 && screen_state != SCREEN_GAMESTART; t++) frame(t);
    ASSERT_EQ(screen_state, SCREEN_GAMESTART);
  }
  std::string save() { return files_saves + "/" + demo::GAME_ID + "/game.sav"; }
  int32_t health() {
    for (const world_attr_t &a : world.attr)
      if (a.name && std::string(a.name) == "health") return world.user.at(0)->ent.values.at((size_t)a.slot);
    return -1;
  }
};

TEST_F(NoCharacters, FirstStartCreatesTheSaveTheNextLoadsIt) {
  start(game);
  ASSERT_TRUE(fs::is_regular_file(save()));
  EXPECT_EQ(fs::status(save()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  ASSERT_EQ(world.user.size(), 1u);
  EXPECT_EQ(world.user[0]->name, "game");
  // Values for every slot, at their defaults: as after a reload.
  EXPECT_EQ(world.user[0]->ent.values.size(), (size_t)world.numslots);
  EXPECT_EQ(health(), demo::HEALTH_DEFAULT);
  // The game goes on and saves; the next start loads that, not a new one.
  world.user[0]->ent.values[0] = 5;
  {
    std::lock_guard<std::recursive_mutex> l(state_lock);
    for (const world_attr_t &a : world.attr)
      if (a.name && std::string(a.name) == "health") world.user[0]->ent.values[(size_t)a.slot] = 77;
  }
  ASSERT_EQ(state_write_save(save().c_str(), nullptr, 0, 0), 1);
  std::string saved = slurp(save());
  start(game);
  ASSERT_EQ(world.user.size(), 1u);
  EXPECT_EQ(health(), 77);
  EXPECT_EQ(slurp(save()), saved);
}

TEST_F(NoCharacters, ASaveThatDoesNotLoadIsKeptAside) {
  fs::create_directories(fs::path(save()).parent_path());
  std::ofstream(save(), std::ios::binary) << "ORV Saved Game\n" << std::string(100, '\x5A');
  std::string broken = slurp(save());
  start(game);
  // The old bytes under a new name beside it, a fresh save in its place.
  std::vector<std::string> aside;
  for (const auto &e : fs::directory_iterator(fs::path(save()).parent_path()))
    if (e.path().filename().string().starts_with("game.sav.bad-")) aside.push_back(e.path());
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(slurp(aside[0]), broken);
  EXPECT_NE(slurp(save()), broken);
  EXPECT_EQ(state_load_save(save().c_str()), 1);
}

TEST_F(NoCharacters, TheGameIdIsOneSafeDirectory) {
  // An id with a slash and dots stays one directory inside the saves.
  gf::builder g = demo::game();
  g.set_id("../../evil");
  std::string path = write_game(home / "evil/game.orv", g);
  start(path);
  EXPECT_TRUE(fs::is_regular_file(files_saves + "/%2E.%2F..%2Fevil/game.sav"));
  EXPECT_FALSE(fs::exists(home / ".config/evil"));
  std::vector<std::string> dirs;
  for (const auto &e : fs::directory_iterator(files_saves)) dirs.push_back(e.path().filename());
  EXPECT_EQ(dirs, std::vector<std::string>{"%2E.%2F..%2Fevil"});
}

TEST_F(NoCharacters, WithoutASavesDirectoryTheGameRunsUnsaved) {
  files_saves.clear();
  start(game);
  EXPECT_EQ(world.user.size(), 1u);
  EXPECT_FALSE(fs::exists("/game.sav"));
}

}  // namespace
