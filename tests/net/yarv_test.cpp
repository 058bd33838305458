#include "yarv.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "channel.h"
#include "reader.h"
#include "sweep.h"
#include "test_platform.h"

namespace {

using bytes = std::vector<uint8_t>;

// A frame as the wire has it: sequence and ack big-endian, mask low byte first.
bytes frame(uint16_t w0, uint16_t w1, uint16_t mask, const bytes &payload = {}) {
  bytes f(6 + payload.size());
  wr_be(f.data(), w0, 2);
  wr_be(f.data() + 2, w1, 2);
  wr_le(f.data() + 4, mask, 2);
  std::copy(payload.begin(), payload.end(), f.begin() + 6);
  return f;
}
// A data frame from a peer that has received nothing.
bytes data(uint16_t seq, const bytes &payload) { return frame(seq, 0x7FFF, 0, payload); }
uint16_t seq_of(const bytes &f) { return (uint16_t)((f[0] << 8 | f[1]) & 0x7FFF); }
bool acked(const yarv_t &q, uint16_t s) { return yarv_acked(&q, s); }
int push(yarv_t &q, const bytes &f) { return yarv_push(&q, f.data(), (int)f.size(), nullptr); }
bytes pop(yarv_t &q, int size = YARV_MTU) {
  bytes b((size_t)size);
  int n = yarv_pop(&q, b.data(), size);
  b.resize(n > 0 ? (size_t)n : 0);
  return b;
}
// Payload k of a test stream: its number and a few bytes derived from it.
bytes msg(uint32_t k, size_t len = 8) {
  bytes b(len);
  for (size_t i = 0; i < len; i++) b[i] = (uint8_t)(i < 4 ? k >> (8 * i) : k * 7 + i);
  return b;
}

class Yarv : public ::testing::Test {
 protected:
  void SetUp() override { test_platform_reset(); }
  std::unique_ptr<yarv_t> q = std::make_unique<yarv_t>();
};

TEST_F(Yarv, SendLimits) {
  const bytes buf(1300, 0xAB);
  struct {
    int len;
    int want;
  } cases[] = {{1275, -2}, {1274, 1280}, {1, 7}, {0, -2}, {-1, -2}};
  for (auto c : cases) {
    SCOPED_TRACE(c.len);
    test_platform_reset();
    yarv_clear(q.get());
    EXPECT_EQ(yarv_send(q.get(), buf.data(), c.len, nullptr), c.want);
    if (c.want > 0) {
      ASSERT_EQ(test_xmits.size(), 1u);
      EXPECT_EQ(test_xmits[0].size(), (size_t)c.want);
      EXPECT_EQ(q->out, 1);
    } else {
      EXPECT_TRUE(test_xmits.empty());
      EXPECT_EQ(q->out, 0);
    }
  }
  EXPECT_EQ(yarv_send(nullptr, buf.data(), 5, nullptr), -2);
  EXPECT_EQ(yarv_send(q.get(), nullptr, 5, nullptr), -2);
}

TEST_F(Yarv, PushLimitsChangeNothing) {
  bytes big = data(0, bytes(1275, 1)), small = {0, 0, 0x7F, 0xFF, 0};
  bytes empty_data = data(0, {});  // a data frame without payload
  for (const bytes *f : {&big, &small, &empty_data}) {
    EXPECT_EQ(push(*q, *f), 0);
    EXPECT_EQ(q->in, 0);
    EXPECT_EQ(yarv_pend(q.get()), 0);
  }
  EXPECT_EQ(yarv_push(nullptr, small.data(), 6, nullptr), 0);
  EXPECT_EQ(yarv_push(q.get(), nullptr, 6, nullptr), 0);
  EXPECT_TRUE(test_xmits.empty());
  bytes full = data(0, bytes(1274, 2));
  EXPECT_EQ(push(*q, full), 1);
  EXPECT_EQ(pop(*q), bytes(1274, 2));
}

TEST_F(Yarv, WireHeaderHasMixedByteOrder) {
  q->out = 0x1234;
  push(*q, data(0x00F9, {1}));
  push(*q, data(0x0102, {2}));  // in 0x0103, holds ack - 0 and ack - 9: mask 0x0201
  test_xmits.clear();
  bytes h(6, 0xEE);
  yarv_mask(q.get(), h.data());
  EXPECT_EQ(h, (bytes{0xEE, 0xEE, 0x01, 0x02, 0x01, 0x02}));
  const uint8_t ab[] = {'A', 'B'};
  EXPECT_EQ(yarv_send(q.get(), ab, 2, nullptr), 8);
  EXPECT_EQ(yarv_ack(q.get(), nullptr), 6);
  EXPECT_EQ(yarv_nak(q.get(), nullptr), 6);
  EXPECT_EQ(yarv_reset(q.get(), nullptr), 6);
  ASSERT_EQ(test_xmits.size(), 4u);
  EXPECT_EQ(test_xmits[0], (bytes{0x12, 0x34, 0x01, 0x02, 0x01, 0x02, 'A', 'B'}));  // data
  EXPECT_EQ(test_xmits[1], (bytes{0x12, 0x35, 0x81, 0x02, 0x01, 0x02}));            // ack: A flag
  EXPECT_EQ(test_xmits[2], (bytes{0x92, 0x35, 0x81, 0x02, 0xFE, 0xFD}));            // resend request: gaps
  EXPECT_EQ(test_xmits[3], (bytes{0x92, 0x35, 0x00, 0x00, 0x00, 0x00}));            // reset: S flag
  EXPECT_EQ(yarv_ack(nullptr, nullptr), -2);
  EXPECT_EQ(yarv_nak(nullptr, nullptr), -2);
  EXPECT_EQ(yarv_reset(nullptr, nullptr), -2);
}

// Every frame sent carries the ack and mask of what is held at that moment,
// however the receive window changed since the last one: in order, past a
// gap, filling it, a duplicate, a frame older than the window, a reset.
TEST_F(Yarv, EachSentFrameCarriesTheCurrentMask) {
  struct step {
    const char *what;
    bytes frame;
    uint16_t ack, mask;  // expected in the next data frame sent
  } steps[] = {
      {"first", data(0, msg(0)), 0, 0x0001},
      {"in order", data(1, msg(1)), 1, 0x0003},
      {"past a gap", data(4, msg(4)), 4, 0x0019},
      {"fills part of it", data(2, msg(2)), 4, 0x001D},
      {"duplicate", data(2, msg(2)), 4, 0x001D},
      {"far ahead", data(21, msg(21)), 21, 0x0001},
      {"older than the window", data(3, msg(3)), 21, 0x0001},
      {"reset", frame(0x8000, 0, 0), 0x7FFF, 0x0000},
      {"after the reset", data(0, msg(0)), 0, 0x0001},
  };
  for (const step &st : steps) {
    SCOPED_TRACE(st.what);
    push(*q, st.frame);
    while (!pop(*q).empty()) {
    }
    test_xmits.clear();
    ASSERT_GT(yarv_send(q.get(), msg(9).data(), 8, nullptr), 0);
    ASSERT_FALSE(test_xmits.empty());
    rd_t r(test_xmits.back().data(), test_xmits.back().size());
    r.u16be();
    EXPECT_EQ(r.u16be(), st.ack);
    EXPECT_EQ(r.u16(), st.mask);
  }
}

TEST_F(Yarv, NakWithoutGapsSendsNothing) {
  for (uint16_t s = 0; s < 16; s++) push(*q, data(s, {1}));
  test_xmits.clear();
  EXPECT_EQ(yarv_nak(q.get(), nullptr), 0);
  EXPECT_TRUE(test_xmits.empty());
}

// The peer holds 0..5 and 7 of 0..7: only those are acknowledged, and 6 is
// sent again at once with its sequence as first sent.
TEST_F(Yarv, AckMarksOnlyWhatTheMaskHolds) {
  q->out = 0x0130;
  for (uint32_t k = 0; k < 8; k++) yarv_send(q.get(), msg(k).data(), 8, nullptr);
  ASSERT_EQ(test_xmits.size(), 8u);
  bytes first6 = test_xmits[6];
  test_xmits.clear();
  uint16_t ack = 0x0137, mask = 0x00FD;  // bit 1 (0x0136) clear
  push(*q, frame(0, ack, mask, {9}));
  for (uint16_t s = 0x0130; s <= 0x0137; s++) EXPECT_EQ(acked(*q, s), s != 0x0136) << s;
  bytes resent;
  for (auto &f : test_xmits)
    if (f.size() > 6 && seq_of(f) == 0x0136) resent = f;
  ASSERT_FALSE(resent.empty());
  // Identical but for the refreshed ack and mask.
  ASSERT_EQ(resent.size(), first6.size());
  EXPECT_EQ(resent[0], 0x01);
  EXPECT_EQ(resent[1], 0x36);
  EXPECT_TRUE(std::equal(resent.begin() + 6, resent.end(), first6.begin() + 6));
}

TEST_F(Yarv, ExplicitResendRequest) {
  for (uint32_t k = 0; k < 4; k++) yarv_send(q.get(), msg(k).data(), 8, nullptr);
  push(*q, frame(0, 0x8000 | 3, 0x0005));  // ack frame: the peer holds 3 and 1
  test_xmits.clear();
  // A request for 3..0 sends only the frames not acknowledged.
  push(*q, frame(0x8000, 0x8000 | 3, 0x000F));
  std::vector<uint16_t> sent;
  for (auto &f : test_xmits) sent.push_back(seq_of(f));
  EXPECT_EQ(sent, (std::vector<uint16_t>{2, 0}));
}

TEST_F(Yarv, DuplicatesAreDeliveredOnce) {
  EXPECT_EQ(push(*q, data(0, msg(0))), 1);
  EXPECT_EQ(push(*q, data(0, msg(0))), 1);
  EXPECT_EQ(pop(*q), msg(0));
  EXPECT_EQ(pop(*q), bytes{});
  EXPECT_EQ(push(*q, data(0, msg(0))), 1);  // after its pop: still held, dropped
  EXPECT_EQ(yarv_pend(q.get()), 0);
}

// A late copy from beyond the receive window must not overwrite the newer
// payload that shares its slot and is still waiting.
TEST_F(Yarv, StaleCopyKeepsWaitingPayload) {
  for (uint32_t k = 0; k < 16; k++) push(*q, data((uint16_t)k, msg(k)));
  for (uint32_t k = 0; k < 5; k++) EXPECT_EQ(pop(*q), msg(k));
  for (uint32_t k = 16; k <= 20; k++) push(*q, data((uint16_t)k, msg(k)));
  EXPECT_EQ(push(*q, data(3, msg(3))), 1);  // slot 3 holds 19
  for (uint32_t k = 5; k <= 20; k++) EXPECT_EQ(pop(*q), msg(k)) << k;
}

TEST_F(Yarv, ShortPopBufferLeavesPayload) {
  push(*q, data(0, msg(0, 100)));
  EXPECT_EQ(pop(*q, 99), bytes{});
  EXPECT_EQ(q->next_pop, 0);
  uint8_t b[1];
  EXPECT_EQ(yarv_pop(q.get(), b, 99 - 99), 0);
  EXPECT_EQ(yarv_pop(q.get(), nullptr, 100), 0);
  EXPECT_EQ(yarv_pop(nullptr, b, 1), 0);
  EXPECT_EQ(pop(*q, 100), msg(0, 100));
}

TEST_F(Yarv, ResetClearsEverything) {
  for (uint32_t k = 0; k < 20; k++) yarv_send(q.get(), msg(k).data(), 8, nullptr);
  push(*q, data(5, msg(5)));
  ASSERT_FALSE(q->backlog.empty());
  EXPECT_EQ(push(*q, frame(0x8000 | 77, 0, 0)), 1);
  EXPECT_EQ(q->out | q->in | q->latest_ack | q->next_pop, 0);
  EXPECT_TRUE(q->backlog.empty());
  EXPECT_EQ(yarv_pend(q.get()), 0);
  test_xmits.clear();
  yarv_send(q.get(), msg(0).data(), 8, nullptr);
  ASSERT_EQ(test_xmits.size(), 1u);
  EXPECT_EQ(seq_of(test_xmits[0]), 0);
}

TEST_F(Yarv, WindowFullHoldsBacklog) {
  for (uint32_t k = 0; k < 20; k++) EXPECT_EQ(yarv_send(q.get(), msg(k).data(), 8, nullptr), k < 16 ? 14 : 0);
  EXPECT_EQ(test_xmits.size(), 16u);
  EXPECT_EQ(q->backlog.size(), 4u);
  // An acknowledgement of 0..3 opens four slots: the backlog goes out in order.
  test_xmits.clear();
  push(*q, frame(0, 0x8000 | 3, 0x000F));
  std::vector<uint16_t> sent;
  for (auto &f : test_xmits)
    if (f.size() > 6) sent.push_back(seq_of(f));
  EXPECT_EQ(sent, (std::vector<uint16_t>{16, 17, 18, 19}));
  EXPECT_TRUE(q->backlog.empty());
}

TEST_F(Yarv, BacklogIsBounded) {
  for (size_t k = 0; k < 16 + YARV_BACKLOG; k++) ASSERT_GE(yarv_send(q.get(), msg(1).data(), 8, nullptr), 0);
  EXPECT_EQ(yarv_send(q.get(), msg(1).data(), 8, nullptr), -2);
  EXPECT_EQ(q->backlog.size(), YARV_BACKLOG);
}

// The backlog is first in, first out through every growth of its buffer,
// also while its first message sits in the middle; after a burst it lets
// the spare room go and still takes more.
TEST(YarvBacklog, KeepsOrderThroughGrowthAndBursts) {
  yarv_backlog_t b;
  std::deque<bytes> model;
  uint32_t next = 0, rng = 12345;
  auto push_one = [&] {
    // Now and then one of the largest a frame carries.
    bytes m(next % 97 == 0 ? (size_t)YARV_PAYLOAD : (size_t)(1 + next % 300), (uint8_t)next);
    wr_le(m.data(), next++, 1);
    b.push(m.data(), m.size());
    model.push_back(m);
  };
  auto pop_one = [&] {
    ASSERT_FALSE(b.empty());
    ASSERT_EQ(bytes(b.front().begin(), b.front().end()), model.front());
    b.pop();
    model.pop_front();
  };
  for (int round = 0; round < 4000; round++) {
    rng = rng * 1103515245 + 12345;
    // Bursts of pushes now and then, pops a little more often otherwise.
    int pushes = (rng >> 16) % 50 == 0 ? 200 : (int)((rng >> 8) % 3);
    for (int i = 0; i < pushes; i++) push_one();
    for (int i = (int)((rng >> 4) % 4); i > 0 && !model.empty(); i--) pop_one();
    ASSERT_EQ(b.size(), model.size());
  }
  while (!model.empty()) pop_one();
  EXPECT_TRUE(b.empty());
  // A short backlog that many messages pass through: its room is reused
  // from the front again and again.
  for (int i = 0; i < 12; i++) push_one();
  for (int i = 0; i < 3000; i++) {
    push_one();
    pop_one();
  }
  while (!model.empty()) pop_one();
  push_one();
  b.clear();
  EXPECT_TRUE(b.empty());
}

// A sender whose short transmission fails forgets the frame and reuses its
// sequence.
TEST_F(Yarv, FailedTransmissionReusesSequence) {
  test_xmit_hook = [](void *, const uint8_t *, int) { return -1; };
  EXPECT_EQ(yarv_send(q.get(), msg(0).data(), 8, nullptr), -1);
  EXPECT_EQ(q->out, 0);
  test_xmit_hook = nullptr;
  yarv_send(q.get(), msg(1).data(), 8, nullptr);
  ASSERT_EQ(test_xmits.size(), 1u);
  EXPECT_EQ(seq_of(test_xmits[0]), 0);
}

struct stream_check {
  uint32_t next[2] = {0, 0};
  int bad = 0;
  void operator()(int side, std::span<const uint8_t> p) {
    bytes want = msg(next[side], p.size());
    if (p.size() < 4 || !std::equal(p.begin(), p.end(), want.begin())) bad++;
    next[side]++;
  }
};

// A burst of 20 with one frame lost: the window of 16 holds the rest back,
// and all 20 arrive in order once acknowledgements come in.
TEST(YarvPair, BurstWithOneLossArrivesWhole) {
  test_platform_reset();
  auto p = yarv_pair();
  bool dropped = false;
  p->drop = [&](int to, std::span<const uint8_t> f) {
    if (to != 1 || f.size() <= 6 || seq_of(bytes(f.begin(), f.end())) != 3 || dropped) return false;
    return dropped = true;
  };
  for (uint32_t k = 0; k < 20; k++) ASSERT_GE(p->send(0, msg(k).data(), 8), 0);
  stream_check check;
  for (int t = 0; t < 20; t++) p->tick(check);
  EXPECT_TRUE(dropped);
  EXPECT_EQ(check.next[1], 20u);
  EXPECT_EQ(check.bad, 0);
}

// Every frame of a full window lost, and nothing sent after them could
// reveal it: after the time-out they go again, on the next report or send.
TEST(YarvPair, WholeWindowLostRecovers) {
  test_platform_reset();
  auto p = yarv_pair();
  std::vector<bool> seen(16);
  p->drop = [&](int to, std::span<const uint8_t> f) {
    if (to != 1 || f.size() <= 6) return false;
    uint16_t s = seq_of(bytes(f.begin(), f.end()));
    if (s >= 16 || seen[s]) return false;
    seen[s] = true;
    return true;
  };
  for (uint32_t k = 0; k < 20; k++) p->send(0, msg(k).data(), 8);
  stream_check check;
  for (uint32_t t = 0; t < YARV_RTO / p->ms_per_tick + 10; t++) p->tick(check);
  EXPECT_EQ(check.next[1], 0u);  // nothing has called the sender's queue
  p->send(1, msg(0).data(), 8);  // a report from the peer
  for (uint32_t t = 0; t < 20; t++) p->tick(check);
  EXPECT_EQ(check.next[1], 20u);
  EXPECT_EQ(check.bad, 0);
}

// Sequence 32767 is followed by 0, also across a gap that spans the wrap.
TEST(YarvPair, WrapAroundWithGap) {
  test_platform_reset();
  auto p = yarv_pair();
  p->q[0].out = 32760;
  p->q[1].in = p->q[1].next_pop = 32760;
  std::vector<uint16_t> dropped;
  p->drop = [&](int to, std::span<const uint8_t> f) {
    if (to != 1 || f.size() <= 6) return false;
    uint16_t s = seq_of(bytes(f.begin(), f.end()));
    if ((s != 32767 && s != 0) || std::count(dropped.begin(), dropped.end(), s)) return false;
    dropped.push_back(s);
    return true;
  };
  for (uint32_t k = 0; k < 16; k++) p->send(0, msg(k).data(), 8);
  stream_check check;
  for (int t = 0; t < 20; t++) p->tick(check);
  EXPECT_EQ(dropped.size(), 2u);
  EXPECT_EQ(check.next[1], 16u);
  EXPECT_EQ(check.bad, 0);
  EXPECT_EQ(p->q[1].next_pop, 8);
}

// A peer checks its mask when the other's ack equals the ack it last asked
// resends from. With both sides in that state an acknowledgement must not
// be answered by one, or the two echo acknowledgements for ever.
TEST(YarvPair, IdlePeersFallQuiet) {
  test_platform_reset();
  auto p = yarv_pair();
  stream_check check;
  for (uint32_t k = 0; k < 3; k++) p->send(1, msg(k).data(), 8);
  p->send(0, msg(0).data(), 8);
  for (int t = 0; t < 3; t++) p->tick(check);
  ASSERT_EQ(p->q[0].in, 3);
  ASSERT_EQ(p->q[1].in, 1);
  p->q[0].latest_ack = 0;  // the other's ack
  p->q[1].latest_ack = 2;
  yarv_ack(&p->q[0], &p->id[0]);
  for (int t = 0; t < 5; t++) p->tick(check);
  size_t settled = p->datagrams;
  for (int t = 0; t < 50; t++) p->tick(check);
  EXPECT_EQ(p->datagrams, settled);
  EXPECT_EQ(check.bad, 0);
}

TEST_F(Yarv, DumpPrintsQueue) {
  yarv_send(q.get(), msg(0).data(), 8, nullptr);
  push(*q, frame(0, 0x8000 | 0, 1));  // acknowledges 0
  push(*q, frame(3, 0, 1, {1, 2}));
  testing::internal::CaptureStdout();
  yarv_dump(q.get());
  std::string out = testing::internal::GetCapturedStdout();
  char head[200];
  snprintf(head, sizeof head,
           "Yarv configuration: sequence number: uint16_t, ack mask: uint16_t, mtu: 1280, header: 6, queue: 16, "
           "memory: %u bytes.\n",
           (unsigned)sizeof(yarv_t));
  EXPECT_EQ(out, std::string(head) +
                     "\nCounters: out: 1, in: 4, latest ack: 0, next pop: 0, yarv_pend()=1\n\nSender queue:\n"
                     " 0. len:  14, seq:     0, acked: 1\n"
                     "\nReceiver queue:\n"
                     " 3. len:   2, seq:     3, ack:     0/0001 (seqs 0)\n\n");
}

// Random and mutated frames never break the queue.
TEST_F(Yarv, MutatedFramesAreHarmless) {
  yarv_t base;
  for (uint32_t k = 0; k < 5; k++) yarv_send(&base, msg(k).data(), 8, nullptr);
  push(base, data(0, msg(0)));
  bytes valid = frame(1, 2, 3, msg(1, 40));
  yarv_t work;
  sweep_mutations(valid, [&](std::span<const uint8_t> f) {
    yarv_clear(&work);
    work.out = base.out;
    memcpy(work.send, base.send, sizeof work.send);
    memcpy(work.receive, base.receive, sizeof work.receive);
    work.in = base.in;
    yarv_push(&work, f.data(), (int)f.size(), nullptr);
    uint8_t buf[YARV_MTU] = {};
    while (yarv_pop(&work, buf, sizeof buf) > 0) {
    }
    yarv_send(&work, buf, 10, nullptr);
  });
  test_xmits.clear();
}

}  // namespace
