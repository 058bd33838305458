// UDP play of the server: sending a game message to a user through its
// queue and taking in each received datagram (udp.cpp); the receiving
// threads, one per socket of the port (udp_recv.cpp); carrying out the
// messages on the receiving thread or, when one has work after the lock,
// on a per-user worker, and the keep-alive (worker.cpp).
//
// The state lock guards the user records and their queues. It is taken for
// one queue operation, for one popped message with its replies and relays,
// and for one receiving pass (the datagrams taken in one call and the
// messages they made ready). Where frames are sent by the play code (a
// receiving pass, a worker's message, its map pieces and translated lines,
// the keep-alives) they are batched and written to the socket after the
// lock is released; a single send from elsewhere goes out at once on the
// non-blocking socket, which never waits.
// Saves and translations happen without the lock.
#pragma once

#include <sys/socket.h>

#include <atomic>
#include <cstdint>
#include <vector>

struct user_t;

// Frames sent on this thread while a batch is open (net_xmit) are
// collected, scrambled, and leave together when it closes, so that queue
// operations under the state lock only copy memory and the socket is
// written after the lock is released: open the batch before taking the
// lock. An inner batch adds to the outer one. With to_senders the frames go
// to the sender threads (one per destination, so a player's frames keep
// their order) and the closing thread does not wait for the socket. A
// frame the kernel refuses is lost as on the wire; its queue sends it again.
// A thread's batch buffers are kept from one batch to the next.
struct udp_batch_t {
  explicit udp_batch_t(bool to_senders = false);
  ~udp_batch_t();
  udp_batch_t(const udp_batch_t &) = delete;
  udp_batch_t &operator=(const udp_batch_t &) = delete;
};
// Takes a frame for this thread's open batch: false when none is open.
bool udp_batch_add(const sockaddr_storage &to, socklen_t tolen, const uint8_t *frame, int length);
// True while the kernel takes a run of frames to one destination as one
// segmented send; cleared for good the first time it refuses one (an old
// kernel), after which every frame is sent alone. Tests set it.
extern std::atomic<bool> udp_runs;
// The call that hands datagrams to the kernel; tests stand in for a kernel
// that refuses segmented sends.
extern int (*udp_sendmmsg)(int fd, mmsghdr *msgs, unsigned n, int flags);
// Waits up to wait_ms until the sender threads have sent everything handed
// to them: true when they have.
bool udp_senders_wait(int wait_ms);

// Queues the message word + body for user u: -1 for no such user, a body
// outside 0..1274, no socket or a user without UDP address; else what
// yarv_send gives (0 held back until the window opens, -2 refused: a body
// above 1272 does not fit a frame, or the backlog is full). Locks.
int udp_send(int u, int type, const void *body, int length);
// Queues a whole message (word included) for user u as it is: what
// udp_send gives. Locks.
int udp_relay(int u, const uint8_t *msg, int length);
// Queues a whole message for the bound user r: what udp_send gives. Caller
// holds state_lock.
int udp_relay_to(user_t &r, const uint8_t *msg, int length);
// Asks for the cache lines a relay to r reads: step 0 the record, 1 its
// queue's counters, 2 the slot they name. Each step reads what the one
// before it fetched, so a relay to many users takes each step for all of
// them before the next. Caller holds state_lock.
constexpr int UDP_PREFETCH_STEPS = 3;
void udp_relay_prefetch(const user_t &r, int step);
// What taking datagrams leaves to do: the users whose next payload became
// ready, and a save once the lock is released.
struct udp_pass_t {
  std::vector<user_t *> ready;  // in arrival order, each at most once in a row
  bool save = false;
};
// One datagram from src: the UDP hello binds the logged-in user's port and
// is echoed (with the open batch, if any); anything else is unscrambled
// into the queue of the user at that address and port. Dropped when it
// comes from a denied address. Locks.
void udp_take(const sockaddr_storage &src, uint8_t *dgram, int length, udp_pass_t &pass);
// udp_take, then the ready users are left to the main loop's start of
// workers and the save is done. Locks.
void udp_push(const sockaddr_storage &src, uint8_t *dgram, int length);
// Waits up to wait_ms for datagrams on fd and takes those waiting (at most
// 64), then carries out the messages they made ready on this thread: all
// under one hold of the state lock, the frames leaving once it is
// released. A user whose worker runs is left to it, and a message with
// work after the lock (map pieces, translations, saves) hands its user to
// a worker, so that every user's messages keep their order.
void udp_receive(int fd, int wait_ms);
// Carries out the ready messages of these users on the calling thread, as
// udp_receive does. Caller holds state_lock.
void udp_run_ready(std::vector<user_t *> &users);
// One receiving thread per socket of the port: false when none could be
// started (the main loop then receives itself).
bool udp_receivers_start();
// Ends and joins the receiving threads.
void udp_receivers_stop();

// The worker of user s, on the calling thread: pops and carries out its
// messages while the next one is ready, and ends when none is (or the user
// is no longer logged in).
void udp_pop(int s);
// The main loop's start of workers: one for each logged-in user with a UDP
// port whose next message became ready and that has none queued or running.
// Workers run on a pool of threads. Locks.
void udp_start_workers();
// Workers queued or running now.
int udp_workers();
// Waits up to wait_ms for every worker to end: true when none runs.
bool udp_workers_wait(int wait_ms);
// No worker starts any more; the idle pool threads end.
void udp_workers_end();
// The empty NET_UPDATE to every logged-in user with a UDP port silent for
// more than 5 seconds. Locks.
void udp_keepalive(uint64_t now);
// Quest changes ask for a save; the main loop does it at most once a
// second: true when one was asked since the last call.
bool udp_save_due();
