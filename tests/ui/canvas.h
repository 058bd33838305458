// A small pixel buffer for the painting tests: rows longer than the width,
// their tails filled with a guard colour that no routine may touch, and a
// picture of the buffer as text for comparing with an expected grid.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct canvas {
  static constexpr uint32_t GUARD = 0x5A5A5A5A;
  static constexpr int SLACK = 3;  // guard pixels after each row
  int w, h;
  std::vector<uint32_t> px;

  canvas(int w_, int h_, uint32_t fill = 0) : w(w_), h(h_), px((size_t)(w_ + SLACK) * h_, GUARD) {
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++) at(x, y) = fill;
  }
  int pitch() const { return (w + SLACK) * 4; }
  uint32_t *data() { return px.data(); }
  uint32_t &at(int x, int y) { return px[(size_t)y * (w + SLACK) + x]; }

  // One character per pixel, rows separated by '\n': the key of the colour
  // in names, '.' for 0, '?' for any other.
  std::string grid(const std::map<uint32_t, char> &names) {
    std::string s;
    for (int y = 0; y < h; y++) {
      for (int x = 0; x < w; x++) {
        uint32_t v = at(x, y);
        auto it = names.find(v);
        s += it != names.end() ? it->second : v == 0 ? '.' : '?';
      }
      s += '\n';
    }
    return s;
  }
  // Every pixel inside the width holds v.
  bool all(uint32_t v) {
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++)
        if (at(x, y) != v) return false;
    return true;
  }
  // Every guard pixel is as it was.
  void expect_guards() {
    for (int y = 0; y < h; y++)
      for (int x = w; x < w + SLACK; x++) ASSERT_EQ(at(x, y), GUARD) << "guard at " << x << "," << y;
  }
};

// Rows given as separate strings, each ended by a newline.
inline std::string rows(std::initializer_list<const char *> r) {
  std::string s;
  for (const char *line : r) s += std::string(line) + "\n";
  return s;
}
