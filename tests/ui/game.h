// Game files for the sprite tests, built with the project's game-file
// builder and loaded as the player loads its main file.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "gamefile.h"
#include "presentation.h"
#include "sprite.h"
#include "tmpdir.h"
#include "world.h"

using gf::bytes;

// Every test starts and ends without a world or atlases.
struct GameTest : ::testing::Test {
  tmpdir dir;
  void SetUp() override {
    spr_free();
    world_free();
  }
  void TearDown() override {
    spr_free();
    world_free();
  }
  // Writes and loads g as the main file.
  void load(const gf::builder &g) {
    std::string p = dir / "game.orv";
    ASSERT_TRUE(g.write(p));
    memcpy(&world.header, g.hdr, 64);
    ASSERT_EQ(world_load(p.c_str()), 1);
  }
};

// One direction descriptor with its frames.
inline gf::descriptor dir_of(uint8_t dir, uint16_t w, uint16_t h, std::vector<gf::frame> frames, uint8_t anim = 0) {
  gf::descriptor d;
  d.w = w;
  d.h = h;
  d.dir = dir;
  d.anim = anim;
  d.frames = std::move(frames);
  return d;
}
