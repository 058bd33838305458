// The session scrambling of every UDP datagram after the hello: byte i is
// XORed with byte i mod 256 of the 256-byte session key, header included.
// The same call unscrambles. The sender scrambles a copy, so a queued frame
// stays clear for resending.
//
// This hides nothing from a determined observer and authenticates nothing:
// one static key serves both directions and every datagram and repeats five
// times within a full one, while the queue headers and message words are
// predictable, so an on-path observer learns the key bytes it needs and,
// with a spoofed source address, can forge messages. Peers rely on the
// format as it is; protecting play traffic needs a new frame with a MAC or
// AEAD keyed from the session key.
#pragma once

#include <cstddef>
#include <cstdint>

#include "proto.h"

inline void net_scramble(uint8_t *data, size_t n, const uint8_t *key) {
  for (size_t i = 0; i < n; i++) data[i] ^= key[i % NET_KEY_SIZE];
}
