#include "yarv.h"

#include <algorithm>
#include <cstring>

#include "platform.h"
#include "reader.h"

namespace {

constexpr uint16_t SEQ = 0x7FFF;
constexpr uint16_t FLAG = 0x8000;
// A receiver acknowledges on its own after this many data frames unanswered.
constexpr int ACK_EVERY = YARV_QUEUE / 2;

uint16_t seq(int v) { return (uint16_t)(v & SEQ); }
int slot_len(const yarv_slot_t &s) { return s.lenlo | (s.lenhi & 0x0F) << 8; }
void slot_setlen(yarv_slot_t &s, int n) {
  s.lenlo = (uint8_t)n;
  s.lenhi = (uint8_t)((n >> 8) & 0x0F);
}
bool holds(const yarv_slot_t &s, uint16_t sq) { return slot_len(s) != 0 && s.hdr[0] == sq; }
uint16_t bit_of(uint16_t sq) { return (uint16_t)(1u << (sq & 15)); }
bool sent_holds(const yarv_t *q, uint16_t sq) { return (q->send_held & bit_of(sq)) && q->send_seq[sq & 15] == sq; }

void own_mask(const yarv_t *q, uint16_t *ack, uint16_t *mask) {
  *ack = seq(q->in - 1);
  if (!q->mask_known || q->mask_in != q->in) {
    uint16_t m = 0;
    for (int i = 0; i < YARV_QUEUE; i++) {
      uint16_t s = seq(*ack - i);
      if (holds(q->receive[s & 15], s)) m |= (uint16_t)(1u << i);
    }
    q->mask_bits = m;
    q->mask_in = q->in;
    q->mask_known = true;
  }
  *mask = q->mask_bits;
}

void put_hdr(uint8_t *h, yarv_hdr_t v) {
  wr_be(h, v.seq, 2);
  wr_be(h + 2, v.ack, 2);
  wr_le(h + 4, v.mask, 2);
}

yarv_hdr_t read_hdr(rd_t &r) {
  yarv_hdr_t v;
  v.seq = r.u16be();
  v.ack = r.u16be();
  v.mask = r.u16();
  return v;
}

int send_bare(yarv_hdr_t v, void *peer) {
  uint8_t h[YARV_HDR];
  put_hdr(h, v);
  return net_xmit(peer, h, YARV_HDR);
}

// Every transmission of a stored frame gets a fresh header: the sequence as
// stored, the current ack and mask.
int xmit_slot(yarv_t *q, yarv_slot_t &s, void *peer) {
  uint16_t ack, mask;
  own_mask(q, &ack, &mask);
  s.hdr[1] = ack;
  s.hdr[2] = mask;
  uint8_t frame[YARV_MTU];
  int n = slot_len(s);
  put_hdr(frame, {s.hdr[0], ack, mask});
  memcpy(frame + YARV_HDR, s.payload, (size_t)(n - YARV_HDR));
  q->acked_in = q->in;
  // The first new frame after this transmission: the peer acknowledging it
  // without this one shows this one lost.
  q->sent_out[s.hdr[0] & 15] = s.hdr[0] == q->out ? seq(q->out + 1) : q->out;
  q->sent_at[s.hdr[0] & 15] = ticks_now();
  return net_xmit(peer, frame, n);
}

bool window_open(const yarv_t *q) {
  uint16_t b = bit_of(q->out);
  return !(q->send_held & b) || (q->send_acked & b);
}

bool pending_resend(const yarv_t *q, uint16_t s) { return sent_holds(q, s) && !(q->send_acked & bit_of(s)); }

// Frames at or before the peer's latest ack that it lacks although it has
// acknowledged a frame sent after their last transmission: lost, not late.
void resend_pass(yarv_t *q, void *peer) {
  uint16_t start = seq(q->peer_in - 1);
  for (int i = 0; i < YARV_QUEUE; i++) {
    uint16_t s = seq(start - i);
    if (pending_resend(q, s) && yarv_after(q->peer_in, q->sent_out[s & 15])) xmit_slot(q, q->send[s & 15], peer);
  }
}

// Frames unacknowledged for YARV_RTO since their last transmission, oldest
// first: what no report will reveal, such as a lost frame that blocks a
// full window.
void resend_timed_out(yarv_t *q, void *peer) {
  // Nothing times out while the clock stands still.
  uint32_t now = ticks_now();
  if (q->scanned_at == now) return;
  q->scanned_at = now;
  for (int i = YARV_QUEUE; i > 0; i--) {
    uint16_t s = seq(q->out - i);
    // The times first: they lie together, the slots a frame apart.
    if (!ticks_before(now, q->sent_at[s & 15] + YARV_RTO) && pending_resend(q, s))
      xmit_slot(q, q->send[s & 15], peer);
  }
}

int data_frame(yarv_t *q, const void *payload, int length, void *peer) {
  yarv_slot_t &s = q->send[q->out & 15];
  memcpy(s.payload, payload, (size_t)length);
  slot_setlen(s, length + YARV_HDR);
  s.hdr[0] = q->out;
  uint16_t b = bit_of(q->out);
  q->send_seq[q->out & 15] = q->out;
  q->send_held |= b;
  q->send_acked &= (uint16_t)~b;
  int r = xmit_slot(q, s, peer);
  if (r < length + YARV_HDR) {
    memset(&s, 0, sizeof s);  // forgotten: the next send reuses the sequence
    q->send_held &= (uint16_t)~b;
  } else {
    q->out = seq(q->out + 1);
  }
  return r;
}

// Sends waiting messages while the window is open. A message whose send
// fails stays first in line for the next try.
void drain(yarv_t *q, void *peer) {
  while (!q->backlog.empty() && window_open(q)) {
    std::span<const uint8_t> m = q->backlog.front();
    if (data_frame(q, m.data(), (int)m.size(), peer) < (int)m.size() + YARV_HDR) return;
    q->backlog.pop();
  }
}

// The peer's ack and mask: a frame counts as acknowledged only with its bit.
void take_report(yarv_t *q, uint16_t ack, uint16_t mask) {
  for (int i = 0; i < YARV_QUEUE; i++) {
    uint16_t s = seq(ack - i);
    if ((mask >> i & 1) && sent_holds(q, s)) q->send_acked |= bit_of(s);
  }
}

// After a report: resend what it shows lost or what timed out, then fill
// the window from the backlog.
void act_on_report(yarv_t *q, void *peer) {
  resend_pass(q, peer);
  resend_timed_out(q, peer);
  drain(q, peer);
}

}  // namespace

std::span<const uint8_t> yarv_backlog_t::front() const {
  if (!count) return {};
  size_t n = buf[head] | (size_t)buf[head + 1] << 8;
  return {buf.data() + head + 2, n};
}

void yarv_backlog_t::push(const uint8_t *msg, size_t length) {
  size_t need = 2 + length, live = tail - head;
  if (tail + need > buf.size()) {
    if (head >= live && live + need <= buf.size()) {
      // At least half of what lies before the end is taken already: moving
      // the rest to the front costs no more than the pushes that made it.
      memmove(buf.data(), buf.data() + head, live);
    } else {
      std::vector<uint8_t> larger(std::max({buf.size() * 2, live + need, (size_t)4096}));
      if (live) memcpy(larger.data(), buf.data() + head, live);
      buf.swap(larger);
    }
    head = 0;
    tail = live;
  }
  buf[tail] = (uint8_t)length;
  buf[tail + 1] = (uint8_t)(length >> 8);
  memcpy(buf.data() + tail + 2, msg, length);
  tail += need;
  count++;
}

void yarv_backlog_t::pop() {
  if (!count) return;
  head += 2 + front().size();
  if (--count == 0) clear();
}

void yarv_backlog_t::clear() {
  if (buf.size() > KEPT) {
    buf.clear();
    buf.shrink_to_fit();
  }
  head = tail = count = 0;
}

void yarv_clear(yarv_t *q) {
  q->out = q->in = q->latest_ack = q->next_pop = 0;
  memset(q->send, 0, sizeof q->send);
  memset(q->send_seq, 0, sizeof q->send_seq);
  q->send_held = q->send_acked = 0;
  memset(q->receive, 0, sizeof q->receive);
  q->mask_known = false;
  q->peer_in = q->acked_in = 0;
  memset(q->sent_out, 0, sizeof q->sent_out);
  memset(q->sent_at, 0, sizeof q->sent_at);
  q->scanned_at = 0;
  q->backlog.clear();
}

void yarv_mask(const yarv_t *q, uint8_t *header) {
  if (!q || !header) return;
  uint16_t ack, mask;
  own_mask(q, &ack, &mask);
  wr_be(header + 2, ack, 2);
  wr_le(header + 4, mask, 2);
}

int yarv_send(yarv_t *q, const void *payload, int length, void *peer) {
  if (!q || !payload || length < 1 || length > YARV_PAYLOAD) return -2;
  resend_timed_out(q, peer);
  drain(q, peer);
  if (!q->backlog.empty() || !window_open(q)) {
    if (q->backlog.size() >= YARV_BACKLOG) return -2;
    q->backlog.push(static_cast<const uint8_t *>(payload), (size_t)length);
    return 0;
  }
  return data_frame(q, payload, length, peer);
}

void yarv_resend(yarv_t *q, uint16_t start, uint16_t mask, void *peer) {
  if (!q) return;
  for (int i = 0; i < YARV_QUEUE; i++) {
    uint16_t s = seq(start - i);
    if ((mask >> i & 1) && pending_resend(q, s)) xmit_slot(q, q->send[s & 15], peer);
  }
}

int yarv_ack(yarv_t *q, void *peer) {
  if (!q) return -2;
  uint16_t ack, mask;
  own_mask(q, &ack, &mask);
  q->acked_in = q->in;
  return send_bare({q->out, (uint16_t)(FLAG | ack), mask}, peer);
}

int yarv_nak(yarv_t *q, void *peer) {
  if (!q) return -2;
  // The gaps are what this side's mask lacks: the kept mask spares a read
  // of the 16 receive slots.
  uint16_t start, held;
  own_mask(q, &start, &held);
  uint16_t mask = (uint16_t)~held;
  if (!mask) return 0;
  return send_bare({(uint16_t)(FLAG | q->out), (uint16_t)(FLAG | start), mask}, peer);
}

int yarv_reset(yarv_t *q, void *peer) {
  if (!q) return -2;
  return send_bare({(uint16_t)(FLAG | q->out), 0, 0}, peer);
}

int yarv_push(yarv_t *q, const void *frame, int length, void *peer) {
  if (!q || !frame || length < YARV_HDR || length > YARV_MTU) return 0;
  rd_t r(frame, (size_t)length);
  yarv_hdr_t h = read_hdr(r);
  int kind = (h.seq >> 15) | (h.ack >> 15) << 1;
  uint16_t sq = h.seq & SEQ, ack = h.ack & SEQ, mask = h.mask;
  switch (kind) {
    case YARV_RESET:
      yarv_clear(q);
      return 1;
    case YARV_RESEND:
      yarv_resend(q, ack, mask, peer);
      return 1;
    case YARV_DATA:
      if (length == YARV_HDR) return 0;
      break;
    default:
      break;
  }
  q->peer_in = seq(ack + 1);
  take_report(q, ack, mask);
  if (yarv_after(ack, seq(q->latest_ack + 24))) {
    yarv_nak(q, peer);
    q->latest_ack = ack;
  } else if (kind == YARV_DATA && ack == q->latest_ack) {
    // Never in answer to an ack: two idle peers would echo acks for ever.
    uint16_t own, ownmask;
    own_mask(q, &own, &ownmask);
    if (ownmask != mask) yarv_ack(q, peer);
  }
  if (kind == YARV_ACK) {
    act_on_report(q, peer);
    return 1;
  }

  bool late = false;
  if (sq == q->in || yarv_after(sq, q->in)) {
    q->in = seq(sq + 1);
  } else {
    late = true;
    // Held already, or older than the receive window, where storing it
    // would overwrite a newer payload: a duplicate either way.
    bool stale = seq(q->in - 1 - sq) >= YARV_QUEUE;
    if (stale || holds(q->receive[sq & 15], sq)) {
      act_on_report(q, peer);
      if (!stale) yarv_ack(q, peer);
      return 1;
    }
  }
  yarv_slot_t &s = q->receive[sq & 15];
  q->mask_known = false;
  int n = length - YARV_HDR;
  slot_setlen(s, n);
  s.hdr[0] = sq;
  s.hdr[1] = ack;
  s.hdr[2] = mask;
  r.bytes(s.payload, (size_t)n);

  act_on_report(q, peer);
  if (late || seq(q->in - q->acked_in) >= ACK_EVERY) yarv_ack(q, peer);
  return yarv_after(q->next_pop, sq) ? 0 : 1;
}

void yarv_prefetch(const yarv_t *q) {
  if (!q) return;
  const char *p = reinterpret_cast<const char *>(q), *end = reinterpret_cast<const char *>(q->send);
  for (; p < end; p += 64) __builtin_prefetch(p, 1);
}

void yarv_prefetch_slot(const yarv_t *q) {
  if (!q) return;
  if (!q->backlog.empty() || !window_open(q)) {
    q->backlog.prefetch_tail();
    return;
  }
  // The header and the start of the payload: a relayed move is short.
  const char *p = reinterpret_cast<const char *>(&q->send[q->out & 15]);
  __builtin_prefetch(p, 1);
  __builtin_prefetch(p + 64, 1);
}

bool yarv_acked(const yarv_t *q, uint16_t s) { return q && sent_holds(q, s) && (q->send_acked & bit_of(s)); }

int yarv_pend(const yarv_t *q) { return q && yarv_after(q->in, q->next_pop) ? 1 : 0; }

int yarv_ready(const yarv_t *q) { return yarv_pend(q) && holds(q->receive[q->next_pop & 15], q->next_pop) ? 1 : 0; }

int yarv_pop(yarv_t *q, void *buffer, int size) {
  if (!q || !buffer || size <= 0 || !yarv_pend(q)) return 0;
  const yarv_slot_t &s = q->receive[q->next_pop & 15];
  int n = slot_len(s);
  if (n == 0 || n > size || s.hdr[0] != q->next_pop) return -1;
  memcpy(buffer, s.payload, (size_t)n);
  q->next_pop = seq(q->next_pop + 1);
  return n;
}
