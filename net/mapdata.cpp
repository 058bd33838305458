/*
 * Cuts a map asset into NET_MAPDATA bodies and puts received pieces together again, with one
 * buffer per map index and held counting the bytes of all buffers against a common cap.
 */
#include <algorithm>
#include <cstring>

#include "proto.h"

namespace {
constexpr size_t U24_MAX = 0xFFFFFF;
}

std::vector<std::vector<uint8_t>> net_map_split(int32_t map, std::span<const uint8_t> asset) {
  std::vector<std::vector<uint8_t>> pieces;
  if (asset.size() > U24_MAX) return pieces;
  net_msg_t m;
  m.type = NET_MAPDATA;
  m.map = map;
  m.total = (uint32_t)asset.size();
  size_t off = 0;
  // The body runs once even for an empty asset. 3000 bytes give pieces of 1262, 1262 and 476.
  do {
    size_t n = std::min(asset.size() - off, NET_PIECE_MAX);
    m.offset = (uint32_t)off;
    m.data = asset.subspan(off, n);
    pieces.emplace_back();
    net_body(m, pieces.back());
    off += n;
  } while (off < asset.size());
  return pieces;
}

bool net_map_collect(net_mapbuf_t &mb, int nummaps, const net_msg_t &piece, std::vector<uint8_t> &out) {
  if (piece.type != NET_MAPDATA || piece.map < 0 || piece.map >= nummaps) return false;
  size_t len = piece.data.size();
  if (len >= piece.total) {
    out.assign(piece.data.begin(), piece.data.end());
    return !out.empty();
  }
  if (mb.maps.size() < (size_t)nummaps) mb.maps.resize((size_t)nummaps);
  net_mapbuf_t::entry &e = mb.maps[(size_t)piece.map];
  if (e.buf.empty()) {
    // held never exceeds the cap, so the subtraction cannot wrap.
    if (piece.total > NET_MAPBUF_CAP - mb.held) return false;
    e.buf.assign(piece.total, 0);
    e.missing = piece.total;
    mb.held += piece.total;
  }
  // Bounds come from the buffer, since a later piece may announce another total.
  if (piece.offset > e.buf.size() || len > e.buf.size() - piece.offset) return false;
  if (len) memcpy(e.buf.data() + piece.offset, piece.data.data(), len);
  e.missing -= (int64_t)len;
  if (e.missing > 0) return false;
  // Must come before the move, which empties the buffer.
  mb.held -= e.buf.size();
  out = std::move(e.buf);
  e = {};
  return true;
}
