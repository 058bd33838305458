// A simulated player's UDP side, for the server tests and the load tool: it
// logs a user in over TLS (registering it first when asked), says the UDP
// hello from its own loopback address, and then sends and receives game
// messages through its own queue, scrambled with the session key. Every
// receive has a time-out. One client is used by one thread at a time.
#pragma once

#include <netinet/in.h>

#include <chrono>
#include <functional>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "client.h"
#include "proto.h"
#include "yarv.h"

struct play_opts {
  const char *from = "127.0.0.1";  // source address of TLS and UDP (any 127.x.y.z)
  bool reg = true;                 // register the user first (else log in)
  const char *password = "secret";
  char lang[2] = {'e', 'n'};
  const char *game_id = "SERVERTEST000001";
  std::vector<int32_t> opts = {1 << 8, 0};  // registration: mage, plain
  std::vector<int32_t> attrs = {2, 2};
};

// Subtype filters of next and all: any message of the type, or the empty
// NET_UPDATE.
constexpr int PLAY_ANY = -2, PLAY_KEEPALIVE = -1;

struct play_msg {
  bytes_t msg;  // word and body
  std::chrono::steady_clock::time_point at;
  int type() const { return msg.empty() ? -1 : msg[0] & 31; }
  // The subtype of a NET_UPDATE, -1 for a keep-alive or another type.
  int sub() const { return type() == NET_UPDATE && msg.size() > 2 ? msg[2] : -1; }
};

struct play_client {
  int fd = -1;
  sockaddr_in server{};
  login_result login;
  yarv_t q;
  std::vector<play_msg> got;  // every message popped, in order
  size_t datagrams = 0;       // datagrams received
  bool mute = false;          // sends nothing, not even acknowledgements (a player gone)

  play_client();
  ~play_client();
  play_client(const play_client &) = delete;
  play_client &operator=(const play_client &) = delete;

  // Logs name in on the server's port and completes the UDP hello (resent
  // until echoed): false when any step fails within wait_ms.
  bool join(int port, const std::string &name, const play_opts &o = {}, int wait_ms = 5000);
  // Sends a message of type with body (the word is built).
  bool send(int type, const bytes_t &body);
  // Sends a whole message as it is (word included).
  bool send_raw(const bytes_t &msg);
  // Takes every datagram that arrives for up to ms (at least one poll).
  void pump(int ms);
  // Takes the datagrams waiting now, without waiting.
  void take();
  // Takes the datagrams waiting now, many to a call, and hands each message
  // popped to on_msg instead of keeping it (the load tool's receive path).
  void take(const std::function<void(const uint8_t *msg, int length)> &on_msg);
  // The next message of type (and NET_UPDATE subtype or PLAY_KEEPALIVE) not
  // yet returned by next, waiting up to ms for it.
  std::optional<play_msg> next(int type, int ms = 3000, int sub = PLAY_ANY);
  // Messages of type (and subtype) received so far, returned by next or not.
  std::vector<play_msg> all(int type, int sub = PLAY_ANY) const;
  // Forgets the messages received so far.
  void forget();

  // The queue's transmit hook for this client.
  int xmit(const uint8_t *frame, int length);

 private:
  std::vector<bool> returned;  // per message of got: handed out by next
  uint32_t last_resend = 0;    // main_ticks of the last resend of unacknowledged frames
  // Unscrambles and pushes a datagram, handing every message it releases
  // to on_msg.
  void on_datagram(uint8_t *d, int n, const std::function<void(const uint8_t *msg, int length)> &on_msg);
  // Waits up to ms for a datagram and takes what is waiting then.
  bool take_within(int ms);
};

// Message bodies as the player builds them.
bytes_t play_move(int32_t map, uint16_t x, uint16_t y, uint8_t dir);
bytes_t play_i32(int32_t v);
