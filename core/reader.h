// Bounded little-endian cursor for every byte that comes from outside: game
// files, saved files, the cache and the network. Reads past the end yield 0
// and leave the cursor failed for good, so a short record never reads beyond
// its data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

struct rd_t {
  const uint8_t *data = nullptr;
  size_t size = 0;
  size_t pos = 0;
  bool ok = true;

  rd_t() = default;
  rd_t(const void *d, size_t n) : data(static_cast<const uint8_t *>(d)), size(n) {}
  explicit rd_t(std::span<const uint8_t> s) : data(s.data()), size(s.size()) {}

  size_t left() const { return ok ? size - pos : 0; }
  bool has(size_t n) const { return ok && n <= size - pos; }

  // Pointer to the next n bytes, or none (and failed) when fewer remain.
  const uint8_t *take(size_t n) {
    if (!has(n)) {
      ok = false;
      pos = size;
      return nullptr;
    }
    const uint8_t *p = data + pos;
    pos += n;
    return p;
  }
  uint64_t le(size_t n) {
    const uint8_t *p = take(n);
    uint64_t v = 0;
    if (p)
      for (size_t i = n; i-- > 0;) v = (v << 8) | p[i];
    return v;
  }
  // Big-endian, for the few network fields sent high byte first.
  uint64_t be(size_t n) {
    const uint8_t *p = take(n);
    uint64_t v = 0;
    if (p)
      for (size_t i = 0; i < n; i++) v = (v << 8) | p[i];
    return v;
  }
  uint8_t u8() { return (uint8_t)le(1); }
  uint16_t u16() { return (uint16_t)le(2); }
  uint32_t u24() { return (uint32_t)le(3); }
  uint32_t u32() { return (uint32_t)le(4); }
  uint64_t u64() { return le(8); }
  uint16_t u16be() { return (uint16_t)be(2); }
  int8_t i8() { return (int8_t)u8(); }
  int16_t i16() { return (int16_t)u16(); }
  int32_t i32() { return (int32_t)u32(); }
  // Copies n bytes into out; a short read leaves out zeroed.
  bool bytes(void *out, size_t n) {
    const uint8_t *p = take(n);
    if (p)
      memcpy(out, p, n);
    else if (n)
      memset(out, 0, n);
    return p != nullptr;
  }
  bool skip(size_t n) { return take(n) != nullptr; }
  // Every byte that remains, taken: empty once failed.
  std::span<const uint8_t> rest() {
    std::span<const uint8_t> s(data + pos, left());
    pos = size;
    return s;
  }
  // A cursor on the next n bytes, taken. When fewer remain it holds those,
  // so a record cut short keeps what it has, and this cursor fails.
  rd_t sub(size_t n) {
    size_t have = left();
    rd_t r(data + pos, n < have ? n : have);
    if (n > have) {
      ok = false;
      pos = size;
    } else {
      pos += n;
    }
    return r;
  }
  // A string ended by a NUL within the data, taken with its NUL (out is
  // without it); false, and failed, when the data ends first.
  bool cstr(std::string_view &out) {
    size_t have = left();
    const void *nul = have ? memchr(data + pos, 0, have) : nullptr;
    if (!nul) {
      out = {};
      ok = false;
      pos = size;
      return false;
    }
    size_t n = (size_t)(static_cast<const uint8_t *>(nul) - (data + pos));
    out = std::string_view(reinterpret_cast<const char *>(data + pos), n);
    pos += n + 1;
    return true;
  }
  // Absolute repositioning within the data; past the end fails the cursor.
  bool seek(size_t at) {
    if (!ok || at > size) {
      ok = false;
      pos = size;
      return false;
    }
    pos = at;
    return true;
  }
};

// Little-endian writers for building outgoing bytes.
inline void wr_le(uint8_t *p, uint64_t v, size_t n) {
  for (size_t i = 0; i < n; i++, v >>= 8) p[i] = (uint8_t)v;
}
inline void wr_be(uint8_t *p, uint64_t v, size_t n) {
  for (size_t i = n; i-- > 0; v >>= 8) p[i] = (uint8_t)v;
}
