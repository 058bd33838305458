// Pixel helpers shared by the painting routines and the software sprite
// copy: row addressing, clipping of a span to a buffer, channel blends.
#pragma once

#include <algorithm>
#include <cstdint>
#include <type_traits>

template <class T>
inline T *px_row(T *pixels, int pitch, int y) {
  using byte = std::conditional_t<std::is_const_v<T>, const uint8_t, uint8_t>;
  return reinterpret_cast<T *>(reinterpret_cast<byte *>(pixels) + (int64_t)y * pitch);
}

// The offsets [from, to) of a span of n starting at pos that fall in 0..size-1.
struct px_span {
  int from, to;
};
inline px_span px_clip(int pos, int n, int size) {
  int64_t from = std::max<int64_t>(0, -(int64_t)pos), to = std::min<int64_t>(n, (int64_t)size - pos);
  return {(int)from, (int)std::max(from, to)};
}

// Each of red, green and blue becomes (s * a + d * (256 - a)) >> 8; the
// destination's alpha stays.
inline uint32_t px_mix(uint32_t d, uint32_t s, uint32_t a) {
  // Red and blue side by side: each sum stays below 2^16, so they never meet.
  uint32_t rb = (((s & 0xFF00FF) * a + (d & 0xFF00FF) * (256 - a)) >> 8) & 0xFF00FF;
  uint32_t g = (((s & 0xFF00) * a + (d & 0xFF00) * (256 - a)) >> 8) & 0xFF00;
  return (d & 0xFF000000) | rb | g;
}

// Blends s onto d by s's alpha; the result keeps the larger alpha.
inline uint32_t px_blend(uint32_t d, uint32_t s) {
  return (px_mix(d, s, s >> 24) & 0xFFFFFF) | std::max(d & 0xFF000000, s & 0xFF000000);
}

// A coordinate truncated towards zero, held to -1..size first so that no
// float outside the int range is converted.
inline int px_trunc(float v, int size) {
  if (v < -1.0f) return -1;
  if (v > (float)size) return size;
  return (int)v;
}
