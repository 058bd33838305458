/*
 * Encodes u16 arrays greedily, repeats as runs and single values gathered into literals, and
 * decodes packets until the data or the capacity runs out.
 */
#include "rle.h"

#include "reader.h"

void rle_encode(const uint16_t *values, int count, uint8_t *out, int *outlen) {
  // On this return *outlen keeps its old value.
  if (!values || !out || !outlen || count <= 0) return;
  int o = 0;
  int lit = -1;  // position of the open literal packet's control byte
  int litn = 0;
  auto close_literal = [&] {
    if (litn) out[lit] = (uint8_t)(litn - 1);
    else if (lit >= 0) o = lit;  // drop the empty packet
    lit = -1;
    litn = 0;
  };
  for (int i = 0; i < count;) {
    int run = 1;
    while (i + run < count && run < 128 && values[i + run] == values[i]) run++;
    if (run >= 2) {
      close_literal();
      // Values 5 5 7 give the run 81 05 00, then the literal 00 07 00.
      out[o++] = (uint8_t)((run - 1) | 0x80);
      wr_le(out + o, values[i], 2);
      o += 2;
      i += run;
      continue;
    }
    // Reserves the control byte, since the literal's length is known only when it closes.
    if (lit < 0) lit = o++;
    wr_le(out + o, values[i], 2);
    o += 2;
    if (++litn == 128) close_literal();
    i++;
  }
  close_literal();
  *outlen = o;
}

void rle_decode(const uint8_t *data, int length, uint16_t *values, int *count) {
  // No packet is shorter than three bytes; *count still holds the capacity here, not 0.
  if (!data || !values || !count || length <= 2) return;
  rd_t rd(data, (size_t)length);
  int cap = *count, n = 0;
  while (rd.left() && n < cap) {
    uint8_t c = rd.u8();
    int k = (c & 0x7F) + 1;
    if (c & 0x80) {
      if (!rd.has(2)) break;
      uint16_t v = rd.u16();
      while (k-- > 0 && n < cap) values[n++] = v;
    } else {
      while (k-- > 0 && n < cap && rd.has(2)) values[n++] = rd.u16();
    }
  }
  *count = n;
}
