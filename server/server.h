// The dedicated server: settings, process life cycle, log, clock, sockets
// and the TLS session server. The platform layer (platform.cpp, effects.cpp)
// and main live only in the orvs program; everything declared here is the
// orv_server library, which the tests link with their own platform layer.
//
// Threads: the main thread runs start-up, the loop and the stop; one accept
// thread; one detached thread per TLS connection, counted so that the stop
// can wait for them; one receiving thread per UDP socket of the port, joined
// by the stop; the UDP workers and senders (udp.h); one saver thread. The
// world state is guarded by state_lock (state.h), held for one request or
// snapshot at a time and never across network I/O, compression or a wait
// for a save.
#pragma once

#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "socket.h"
#include "state.h"

constexpr unsigned SERVER_BUILD = 2022360;
constexpr const char *SERVER_VERSION = "1.0beta";

// The command line; defaults as documented in the usage.
struct server_opts_t {
  bool foreground = false;                 // -f
  std::string port = "4433";               // -p, text
  std::string bind;                        // -b, empty: every address
  std::string admin;                       // -a, empty: none
  int maxplayers = 16;                     // -m, above 1
  std::string log;                         // -l
  std::string save;                        // -s, empty: no world state
  int autosave = 3600;                     // -S, 0 or less: off
  std::string translator;                  // -t
  std::string cert, key;                   // -c, -k; empty: the defaults
  bool regclosed = false;                  // -r
  bool launcher = false;                   // started by the terminal launcher
  int verbose = 0;                         // -v count
  std::string game;
};
extern server_opts_t server_opts;

// The administrator's address: 4 or 16 bytes, length 0 for none.
extern uint8_t server_admin[16];
extern int server_adminlen;

// Set by SIGINT and SIGTERM; the loop carries out the stop.
extern volatile sig_atomic_t server_stop_requested;

// --- Command line and process (args.cpp, start.cpp, loop.cpp) --------------

int server_main(int argc, char **argv);
// Reads the command line into server_opts: false when the usage is due.
bool server_parse(int argc, char **argv);
int server_args(int argc, char **argv);
void server_banner();
void server_usage();
int server_start();
[[noreturn]] void server_loop();
[[noreturn]] void server_stop();
// Unix seconds of the loop's start.
uint64_t server_started();

// --- Saves of the -s file (saver.cpp) -----------------------------------------

// Starts the saver thread, which from then on makes every save (nothing
// without -s). The loop runs it.
void saver_start();
// Ends the saver thread once what was asked is saved; later requests are
// saved by the threads that ask.
void saver_stop();
// Marks the state as wanted-saved for the changes made before the call and
// returns at once: the request's ticket, 0 without -s. An autosave logs as
// one when no other request shares its save.
uint64_t server_save_ask(bool autosave = false);
// Waits for the save that covers a ticket: true when it, or a later save,
// is on disk. The caller must not hold state_lock.
bool server_save_wait(uint64_t ticket);
// Asks and waits: 1 saved, or 0 (no -s file, nothing to save, or the write
// failed). The caller must not hold state_lock.
int server_save();
// Unix seconds of the last save, 0 none yet.
uint64_t server_saved();
// What the saves so far took.
struct server_save_figures_t {
  uint64_t saves = 0;
  state_save_times_t last;
  double longest_hold = 0;  // of the state lock, for a snapshot, ms
};
server_save_figures_t server_save_figures();

// --- Clock (clock.cpp) ------------------------------------------------------

// Starts the clock: main_ticks 0 from now on.
void server_clock_start();
// Refreshes main_ticks (monotonic) and the current second (wall clock).
void server_clock_read();
// Unix seconds of the last refresh.
uint64_t server_now();

// --- Scripts (script.cpp) ---------------------------------------------------

// The top value of the top frame's stack, left in place; 0 when there is no
// frame or its stack is empty ("stack underflow (attempt)" at trace level 1
// or more). Locks.
int32_t script_peek();

// --- Log (log.cpp) ----------------------------------------------------------

// Opens the -l file for appending; false when it cannot be.
bool log_open(const char *path);
void log_close();
// One line "\r<UTC time> <pid>: <message>\n" at level <= main_verbose, to
// standard output in the foreground, else the -l file, else nowhere.
void log_msg(int level, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
// The id that session lines begin with.
unsigned long log_tid();

// --- Sockets (bind.cpp) -----------------------------------------------------

extern net_ctx_t server_listener;
extern int server_udp;  // 0 when none
extern char server_bindaddr[46];
extern int server_port;

// Binds the TCP listener and the UDP socket on one address and port: 1, or
// 0 with nothing left open.
int server_bind(const char *host, const char *port);
void server_unbind();
// The k-th UDP socket of the port (0 is server_udp), 0 past the last, and
// how many there are.
int server_udp_socket(int k);
int server_udp_sockets();
// Without receiving threads: waits up to wait_ms for a datagram on the
// first socket, then takes what waits on each (udp_receive, udp.h).
void server_drain_udp(int wait_ms);

// --- TLS identity (identity.cpp) --------------------------------------------

// Loads the certificate and private key (DER), checks that they are a pair,
// seeds the random generator and prepares the server configuration: empty,
// or the "orvs: ..." line that explains the failure.
std::string tls_load(const std::string &cert, const std::string &key);
void tls_free();
// The configuration every session uses; none before tls_load.
const mbedtls_ssl_config *tls_config();
// Fills buf from the server's random generator: 0, or an error code.
int tls_random(void *unused, unsigned char *buf, size_t len);

// --- TLS sessions (tls.cpp, session.cpp) --------------------------------------

// At most tls_sessions_max connections are served at once, and at most
// tls_per_address of them from one address; more are closed at accept. The
// administrator's address is not held to either: it has tls_per_address
// sessions of its own past the cap. A session ends when its handshake takes
// longer than tls_handshake_ms, when it has waited for requests for
// tls_idle_ms in all, or when one read or write stalls for tls_timeout_ms.
extern int tls_sessions_max;
extern int tls_per_address;
extern int tls_handshake_ms;
extern int tls_idle_ms;
extern int tls_timeout_ms;
// A session holds a TLS context (its 16 KiB record buffers each way), the
// request and reply buffers and a thread: about 100 KiB, so the cap costs
// some 25 MiB when full.
constexpr int TLS_SESSIONS_DEFAULT = 256;
constexpr int TLS_PER_ADDRESS_DEFAULT = 8;
constexpr int TLS_HANDSHAKE_DEFAULT = 10000;
constexpr int TLS_IDLE_DEFAULT = 30000;
constexpr int TLS_TIMEOUT_DEFAULT = 15000;

// Starts the accept thread: false when it cannot be started.
bool tls_start();
// Stops accepting (the listener is shut down and the thread joined), ends
// every session's socket and waits up to wait_ms for the session threads:
// true when all of them ended.
bool tls_stop(int wait_ms);
// Sessions running now.
int tls_sessions();

// One connection's peer, handed from the accept thread to its session.
struct tls_conn_t {
  net_ctx_t ctx;
  uint8_t ip[16] = {};
  uint8_t family = 0;  // AF_INET or AF_INET6
};

// A reply to one request: bytes sent as they are, then an optional body.
struct tls_reply_t {
  std::string head;
  std::string body;
  bool more = false;     // the connection takes another request (hello)
  bool assets = false;   // the game data download follows
  int32_t registered = -1;  // user index of a new registration: saved before it is sent
};

// The deny list holds the address, also in its other form (IPv4 or IPv4
// seen mapped in IPv6), and it is not the administrator's. Locks.
bool server_denied(uint8_t family, const uint8_t *ip);
// Answers one request read from a connection (at most 2047 bytes); builds
// the reply under the state lock, except the compression of a log-in's
// state, which runs after it is let go, and sends nothing.
tls_reply_t tls_request(const tls_conn_t &conn, const uint8_t *req, size_t len);
// The reply once what it reports is on disk: a registration waits for the
// save that holds the new account, and is refused when that save fails, so
// that no player is told of an account a crash could still lose. Locks.
tls_reply_t tls_saved(tls_reply_t rep);
// The game data from byte 64 up to the first map, in writes of at most
// 16384 bytes through send, then its CRC-32: false when a read came short
// or a write failed.
bool tls_send_assets(const std::function<bool(const uint8_t *, size_t)> &send);
// The administration API's whole answer to a "GET " request: the not-found
// reply unless the peer is the administrator and the path is known. Locks.
std::string admin_request(const uint8_t *req, size_t len, const tls_conn_t &conn);
// The peer is the -a address, also an IPv4 one seen as IPv4-mapped IPv6.
bool admin_peer_ok(const uint8_t *ip, uint8_t family);
// Text for inside a JSON string: '"', '\\' and control bytes escaped.
// Bytes that are not part of a well-formed UTF-8 character become U+FFFD.
std::string admin_json(std::string_view s);
// Decodes one query value in place ("%hh", '+' as a blank; at most 256
// bytes, up to NUL, '&', blank or LF), NUL-terminates it and returns the
// position after it: past a '&' or blank that ended it, else at its end.
char *web_decode(char *s);
// "HTTP/1.0 404 Not found", logged.
std::string admin_not_found();

// --- Users (upkeep.cpp) -------------------------------------------------------

struct user_t;
// The first 8 bytes of its hash are not all zero.
bool server_has_password(const user_t &u);
// Logs u out at now: the logout time set, its address, family and UDP port
// cleared. Caller holds state_lock.
void server_log_out(user_t &u, uint64_t now);

// Logs out users silent for more than 10 seconds, removes password-less
// accounts older than a day that are not logged in, and returns the number
// of users online. now 0: the current second. Removals wait while any UDP
// worker runs (they shift the indices workers hold). Locks.
int server_upkeep(uint64_t now);
// The last upkeep put off a removal because workers were running.
bool server_removal_waits();
// The registration values a message carries, as the game allows them: one
// per entity value slot. Primaries are taken clamped to 0..99999,
// variables are rebuilt from their defaults and the chosen options' set
// effects, formulas are left to user_add. Caller holds state_lock.
std::vector<int32_t> server_reg_values(const std::vector<int32_t> &opts, const std::vector<int32_t> &sent);
