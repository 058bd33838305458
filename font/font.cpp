// One font: its checks, the character-table walk and the look-up index,
// ligatures, and the UTF-8 decoder the look-up reads text with.
#include <cstring>
#include <new>

#include "font_int.h"
#include "reader.h"

uint32_t qgf_utf8(const char **text) {
  const uint8_t *s = reinterpret_cast<const uint8_t *>(*text);
  uint32_t b = s[0];
  int n;
  if (b < 0x80) {
    *text += b ? 1 : 0;
    return b;
  }
  if (!(b & 0x20)) {
    n = 1;
    b &= 0x1F;
  } else if (!(b & 0x10)) {
    n = 2;
    b &= 0x0F;
  } else if (!(b & 0x08)) {
    n = 3;
    b &= 0x07;
  } else {
    *text += 1;
    return 0;
  }
  for (int i = 1; i <= n; i++) {
    if (!s[i]) {  // never step past the terminator
      *text += i;
      return 0xFFFD;
    }
    b = b << 6 | (s[i] & 0x3F);
  }
  *text += n + 1;
  return b;
}

uint32_t qgf_record_len(const qgf_font_t *f, uint32_t pos) {
  if (pos + 6 > f->end) return 0;
  const uint8_t *r = f->data + pos;
  uint32_t len = 6 + r[1] * (uint32_t)qgf_ref_size(r);
  return pos + len <= f->end ? len : 0;
}

namespace {

enum step_t { STEP_END, STEP_SKIP, STEP_RECORD };

// Reads the run or record at w and moves w past it. A record that does not
// fit, a run cut by the end magic and the end of the code space all end the
// walk.
step_t walk_step(const qgf_font_t *f, qgf_walk_t &w) {
  if (w.cp > QGF_MAXCP || w.pos >= f->end) return STEP_END;
  uint8_t b = f->data[w.pos];
  if (b < 0x80) {
    uint32_t len = qgf_record_len(f, w.pos);
    if (!len) return STEP_END;
    w.pos += len;
    w.cp++;
    return STEP_RECORD;
  }
  if (b == 0xFF) {
    w.cp += 0x10000;
    w.pos++;
  } else if (b >= 0xC0) {
    if (w.pos + 1 >= f->end) return STEP_END;
    w.cp += ((b & 0x3F) << 8 | f->data[w.pos + 1]) + 1;
    w.pos += 2;
  } else {
    w.cp += (b & 0x3F) + 1;
    w.pos++;
  }
  return STEP_SKIP;
}

// Two walks: the first finds the pages that hold records, the second stores
// in each of their 16-code-point groups the last walk position at or before
// the group's first code point.
bool build_index(qgf_font_t *f) {
  qgf_walk_t w{f->chars, 0}, prev;
  for (step_t s; (prev = w, s = walk_step(f, w)) != STEP_END;)
    if (s == STEP_RECORD && !f->index[prev.cp >> 12]) {
      f->index[prev.cp >> 12].reset(new (std::nothrow) qgf_walk_t[256]());
      if (!f->index[prev.cp >> 12]) return false;
    }
  constexpr uint32_t ngroups = (QGF_MAXCP + 1) >> 4;
  w = {f->chars, 0};
  while ((prev = w, walk_step(f, w)) != STEP_END) {
    uint32_t first = (prev.cp + 15) >> 4, last = (w.cp + 15) >> 4;
    if (last > ngroups) last = ngroups;
    for (uint32_t g = first; g < last; g++)
      if (auto &page = f->index[g >> 8]) page[g & 0xFF] = prev;
  }
  return true;
}

// The ligature table's entries in order; empty strings are left out (they
// would match every text and consume nothing), and the table ends at a 0
// entry, at an entry past the font, or at a string not ended inside it.
void read_ligatures(qgf_font_t *f) {
  if (!f->ligs) return;
  rd_t r(f->data, f->end);
  r.seek(f->ligs);
  for (uint32_t i = 0; QGF_LIGATURE_BASE + i <= QGF_MAXCP; i++) {
    uint16_t off = r.u16();
    if (!r.ok || !off || off >= f->end) return;
    const void *nul = memchr(f->data + off, 0, f->end - off);
    if (!nul) return;
    uint32_t len = (uint32_t)(static_cast<const uint8_t *>(nul) - (f->data + off));
    if (len) f->ligatures.push_back({reinterpret_cast<const char *>(f->data + off), len, QGF_LIGATURE_BASE + i});
  }
}

}  // namespace

int qgf_font_open(const uint8_t *data, size_t len, qgf_font_t **out) {
  rd_t r(data, len);
  uint8_t magic[4];
  r.bytes(magic, 4);
  uint32_t size = r.u32();
  // Below 36 bytes the end magic would overlap the header.
  if (!r.ok || memcmp(magic, "QGF2", 4) != 0 || size < 36 || size > len) return QGF_ERR_FORMAT;
  if (memcmp(data + size - 4, "2FGQ", 4) != 0) return QGF_ERR_FORMAT;
  std::unique_ptr<qgf_font_t> f(new (std::nothrow) qgf_font_t);
  if (!f) return QGF_ERR_ALLOC;
  f->data = data;
  f->size = size;
  f->end = size - 4;
  f->type = r.u8();
  f->family = f->type & 0x0F;
  r.skip(2);
  f->height = r.u8();
  f->baseline = r.u8();
  f->underline = r.u8();
  f->frags = r.u16();
  f->chars = r.u32();
  f->ligs = r.u32();
  f->kern = r.u32();
  f->cmap = r.u32();
  if (f->family >= QGF_NFAMILIES || f->frags >= size || f->chars >= size || f->ligs >= size || f->kern >= size ||
      f->cmap >= size || f->frags >= f->chars)
    return QGF_ERR_FORMAT;
  try {
    read_ligatures(f.get());
  } catch (const std::bad_alloc &) {
    return QGF_ERR_ALLOC;
  }
  if (!build_index(f.get())) return QGF_ERR_ALLOC;
  *out = f.release();
  return QGF_OK;
}

const uint8_t *qgf_font_record(const qgf_font_t *f, uint32_t c) {
  if (c > QGF_MAXCP) return nullptr;
  const auto &page = f->index[c >> 12];
  if (!page) return nullptr;
  qgf_walk_t w = page[(c >> 4) & 0xFF];
  if (!w.pos) return nullptr;
  for (;;) {
    qgf_walk_t at = w;
    if (at.cp > c) return nullptr;
    step_t s = walk_step(f, w);
    if (s == STEP_END) return nullptr;
    if (s == STEP_RECORD && at.cp == c) return f->data + at.pos;
  }
}

const uint8_t *qgf_lookup(const qgf_font_t *font, const char *text, int *consumed, uint32_t *cp) {
  int n = 0;
  uint32_t c = 0;
  const uint8_t *rec = nullptr;
  if (font && text && *text) {
    bool lig = false;
    for (const qgf_lig_t &l : font->ligatures)
      if (strncmp(text, l.text, l.len) == 0) {
        n = (int)l.len;
        c = l.cp;
        lig = true;
        break;
      }
    if (!lig) {
      const char *p = text;
      c = qgf_utf8(&p);
      n = (int)(p - text);
    }
    rec = qgf_font_record(font, c);
  }
  if (consumed) *consumed = n;
  if (cp) *cp = c;
  return rec;
}
