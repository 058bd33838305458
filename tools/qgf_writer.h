// Test-only writer of QGF fonts, collections and gzip members, written from
// the format independently of the font library's reader (and the generator
// of the built-in UI font). Every header field can be overridden so that
// tests can make broken fonts.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace qw {

using bytes = std::vector<uint8_t>;

// --- Fragments -------------------------------------------------------------

// Contour commands with u8 coordinates.
struct cmd {
  uint8_t kind = 0;  // 0 move, 1 line, 2 quadratic, 3 cubic
  std::vector<uint8_t> xy;
};
cmd move(uint8_t x, uint8_t y);
cmd line(uint8_t x, uint8_t y);
cmd quad(uint8_t ex, uint8_t ey, uint8_t cx, uint8_t cy);
cmd cubic(uint8_t ex, uint8_t ey, uint8_t c1x, uint8_t c1y, uint8_t c2x, uint8_t c2y);
bytes contour(const std::vector<cmd> &cmds);
// The closed rectangle (x0, y0)-(x1, y1) as one contour.
bytes square(uint8_t x0, uint8_t y0, uint8_t x1, uint8_t y1);

// Rows of row_len bytes (1..32, at most 256 rows); bit 0 is the leftmost pixel.
bytes bitmap(int row_len, const std::vector<bytes> &rows);
// From ASCII art: '#' set, anything else clear; all rows as long as the first.
bytes bitmap_art(const std::vector<std::string> &art);

// Packs pixels (0xFF transparent, 0xFE foreground, else colour indices) into
// repeat and literal packets. The pixels are packed as given, so a test can
// pass more or fewer than w x h of them.
bytes pixmap(int w, int h, const bytes &pixels);
// A pixmap of hand-made packets.
bytes pixmap_packed(int w, int h, const bytes &packets);

// A kerning group: entries of code point ranges and the offset of their runs
// from the kerning area. Offsets with bits 20-23 set have no place in an
// entry and throw std::invalid_argument, as do ranges past U+FFFFF.
struct kern_entry {
  uint32_t first = 0, last = 0, off = 0;
};
bytes kern_group(const std::vector<kern_entry> &entries);
// Kerning values as runs: repeats for equal neighbours, literals otherwise.
bytes kern_runs(const std::vector<int8_t> &values);

// --- Fonts -----------------------------------------------------------------

// A fragment reference or a colour command of a character record. frag is a
// handle from font::frag.
struct ref {
  uint8_t x = 0, y = 0;
  uint32_t frag = 0;
  bool colour = false;
  uint8_t col = 0xFE;
};
ref at(uint8_t x, uint8_t y, uint32_t frag);
ref colour(uint8_t col);

struct glyph {
  uint8_t left = 0, w = 0, h = 0, adv_x = 0, adv_y = 0;
  std::vector<ref> refs;
  bool wide = false;              // 32-bit references even when 24 bits would do
  std::optional<uint8_t> n;       // reference count written instead of refs.size()
  std::optional<uint8_t> byte0;   // written instead of left | wide flag
};

struct font {
  uint8_t family = 0;
  bool bold = false, italic = false;
  uint8_t height = 16, baseline = 12, underline = 14;
  std::vector<std::string> strings{"Test"};  // the first is the name
  std::map<uint32_t, glyph> glyphs;
  std::vector<std::string> ligatures;  // entry i is U+F000 + i
  std::vector<uint32_t> colours;       // colour map, red in bits 0-7
  bytes kerning;                       // the kerning-runs area

  // Overrides of what build() would write.
  std::optional<std::string> magic, end_magic;
  std::optional<uint32_t> size;
  std::optional<uint8_t> type;
  std::optional<uint16_t> frags_off;
  std::optional<uint32_t> chars_off, ligs_off, kern_off, cmap_off;
  std::optional<bytes> char_table;  // raw table bytes instead of the records

  // Adds a fragment (deduplicated by content); its handle for references.
  uint32_t frag(const bytes &fragment);
  // Appends kerning runs; their offset from the kerning area.
  uint32_t kern(const std::vector<int8_t> &values);

  // Header, strings, ligature strings, fragments (starting below 64 KiB),
  // character table, ligature table, kerning runs, colour map, end magic.
  // An empty fragment area gets one ignored byte (0xE0), since the
  // fragments must start below the character table.
  bytes build() const;
  // Where build() puts fragment handle h, for tests that check offsets.
  uint32_t frag_offset(uint32_t h) const;

 private:
  bytes frags_;
  std::map<bytes, uint32_t> dedup_;
};

// --- Containers ------------------------------------------------------------

// "QGFC", total size (or the override), then the members as given.
bytes collection(const std::vector<bytes> &members, std::optional<uint32_t> size = {});

struct gz_opts {
  std::optional<bytes> extra;  // FEXTRA
  std::optional<std::string> name, comment;
  bool hcrc = false;
  uint32_t mtime = 0;
  uint8_t xfl = 0, os = 3;
  int level = 9;
  int strategy = 0;  // zlib's Z_DEFAULT_STRATEGY; Z_FIXED for fixed codes
};
// Raw deflate through zlib (level 0 gives stored blocks).
bytes deflate_raw(const bytes &data, int level = 9, int strategy = 0);
// A gzip member of content; the trailer carries its CRC-32 and size.
bytes gzip(const bytes &content, const gz_opts &o = {});
// A gzip member around a hand-made deflate stream; the trailer describes
// content.
bytes gzip_stream(const bytes &deflate, const bytes &content, const gz_opts &o = {});

// Hand-made deflate blocks for bad streams.
bytes stored_block(const bytes &data, bool final, bool bad_nlen = false);
// One final fixed-code block: literals, then a match of len bytes at dist.
bytes fixed_block(const bytes &literals, int len = 0, int dist = 0);

}  // namespace qw
