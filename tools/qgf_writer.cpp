/*
 * Builds font files, font collections and gzip members as byte vectors. Small encoders produce
 * fragments, which a font stores once per distinct content and hands out as offsets; glyph records
 * refer to them by these handles. build() then lays out the areas in sequence and fills in the
 * header last, when the offsets are known. The compression half wraps zlib output or hand-written
 * deflate blocks in a gzip header and trailer. Encoders with a limited count field throw
 * std::invalid_argument for sizes that do not fit.
 */
#include "qgf_writer.h"

#include <zlib.h>

#include <cstring>
#include <stdexcept>

namespace qw {

namespace {

// Appends the low n bytes of v, least significant first: 0x1234 in two bytes becomes 34 12. Higher
// bits are dropped.
void put(bytes &b, uint64_t v, int n) {
  for (int i = 0; i < n; i++, v >>= 8) b.push_back((uint8_t)v);
}
// Same byte order as put, but overwrites bytes that must already exist; the vector does not grow.
void patch(bytes &b, size_t at, uint64_t v, int n) {
  for (int i = 0; i < n; i++, v >>= 8) b[at + i] = (uint8_t)v;
}
void append(bytes &b, const bytes &more) { b.insert(b.end(), more.begin(), more.end()); }
// Unlike the overload for bytes, this one adds a terminating zero, which frag_offset has to count
// as well.
void append(bytes &b, const std::string &s) {
  b.insert(b.end(), s.begin(), s.end());
  b.push_back(0);
}

// Runs of a character table: skips of up to 64, up to 16,128 and 65,536.
void put_gap(bytes &t, uint32_t gap) {
  // A gap of 0 writes nothing. A gap of 100 becomes C0 63, and 70000 becomes FF for 65,536
  // followed by D1 6F for the remaining 4,464. The two-byte form stops at 16,128 because its first
  // byte then reaches 0xFE; one step further would collide with the 0xFF skip.
  for (; gap >= 0x10000; gap -= 0x10000) t.push_back(0xFF);
  while (gap > 64) {
    uint32_t g = gap > 16128 ? 16128 : gap;
    t.push_back((uint8_t)(0xC0 | (g - 1) >> 8));
    t.push_back((uint8_t)(g - 1));
    gap -= g;
  }
  if (gap) t.push_back((uint8_t)(0x80 | (gap - 1)));
}

// Repeat packets (0x80 | n - 1, the value) for runs of equal values and
// literal packets (n - 1, the values) up to the next pair; both kinds of run
// share this packing.
template <typename T>
bytes pack_runs(const std::vector<T> &v) {
  // For example 5 5 5 7 8 packs to 82 05 for the run, then 01 07 08 for the literals. Packets hold
  // at most 128 values because the length less one has seven bits, so longer runs are split.
  bytes b;
  for (size_t i = 0; i < v.size();) {
    size_t run = 1;
    while (i + run < v.size() && run < 128 && v[i + run] == v[i]) run++;
    if (run >= 2) {
      b.push_back((uint8_t)(0x80 | (run - 1)));
      b.push_back((uint8_t)v[i]);
      i += run;
      continue;
    }
    // The value at i is already known to differ from its successor, so a literal packet takes at
    // least one value and the outer loop always advances.
    size_t lit = 1;
    while (i + lit < v.size() && lit < 128 && !(i + lit + 1 < v.size() && v[i + lit] == v[i + lit + 1])) lit++;
    b.push_back((uint8_t)(lit - 1));
    for (size_t k = 0; k < lit; k++) b.push_back((uint8_t)v[i + k]);
    i += lit;
  }
  return b;
}

}  // namespace

cmd move(uint8_t x, uint8_t y) { return {0, {x, y}}; }
cmd line(uint8_t x, uint8_t y) { return {1, {x, y}}; }
cmd quad(uint8_t ex, uint8_t ey, uint8_t cx, uint8_t cy) { return {2, {ex, ey, cx, cy}}; }
cmd cubic(uint8_t ex, uint8_t ey, uint8_t c1x, uint8_t c1y, uint8_t c2x, uint8_t c2y) {
  return {3, {ex, ey, c1x, c1y, c2x, c2y}};
}

bytes contour(const std::vector<cmd> &cmds) {
  size_t n = cmds.size();
  // The count less one has 14 bits in the long form, six in the first byte and eight in the
  // second, hence the limit of 16384. 300 commands give 41 2B.
  if (n == 0 || n > 16384) throw std::invalid_argument("contour: 1 to 16384 commands");
  bytes b;
  if (n <= 64) {
    b.push_back((uint8_t)(n - 1));
  } else {
    b.push_back((uint8_t)(0x40 | (n - 1) >> 8));
    b.push_back((uint8_t)(n - 1));
  }
  // Command kinds come before all coordinates, four to a byte with the first in the lowest two
  // bits. The five commands of square(), a move and four lines, give 54 01.
  for (size_t i = 0; i < n; i += 4) {
    uint8_t kinds = 0;
    for (size_t k = 0; k < 4 && i + k < n; k++) kinds |= (uint8_t)((cmds[i + k].kind & 3) << (2 * k));
    b.push_back(kinds);
  }
  for (const cmd &c : cmds) b.insert(b.end(), c.xy.begin(), c.xy.end());
  return b;
}

bytes square(uint8_t x0, uint8_t y0, uint8_t x1, uint8_t y1) {
  return contour({move(x0, y0), line(x1, y0), line(x1, y1), line(x0, y1), line(x0, y0)});
}

bytes bitmap(int row_len, const std::vector<bytes> &rows) {
  // The row length less one takes the low five bits of the first byte, so the bitmap tags span
  // 0x80 to 0x9F.
  if (row_len < 1 || row_len > 32 || rows.empty() || rows.size() > 256)
    throw std::invalid_argument("bitmap: 1-32 bytes by 1-256 rows");
  bytes b{(uint8_t)(0x80 | (row_len - 1)), (uint8_t)(rows.size() - 1)};
  for (const bytes &r : rows) {
    bytes row = r;
    // Short rows are padded with zero bytes and long ones cut, so the data always fills row_len
    // times the row count.
    row.resize((size_t)row_len);
    append(b, row);
  }
  return b;
}

bytes bitmap_art(const std::vector<std::string> &art) {
  // Rounds the first row up to whole bytes: 9 characters need 2. Empty art yields no rows, which
  // bitmap() rejects.
  int len = art.empty() ? 1 : (int)(art[0].size() + 7) / 8;
  std::vector<bytes> rows;
  for (const std::string &s : art) {
    bytes row((size_t)len, 0);
    for (size_t x = 0; x < s.size() && x < (size_t)len * 8; x++)
      if (s[x] == '#') row[x / 8] |= (uint8_t)(1 << (x % 8));
    rows.push_back(row);
  }
  return bitmap(len, rows);
}

bytes pixmap_packed(int w, int h, const bytes &packets) {
  // The packed size less one has 13 bits, five of them beside the 0xA0 tag, and the sides are
  // stored less one so that 256 fits a byte.
  if (w < 1 || w > 256 || h < 1 || h > 256 || packets.empty() || packets.size() > 8192)
    throw std::invalid_argument("pixmap: 1-256 a side, 1-8192 packed bytes");
  size_t p = packets.size() - 1;
  bytes b{(uint8_t)(0xA0 | p >> 8), (uint8_t)p, (uint8_t)(w - 1), (uint8_t)(h - 1)};
  append(b, packets);
  return b;
}

bytes pixmap(int w, int h, const bytes &pixels) { return pixmap_packed(w, h, pack_runs(pixels)); }

bytes kern_group(const std::vector<kern_entry> &entries) {
  size_t n = entries.size();
  if (n == 0 || n > 8192) throw std::invalid_argument("kerning group: 1 to 8192 entries");
  bytes b{(uint8_t)(0xC0 | (n - 1) >> 8), (uint8_t)(n - 1)};
  for (const kern_entry &e : entries) {
    // Only 24 bits of the offset are stored: 0-15 in the last two bytes, 16-19 and 24-27 in the
    // upper nibbles beside the code points. Offset 0x01020304 with the range U+1F600 to U+1F64F
    // gives 00 F6 11 4F F6 21 04 03.
    if (e.off & 0x00F00000u || e.off > 0x0FFFFFFFu) throw std::invalid_argument("kerning offset has no room");
    if (e.first > 0xFFFFF || e.last > 0xFFFFF) throw std::invalid_argument("kerning range past U+FFFFF");
    b.push_back((uint8_t)e.first);
    b.push_back((uint8_t)(e.first >> 8));
    b.push_back((uint8_t)(((e.off >> 24) & 0xF) << 4 | ((e.first >> 16) & 0xF)));
    b.push_back((uint8_t)e.last);
    b.push_back((uint8_t)(e.last >> 8));
    b.push_back((uint8_t)(((e.off >> 16) & 0xF) << 4 | ((e.last >> 16) & 0xF)));
    b.push_back((uint8_t)e.off);
    b.push_back((uint8_t)(e.off >> 8));
  }
  return b;
}

bytes kern_runs(const std::vector<int8_t> &values) { return pack_runs(values); }

ref at(uint8_t x, uint8_t y, uint32_t frag) { return {x, y, frag, false, 0xFE}; }
ref colour(uint8_t col) { return {0xFF, 0xFF, 0, true, col}; }

// The handle is the fragment's byte offset within frags_. Since that area only grows at its end,
// earlier handles stay valid, and equal fragments get the same one.
uint32_t font::frag(const bytes &fragment) {
  auto it = dedup_.find(fragment);
  if (it != dedup_.end()) return it->second;
  uint32_t h = (uint32_t)frags_.size();
  append(frags_, fragment);
  dedup_.emplace(fragment, h);
  return h;
}

// The offset is taken before appending, so it points at the first packet of the new runs. Equal
// runs are not shared.
uint32_t font::kern(const std::vector<int8_t> &values) {
  uint32_t off = (uint32_t)kerning.size();
  append(kerning, kern_runs(values));
  return off;
}

// Repeats the start of build()'s layout: a 32-byte header, then the zero-terminated strings. With
// only the default name "Test" the fragments start at 37. Adding a string or ligature afterwards
// moves the result.
uint32_t font::frag_offset(uint32_t h) const {
  uint32_t at = 32;
  for (const std::string &s : strings) at += (uint32_t)s.size() + 1;
  for (const std::string &s : ligatures) at += (uint32_t)s.size() + 1;
  return at + h;
}

bytes font::build() const {
  // The header is reserved as zeros and filled in at the end, once the areas have their positions.
  bytes f(32, 0);
  for (const std::string &s : strings) append(f, s);
  // Ligature string positions are noted here because the table that lists them comes only after
  // the character table.
  std::vector<uint32_t> lig_at;
  for (const std::string &s : ligatures) {
    lig_at.push_back((uint32_t)f.size());
    append(f, s);
  }
  uint32_t frags_at = (uint32_t)f.size();
  // The header stores this offset in two bytes.
  if (frags_at >= 0x10000) throw std::invalid_argument("fragments must start below 64 KiB");
  append(f, frags_);
  // The fragments must start below the character table: a font without
  // fragments gets one ignored fragment byte.
  if (frags_.empty()) f.push_back(0xE0);

  uint32_t chars_at = (uint32_t)f.size();
  if (char_table) {
    append(f, *char_table);
  } else {
    uint32_t cp = 0;
    // The map iterates in ascending order, so c is never below cp, the code point the table has
    // reached. Neighbouring glyphs have a gap of 0 and need no skip.
    for (const auto &[c, g] : glyphs) {
      put_gap(f, c - cp);
      // One reference past 24 bits widens the whole record, since the flag in bit 6 of its first
      // byte covers all its references. That bit is also why left must stay below 64.
      bool wide = g.wide;
      for (const ref &r : g.refs)
        if (!r.colour && frags_at + r.frag > 0xFFFFFF) wide = true;
      if (g.left > 63) throw std::invalid_argument("record left is 0 to 63");
      // The override replaces only this byte; the references below are still sized by wide.
      f.push_back(g.byte0 ? *g.byte0 : (uint8_t)(g.left | (wide ? 0x40 : 0)));
      f.push_back(g.n ? *g.n : (uint8_t)g.refs.size());
      f.insert(f.end(), {g.w, g.h, g.adv_x, g.adv_y});
      for (const ref &r : g.refs) {
        if (r.colour) {
          f.insert(f.end(), {0xFF, 0xFF, r.col, 0, 0});
          // Pads the colour command to the six bytes of a wide reference, keeping a uniform step
          // through the record.
          if (wide) f.push_back(0);
        } else {
          f.insert(f.end(), {r.x, r.y});
          put(f, frags_at + r.frag, wide ? 4 : 3);
        }
      }
      cp = c + 1;
    }
  }

  // The offsets of the ligature table, kerning and colour map stay 0 when the area is absent.
  uint32_t ligs_at = 0;
  if (!ligatures.empty()) {
    ligs_at = (uint32_t)f.size();
    for (uint32_t o : lig_at) {
      if (o > 0xFFFF) throw std::invalid_argument("ligature strings must lie below 64 KiB");
      put(f, o, 2);
    }
    // A zero entry ends the table; no string can start at 0, where the header lies.
    put(f, 0, 2);
  }
  uint32_t kern_at = 0;
  if (!kerning.empty()) {
    kern_at = (uint32_t)f.size();
    append(f, kerning);
  }
  uint32_t cmap_at = 0;
  if (!colours.empty()) {
    cmap_at = (uint32_t)f.size();
    for (uint32_t c : colours) put(f, c, 4);
  }
  // Must be appended before the size is patched, as the size counts it.
  const std::string em = end_magic.value_or("2FGQ");
  f.insert(f.end(), em.begin(), em.end());

  const std::string m = magic.value_or("QGF2");
  // Copies at most four bytes, so a longer override cannot run into the size field.
  memcpy(f.data(), m.data(), m.size() < 4 ? m.size() : 4);
  patch(f, 4, size.value_or((uint32_t)f.size()), 4);
  f[8] = type.value_or((uint8_t)(family | (bold ? 0x10 : 0) | (italic ? 0x20 : 0)));
  f[11] = height;
  f[12] = baseline;
  f[13] = underline;
  patch(f, 14, frags_off.value_or((uint16_t)frags_at), 2);
  patch(f, 16, chars_off.value_or(chars_at), 4);
  patch(f, 20, ligs_off.value_or(ligs_at), 4);
  patch(f, 24, kern_off.value_or(kern_at), 4);
  patch(f, 28, cmap_off.value_or(cmap_at), 4);
  return f;
}

bytes collection(const std::vector<bytes> &members, std::optional<uint32_t> size) {
  bytes c{'Q', 'G', 'F', 'C', 0, 0, 0, 0};
  for (const bytes &m : members) append(c, m);
  // Patched after the members are appended, so the size includes them and the 8-byte header.
  patch(c, 4, size.value_or((uint32_t)c.size()), 4);
  return c;
}

bytes deflate_raw(const bytes &data, int level, int strategy) {
  z_stream z{};
  // Negative window bits make zlib write raw deflate without its own header and checksum, as a
  // gzip member needs.
  if (deflateInit2(&z, level, Z_DEFLATED, -15, 8, strategy) != Z_OK) throw std::runtime_error("deflateInit2");
  // With deflateBound's worst-case size, a single Z_FINISH call can complete the stream.
  bytes out(deflateBound(&z, (uLong)data.size()));
  z.next_in = const_cast<Bytef *>(data.data());
  z.avail_in = (uInt)data.size();
  z.next_out = out.data();
  z.avail_out = (uInt)out.size();
  int rc = deflate(&z, Z_FINISH);
  // The result code is checked only after deflateEnd, so the zlib state is released before a
  // throw.
  out.resize(z.total_out);
  deflateEnd(&z);
  if (rc != Z_STREAM_END) throw std::runtime_error("deflate");
  return out;
}

bytes gzip_stream(const bytes &deflate, const bytes &content, const gz_opts &o) {
  uint8_t flags = (o.hcrc ? 0x02 : 0) | (o.extra ? 0x04 : 0) | (o.name ? 0x08 : 0) | (o.comment ? 0x10 : 0);
  bytes g{0x1F, 0x8B, 8, flags};
  put(g, o.mtime, 4);
  g.push_back(o.xfl);
  g.push_back(o.os);
  if (o.extra) {
    put(g, o.extra->size(), 2);
    append(g, *o.extra);
  }
  if (o.name) append(g, *o.name);
  if (o.comment) append(g, *o.comment);
  // The header checksum is the low half of the CRC-32 over everything written so far, so it must
  // follow all optional fields.
  if (o.hcrc) put(g, crc32(0, g.data(), (uInt)g.size()) & 0xFFFF, 2);
  append(g, deflate);
  put(g, crc32(0, content.data(), (uInt)content.size()), 4);
  put(g, content.size(), 4);
  return g;
}

bytes gzip(const bytes &content, const gz_opts &o) {
  return gzip_stream(deflate_raw(content, o.level, o.strategy), content, o);
}

bytes stored_block(const bytes &data, bool final, bool bad_nlen) {
  bytes b{(uint8_t)(final ? 1 : 0)};  // BTYPE 00, then the byte boundary
  uint16_t len = (uint16_t)data.size(), nlen = (uint16_t)~len;
  // Flipping one bit breaks the complement: a length of 3 has the check FC FF, and the bad one is
  // FD FF.
  if (bad_nlen) nlen ^= 1;
  put(b, len, 2);
  put(b, nlen, 2);
  append(b, data);
  return b;
}

namespace {

// Bit sink for hand-made deflate blocks. n counts the bits written; whenever it is a multiple of
// 8, a new zero byte is opened and filled from its lowest bit.
struct bits_t {
  bytes out;
  int n = 0;
  void put(uint32_t v, int count) {  // least significant bit first
    for (int i = 0; i < count; i++, n++) {
      if (n % 8 == 0) out.push_back(0);
      out.back() |= (uint8_t)(((v >> i) & 1) << (n % 8));
    }
  }
  void code(uint32_t c, int len) {  // Huffman codes go most significant bit first
    for (int i = len - 1; i >= 0; i--) put(c >> i & 1, 1);
  }
  // Writes a symbol in deflate's fixed literal/length code. The letter A (65) becomes 0x71 in 8
  // bits, and end of block (256) becomes seven zero bits.
  void fixed(int sym) {
    if (sym < 144) code(0x30 + sym, 8);
    else if (sym < 256) code(0x190 + sym - 144, 9);
    else if (sym < 280) code(sym - 256, 7);
    else code(0xC0 + sym - 280, 8);
  }
};

}  // namespace

bytes fixed_block(const bytes &literals, int len, int dist) {
  static const int lbase[] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                              31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
  static const int lext[] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
  bits_t b;
  b.put(1, 1);  // final
  b.put(1, 2);  // fixed codes
  for (uint8_t c : literals) b.fixed(c);
  if (len) {
    // Finds the largest length base not above len, which must be 3 to 258 when a match is wanted.
    // A length of 20 uses base 19 at index 12, so symbol 269 with extra value 1 in two bits.
    int i = 28;
    while (lbase[i] > len) i--;
    b.fixed(257 + i);
    b.put((uint32_t)(len - lbase[i]), lext[i]);
    int d = 0, base = 1;
    // Walks the codes until dist falls within the span of one. Distance 10 stops at code 6, with
    // base 9 and two extra bits holding 1.
    for (; d < 29; d++) {  // distance codes: bases 1,2,3,4,5,7,9,13,...
      int ext = d < 4 ? 0 : d / 2 - 1;
      if (dist < base + (1 << ext)) {
        b.code((uint32_t)d, 5);
        b.put((uint32_t)(dist - base), ext);
        break;
      }
      base += 1 << ext;
    }
  }
  // The end-of-block symbol is needed even when there are no literals and no match.
  b.fixed(256);
  return b.out;
}

}  // namespace qw
