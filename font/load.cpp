// Font contexts: loading fonts, collections and gzip members, releasing,
// selecting a face, and the inflater of gzip-wrapped fonts.
#include <zlib.h>

#include <climits>
#include <cstdlib>
#include <cstring>

#include "font_int.h"
#include "reader.h"

const char *qgf_error_text(int code) {
  switch (code) {
    case QGF_ERR_ALLOC: return "Memory allocation error";
    case QGF_ERR_FORMAT: return "Bad file format";
    case QGF_ERR_NOFACE: return "No font face found";
    case QGF_ERR_INPUT: return "Invalid input value";
    case QGF_ERR_STYLE: return "Invalid style";
    case QGF_ERR_SIZE: return "Invalid size";
    case QGF_ERR_NOGLYPH: return "Glyph not found";
    default: return "";
  }
}

namespace {

// Grows a malloc'd array by one element; the old array stays on failure.
template <typename T>
bool append(T *&array, int32_t &count, T value) {
  // A null array makes realloc act as malloc, so a zeroed context needs no set-up. The count moves
  // only once the grown array is in place.
  T *grown = static_cast<T *>(realloc(array, (count + 1) * sizeof(T)));
  if (!grown) return false;
  array = grown;
  array[count++] = value;
  return true;
}

int load_any(qgf_t *ctx, const uint8_t *data, size_t len, int depth);

int load_font(qgf_t *ctx, const uint8_t *data, size_t len) {
  qgf_font_t *f = nullptr;
  if (int e = qgf_font_open(data, len, &f)) return e;
  if (!append(ctx->fonts[f->family], ctx->nfonts[f->family], f)) {
    // The font is not in ctx yet, so qgf_free would not find it.
    delete f;
    return QGF_ERR_ALLOC;
  }
  // The cache is keyed by code point, with no font in the key, so canvases drawn before this load
  // are dropped.
  qgf_flush(ctx);
  return QGF_OK;
}

// Members back to back, each as long as its own size field says; the first
// that fails ends the collection, which still succeeds.
int load_collection(qgf_t *ctx, const uint8_t *data, size_t len, int depth) {
  rd_t r(data, len);
  r.skip(4);
  uint32_t size = r.u32();
  if (!r.ok || size < 8 || size > len || depth > QGF_MAXDEPTH) return QGF_ERR_FORMAT;
  // The unsigned subtraction cannot wrap, because each step adds at least 8 and at most the bytes
  // left. With size 100, a member of 60 moves at from 8 to 68; one that then declares 40 ends the
  // loop, as only 32 remain.
  for (uint32_t at = 8; size - at >= 8;) {
    rd_t m(data + at, size - at);
    m.skip(4);
    uint32_t msize = m.u32();
    if (msize < 8 || msize > size - at) break;
    if (load_any(ctx, data + at, msize, depth + 1) != QGF_OK) break;
    at += msize;
  }
  return QGF_OK;
}

int load_gzip(qgf_t *ctx, const uint8_t *data, size_t len, int depth) {
  rd_t r(data, len);
  r.skip(2);
  uint8_t method = r.u8(), flags = r.u8();
  r.skip(6);
  if (!r.ok || method != 8) return QGF_ERR_FORMAT;
  if (flags & 0x04) r.skip(r.u16());
  // The order matters: when both strings are present, the one for 0x08 is stored first. Each is
  // skipped by finding its NUL.
  for (uint8_t flag : {0x08, 0x10})
    if (flags & flag) {
      const void *nul = r.ok ? memchr(data + r.pos, 0, r.left()) : nullptr;
      if (!nul) return QGF_ERR_FORMAT;
      r.seek(static_cast<const uint8_t *>(nul) - data + 1);
    }
  if (flags & 0x02) r.skip(2);
  if (!r.ok) return QGF_ERR_FORMAT;
  size_t out_len = 0;
  uint8_t *out = qgf_inflate(data + r.pos, r.left(), &out_len);
  if (!out) return QGF_ERR_FORMAT;
  // ctx takes the buffer before it is parsed, since fonts are read in place from it. It stays
  // there until qgf_free even if load_any then fails.
  if (!append(ctx->inflated, ctx->ninflated, out)) {
    free(out);
    return QGF_ERR_ALLOC;
  }
  return load_any(ctx, out, out_len, depth);
}

int load_any(qgf_t *ctx, const uint8_t *data, size_t len, int depth) {
  // Collection members arrive with depth 1 or more, so a gzip member inside a collection is
  // refused.
  if (len >= 2 && data[0] == 0x1F && data[1] == 0x8B && depth == 0) return load_gzip(ctx, data, len, depth);
  if (len >= 4 && memcmp(data, "QGFC", 4) == 0) return load_collection(ctx, data, len, depth);
  if (len >= 4 && memcmp(data, "QGF2", 4) == 0) return load_font(ctx, data, len);
  return QGF_ERR_FORMAT;
}

// A prefix match on the bytes from 32 up to frags: "Sans" also finds "Sans Bold". In qgf_select
// the lowest family wins, then the earliest loaded font.
bool name_matches(const qgf_font_t *f, const char *name, size_t n) {
  return f->frags >= 32 && n <= f->frags - 32u && memcmp(f->data + 32, name, n) == 0;
}

}  // namespace

int qgf_load(qgf_t *ctx, const void *data, size_t len) {
  if (!ctx || !data) return QGF_ERR_INPUT;
  return load_any(ctx, static_cast<const uint8_t *>(data), len, 0);
}

// Deleting a font releases its index and ligature list without reading its data, so the inflated
// buffers may go first. Plain font data stays with the caller. The final memset leaves a zeroed
// context that can be loaded again.
void qgf_free(qgf_t *ctx) {
  if (!ctx) return;
  qgf_flush(ctx);
  for (int i = 0; i < ctx->ninflated; i++) free(ctx->inflated[i]);
  free(ctx->inflated);
  for (int fam = 0; fam < QGF_NFAMILIES; fam++) {
    for (int i = 0; i < ctx->nfonts[fam]; i++) delete ctx->fonts[fam][i];
    free(ctx->fonts[fam]);
  }
  free(ctx->points);
  memset(ctx, 0, sizeof *ctx);
}

int qgf_select(qgf_t *ctx, int family, const char *name, int style, int size) {
  if (!ctx) return QGF_ERR_INPUT;
  // This comes before the checks, so a refused call empties the cache too, while the earlier
  // family, style and size stay selected.
  qgf_flush(ctx);
  if (style & ~QGF_STYLE_MASK) return QGF_ERR_STYLE;
  if (size < 8 || size > 192) return QGF_ERR_SIZE;
  qgf_font_t *byname = nullptr;
  if (family == QGF_FAMILY_BYNAME) {
    if (!name || !*name) return QGF_ERR_INPUT;
    size_t n = strlen(name);
    for (int fam = 0; fam < QGF_NFAMILIES && !byname; fam++)
      for (int i = 0; i < ctx->nfonts[fam] && !byname; i++)
        if (name_matches(ctx->fonts[fam][i], name, n)) byname = ctx->fonts[fam][i];
    if (!byname) return QGF_ERR_NOFACE;
  } else if (family != QGF_FAMILY_ANY && (family < 0 || family >= QGF_NFAMILIES || !ctx->nfonts[family])) {
    // QGF_FAMILY_ANY does not come here, so it can be selected before any font is loaded.
    return QGF_ERR_NOFACE;
  }
  ctx->byname_font = byname;
  ctx->cur_font = nullptr;
  ctx->family = family;
  ctx->style = style;
  ctx->size = size;
  ctx->line_height = 0;
  return QGF_OK;
}

// The output holds the first 8 bytes until they name the size of the font or
// collection; it then grows once to exactly that size, and any further
// output is a fault. Bytes never written stay zero.
uint8_t *qgf_inflate(const void *stream, size_t len, size_t *out_len) {
  if (!stream || len > INT_MAX) return nullptr;
  z_stream z{};
  // Negative window bits select raw deflate; load_gzip has already stepped over the gzip header.
  if (inflateInit2(&z, -15) != Z_OK) return nullptr;
  size_t room = 8;
  uint8_t *out = static_cast<uint8_t *>(calloc(1, room));
  z.next_in = static_cast<Bytef *>(const_cast<void *>(stream));
  z.avail_in = (uInt)len;
  z.next_out = out;
  z.avail_out = (uInt)room;
  bool ok = false;
  while (out) {
    int rc = inflate(&z, Z_NO_FLUSH);
    if (rc == Z_STREAM_END) {
      ok = true;
      break;
    }
    if ((rc != Z_OK && rc != Z_BUF_ERROR) || z.avail_out) break;  // corrupt, or the input ran out
    uint32_t declared = out[4] | out[5] << 8 | out[6] << 16 | (uint32_t)out[7] << 24;
    // This point is reached only with the output full. A declared size is at least 36, so room is
    // 8 the first time and never again, which tells the two stages apart.
    if (room != 8 || memcmp(out, "QGF", 3) != 0 || declared < 36 || declared > QGF_INFLATE_CAP) {
      // Full at its final size: the stream may still end without output.
      uint8_t extra;
      // The one spare byte lets inflate reach the end mark of the stream. If it gets written, the
      // data is longer than declared and ok stays false.
      z.next_out = &extra;
      z.avail_out = 1;
      ok = room != 8 && inflate(&z, Z_NO_FLUSH) == Z_STREAM_END && z.avail_out == 1;
      break;
    }
    uint8_t *grown = static_cast<uint8_t *>(realloc(out, declared));
    if (!grown) break;
    out = grown;
    memset(out + 8, 0, declared - 8);
    // realloc may have moved the buffer, so the output pointer is set anew. zlib keeps its own
    // history window between calls, so the move does not disturb it.
    z.next_out = out + 8;
    z.avail_out = declared - 8;
    room = declared;
  }
  inflateEnd(&z);
  if (!ok) {
    free(out);
    return nullptr;
  }
  *out_len = room;
  return out;
}
