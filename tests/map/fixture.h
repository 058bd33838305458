// Shared helpers of the map tests: game files with map lists, opened as the
// player opens them, and a grid released after every test.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "capture.h"
#include "gamefile.h"
#include "map.h"
#include "map_asset.h"
#include "platform.h"
#include "test_platform.h"
#include "tmpdir.h"
#include "world.h"

using gf::bytes;

struct MapTest : ::testing::Test {
  tmpdir dir;
  map_grid_t grid;
  void SetUp() override {
    world_free();
    test_platform_reset();
  }
  void TearDown() override {
    map_free_grid(&grid);
    world_free();
  }
  // Writes the main file and its extensions into one directory and opens
  // the game: the main file's header becomes the world's first.
  void open(const gf::builder &main, const std::vector<const gf::builder *> &exts = {}) {
    ASSERT_TRUE(main.write(dir / "game.orv"));
    for (size_t i = 0; i < exts.size(); i++) ASSERT_TRUE(exts[i]->write(dir / ("ext" + std::to_string(i) + ".orv")));
    memcpy(&world.header, main.hdr, 64);
    ASSERT_EQ(world_open((dir / "game.orv").c_str()), 1);
    ASSERT_EQ(world.numfiles, (int)exts.size() + 1);
  }
  // The map index in each slot, -1 where it is empty.
  std::array<int, 9> slots() const {
    std::array<int, 9> out;
    for (int i = 0; i < 9; i++) out[(size_t)i] = grid.slot[i] ? grid.slot[i]->index : -1;
    return out;
  }
};

// The stored form of an inflated map asset.
inline bytes stored(const bytes &inflated) { return gf::zlib(inflated); }
