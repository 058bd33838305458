// world_open with extension files, the read streams, positioned reads and
// the network cache file.
#include <unistd.h>

#include <fstream>

#include "fixture.h"

namespace {

using WorldOpen = WorldTest;

// A game file with one atlas whose stored size tells the files apart.
gf::builder marked(int mark) {
  // The asset is stored uncompressed, so its stored size equals mark: marked(10) gives one atlas
  // entry of size 10.
  gf::builder g;
  g.unnamed_list(6, {g.add_asset(bytes((size_t)mark, 0), false)});
  return g;
}

// Sizes come in the order of world.atlas, so one comparison checks both which files were loaded
// and in what order.
std::vector<int> atlas_marks() {
  std::vector<int> m;
  for (const world_asset_t &a : world.atlas) m.push_back((int)a.size);
  return m;
}

// Expected order is aorv, B2, b9, b10: letter case is ignored and digit runs compare as numbers,
// so 9 precedes 10. A foreign id or a wrong CRC drops just that file, while e.orv.txt is passed
// over without a message.
TEST_F(WorldOpen, ExtensionsInNaturalOrderSkippingBadOnes) {
  put(marked(1), "game.orv");
  put(marked(10), "b10.orv");
  put(marked(9), "b9.orv");
  put(marked(2), "B2.orv");
  put(marked(3), "aorv");  // the suffix has no dot
  gf::builder other = marked(50);
  other.set_id("ANOTHERGAME");
  put(other, "c.orv");
  gf::builder corrupt = marked(60);
  corrupt.flip_crc = true;
  put(corrupt, "d.orv");
  put(marked(70), "e.orv.txt");
  take_header(marked(1));
  // Refused extensions are reported in the same order, but the call still returns 1.
  std::string out = output_of(1, [&] { EXPECT_EQ(world_open((dir / "game.orv").c_str()), 1); });
  EXPECT_EQ(out, "test: unable to load extension '" + dir / "c.orv" + "'\r\ntest: unable to load extension '" +
                     dir / "d.orv" + "'\r\n");
  EXPECT_EQ(atlas_marks(), (std::vector<int>{1, 3, 2, 9, 10}));
  EXPECT_EQ(world.numfiles, 5);
  // Each of the five files adds exactly one atlas, so f entries precede those of file f and its
  // base is f.
  for (int f = 0; f < 5; f++) EXPECT_EQ(world.files[(size_t)f].base[WORLD_BASE_ATLAS], f);
  expect_counts_consistent();
}

// A second load of the main file would show as numfiles 3 and a repeated mark 1.
TEST_F(WorldOpen, MainFileIsLoadedOnce) {
  // Under another name the main file is among the listed names.
  put(marked(1), "foo.orv");
  put(marked(2), "ext.orv");
  take_header(marked(1));
  ASSERT_EQ(world_open((dir / "foo.orv").c_str()), 1);
  EXPECT_EQ(world.numfiles, 2);
  EXPECT_EQ(atlas_marks(), (std::vector<int>{1, 2}));
  world_free();

  // "game.orv" without a directory looks in the working directory.
  put(marked(1), "game.orv");
  // Left in place, foo.orv would now count as an extension and add a third mark.
  std::remove((dir / "foo.orv").c_str());
  char old[4096];
  ASSERT_NE(getcwd(old, sizeof old), nullptr);
  ASSERT_EQ(chdir(dir.path.c_str()), 0);
  take_header(marked(1));
  // The result is kept and checked only after chdir(old), so a failed check can't leave later
  // tests in this directory.
  int ok = world_open("game.orv");
  ASSERT_EQ(chdir(old), 0);
  EXPECT_EQ(ok, 1);
  EXPECT_EQ(atlas_marks(), (std::vector<int>{1, 2}));
}

// The valid ext.orv shows that extensions don't load on their own: without the main file nothing
// stays in world.
TEST_F(WorldOpen, FailingMainFile) {
  put(marked(2), "ext.orv");
  take_header(marked(1));
  EXPECT_EQ(world_open((dir / "game.orv").c_str()), 0);
  EXPECT_EQ(world_open(""), 0);
  EXPECT_EQ(world_open(nullptr), 0);
  EXPECT_EQ(world.numfiles, 0);
}

TEST_F(WorldOpen, StreamsKeepTheirOwnPositions) {
  gf::builder g;
  bytes data(300);
  // As 7 is odd, the byte values repeat only after 256 steps, so a read from a wrong place gives
  // different data.
  for (size_t i = 0; i < data.size(); i++) data[i] = (uint8_t)(i * 7 + 1);
  int a = g.add_asset(data, false);
  g.named_list(3, {{a, "song"}});
  ASSERT_EQ(load_main(g), 1);
  const world_asset_t &song = world.music[0];
  for (int s = 0; s < 3; s++) world_seek(0, s, (int64_t)song.pos);
  // Streams read interleaved, each from where it was.
  bytes got[3];
  uint8_t buf[64];
  for (int round = 0; round < 10; round++)
    for (int s = 0; s < 3; s++) {
      // Stream s takes 10 + s bytes a round, so ten rounds move the streams by 100, 110 and 120
      // bytes. A shared position would mix their data, and all three stay inside the 300-byte
      // song.
      int n = world_read(0, s, buf, 10 + s);
      got[s].insert(got[s].end(), buf, buf + n);
    }
  for (int s = 0; s < 3; s++) {
    EXPECT_EQ(got[s], bytes(data.begin(), data.begin() + 10 * (10 + s))) << s;
    EXPECT_EQ(world.files[0].pos[s], (int64_t)song.pos + 10 * (10 + s));
    EXPECT_EQ(world_asset_eof(s, &song), 0);
  }
  // At the end of the file: nothing read, the position kept.
  int64_t end = world.files[0].size;
  // Only five bytes remain, so the request for 64 is cut short and leaves the stream exactly at
  // the end.
  world_seek(0, 1, end - 5);
  EXPECT_EQ(world_read(0, 1, buf, 64), 5);
  EXPECT_EQ(world.files[0].pos[1], end);
  EXPECT_EQ(world_asset_eof(1, &song), 1);
  EXPECT_EQ(world_read(0, 1, buf, 64), 0);
  EXPECT_EQ(world.files[0].pos[1], end);
  // After a negative seek the read must return nothing; the stored position itself is not checked.
  world_seek(0, 1, -1);
  EXPECT_EQ(world_read(0, 1, buf, 64), 0);
  // Out of range arguments do nothing.
  world_seek(0, 3, 0);
  world_seek(1, 0, 0);
  EXPECT_EQ(world_read(0, 3, buf, 1), 0);
  EXPECT_EQ(world_read(1, 0, buf, 1), 0);
  EXPECT_EQ(world_read(0, 0, nullptr, 1), 0);
  EXPECT_EQ(world_read(0, 0, buf, 0), 0);
  EXPECT_EQ(world_asset_eof(0, nullptr), 1);
  world_asset_t stray = song;
  // An asset of a file that isn't loaded counts as ended, just as a null asset does.
  stray.file = 4;
  EXPECT_EQ(world_asset_eof(0, &stray), 1);
  EXPECT_EQ(world_pread(3, 0, buf, 1), 0);
  // A whole-asset read moves no stream.
  int64_t before = world.files[0].pos[0];
  // Stream 0 stands 100 bytes into the song, while this read fetches its first 64 bytes.
  EXPECT_EQ(world_pread(0, song.pos, buf, 64), 64);
  EXPECT_EQ(bytes(buf, buf + 64), bytes(data.begin(), data.begin() + 64));
  EXPECT_EQ(world.files[0].pos[0], before);
}

TEST_F(WorldOpen, InflateAssetFailures) {
  gf::builder g;
  bytes text = {'h', 'e', 'l', 'l', 'o'};
  int z = g.add_asset(text, true);
  // 0xAB can't begin a zlib stream, since its low four bits don't name the deflate method.
  int raw = g.add_asset(bytes(20, 0xAB), false);
  int empty = g.add_asset(bytes{}, true);
  g.unnamed_list(6, {z, raw, empty});
  ASSERT_EQ(load_main(g), 1);
  bytes out;
  ASSERT_TRUE(world_inflate_asset(0, world.atlas[0].pos, world.atlas[0].size, out));
  EXPECT_EQ(out, text);
  // The positions and sizes go past the end of the file in several ways. With ~0 and size 2 the
  // sum wraps to 1, so a plain check of position plus size would let it through. Size 0 fails
  // without a message.
  struct {
    uint64_t pos;
    uint32_t size;
    const char *msg;
  } cases[] = {
      {world.atlas[1].pos, world.atlas[1].size, "uncompression error"},
      {world.atlas[2].pos, world.atlas[2].size, "uncompression error"},  // inflates to nothing
      {world.atlas[0].pos, 0x7FFFFFFF, "error reading asset"},
      {world.atlas[0].pos, 0xFFFFFFFF, "error reading asset"},
      {(uint64_t)world.files[0].size, 1, "error reading asset"},
      {~0ull, 2, "error reading asset"},
      {world.atlas[0].pos, 0, nullptr},
  };
  for (auto &c : cases) {
    // The leftover byte makes the final check meaningful: a failing call has to clear out, not
    // just leave it alone.
    out = {1};
    std::string said = output_of(2, [&] { EXPECT_FALSE(world_inflate_asset(0, c.pos, c.size, out)); });
    EXPECT_EQ(said, c.msg ? std::string("test: ") + c.msg + "\r\n" : "");
    EXPECT_TRUE(out.empty());
  }
  EXPECT_FALSE(world_inflate_asset(1, world.atlas[0].pos, world.atlas[0].size, out));
}

// The network client's cache: the server's hello reply in place of the
// header, then the game data up to the first map asset.
TEST_F(WorldOpen, CacheFileLoadsWithoutItsMaps) {
  gf::builder g;
  int snd = g.add_asset(bytes{1, 2, 3}, true);
  int m = g.add_asset(bytes(50, 9), true, true);
  g.named_list(4, {{snd, "beep"}});
  g.named_list(35, {{m, "forest"}});
  bytes file = g.build();
  ASSERT_EQ(load_main(g), 1);
  uint64_t data = world.datasize;
  // Positions count from the start of the file and datasize from the end of the 64-byte header,
  // hence the difference of 64.
  EXPECT_EQ(data, world.map[0].pos - 64);
  world_free();

  bytes cache(64, 0);
  cache[1] = 0x08;
  memcpy(cache.data() + 4, "ORVS", 4);
  memcpy(cache.data() + 16, file.data() + 16, 40);
  // The data size goes into bytes 56 to 63, lowest byte first: 300 would be stored as 2C 01 and
  // six zeros.
  for (int i = 0; i < 8; i++) cache[56 + (size_t)i] = (uint8_t)(data >> (8 * i));
  // Exactly datasize bytes are copied, so the cache ends where the map asset would begin.
  cache.insert(cache.end(), file.begin() + 64, file.begin() + 64 + (long)data);
  std::string p = dir / "cache";
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before world_load opens it.
  std::ofstream(p, std::ios::binary).write((const char *)cache.data(), (std::streamsize)cache.size());
  memcpy(&world.header, cache.data(), 64);
  ASSERT_EQ(world_load(p.c_str()), 1);
  EXPECT_EQ(world.datasize, data);
  ASSERT_EQ(world.numsound, 1);
  ASSERT_EQ(world.nummap, 1);
  bytes out;
  EXPECT_TRUE(world_inflate_asset(0, world.sound[0].pos, world.sound[0].size, out));
  EXPECT_EQ(out, (bytes{1, 2, 3}));
  // The map is still listed, but its data lies past the end of the cache, so inflating it fails.
  EXPECT_FALSE(world_inflate_asset(0, world.map[0].pos, world.map[0].size, out));
}

}  // namespace
