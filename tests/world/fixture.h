// Shared helpers of the world tests: write built game files, open them as the
// programs do (header copied first), capture log lines, check counts.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "capture.h"
#include "gamefile.h"
#include "platform.h"
#include "test_platform.h"
#include "tmpdir.h"
#include "world.h"

using gf::bytes;

// Every test starts and ends with an empty world.
struct WorldTest : ::testing::Test {
  tmpdir dir;
  void SetUp() override {
    world_free();
    test_platform_reset();
  }
  void TearDown() override { world_free(); }

  std::string put(const gf::builder &g, const std::string &name) const {
    std::string p = dir / name;
    EXPECT_TRUE(g.write(p));
    return p;
  }
  // The opener's part: the main file's header becomes the world's.
  static void take_header(const gf::builder &g) { memcpy(&world.header, g.hdr, 64); }
  int load_main(const gf::builder &g, const std::string &name = "game.orv") {
    std::string p = put(g, name);
    take_header(g);
    return world_load(p.c_str());
  }
  int load_ext(const gf::builder &g, const std::string &name) { return world_load(put(g, name).c_str()); }
};

// Every count of the counts block matches its list.
inline void expect_counts_consistent() {
  EXPECT_EQ(world.numfiles, (int)world.files.size());
  EXPECT_EQ(world.numlang, (int)world.lang.size());
  EXPECT_EQ(world.numfont, (int)world.font.size());
  EXPECT_EQ(world.nummusic, (int)world.music.size());
  EXPECT_EQ(world.numsound, (int)world.sound.size());
  EXPECT_EQ(world.nummovie, (int)world.movie.size());
  EXPECT_EQ(world.nummap, (int)world.map.size());
  EXPECT_EQ(world.numatlas, (int)world.atlas.size());
  EXPECT_EQ(world.numimg, (int)world.img.size());
  for (int c = 0; c < 4; c++) EXPECT_EQ((size_t)world.numspr[c] * 8, world.spr[c].size());
  EXPECT_EQ(world.numcharopt, (int)world.charopt.size());
  EXPECT_EQ(world.numattr, (int)world.attr.size());
  EXPECT_EQ(world.numobj, (int)world.obj.size());
  EXPECT_EQ(world.numobjtrn, (int)world.objtrn.size());
  EXPECT_LE(world.numobj, world.numspr[1]);
  EXPECT_LE(world.numobjtrn, world.numspr[1]);
}

// N, the directory block size of a built file.
inline uint32_t n_of(const gf::builder &g) {
  bytes b = g.build();
  return rd_t(b.data() + 64, 4).u32();
}

// A cursor over hand-written bytes, for the reference decoders.
inline rd_t cursor(const bytes &b) { return rd_t(b.data(), b.size()); }
