// Receiving datagrams: the port has one socket per receiving thread
// (SO_REUSEPORT), and the kernel steers every sender's datagrams to one of
// them, so that each user's datagrams are taken in order on one thread.
// A thread takes what waits on its socket in one call and carries out the
// messages it made ready in the same hold of the state lock; the frames
// leave through the sender threads.
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "server.h"
#include "state.h"
#include "udp.h"

namespace {

constexpr int RECV_MAX = 64;      // datagrams taken in one call
constexpr int DGRAM_ROOM = 1536;  // past the largest frame: a longer one is cut and refused
constexpr int POLL_MS = 10;       // how soon a receiving thread sees the stop

std::atomic<bool> stopping{false};
std::vector<std::thread> threads;  // main thread only

void receive_loop(int fd) {
  while (!stopping) udp_receive(fd, POLL_MS);
}

}  // namespace

void udp_receive(int fd, int wait_ms) {
  if (fd <= 0) return;
  pollfd p{fd, POLLIN, 0};
  if (poll(&p, 1, wait_ms) <= 0) return;
  // Kept per thread: a pass allocates nothing.
  thread_local std::vector<uint8_t> room((size_t)RECV_MAX * DGRAM_ROOM);
  thread_local mmsghdr msgs[RECV_MAX];
  thread_local iovec iov[RECV_MAX];
  thread_local sockaddr_storage from[RECV_MAX];
  thread_local udp_pass_t pass;
  for (int i = 0; i < RECV_MAX; i++) {
    iov[i] = {room.data() + (size_t)i * DGRAM_ROOM, DGRAM_ROOM};
    msgs[i] = {};
    msgs[i].msg_hdr.msg_name = &from[i];
    msgs[i].msg_hdr.msg_namelen = sizeof from[i];
    msgs[i].msg_hdr.msg_iov = &iov[i];
    msgs[i].msg_hdr.msg_iovlen = 1;
  }
  int n = recvmmsg(fd, msgs, RECV_MAX, MSG_DONTWAIT, nullptr);
  if (n <= 0) return;
  pass.ready.clear();
  pass.save = false;
  {
    // The acknowledgements, resends and relays of the whole pass leave
    // together, sent by the sender threads.
    udp_batch_t batch(true);
    std::lock_guard<std::recursive_mutex> g(state_lock);
    for (int i = 0; i < n; i++) {
      int length = (msgs[i].msg_hdr.msg_flags & MSG_TRUNC) ? DGRAM_ROOM : (int)msgs[i].msg_len;
      udp_take(from[i], static_cast<uint8_t *>(iov[i].iov_base), length, pass);
    }
    udp_run_ready(pass.ready);
  }
  if (pass.save) server_save_ask();
}

bool udp_receivers_start() {
  stopping = false;
  for (int k = 0; server_udp_socket(k) > 0; k++) {
    try {
      threads.emplace_back(receive_loop, server_udp_socket(k));
    } catch (const std::system_error &) {
      log_msg(0, "unable to start udp receiving thread");
      break;
    }
  }
  // A socket without its thread would hold its share of the players.
  if (threads.size() == (size_t)server_udp_sockets()) return true;
  udp_receivers_stop();
  return false;
}

void udp_receivers_stop() {
  stopping = true;
  for (std::thread &t : threads) t.join();
  threads.clear();
}
