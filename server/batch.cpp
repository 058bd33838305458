// Batches of outgoing datagrams: frames a thread sends while its batch is
// open are copied into it and leave together, with as few sendmmsg calls as
// the kernel allows and runs of frames to one destination as one segmented
// send, when the batch closes after the state lock is released.
// The main loop's batches go to sender threads, so that its thread goes back
// to the socket at once: on loopback a send also does the receiver's work.
#include <netinet/in.h>
#include <netinet/udp.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "server.h"
#include "udp.h"
#include "yarv.h"

// One datagram; its bytes are in its batch's buffer. The address has the
// room of the largest the server sends to, not of any socket address: a
// frame's record is written under the state lock.
struct udp_frame_t {
  union {
    sockaddr_in v4;
    sockaddr_in6 v6;
  } to;
  socklen_t tolen;
  size_t at, length;
};

// Cleared batches keep their buffers: a thread in steady use does not
// allocate per datagram.
struct udp_frames_t {
  std::vector<udp_frame_t> frames;
  std::vector<uint8_t> bytes;  // the frames' bytes, one after the other
  // The address must fit the record (checked by udp_batch_add).
  void add(const void *to, socklen_t tolen, const uint8_t *data, size_t length) {
    udp_frame_t &f = frames.emplace_back();
    memcpy(&f.to, to, tolen);
    f.tolen = tolen;
    f.at = bytes.size();
    f.length = length;
    bytes.insert(bytes.end(), data, data + length);
  }
  void append(const udp_frames_t &o) {
    for (const udp_frame_t &f : o.frames) add(&f.to, f.tolen, o.bytes.data() + f.at, f.length);
  }
  bool empty() const { return frames.empty(); }
  void clear() {
    frames.clear();
    bytes.clear();
  }
};

std::atomic<bool> udp_runs{true};
int (*udp_sendmmsg)(int fd, mmsghdr *msgs, unsigned n, int flags) = sendmmsg;

namespace {

constexpr size_t CALL_MAX = 256;  // datagrams handed to one sendmmsg
// Sending is most of the server's work under load (a relay to each
// recipient is one datagram). Sent one by one, four senders were busy
// enough that frames waited ~2 ms for their turn, which the players' round
// trips and so the 16-frame windows could not absorb, and eight were
// needed. Sent in runs they cost a third less, and four, with larger runs
// and fewer threads taking cores from the receiving ones, did as well or
// better at 256 players x 30 moves/s and 1,000 x 10. An idle sender costs
// nothing.
constexpr int SENDERS = 4;
// A run of frames to one destination goes out as one datagram that the
// kernel cuts into the frames (UDP segmentation offload): the send path's
// cost is paid once for the run, and every frame still arrives as its own
// datagram. A queue that drains its backlog sends such runs. Every segment
// but the last has the length of the first; the limits are what every
// kernel with the option takes.
constexpr size_t RUN_SEGMENTS = 64;
constexpr size_t RUN_BYTES = 65000;  // within one IP datagram

bool same_peer(const udp_frame_t &a, const udp_frame_t &b) {
  return a.tolen == b.tolen && memcmp(&a.to, &b.to, a.tolen) == 0;
}

bool peer_before(const udp_frame_t &a, const udp_frame_t &b) {
  if (a.tolen != b.tolen) return a.tolen < b.tolen;
  return memcmp(&a.to, &b.to, a.tolen) < 0;
}

// The frames from first on that go out as one run: at least one.
size_t run_length(const udp_frames_t &b, const std::vector<uint32_t> &order, size_t first) {
  if (!udp_runs) return 1;
  const udp_frame_t &head = b.frames[order[first]];
  size_t n = 1, bytes = head.length;
  while (first + n < order.size() && n < RUN_SEGMENTS) {
    const udp_frame_t &f = b.frames[order[first + n]];
    if (!same_peer(head, f) || f.length > head.length || bytes + f.length > RUN_BYTES) break;
    bytes += f.length;
    n++;
    if (f.length < head.length) break;  // a shorter segment ends the run
  }
  return n;
}

// A kernel without the option refuses the run as a whole.
bool refuses_runs(int error) { return error == EIO || error == EINVAL || error == ENOPROTOOPT || error == EOPNOTSUPP; }

void send_all(const udp_frames_t &b) {
  struct run_t {
    size_t first, count;
    alignas(cmsghdr) uint8_t control[CMSG_SPACE(sizeof(uint16_t))];
  };
  thread_local std::array<mmsghdr, CALL_MAX> msgs;
  thread_local std::array<run_t, CALL_MAX> runs;
  thread_local std::vector<iovec> iov;
  thread_local std::vector<uint32_t> order;
  // Frames to one destination side by side, in the order they were added.
  order.resize(b.frames.size());
  for (size_t i = 0; i < order.size(); i++) order[i] = (uint32_t)i;
  if (udp_runs)
    std::stable_sort(order.begin(), order.end(),
                     [&](uint32_t x, uint32_t y) { return peer_before(b.frames[x], b.frames[y]); });
  iov.resize(order.size());
  for (size_t i = 0; i < order.size(); i++) {
    const udp_frame_t &f = b.frames[order[i]];
    iov[i] = {const_cast<uint8_t *>(b.bytes.data() + f.at), f.length};
  }
  for (size_t at = 0; at < order.size();) {
    size_t n = 0;
    for (size_t next = at; n < CALL_MAX && next < order.size(); n++) {
      run_t &r = runs[n];
      r.first = next;
      r.count = run_length(b, order, next);
      next += r.count;
      const udp_frame_t &f = b.frames[order[r.first]];
      msghdr &h = msgs[n].msg_hdr;
      h = {};
      h.msg_name = const_cast<void *>(static_cast<const void *>(&f.to));
      h.msg_namelen = f.tolen;
      h.msg_iov = &iov[r.first];
      h.msg_iovlen = r.count;
      if (r.count > 1) {
        h.msg_control = r.control;
        h.msg_controllen = sizeof r.control;
        cmsghdr *c = CMSG_FIRSTHDR(&h);
        c->cmsg_level = SOL_UDP;
        c->cmsg_type = UDP_SEGMENT;
        c->cmsg_len = CMSG_LEN(sizeof(uint16_t));
        uint16_t size = (uint16_t)f.length;
        memcpy(CMSG_DATA(c), &size, sizeof size);
      }
    }
    int sent = server_udp > 0 ? udp_sendmmsg(server_udp, msgs.data(), (unsigned)n, 0) : -1;
    if (sent < 0 && runs[0].count > 1 && refuses_runs(errno)) {
      // Sent one by one from now on.
      if (udp_runs.exchange(false)) log_msg(1, "udp segmentation offload refused, sending datagrams one by one");
      continue;
    }
    // A datagram or run the kernel refuses is lost as on the wire: the
    // queue sends it again.
    size_t done = sent > 0 ? (size_t)sent : 1;
    at = runs[done - 1].first + runs[done - 1].count;
  }
}

// A sender thread with the frames handed to it. Every destination has one
// sender, so that the frames to a player keep their order.
struct sender_t {
  std::mutex lock;
  std::condition_variable wake, idle;
  udp_frames_t pending;
  bool busy = false;
};

void sender_loop(sender_t *s) {
  udp_frames_t work;
  std::unique_lock<std::mutex> g(s->lock);
  for (;;) {
    s->wake.wait(g, [s] { return !s->pending.empty(); });
    std::swap(work, s->pending);
    s->busy = true;
    g.unlock();
    send_all(work);
    work.clear();
    g.lock();
    s->busy = false;
    if (s->pending.empty()) s->idle.notify_all();
  }
}

// Started on first use and never freed: the threads live as long as the
// process. None when they cannot be started; batches are then sent inline.
sender_t *senders() {
  static sender_t *s = [] {
    auto *all = new sender_t[SENDERS];
    try {
      for (int i = 0; i < SENDERS; i++) std::thread(sender_loop, &all[i]).detach();
    } catch (const std::system_error &) {
      log_msg(0, "unable to start udp sender thread");
      return (sender_t *)nullptr;  // the started ones wait for ever, unused
    }
    return all;
  }();
  return s;
}

size_t sender_of(const sockaddr_storage &to, socklen_t tolen) {
  uint32_t h = 2166136261u;
  const auto *p = reinterpret_cast<const uint8_t *>(&to);
  for (socklen_t i = 0; i < tolen; i++) h = (h ^ p[i]) * 16777619u;
  return h % SENDERS;
}

// This thread's open batch: the frames sent inline, or by sender for a
// hand-off.
struct open_batch_t {
  int depth = 0;
  bool handoff = false;
  udp_frames_t inline_frames;
  std::array<udp_frames_t, SENDERS> parts;
};

thread_local open_batch_t open_batch;

void hand_off(std::array<udp_frames_t, SENDERS> &parts) {
  sender_t *s = senders();
  for (int i = 0; i < SENDERS; i++) {
    udp_frames_t &part = parts[(size_t)i];
    if (part.empty()) continue;
    if (!s) {
      send_all(part);
    } else {
      std::lock_guard<std::mutex> g(s[i].lock);
      // The sender's emptied buffer comes back for the next batch.
      if (s[i].pending.empty()) {
        std::swap(s[i].pending, part);
        s[i].wake.notify_one();
      } else {
        s[i].pending.append(part);
      }
    }
    part.clear();
  }
}

}  // namespace

udp_batch_t::udp_batch_t(bool to_senders) {
  if (open_batch.depth++ == 0) open_batch.handoff = to_senders;  // an inner batch adds to the outer one
}

udp_batch_t::~udp_batch_t() {
  if (--open_batch.depth > 0) return;
  if (open_batch.handoff) {
    hand_off(open_batch.parts);
  } else if (!open_batch.inline_frames.empty()) {
    send_all(open_batch.inline_frames);
    open_batch.inline_frames.clear();
  }
}

bool udp_batch_add(const sockaddr_storage &to, socklen_t tolen, const uint8_t *frame, int length) {
  if (open_batch.depth == 0 || length <= 0 || length > YARV_MTU || tolen > sizeof(udp_frame_t::to)) return false;
  udp_frames_t &b = open_batch.handoff ? open_batch.parts[sender_of(to, tolen)] : open_batch.inline_frames;
  b.add(&to, tolen, frame, (size_t)length);
  return true;
}

bool udp_senders_wait(int wait_ms) {
  sender_t *s = senders();
  if (!s) return true;
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
  for (int i = 0; i < SENDERS; i++) {
    std::unique_lock<std::mutex> g(s[i].lock);
    if (!s[i].idle.wait_until(g, until, [&] { return s[i].pending.empty() && !s[i].busy; })) return false;
  }
  return true;
}
