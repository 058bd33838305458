/*
 * Cuts map assets into message bodies and joins them again as a receiver does. Most payloads come
 * from asset(), pass through net_map_split and, for the receiving side, through parsed() into
 * net_map_collect. The net_mapbuf_t given to net_map_collect carries unfinished maps from one call
 * to the next, so the order of calls within a test matters. Messages filled in by hand cover what
 * splitting does not produce.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "proto.h"
#include "reader.h"
#include "test_platform.h"
#include "yarv.h"

namespace {

using bytes = std::vector<uint8_t>;

// The i / 256 term keeps the bytes from repeating every 256: index 0 gives 0 and index 256 gives
// 1, so a piece copied from a wrong offset shows up.
bytes asset(size_t n) {
  bytes a(n);
  for (size_t i = 0; i < n; i++) a[i] = (uint8_t)(i * 13 + i / 256);
  return a;
}

// A piece as the receiver sees it: word and body, parsed.
struct piece_t {
  bytes msg;
  net_msg_t m;
};
piece_t parsed(const bytes &body) {
  piece_t p{net_message(NET_MAPDATA, body), {}};
  // EXPECT, because a fatal ASSERT can't be used in a function that returns a value.
  EXPECT_TRUE(net_parse(p.msg, 0, p.m));
  return p;
}

TEST(MapData, SplitAtTheSizeBoundaries) {
  struct {
    size_t total;
    std::vector<size_t> pieces;
  } cases[] = {
      {0, {0}}, {1, {1}}, {1262, {1262}}, {1263, {1262, 1}}, {2524, {1262, 1262}}, {2600, {1262, 1262, 76}},
  };
  for (auto c : cases) {
    SCOPED_TRACE(c.total);
    bytes a = asset(c.total);
    auto bodies = net_map_split(4, a);
    ASSERT_EQ(bodies.size(), c.pieces.size());
    // Each offset must be the sum of the pieces before it: 0, 1262 and 2524 for a total of 2600.
    size_t off = 0;
    for (size_t i = 0; i < bodies.size(); i++) {
      piece_t p = parsed(bodies[i]);
      EXPECT_EQ(p.m.map, 4);
      EXPECT_EQ(p.m.total, c.total);
      EXPECT_EQ(p.m.offset, off);
      ASSERT_EQ(p.m.data.size(), c.pieces[i]);
      EXPECT_TRUE(std::equal(p.m.data.begin(), p.m.data.end(), a.begin() + (long)off));
      off += c.pieces[i];
    }
  }
  EXPECT_TRUE(net_map_split(0, asset(0x1000000)).empty());  // no u24 total for it
  // 0xFFFFFF is 13294 full pieces and 187 bytes over, hence the + 1.
  EXPECT_EQ(net_map_split(0, asset(0xFFFFFF)).size(), 0xFFFFFFu / 1262 + 1);
}

// A full piece fills one datagram exactly.
TEST(MapData, FullPieceIsOneMtu) {
  test_platform_reset();
  auto bodies = net_map_split(0, asset(1262));
  ASSERT_EQ(bodies[0].size(), NET_BODY_MAX);
  bytes msg = net_message(NET_MAPDATA, bodies[0]);
  yarv_t q;
  EXPECT_EQ(yarv_send(&q, msg.data(), (int)msg.size(), nullptr), YARV_MTU);
}

TEST(MapData, ReassemblesOnceAfterLastPiece) {
  bytes a = asset(3000);
  auto bodies = net_map_split(2, a);
  ASSERT_EQ(bodies.size(), 3u);
  // The second pass feeds the pieces last to first, starting with the 476-byte tail, into a fresh
  // buffer.
  for (bool reverse : {false, true}) {
    SCOPED_TRACE(reverse);
    if (reverse) std::reverse(bodies.begin(), bodies.end());
    net_mapbuf_t mb;
    bytes out;
    int done = 0;
    for (auto &b : bodies) done += net_map_collect(mb, 3, parsed(b).m, out);
    EXPECT_EQ(done, 1);
    EXPECT_EQ(out, a);
    EXPECT_EQ(mb.held, 0u);
  }
}

TEST(MapData, WholeSmallAndBadPieces) {
  net_mapbuf_t mb;
  bytes out;
  bytes small = asset(10);
  // With a map count of 1 only index 0 is valid, which is why -1 and 1 are tried below.
  EXPECT_TRUE(net_map_collect(mb, 1, parsed(net_map_split(0, small)[0]).m, out));
  EXPECT_EQ(out, small);
  EXPECT_TRUE(mb.maps.empty());  // no table for a single piece
  EXPECT_FALSE(net_map_collect(mb, 1, parsed(net_map_split(0, {})[0]).m, out));  // empty map: nothing

  // A piece longer than its total is the whole map.
  net_msg_t m;
  m.type = NET_MAPDATA;
  m.total = 3;
  m.data = small;
  EXPECT_TRUE(net_map_collect(mb, 1, m, out));
  EXPECT_EQ(out.size(), 10u);

  m.total = 100;
  m.offset = 95;  // 95 + 10 > 100
  EXPECT_FALSE(net_map_collect(mb, 1, m, out));
  m.offset = 0x7FFFFF;
  EXPECT_FALSE(net_map_collect(mb, 1, m, out));
  for (int32_t map : {-1, 1}) {
    m.map = map;
    m.offset = 0;
    EXPECT_FALSE(net_map_collect(mb, 1, m, out)) << map;
  }
  m.map = 0;
  m.type = NET_CHAT;
  EXPECT_FALSE(net_map_collect(mb, 1, m, out));
}

// Buffers for announced totals are capped all together; a completed map
// frees its share.
TEST(MapData, HeldBytesAreCapped) {
  net_mapbuf_t mb;
  bytes out, first(1262, 1);
  net_msg_t m;
  m.type = NET_MAPDATA;
  m.total = 0xFFFFFF;
  m.data = first;
  // Whole maximum-size buffers that fit under the cap. The loop runs to fit inclusive, so its last
  // map is one too many; fit must stay below the map count of 10 passed along.
  const int fit = (int)(NET_MAPBUF_CAP / 0xFFFFFF);
  for (int i = 0; i <= fit; i++) {
    m.map = i;
    net_map_collect(mb, 10, m, out);
  }
  // The announced totals count in full, although just 1262 bytes of each map have arrived.
  EXPECT_EQ(mb.held, (size_t)fit * 0xFFFFFF);
  EXPECT_TRUE(mb.maps[(size_t)fit].buf.empty());
  // Finish map 0: the last piece covers the rest.
  bytes rest(0xFFFFFF - 1262, 2);
  m.map = 0;
  m.offset = 1262;
  // Handed over without net_parse, so this one piece can be far longer than a real message body.
  m.data = rest;
  ASSERT_TRUE(net_map_collect(mb, 10, m, out));
  EXPECT_EQ(out.size(), 0xFFFFFFu);
  EXPECT_EQ(out[0], 1);
  EXPECT_EQ(out[1262], 2);
  m.map = fit;
  m.offset = 0;
  m.data = first;
  // Map 0 has given its share back, so the map refused a buffer before now gets one.
  net_map_collect(mb, 10, m, out);
  EXPECT_FALSE(mb.maps[(size_t)fit].buf.empty());
}

}  // namespace
