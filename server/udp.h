// UDP play of the server: sending a game message to a user through its
// queue and taking in each received datagram (udp.cpp); the per-user
// workers that carry out the messages, their scheduling by the main loop and
// the keep-alive (worker.cpp).
//
// The state lock guards the user records and their queues. It is taken for
// one queue operation (a queue may send an acknowledgement or a frame on the
// non-blocking socket, which never waits) and for one popped message; replies
// and relays are built under it and queued after it is released, saves and
// translations happen without it.
#pragma once

#include <sys/socket.h>

#include <cstdint>

// Queues the message word + body for user u: -1 for no such user, a body
// outside 0..1274, no socket or a user without UDP address; else what
// yarv_send gives (0 held back until the window opens, -2 refused: a body
// above 1272 does not fit a frame, or the backlog is full). Locks.
int udp_send(int u, int type, const void *body, int length);
// Queues a whole message (word included) for user u as it is: what
// udp_send gives. Locks.
int udp_relay(int u, const uint8_t *msg, int length);
// One datagram from src: the UDP hello binds the logged-in user's port and
// is echoed; anything else is unscrambled into the queue of the user at that
// address and port. Dropped when it comes from a denied address. Locks.
void udp_push(const sockaddr_storage &src, uint8_t *dgram, int length);

// The worker of user s: pops and carries out its messages while the next one
// is ready, and ends when none is (or the user is no longer logged in).
// Clears the user's running mark at its end.
void udp_pop(int s);
// The main loop's start of workers: one for each logged-in user with a UDP
// port whose next message is ready and that has none running. Locks.
void udp_start_workers();
// Workers running now.
int udp_workers();
// Waits up to wait_ms for every worker to end: true when none runs.
bool udp_workers_wait(int wait_ms);
// The empty NET_UPDATE to every logged-in user with a UDP port silent for
// more than 5 seconds. Locks.
void udp_keepalive(uint64_t now);
// Quest changes ask for a save; the main loop does it at most once a
// second: true when one was asked since the last call.
bool udp_save_due();
