// Batches of outgoing datagrams: frames a thread sends while its batch is
// open are copied into it and leave together, with as few sendmmsg calls as
// the kernel allows, when the batch closes after the state lock is released.
#include <sys/socket.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "server.h"
#include "udp.h"
#include "yarv.h"

// One datagram; its bytes are in the batch's buffer.
struct udp_frame_t {
  sockaddr_storage to;
  socklen_t tolen;
  size_t at, length;
};

namespace {

constexpr size_t CALL_MAX = 256;  // datagrams handed to one sendmmsg

thread_local std::vector<udp_frame_t> *open_batch = nullptr;
thread_local std::vector<uint8_t> open_bytes;  // the frames' bytes, one after the other

void send_all(std::vector<udp_frame_t> &frames) {
  std::vector<mmsghdr> msgs(std::min(frames.size(), CALL_MAX));
  std::vector<iovec> iov(msgs.size());
  for (size_t at = 0; at < frames.size();) {
    size_t n = std::min(frames.size() - at, CALL_MAX);
    for (size_t i = 0; i < n; i++) {
      udp_frame_t &f = frames[at + i];
      iov[i] = {open_bytes.data() + f.at, f.length};
      msgs[i] = {};
      msgs[i].msg_hdr.msg_name = &f.to;
      msgs[i].msg_hdr.msg_namelen = f.tolen;
      msgs[i].msg_hdr.msg_iov = &iov[i];
      msgs[i].msg_hdr.msg_iovlen = 1;
    }
    int sent = server_udp > 0 ? sendmmsg(server_udp, msgs.data(), (unsigned)n, 0) : -1;
    // A datagram the kernel refuses is lost as on the wire: the queue sends
    // it again.
    at += sent > 0 ? (size_t)sent : 1;
  }
  frames.clear();
  open_bytes.clear();
}

}  // namespace

udp_batch_t::udp_batch_t() {
  if (open_batch) return;  // the outer batch takes the frames
  frames = new std::vector<udp_frame_t>;
  frames->reserve(64);
  open_batch = frames;
}

udp_batch_t::~udp_batch_t() {
  if (!frames) return;
  open_batch = nullptr;
  send_all(*frames);
  delete frames;
}

bool udp_batch_add(const sockaddr_storage &to, socklen_t tolen, const uint8_t *frame, int length) {
  if (!open_batch || length <= 0 || length > YARV_MTU) return false;
  udp_frame_t &f = open_batch->emplace_back();
  f.to = to;
  f.tolen = tolen;
  f.at = open_bytes.size();
  f.length = (size_t)length;
  open_bytes.insert(open_bytes.end(), frame, frame + length);
  return true;
}
