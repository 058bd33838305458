// 16-bit run-length codec of map tile layers and ground overrides.
// A packet is a control byte c with n = (c & 0x7F) + 1: a run (c & 0x80) of
// one u16 standing n times, or a literal of n u16 values.
#pragma once

#include <cstdint>

// out must hold at least 3 x count bytes.
void rle_encode(const uint16_t *values, int count, uint8_t *out, int *outlen);
// *count is the capacity on entry and the number written on return.
void rle_decode(const uint8_t *data, int length, uint16_t *values, int *count);
