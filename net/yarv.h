// Yarv: the in-order reliable-datagram queue between a UDP socket and the
// game messages of one peer. It numbers outgoing payloads with 15-bit
// sequences, keeps the last 16 sent and received frames, piggybacks
// acknowledgements on every frame and hands payloads out strictly in order.
// Frames leave only through the platform hook net_xmit.
//
// Wire header, 6 bytes, in mixed byte order:
//   0-1 big-endian:    bit 15 flag S, bits 0-14 sequence
//   2-3 big-endian:    bit 15 flag A, bits 0-14 ack (the sender's in - 1)
//   4-5 little-endian: mask, bit i = the sender holds sequence ack - i
// Kinds by the flags (S + 2A): data, reset, ack, resend request.
//
// Choices this queue makes where the protocol leaves them open, and mends:
// - Acknowledgement: a sent frame counts as acknowledged only when the
//   peer's mask has its bit (the ack number alone proves nothing about the
//   frames below it, and trusting it would never resend a lost one).
// - Every transmission builds its header afresh, so a resent frame carries
//   its sequence big-endian exactly as first sent, with the current ack.
// - Flow control: while the send slot of out (holding out - 16) is not
//   acknowledged, yarv_send keeps messages in a backlog, first in first
//   out, and the acknowledgements that open the window send them. The
//   backlog holds at most YARV_BACKLOG messages (about 10 MiB); past that
//   yarv_send refuses the message with -2 and it is lost. The pieces of a
//   map of up to ~10 MB fit.
// - Resend pass: starts at the peer's latest ack, so frames still in
//   flight past it are left alone. It runs on every report from the peer
//   (the only event that changes its outcome, so it covers "before every
//   data frame"): a frame the peer lacks goes again once the peer has
//   acknowledged a frame first sent after that frame's last transmission,
//   so it is lost rather than late.
// - Time-out: on every send and every report, a frame unacknowledged for
//   YARV_RTO (500 ms of main_ticks) since its last transmission goes again.
//   This recovers what no report can reveal: a lost frame with nothing
//   sent after it, or a full window whose frames were all lost. Both
//   programs send at least once a second (keep-alive, position), so a
//   stalled queue is called often enough.
// - Resend request (yarv_nak): counts down from in - 1, the newest frame
//   held, so it names the gaps below it.
// - The receiver sends a bare acknowledgement when 8 data frames came in
//   since it last sent its ack, and when a frame arrives that it already
//   holds or that fills a gap: the sender is waiting on it. It never
//   answers an acknowledgement with one, or two idle peers would echo
//   them for ever.
// - A data frame older than the receive window is dropped like a
//   duplicate: storing it would overwrite a newer payload still waiting.
// - A data frame without payload is refused both ways: a receive slot of
//   length 0 reads as empty, so storing one would stall the queue.
//
// The queue takes no locks: the owner serialises all calls on one context.
// Limits of the design: frames are not authenticated (see the scrambling
// in scramble.h); a forged frame can reset the context or skew its counters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

constexpr int YARV_MTU = 1280;
constexpr int YARV_HDR = 6;
constexpr int YARV_PAYLOAD = YARV_MTU - YARV_HDR;  // 1274
constexpr int YARV_QUEUE = 16;
constexpr size_t YARV_BACKLOG = 8192;
constexpr uint32_t YARV_RTO = 500;  // ms before an unacknowledged frame goes again

enum { YARV_DATA = 0, YARV_RESET = 1, YARV_ACK = 2, YARV_RESEND = 3 };

// The frame header with its flags: S in bit 15 of seq, A in bit 15 of ack.
struct yarv_hdr_t {
  uint16_t seq;
  uint16_t ack;
  uint16_t mask;
};

struct yarv_slot_t {
  uint8_t lenlo;     // bits 0-7 of the length
  uint8_t lenhi;     // bits 0-3: bits 8-11 of the length
  uint16_t hdr[3];   // sequence, ack and mask as plain numbers
  uint8_t payload[YARV_PAYLOAD];
};

// Messages waiting for the window, first in first out, one after the other
// in one buffer (a 2-byte length, then the bytes): a push copies into
// memory next to the last one and allocates only when the buffer grows, so
// a queue far behind its peer does not pay a scattered allocation per
// message. After a burst past KEPT bytes the buffer is let go once it has
// drained.
struct yarv_backlog_t {
  size_t size() const { return count; }
  bool empty() const { return count == 0; }
  // The first message; valid until the next push, pop or clear.
  std::span<const uint8_t> front() const;
  void push(const uint8_t *msg, size_t length);
  void pop();
  void clear();
  // Asks for the cache line the next push writes.
  void prefetch_tail() const {
    if (tail < buf.size()) __builtin_prefetch(buf.data() + tail, 1);
  }

 private:
  static constexpr size_t KEPT = 64 * 1024;
  std::vector<uint8_t> buf;
  size_t head = 0, tail = 0, count = 0;  // the messages lie in buf[head, tail)
};

struct yarv_t {
  uint16_t out = 0;         // sequence of the next data frame to send
  uint16_t in = 0;          // one past the highest data sequence received
  uint16_t latest_ack = 0;  // the peer's ack when this side last asked for resends
  uint16_t next_pop = 0;    // sequence of the next payload to hand out
  // This side's mask as last worked out, kept while in and the receive
  // slots stay as they were: every frame sent carries it, and working it
  // out reads all 16 receive slots, which a busy sender would do per frame.
  mutable uint16_t mask_in = 0, mask_bits = 0;
  mutable bool mask_known = false;
  // The counters come before the slots, so that a send reads a few
  // neighbouring cache lines and one slot rather than lines 40 KB apart.
  uint16_t peer_in = 0;     // one past the peer's latest ack
  uint16_t acked_in = 0;    // this side's in when it last sent its ack
  uint16_t sent_out[YARV_QUEUE] = {};  // per send slot: the first new sequence after its last transmission
  uint32_t sent_at[YARV_QUEUE] = {};   // per send slot: main_ticks at its last transmission
  uint32_t scanned_at = 0;  // main_ticks at the last look for timed-out frames
  // What the send slots hold, beside the counters: the sequence of slot i,
  // and bit i of held and acked. Acknowledgements, the window and the look
  // for frames to resend read these rather than 16 slots a frame apart.
  uint16_t send_seq[YARV_QUEUE] = {};
  uint16_t send_held = 0, send_acked = 0;
  yarv_backlog_t backlog;   // messages waiting for the window
  yarv_slot_t send[YARV_QUEUE] = {};     // frame length = 6 + payload
  yarv_slot_t receive[YARV_QUEUE] = {};  // length = payload length
};

// Sequence b is after a when (b - a) mod 32768 lies in 1..16383.
inline bool yarv_after(uint16_t b, uint16_t a) {
  unsigned d = (unsigned)(b - a) & 0x7FFF;
  return d >= 1 && d <= 0x3FFF;
}

// Back to the fresh state: counters, slots and backlog cleared.
void yarv_clear(yarv_t *q);

// -2 when the queue or payload is missing or length is outside 1..1274 or
// the backlog is full; 0 when the message waits in the backlog; else the
// result of net_xmit for the data frame.
int yarv_send(yarv_t *q, const void *payload, int length, void *peer);
// 0 when the queue or frame is missing, length is outside 6..1280 or a data
// frame has no payload; else 1, or 0 when a data frame was stored whose
// sequence is before next pop.
int yarv_push(yarv_t *q, const void *frame, int length, void *peer);
// 0 nothing pending (or bad arguments); -1 the next payload is missing or
// longer than size; else its length, copied to buffer.
int yarv_pop(yarv_t *q, void *buffer, int size);
int yarv_pend(const yarv_t *q);
// 1 when yarv_pop would hand out a payload now: something is pending and the
// slot of next pop holds next pop (not while waiting for a missing frame).
int yarv_ready(const yarv_t *q);
// True when the send slot of sequence s holds s and the peer has
// acknowledged it (diagnostics and tests).
bool yarv_acked(const yarv_t *q, uint16_t s);
// Writes the ack field (big-endian in - 1, no flag) and the mask of header.
void yarv_mask(const yarv_t *q, uint8_t *header);

// Internal senders, exposed for the programs' diagnostics and the tests.
void yarv_resend(yarv_t *q, uint16_t start, uint16_t mask, void *peer);
int yarv_ack(yarv_t *q, void *peer);
int yarv_nak(yarv_t *q, void *peer);
int yarv_reset(yarv_t *q, void *peer);

// Ask for the cache lines yarv_send reads first (the counters), then for
// what the counters name: the send slot the next data frame takes, or the
// end of the backlog when the message will wait there. A sender about to
// send to many queues takes the first for all of them before the second.
// Never fail, with or without a queue.
void yarv_prefetch(const yarv_t *q);
void yarv_prefetch_slot(const yarv_t *q);

// Prints the queue to standard output (server diagnostics).
void yarv_dump(const yarv_t *q);
