/*
 * Builds a 16-row bitmap font from a text file of hex glyph lines and a few glyphs drawn as
 * character art. Both sources are turned into the same form, a width and sixteen row masks, and
 * collected in one map by code point. Each entry is then cut into bitmap fragments and added to
 * the font, which is built last. The result can afterwards be wrapped as a gzip member.
 */
#include "uifont.h"

#include <array>
#include <cstdio>
#include <fstream>
#include <map>

namespace uifont {

namespace {

using glyph_rows = std::array<uint16_t, 16>;  // bit 0 the leftmost pixel
// Width is 8 or 16, and a row uses only its low width bits; an all-zero row is blank.
struct source_glyph {
  int width = 8;
  glyph_rows rows{};
};

// The project's own glyphs: the default box and the on-screen keyboard's
// icons done, backspace, page up and page down.
const std::map<uint32_t, std::array<const char *, 16>> own_glyphs = {
    {0x0000,
     {"........", "........", "#######.", "#.....#.", "#.....#.", "#.....#.", "#.....#.", "#.....#.",
      "#.....#.", "#.....#.", "#.....#.", "#.....#.", "#.....#.", "#######.", "........", "........"}},
    {0x0001,
     {"................", "................", "................", "..............#.", ".............##.",
      "............###.", "...........###..", "..#.......###...", "..##.....###....", "..###...###.....",
      "...###.###......", "....#####.......", ".....###........", "......#.........", "................",
      "................"}},
    {0x0002,
     {"................", "................", "................", ".....#########..", "....##.......#..",
      "...##..#...#.#..", "..##....#.#..#..", ".##......#...#..", "..##....#.#..#..", "...##..#...#.#..",
      "....##.......#..", ".....#########..", "................", "................", "................",
      "................"}},
    {0x0003,
     {"................", "................", "..############..", "................", ".......##.......",
      "......####......", ".....######.....", "....########....", "...##########...", "..############..",
      ".....######.....", ".....######.....", ".....######.....", ".....######.....", "................",
      "................"}},
    {0x0004,
     {"................", "................", ".....######.....", ".....######.....", ".....######.....",
      ".....######.....", "..############..", "...##########...", "....########....", ".....######.....",
      "......####......", ".......##.......", "................", "..############..", "................",
      "................"}},
};

// Returns -1 for a character that is not a hex digit, which parse_line takes as a bad line.
int hexval(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// "XXXX:" and 32 hex digits (8 wide) or 64 (16 wide), rows top down, the
// leftmost pixel in the most significant bit.
bool parse_line(const std::string &line, uint32_t *cp, source_glyph *g) {
  size_t colon = line.find(':');
  // One to six digits may stand before the colon, so the code point cannot overflow 32 bits.
  if (colon == std::string::npos || colon == 0 || colon > 6) return false;
  *cp = 0;
  for (size_t i = 0; i < colon; i++) {
    int v = hexval(line[i]);
    if (v < 0) return false;
    *cp = *cp << 4 | (uint32_t)v;
  }
  std::string digits = line.substr(colon + 1);
  // Lines ending in CR LF keep their CR after getline, which would spoil the length test.
  if (!digits.empty() && digits.back() == '\r') digits.pop_back();
  if (digits.size() != 32 && digits.size() != 64) return false;
  g->width = digits.size() == 32 ? 8 : 16;
  // Each digit holds four pixels: two digits a row when 8 wide, four when 16 wide.
  int per_row = g->width / 4;
  for (int r = 0; r < 16; r++) {
    uint32_t v = 0;
    for (int k = 0; k < per_row; k++) {
      int d = hexval(digits[(size_t)(r * per_row + k)]);
      if (d < 0) return false;
      v = v << 4 | (uint32_t)d;
    }
    uint16_t row = 0;
    // Mirrors the row, since the source puts the leftmost pixel in the top bit and glyph_rows puts
    // it in bit 0. For an 8-wide row "C0", bits 7 and 6 become bits 0 and 1, giving 0x03.
    for (int x = 0; x < g->width; x++)
      if (v >> (g->width - 1 - x) & 1) row |= (uint16_t)(1 << x);
    g->rows[(size_t)r] = row;
  }
  // Six digits can reach FFFFFF, so values past the last Unicode code point are refused here. On
  // failure the outputs may be partly filled, and the caller must not use them.
  return *cp <= 0x10FFFF;
}

source_glyph from_art(const std::array<const char *, 16> &art) {
  source_glyph g;
  // The first row sets the width for the whole glyph, so every row of the art must be as long as
  // it.
  g.width = (int)std::string(art[0]).size();
  for (int r = 0; r < 16; r++)
    for (int x = 0; x < g.width; x++)
      if (art[(size_t)r][x] == '#') g.rows[(size_t)r] |= (uint16_t)(1 << x);
  return g;
}

// Each run of rows between blank rows becomes one bitmap fragment at its
// row: accents, dots and strokes shared between glyphs are stored once.
qw::glyph make_glyph(qw::font &f, const source_glyph &g) {
  qw::glyph out;
  out.w = out.adv_x = (uint8_t)g.width;
  out.h = 16;
  int len = g.width / 8;
  // The loop has no step of its own: a blank row advances r by one, and a run advances it to the
  // run's end. With ink in rows 2, 3 and 5, fragments go to rows 2 and 5. An entirely blank glyph
  // gets no fragments but keeps its width and advance.
  for (int r = 0; r < 16;) {
    if (!g.rows[(size_t)r]) {
      r++;
      continue;
    }
    int top = r;
    std::vector<qw::bytes> rows;
    for (; r < 16 && g.rows[(size_t)r]; r++) {
      uint16_t v = g.rows[(size_t)r];
      qw::bytes row{(uint8_t)v};
      // The low byte goes first, so the left eight pixels precede the right eight.
      if (len == 2) row.push_back((uint8_t)(v >> 8));
      rows.push_back(row);
    }
    out.refs.push_back(qw::at(0, (uint8_t)top, f.frag(qw::bitmap(len, rows))));
  }
  return out;
}

}  // namespace

qw::bytes font(const std::string &hex_path, std::string *err) {
  std::ifstream in(hex_path);
  if (!in) {
    *err = "unable to read '" + hex_path + "'";
    return {};
  }
  std::map<uint32_t, source_glyph> glyphs;
  std::string line;
  // Blank lines are skipped but still counted, so the error names the real line of the file.
  for (int n = 1; std::getline(in, line); n++) {
    if (line.empty()) continue;
    uint32_t cp;
    source_glyph g;
    if (!parse_line(line, &cp, &g)) {
      *err = hex_path + ":" + std::to_string(n) + ": not a glyph line";
      return {};
    }
    // A code point listed twice keeps its last glyph.
    glyphs[cp] = g;
  }
  // Runs after the source is read, so these glyphs replace any the source has at the same code
  // points.
  for (const auto &[cp, art] : own_glyphs) glyphs[cp] = from_art(art);

  qw::font f;
  f.family = 3;
  f.height = 16;
  f.baseline = 14;
  f.underline = 14;
  f.strings = {
      "Orvalind UI",
      "Orvalind UI",
      "Regular",
      "1.0 (GNU Unifont 15.0.01 glyphs)",
      "The orv project, from GNU Unifont by Roman Czyborra, Paul Hardy et al.",
      "Glyphs of GNU Unifont: dual license, SIL Open Font License version 1.1, and GNU GPL version 2 or later "
      "with the GNU Font Embedding Exception. Glyphs U+0000-U+0004 by the orv project, under the same terms.",
  };
  // The map iterates in ascending code point order, so the order of lines in the source does not
  // affect the order in which fragments are added.
  for (const auto &[cp, g] : glyphs) f.glyphs[cp] = make_glyph(f, g);
  return f.build();
}

qw::bytes member(const qw::bytes &font) {
  qw::gz_opts o;
  o.xfl = 2;  // maximum compression
  return qw::gzip(font, o);
}

}  // namespace uifont
