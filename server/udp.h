// UDP play of the server (udp.cpp): sending a game message to a user through
// its queue and taking in each received datagram. The state lock guards the
// user records and their queues; udp_push takes it itself and sends its
// answers and saves after releasing it.
#pragma once

#include <sys/socket.h>

#include <cstdint>

// Queues the message word + body for user u: -1 for no such user, a body
// outside 0..1274, no socket or a user without UDP address; else what
// yarv_send gives (-2 refused: a body above 1272 does not fit a frame).
// Locks.
int udp_send(int u, int type, const void *body, int length);
// One datagram from src: the UDP hello binds the logged-in user's port and
// is echoed; anything else is unscrambled into the queue of the user at that
// address and port. Dropped when it comes from a denied address. Locks.
void udp_push(const sockaddr_storage &src, uint8_t *dgram, int length);
