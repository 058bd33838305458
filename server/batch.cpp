// Batches of outgoing datagrams: frames a thread sends while its batch is
// open are copied into it and leave together, with as few sendmmsg calls as
// the kernel allows, when the batch closes after the state lock is released.
// The main loop's batches go to sender threads, so that its thread goes back
// to the socket at once: on loopback a send also does the receiver's work.
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "server.h"
#include "udp.h"
#include "yarv.h"

// One datagram; its bytes are in its batch's buffer.
struct udp_frame_t {
  sockaddr_storage to;
  socklen_t tolen;
  size_t at, length;
};

struct udp_frames_t {
  std::vector<udp_frame_t> frames;
  std::vector<uint8_t> bytes;  // the frames' bytes, one after the other
  void add(const sockaddr_storage &to, socklen_t tolen, const uint8_t *data, size_t length) {
    frames.push_back({to, tolen, bytes.size(), length});
    bytes.insert(bytes.end(), data, data + length);
  }
};

namespace {

constexpr size_t CALL_MAX = 256;  // datagrams handed to one sendmmsg
constexpr int SENDERS = 4;

thread_local udp_frames_t *open_batch = nullptr;

void send_all(const udp_frames_t &b) {
  std::vector<mmsghdr> msgs(std::min(b.frames.size(), CALL_MAX));
  std::vector<iovec> iov(msgs.size());
  for (size_t at = 0; at < b.frames.size();) {
    size_t n = std::min(b.frames.size() - at, CALL_MAX);
    for (size_t i = 0; i < n; i++) {
      const udp_frame_t &f = b.frames[at + i];
      iov[i] = {const_cast<uint8_t *>(b.bytes.data() + f.at), f.length};
      msgs[i] = {};
      msgs[i].msg_hdr.msg_name = const_cast<sockaddr_storage *>(&f.to);
      msgs[i].msg_hdr.msg_namelen = f.tolen;
      msgs[i].msg_hdr.msg_iov = &iov[i];
      msgs[i].msg_hdr.msg_iovlen = 1;
    }
    int sent = server_udp > 0 ? sendmmsg(server_udp, msgs.data(), (unsigned)n, 0) : -1;
    // A datagram the kernel refuses is lost as on the wire: the queue sends
    // it again.
    at += sent > 0 ? (size_t)sent : 1;
  }
}

// A sender thread with its queue of batches. Every destination has one
// sender, so that the frames to a player keep their order.
struct sender_t {
  std::mutex lock;
  std::condition_variable wake, idle;
  std::deque<udp_frames_t> jobs;
  bool busy = false;
};

void sender_loop(sender_t *s) {
  std::unique_lock<std::mutex> g(s->lock);
  for (;;) {
    s->wake.wait(g, [s] { return !s->jobs.empty(); });
    udp_frames_t b = std::move(s->jobs.front());
    s->jobs.pop_front();
    s->busy = true;
    g.unlock();
    send_all(b);
    g.lock();
    s->busy = false;
    if (s->jobs.empty()) s->idle.notify_all();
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

size_t sender_of(const udp_frame_t &f) {
  uint32_t h = 2166136261u;
  const auto *p = reinterpret_cast<const uint8_t *>(&f.to);
  for (socklen_t i = 0; i < f.tolen; i++) h = (h ^ p[i]) * 16777619u;
  return h % SENDERS;
}

void hand_off(udp_frames_t &b) {
  sender_t *s = senders();
  if (!s) {
    send_all(b);
    return;
  }
  std::array<udp_frames_t, SENDERS> parts;
  for (const udp_frame_t &f : b.frames) parts[sender_of(f)].add(f.to, f.tolen, b.bytes.data() + f.at, f.length);
  for (int i = 0; i < SENDERS; i++) {
    if (parts[(size_t)i].frames.empty()) continue;
    std::lock_guard<std::mutex> g(s[i].lock);
    s[i].jobs.push_back(std::move(parts[(size_t)i]));
    s[i].wake.notify_one();
  }
}

}  // namespace

udp_batch_t::udp_batch_t(bool to_senders) : handoff(to_senders) {
  if (open_batch) return;  // the outer batch takes the frames
  frames = new udp_frames_t;
  frames->frames.reserve(64);
  open_batch = frames;
}

udp_batch_t::~udp_batch_t() {
  if (!frames) return;
  open_batch = nullptr;
  if (!frames->frames.empty()) {
    if (handoff)
      hand_off(*frames);
    else
      send_all(*frames);
  }
  delete frames;
}

bool udp_batch_add(const sockaddr_storage &to, socklen_t tolen, const uint8_t *frame, int length) {
  if (!open_batch || length <= 0 || length > YARV_MTU) return false;
  open_batch->add(to, tolen, frame, (size_t)length);
  return true;
}

bool udp_senders_wait(int wait_ms) {
  sender_t *s = senders();
  if (!s) return true;
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
  for (int i = 0; i < SENDERS; i++) {
    std::unique_lock<std::mutex> g(s[i].lock);
    if (!s[i].idle.wait_until(g, until, [&] { return s[i].jobs.empty() && !s[i].busy; })) return false;
  }
  return true;
}
