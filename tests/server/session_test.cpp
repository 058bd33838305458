// The TLS session server in process: hello, log-in and registration with
// their refusals, the session fields, registration values and start
// scripts, the deny list, time-outs and deadlines, the session cap and the
// limit per address, and the stop.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>

#include "fixture.h"
#include "platform.h"
#include "reader.h"
#include "script.h"

namespace {

using Session = ServerTest;

// A raw connection reads 0 (closed by the server) before its own time-out.
bool closed_by_server(int fd) {
  char c;
  ssize_t n = read(fd, &c, 1);
  return n == 0;
}

// A log-in carries the state (every ground override with it): it is
// compressed with the state lock free, and the session still arrives.
TEST_F(Session, LogInStateIsPackedWithTheLockFree) {
  serve();
  static std::atomic<int> packs{0}, locked{0};
  packs = locked = 0;
  state_pack_step = [] {
    packs++;
    std::thread([] {
      if (!state_lock.try_lock()) {
        locked++;
        return;
      }
      state_lock.unlock();
    }).join();
  };
  login_result a = client_login(port, reg("Ann"));
  login_result b = client_login(port, login("Ann"));
  state_pack_step = nullptr;
  ASSERT_TRUE(a.ok());
  ASSERT_TRUE(b.ok());
  EXPECT_GE(packs, 2);
  EXPECT_EQ(locked, 0);
}

TEST_F(Session, HellosThenLogin) {
  serve();
  ASSERT_TRUE(client_login(port, reg("Ann")).ok());
  tls_client c;
  ASSERT_TRUE(c.connect(port));
  for (int i = 0; i < 3; i++) {
    auto reply = client_hello(c);
    ASSERT_TRUE(reply) << i;
    uint64_t size = 0;
    ASSERT_TRUE(net_hello_reply_parse(*reply, &size));
    EXPECT_EQ(size, game_datasize(game));
    EXPECT_EQ(0, memcmp(reply->data() + 16, game.hdr + 16, 40));
  }
  login_result r = client_login(c, login("Ann"));
  ASSERT_TRUE(r.ok());
  // The blob is a whole world-state blob: its CRC closes it.
  ASSERT_GE(r.blob.size(), 8u);
  EXPECT_EQ(rd_t(r.blob.data() + r.blob.size() - 4, 4).u32(), crc32(0, r.blob.data(), (uInt)r.blob.size() - 4));
  EXPECT_TRUE(c.read_all().empty());  // then the server closes
}

TEST_F(Session, SessionFields) {
  serve();
  login_result a = client_login(port, reg("Ann"));
  ASSERT_TRUE(a.ok());
  user_t *u = user("Ann");
  ASSERT_TRUE(u);
  EXPECT_EQ(u->net.family, AF_INET);
  const uint8_t loopback[16] = {127, 0, 0, 1};
  EXPECT_EQ(0, memcmp(u->net.addr, loopback, 16));
  EXPECT_EQ(u->net.port, 0);
  EXPECT_EQ(u->logout, 0u);
  EXPECT_EQ(0, memcmp(u->net.key, a.session.key, NET_KEY_SIZE));
  EXPECT_EQ(0, memcmp(u->net.token, a.session.token, NET_TOKEN_SIZE));
  login_result b = client_login(port, login("Ann"));
  ASSERT_TRUE(b.ok());
  EXPECT_NE(0, memcmp(a.session.key, b.session.key, NET_KEY_SIZE));
  EXPECT_NE(0, memcmp(a.session.token, b.session.token, NET_TOKEN_SIZE));
  EXPECT_EQ(0, memcmp(u->net.token, b.session.token, NET_TOKEN_SIZE));
}

TEST_F(Session, Language) {
  serve();
  const std::vector<std::pair<std::string, std::string>> cases = {{"de", "de"}, {"FR", "fr"}, {"1x", "en"}, {"\"\\", "en"}};
  int n = 0;
  for (auto &[sent, kept] : cases) {
    net_login_t m = reg("U" + std::to_string(n++));
    memcpy(m.lang, sent.data(), 2);
    ASSERT_TRUE(client_login(port, m).ok()) << sent;
    EXPECT_EQ(std::string(user(m.name)->lang, 2), kept) << sent;
  }
}

// A refused request changes nobody's session; reason 0 unless full.
TEST_F(Session, Refusals) {
  serve();
  ASSERT_TRUE(client_login(port, reg("Ann")).ok());
  ASSERT_TRUE(client_login(port, reg("Bob")).ok());
  ASSERT_GE(user_add("Reserved", nullptr, nullptr, nullptr), 0);  // no password
  user("Bob")->banned = 1;
  net_login_t zero = login("Reserved", nullptr);
  net_login_t zero_prefix = login("Ann");
  memset(zero_prefix.hash, 0, 8);
  const std::vector<std::pair<const char *, net_login_t>> cases = {
      {"wrong password", login("Ann", "guess")},
      {"unknown user", login("Nobody")},
      {"banned user", login("Bob")},
      {"password-less account", zero},
      {"zero-prefixed hash", zero_prefix},
      {"name taken", reg("Ann")},
      {"option out of range", reg("Cy", "pw", {5 << 8, 0})},
      {"primary above the maximum", reg("Cy", "pw", {1 << 8, 0}, {6, 0})},
      {"primaries below the pool", reg("Cy", "pw", {1 << 8, 0}, {1, 1})},
      {"requirement not met", reg("Cy", "pw", {0, 0}, {0, 4})},
  };
  for (auto &[what, m] : cases) EXPECT_EQ(client_login(port, m).refused, 0) << what;
  EXPECT_FALSE(user("Cy"));

  world.regclosed = 1;
  EXPECT_EQ(client_login(port, reg("Dee")).refused, 0);
  EXPECT_FALSE(user("Dee"));

  // Shorter than a hash and a one-byte name.
  tls_client c;
  ASSERT_TRUE(c.connect(port));
  bytes_t shortmsg(37, 'a');
  wr_le(shortmsg.data(), net_word(37, NET_LOGIN), 2);
  ASSERT_TRUE(c.send(shortmsg));
  uint8_t reply[4];
  ASSERT_TRUE(c.read_exact(reply, 4));
  EXPECT_EQ(net_refused_parse(reply), 0);
}

TEST_F(Session, FullServerSaysSoWhateverTheCredentials) {
  serve();
  server_opts.maxplayers = 2;
  ASSERT_TRUE(client_login(port, reg("Ann")).ok());
  ASSERT_TRUE(client_login(port, reg("Bob")).ok());
  ASSERT_TRUE(client_login(port, reg("Cy")).refused == 1);
  EXPECT_EQ(client_login(port, login("Ann")).refused, 1);
  EXPECT_EQ(client_login(port, login("Ann", "guess")).refused, 1);
}

// The log-in counts as seen: the next upkeep keeps the user online until
// its first datagram is due.
TEST_F(Session, LoginSetsLastSeen) {
  serve();
  ASSERT_TRUE(client_login(port, reg("Ann")).ok());
  user_t *u = user("Ann");
  uint64_t seen = u->lastseen;
  EXPECT_GE(seen + 2, server_now());
  EXPECT_EQ(server_upkeep(seen + 10), 1);
  EXPECT_EQ(u->logout, 0u);
  EXPECT_EQ(server_upkeep(seen + 11), 0);
  EXPECT_EQ(u->logout, seen + 11);
  EXPECT_EQ(u->net.family, 0);
  // A log-in later renews it.
  ASSERT_TRUE(client_login(port, login("Ann")).ok());
  EXPECT_EQ(server_upkeep(u->lastseen + 5), 1);
}

TEST_F(Session, RegistrationValuesAreRebuilt) {
  serve();
  // Warrior (needs str 2, sets hp 9); a sent hp of 99 and power of 50 are
  // not taken.
  ASSERT_TRUE(client_login(port, reg("Ann", "pw", {0 << 8 | 3, 1 << 8}, {3, 1, 99, 50})).ok());
  user_t *u = user("Ann");
  ASSERT_TRUE(u);
  EXPECT_EQ(u->ent.values, (std::vector<int32_t>{3, 1, HP_WARRIOR, 4}));
  EXPECT_EQ(u->options, (std::vector<int32_t>{3, 1 << 8}));
  ASSERT_EQ(u->ent.inv.size(), 1u);
  EXPECT_EQ(u->ent.inv[0].obj, 1);
  // Mage: hp stays at its default.
  ASSERT_TRUE(client_login(port, reg("Bob", "pw", {1 << 8, 0}, {2, 2, -7, 0})).ok());
  EXPECT_EQ(user("Bob")->ent.values, (std::vector<int32_t>{2, 2, HP_DEFAULT, 4}));
}

TEST_F(Session, RegistrationCutAt2047Bytes) {
  serve({.extra_vars = 600});
  // Slots: str 0, the 600 variables 1-600, dex 601. Dex lies past the cut.
  std::vector<int32_t> attrs(604, 77);
  attrs[0] = 5;
  attrs[601] = 3;
  net_login_t m = reg("Ann", "pw", {1 << 8, 0}, attrs);
  ASSERT_EQ(net_login_build(m).size(), 2047u);
  ASSERT_TRUE(client_login(port, m).ok());
  const std::vector<int32_t> &v = user("Ann")->ent.values;
  ASSERT_EQ(v.size(), 604u);
  EXPECT_EQ(v[0], 5);
  EXPECT_EQ(v[1], 1);    // variables keep their defaults
  EXPECT_EQ(v[601], 0);  // not received
  EXPECT_EQ(v[603], 5);  // power = str + dex
}

TEST_F(Session, StartScriptThatYieldsIsDrivenToItsEnd) {
  // 250 backward jumps yield twice before the script sets hp.
  serve({.start = "PUSH8 0\nPOP a\nl: PUSH a\nPUSH8 1\nADD\nPOP a\nPUSH a\nPUSH16 250\nLT\nJZ done\nJMP l\n"
                  "done: PUSH8 42\nPOPA hp\nEND"});
  ASSERT_TRUE(client_login(port, reg("Ann")).ok());
  EXPECT_EQ(user("Ann")->ent.values[SLOT_HP], 42);
  EXPECT_EQ(script_depth, 0);
}

TEST_F(Session, StartScriptThatNeverEndsLeavesNoFrame) {
  serve({.start = "l: JMP l"});
  server_opts.maxplayers = 100;
  for (int i = 0; i < 40; i++) {
    ASSERT_TRUE(client_login(port, reg("U" + std::to_string(i))).ok()) << i;
    ASSERT_EQ(script_depth, 0) << i;
  }
  // Scripts still run.
  uint8_t code[] = {37, 7, 0};  // PUSH8 7, END
  EXPECT_EQ(script_run(script_context(0, 0, SCRIPT_CTX_TIMER), code, sizeof code, 0, nullptr, nullptr), 7);
}

TEST_F(Session, GameDataWrites) {
  for (uint64_t size : {(uint64_t)2 * 16384, (uint64_t)16384 + 100, (uint64_t)3000}) {
    SCOPED_TRACE(size);
    serve({.datasize = size});
    auto d = client_download(port);
    ASSERT_TRUE(d);
    EXPECT_TRUE(d->crc_ok);
    EXPECT_EQ(d->data, game_data(game));
    // Writes of 16384 bytes at most, then the CRC on its own.
    EXPECT_EQ(d->reads, (int)((size + 16383) / 16384) + 1);
    TearDown();
    started = false;
    port = 0;
  }
}

// A game file cut short under a running server: the download stops at the
// short read and sends no CRC, so the player cannot take what it got.
TEST_F(Session, DownloadStopsOnAShortRead) {
  serve({.datasize = 5 * 16384});
  ASSERT_EQ(truncate((dir / "game.orv").c_str(), 64 + 2 * 16384 + 10), 0);
  tls_client c;
  ASSERT_TRUE(c.connect(port));
  auto req = net_assets();
  ASSERT_TRUE(c.send(req.data(), req.size()));
  EXPECT_EQ(c.read_all().size(), 2u * 16384);
}

TEST_F(Session, TextAndUnknownRequests) {
  serve();
  auto ask = [&](const bytes_t &req) {
    tls_client c;
    EXPECT_TRUE(c.connect(port));
    EXPECT_TRUE(c.send(req));
    bytes_t r = c.read_all();
    return std::string(r.begin(), r.end());
  };
  const std::string not_found = "HTTP/1.0 404 Not found\r\n\r\n";
  std::string get = "GET /status HTTP/1.0\r\n\r\n";
  EXPECT_EQ(ask(bytes_t(get.begin(), get.end())), not_found);
  // 554 bytes: its first word reads as a message of type 7 of that length.
  std::string long_get = "GET /" + std::string(549, 'x');
  ASSERT_EQ(net_tls_type(std::span((const uint8_t *)long_get.data(), long_get.size())), 7);
  EXPECT_EQ(ask(bytes_t(long_get.begin(), long_get.end())), not_found);
  EXPECT_EQ(ask({0x00, 0x01, 0x00, 0x00, 'O', 'R', 'V', 'X'}), not_found);
  // A message of an unknown type gets no reply.
  EXPECT_EQ(ask({(uint8_t)net_word(2, NET_MOVE), 0}), "");
}

TEST_F(Session, BlobLargerThanOneRecord) {
  serve();
  {
    std::lock_guard<std::recursive_mutex> g(state_lock);
    for (int i = 0; i < 4000; i++) {
      state_npc_t n;
      n.ent.x = i * 7919 % 100003;
      n.ent.y = i * 104729 % 99991;
      world.npcinst.push_back(n);
    }
  }
  login_result r = client_login(port, reg("Ann"));
  ASSERT_TRUE(r.ok());
  EXPECT_GT(r.blob.size(), 16384u);
  EXPECT_EQ(rd_t(r.blob.data() + r.blob.size() - 4, 4).u32(), crc32(0, r.blob.data(), (uInt)r.blob.size() - 4));
}

TEST_F(Session, DeniedAddressIsClosedBeforeTheHandshake) {
  serve();
  {
    std::lock_guard<std::recursive_mutex> g(state_lock);
    world.deny.push_back({AF_INET, {127, 0, 0, 3}});
  }
  int fd = tcp_connect(port, "127.0.0.3");
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(closed_by_server(fd));
  close(fd);
  tls_client denied;
  EXPECT_FALSE(denied.connect(port, "127.0.0.3"));
  tls_client allowed;
  ASSERT_TRUE(allowed.connect(port, "127.0.0.2"));
  EXPECT_TRUE(client_hello(allowed));
}

TEST_F(Session, SilentConnectionsTimeOut) {
  tls_timeout_ms = 300;
  serve();
  int fd = tcp_connect(port);  // never starts a handshake
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(closed_by_server(fd));
  close(fd);
  tls_client c;  // handshakes, then sends nothing
  ASSERT_TRUE(c.connect(port));
  uint8_t b[16];
  EXPECT_LE(c.read_some(b, sizeof b), 0);
}

TEST_F(Session, ConnectionsPastTheCapAreClosed) {
  tls_sessions_max = 2;
  serve();
  int a = tcp_connect(port), b = tcp_connect(port);
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  for (int i = 0; i < 200 && tls_sessions() < 2; i++) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(tls_sessions(), 2);
  int c = tcp_connect(port);
  ASSERT_GE(c, 0);
  EXPECT_TRUE(closed_by_server(c));
  close(c);
  close(a);
  close(b);
  for (int i = 0; i < 400 && tls_sessions() > 0; i++) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  tls_client d;
  ASSERT_TRUE(d.connect(port));
  EXPECT_TRUE(client_hello(d));
}

// The stop ends sessions that wait on their peers rather than waiting for
// their time-outs.
TEST_F(Session, StopEndsWaitingSessions) {
  serve();
  std::vector<int> fds;
  for (int i = 0; i < 3; i++) fds.push_back(tcp_connect(port));
  tls_client c;
  ASSERT_TRUE(c.connect(port));
  for (int i = 0; i < 200 && tls_sessions() < 4; i++) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(tls_sessions(), 4);
  EXPECT_TRUE(tls_stop(3000));
  started = false;
  EXPECT_EQ(tls_sessions(), 0);
  for (int fd : fds) close(fd);
}

int64_t ms_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t).count();
}

// The server ended the connection: its close, or a reset when bytes sent
// after it arrive first; not the reader's own time-out.
bool ended_by_server(int fd) {
  char c;
  ssize_t n = read(fd, &c, 1);
  return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
}

// Waits (bounded) until the server runs n sessions.
bool sessions_reach(int n) {
  for (int i = 0; i < 400 && tls_sessions() != n; i++) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return tls_sessions() == n;
}

// One host's silent and trickling connections take no more than its share,
// end by their deadlines whatever they send, and never keep another host's
// client from being served at once.
TEST_F(Session, IdleAndTricklingConnectionsLeaveRoom) {
  tls_handshake_ms = 800;
  tls_timeout_ms = 5000;  // each read alone would never time out
  serve();
  std::vector<int> silent, trickling;
  for (int i = 0; i < 12; i++) silent.push_back(tcp_connect(port, "127.0.0.2"));
  for (int i = 0; i < 12; i++) trickling.push_back(tcp_connect(port, "127.0.0.3"));
  for (int fd : silent) ASSERT_GE(fd, 0);
  for (int fd : trickling) ASSERT_GE(fd, 0);
  // A TLS record header announcing a ClientHello far longer than is sent.
  const uint8_t hello[] = {0x16, 0x03, 0x01, 0x02, 0x00, 0x01, 0x00, 0x01, 0xFC, 0x03, 0x03};
  std::atomic<bool> go{true};
  std::thread trickle([&] {
    for (size_t at = 0; go; at++) {
      for (int fd : trickling) send(fd, hello + at % sizeof hello, 1, MSG_NOSIGNAL);
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_LE(tls_sessions(), 2 * TLS_PER_ADDRESS_DEFAULT);
  auto t = std::chrono::steady_clock::now();
  tls_client c;
  ASSERT_TRUE(c.connect(port, "127.0.0.4"));
  EXPECT_TRUE(client_hello(c));
  EXPECT_LT(ms_since(t), 3000);
  // Past the handshake deadline every one of them has been closed, the
  // tricklers too although they never stopped sending.
  t = std::chrono::steady_clock::now();
  for (int fd : trickling) EXPECT_TRUE(ended_by_server(fd));
  EXPECT_LT(ms_since(t), 4000);
  for (int fd : silent) EXPECT_TRUE(closed_by_server(fd));
  go = false;
  trickle.join();
  for (int fd : silent) close(fd);
  for (int fd : trickling) close(fd);
}

// Hellos sent now and then do not keep a session: the time it waits for
// requests counts against one allowance.
TEST_F(Session, HellosCannotKeepASessionForEver) {
  tls_idle_ms = 600;
  serve();
  tls_client c;
  ASSERT_TRUE(c.connect(port));
  auto t = std::chrono::steady_clock::now();
  int answered = 0;
  while (answered < 50 && ms_since(t) < 5000) {
    if (!client_hello(c)) break;
    answered++;
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
  }
  EXPECT_GE(answered, 2);
  EXPECT_LE(answered, 6);
  EXPECT_LT(ms_since(t), 3000);
}

// Past its share of sessions an address is closed at accept, said in the
// log once a second at most, while other addresses are served.
TEST_F(Session, SessionsPerAddress) {
  tls_per_address = 3;
  server_opts.foreground = true;  // the log on standard output
  main_verbose = 1;
  serve();
  std::vector<int> held;
  for (int i = 0; i < 3; i++) held.push_back(tcp_connect(port, "127.0.0.2"));
  ASSERT_TRUE(sessions_reach(3));
  fflush(stdout);
  testing::internal::CaptureStdout();
  for (int i = 0; i < 5; i++) {
    int fd = tcp_connect(port, "127.0.0.2");
    EXPECT_TRUE(fd >= 0 && closed_by_server(fd));
    close(fd);
  }
  {
    tls_client other;
    EXPECT_TRUE(other.connect(port, "127.0.0.3"));
    EXPECT_TRUE(client_hello(other));
  }
  fflush(stdout);
  std::string out = testing::internal::GetCapturedStdout();
  size_t lines = 0;
  for (size_t at = 0; (at = out.find("tcp connection from 127.0.0.2, too many sessions from this address", at)) !=
                      std::string::npos;
       at++)
    lines++;
  EXPECT_EQ(lines, 1u) << out;
  for (int fd : held) close(fd);
  ASSERT_TRUE(sessions_reach(0));
  tls_client again;
  ASSERT_TRUE(again.connect(port, "127.0.0.2"));
  EXPECT_TRUE(client_hello(again));
}

// With every session taken the administrator still gets in.
TEST_F(Session, AdministratorIsServedAtTheCap) {
  tls_sessions_max = 2;
  server_adminlen = 4;
  memcpy(server_admin, "\x7F\x00\x00\x01", 4);
  serve();
  int a = tcp_connect(port, "127.0.0.2"), b = tcp_connect(port, "127.0.0.3");
  ASSERT_TRUE(sessions_reach(2));
  int c = tcp_connect(port, "127.0.0.4");
  EXPECT_TRUE(closed_by_server(c));
  close(c);
  tls_client admin;
  ASSERT_TRUE(admin.connect(port, "127.0.0.1"));
  std::string req = "GET /status HTTP/1.0\r\n\r\n";
  ASSERT_TRUE(admin.send(req.data(), req.size()));
  bytes_t got = admin.read_all();
  EXPECT_EQ(std::string(got.begin(), got.end()).rfind("HTTP/1.0 200 OK\r\n", 0), 0u);
  close(a);
  close(b);
}

}  // namespace
