// The administration API: value decoding, the administrator-address check,
// JSON escaping, and the read-only reports in process and over TLS.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "fixture.h"
#include "shell.h"

namespace {

// A refused peer, an unknown path and a missing or bad argument all get these same bytes. A valid
// request that cannot be carried out gets OK with a ret of false instead.
const char *NOT_FOUND = "HTTP/1.0 404 Not found\r\n\r\n";
const std::string OK = "HTTP/1.0 200 OK\r\nContent-Type: application/json\r\n\r\n";

// Set before the server starts (or between a stop and a start): the accept
// thread reads it from its start on.
void set_admin(const char *text) {
  std::lock_guard<std::recursive_mutex> g(state_lock);
  // Zero means that there is no administrator. It is set first, so it also holds for text that
  // parses as neither kind of address.
  server_adminlen = 0;
  if (!text) return;
  if (inet_pton(AF_INET, text, server_admin) == 1) server_adminlen = 4;
  else if (inet_pton(AF_INET6, text, server_admin) == 1) server_adminlen = 16;
}

// Written by session threads.
int regclosed() {
  std::lock_guard<std::recursive_mutex> g(state_lock);
  return world.regclosed;
}

// Text that does not parse leaves the family at its default. A mapped address gives AF_INET6 with
// 16 bytes, the form in which an IPv4 client reaches a socket bound to every IPv6 address.
tls_conn_t peer(const char *text) {
  tls_conn_t c;
  if (inet_pton(AF_INET, text, c.ip) == 1) c.family = AF_INET;
  else if (inet_pton(AF_INET6, text, c.ip) == 1) c.family = AF_INET6;
  return c;
}

// Calls the request handler directly, without a connection, and returns the header and body
// together. The default peer is the address that most tests make the administrator.
std::string ask(const std::string &req, const char *from = "127.0.0.1") {
  return admin_request((const uint8_t *)req.data(), req.size(), peer(from));
}

TEST(WebDecode, Values) {
  // An ampersand or a space ends the value, and the rest starts after it. A line end leaves no
  // rest, so b is not returned. An escape that is cut short or not hexadecimal stays as it was
  // written.
  struct row {
    const char *in, *value, *rest;
  } rows[] = {
      {"Ann", "Ann", ""},
      {"Ann&p=x", "Ann", "p=x"},
      {"A+n%41 HTTP/1.0", "A nA", "HTTP/1.0"},
      {"%4", "%4", ""},
      {"%zz&", "%zz", ""},
      {"%6e%6E", "nn", ""},
      {"a\nb", "a", ""},
      {"%00x", "", ""},
  };
  for (const row &r : rows) {
    // The decoder works in place, so it gets a writable copy. The pointer it returns leads into
    // that copy.
    std::string buf = r.in;
    char *next = web_decode(buf.data());
    EXPECT_STREQ(buf.c_str(), r.value) << r.in;
    EXPECT_STREQ(next, r.rest) << r.in;
  }
  // The value is cut at 256 characters. The returned pointer stands on the terminator, so the
  // remaining x's are not taken for another parameter.
  std::string buf(300, 'x');
  char *next = web_decode(buf.data());
  EXPECT_EQ(strlen(buf.c_str()), 256u);
  EXPECT_EQ(next, buf.data() + 256);
}

TEST(AdminPeer, Addresses) {
  struct row {
    const char *admin, *peer;
    bool ok;
  } rows[] = {
      {nullptr, "127.0.0.1", false},
      {"127.0.0.1", "127.0.0.1", true},
      {"127.0.0.2", "127.0.0.1", false},
      {"192.0.2.7", "::ffff:192.0.2.7", true},
      {"192.0.2.7", "::ffff:192.0.2.8", false},
      {"192.0.2.7", "::192.0.2.7", false},
      {"::1", "::1", true},
      {"::1", "127.0.0.1", false},
      {"::ffff:127.0.0.1", "127.0.0.1", false},
  };
  for (const row &r : rows) {
    set_admin(r.admin);
    tls_conn_t c = peer(r.peer);
    EXPECT_EQ(admin_peer_ok(c.ip, c.family), r.ok) << (r.admin ? r.admin : "none") << " " << r.peer;
  }
  // The last row left a mapped address behind. With a plain one set, the refusal below can only
  // come from the peer having no family.
  set_admin("127.0.0.1");
  tls_conn_t none;
  EXPECT_FALSE(admin_peer_ok(none.ip, none.family));
}

TEST(AdminJson, Escapes) {
  EXPECT_EQ(admin_json("Ann"), "Ann");
  EXPECT_EQ(admin_json("a\"b\\c"), "a\\\"b\\\\c");
  // The explicit length of 4 keeps the NUL byte in the string; without it the string would end
  // after DEL.
  EXPECT_EQ(admin_json(std::string("\x01\n\x7f\0", 4)), "\\u0001\\u000a\\u007f\\u0000");
}

TEST(AdminJson, OnlyWellFormedUtf8) {
  struct row {
    std::string in, out;
  } rows[] = {
      {"caf\xc3\xa9 \xe2\x94\x80 \xf0\x9f\x99\x82", "caf\xc3\xa9 \xe2\x94\x80 \xf0\x9f\x99\x82"},
      {"a\xff", "a\\ufffd"},
      {"\xc3", "\\ufffd"},                       // cut short
      {"\xc3(", "\\ufffd("},
      {"\xc0\xaf", "\\ufffd\\ufffd"},           // overlong '/'
      {"\xed\xa0\x80", "\\ufffd\\ufffd\\ufffd"},  // a surrogate
      {"\xf4\x90\x80\x80", "\\ufffd\\ufffd\\ufffd\\ufffd"},  // past U+10FFFF
      {"\xe2\x94", "\\ufffd\\ufffd"},
  };
  for (const row &r : rows) EXPECT_EQ(admin_json(r.in), r.out) << r.in;
}

using Admin = ServerTest;

// The first two rows show that a route without parameters does not match when a query follows it.
// Without an administrator even the loopback address is refused.
TEST_F(Admin, RefusalsAndUnknownPaths) {
  set_admin("127.0.0.1");
  struct row {
    const char *req, *from;
  } rows[] = {
      {"GET /status?x=1 HTTP/1.0\r\n\r\n", "127.0.0.1"},
      {"GET /users?x=1 HTTP/1.0\r\n\r\n", "127.0.0.1"},
      {"GET /nothing HTTP/1.0\r\n\r\n", "127.0.0.1"},
      {"POST /users HTTP/1.0\r\n\r\n", "127.0.0.1"},
      {"GET /users HTTP/1.0\r\n\r\n", "127.0.0.2"},
  };
  for (const row &r : rows) EXPECT_EQ(ask(r.req, r.from), NOT_FOUND) << r.req;
  set_admin(nullptr);
  EXPECT_EQ(ask("GET /users HTTP/1.0\r\n\r\n"), NOT_FOUND);
}

TEST_F(Admin, UsersAndDenied) {
  set_admin("127.0.0.1");
  EXPECT_EQ(ask("GET /users HTTP/1.0\r\n\r\n"), OK + "[\r\n]\r\n");
  EXPECT_EQ(ask("GET /denied\r\n"), OK + "[\r\n]\r\n");
  uint8_t h[32] = {1};
  ASSERT_GE(user_add("Ann", h, nullptr, nullptr), 0);
  ASSERT_GE(user_add("Bob", h, nullptr, nullptr), 0);
  world.user[1]->name = "B\\o\"b";  // names from a saved file are not rechecked
  world.user[1]->banned = 1;
  // A logout of 0 with a recent lastseen counts as online. The other user has a logout time and
  // counts as offline.
  world.user[0]->logout = 0;
  world.user[0]->lastseen = server_now();
  world.user[1]->logout = 5;
  EXPECT_EQ(ask("GET /users\r\n"), OK +
                                       "[\r\n{\"username\":\"Ann\",\"enabled\":true,\"online\":true},"
                                       "\r\n{\"username\":\"B\\\\o\\\"b\",\"enabled\":false,\"online\":false}"
                                       "\r\n]\r\n");
  state_deny_t a{AF_INET, {10, 0, 0, 7}};
  state_deny_t b{AF_INET6, {}};
  b.addr[15] = 1;
  // A family that cannot be printed is left out of the list. It stands between two good entries,
  // so a stray comma or an empty string would show.
  state_deny_t bad{99, {}};
  world.deny = {a, bad, b};
  EXPECT_EQ(ask("GET /denied\r\n"), OK + "[\r\n\"10.0.0.7\",\r\n\"::1\"\r\n]\r\n");
}

TEST_F(Admin, Status) {
  set_admin("127.0.0.1");
  uint8_t h[32] = {1};
  ASSERT_GE(user_add("Ann", h, nullptr, nullptr), 0);
  ASSERT_GE(user_add("Bob", h, nullptr, nullptr), 0);
  // Only Ann is online, so users is 1 while total is 2. The reg field is the inverse of regclosed.
  world.user[0]->logout = 0;
  world.user[0]->lastseen = server_now();
  world.user[1]->logout = 5;
  world.regclosed = 1;
  char want[160];
  // No loop ran and nothing was saved.
  snprintf(want, sizeof want, "{\"now\":%lu,\"uptime\":0,\"saved\":0,\"users\":1,\"total\":2,\"reg\":false}\r\n",
           (unsigned long)server_now());
  EXPECT_EQ(ask("GET /status HTTP/1.0\r\n"), OK + want);
  world.regclosed = 0;
  EXPECT_NE(ask("GET /status\r\n").find(",\"reg\":true}\r\n"), std::string::npos);
}

TEST_F(Admin, GameSummary) {
  set_admin("127.0.0.1");
  serve();
  char tail[64];
  snprintf(tail, sizeof tail, ",\"nummap\":%d,\"numobj\":%d}\r\n", world.nummap, world.numobj);
  std::string got = ask("GET /orv HTTP/1.0\r\n");
  // The header keeps the map size as an exponent in the low five bits, and the reply gives the
  // power of two. Only the start and the end of the reply are compared, as the fields between them
  // are not needed here.
  std::string head = OK + "{\"gameid\":\"" + TEST_GAME_ID + "\",\"rev\":0,\"type\":\"ortho\",\"tilew\":" +
                     std::to_string(world.tilew) + ",\"tileh\":" + std::to_string(world.tileh) +
                     ",\"mapsize\":" + std::to_string(1 << (world.header.mapsize & 31)) + ",";
  EXPECT_EQ(got.substr(0, head.size()), head);
  ASSERT_GE(got.size(), strlen(tail));
  EXPECT_EQ(got.substr(got.size() - strlen(tail)), tail);
  // An id of 16 bytes without a terminator, with bytes that need escaping.
  memcpy(world.header.id, "\"ab\\\x01" "cdefghijklm", 16);
  // The result no longer fits 32 bits: 94704028876800 is 44100 times 2 to the power of 31.
  world.header.freq = 31;
  got = ask("GET /orv\r\n");
  EXPECT_NE(got.find("{\"gameid\":\"\\\"ab\\\\\\u0001cdefghijklm\",\"rev\""), std::string::npos) << got;
  EXPECT_NE(got.find(",\"freq\":94704028876800,"), std::string::npos) << got;
}

TEST_F(Admin, Changes) {
  set_admin("127.0.0.1");
  serve();
  uint8_t h[32] = {1};
  ASSERT_EQ(user_add("Ann B", h, nullptr, nullptr), 0);
  ASSERT_EQ(user_add("Cy", h, nullptr, nullptr), 1);
  user_t &ann = *world.user[0];
  // The address is filled in by hand, as no client connects. Cy has none yet, which is why denying
  // Cy fails in the first row.
  ann.net.family = AF_INET;
  memcpy(ann.net.addr, "\x7f\0\0\3", 4);
  ann.net.port = 9;
  const std::string T = OK + "{\"ret\":true}\r\n", F = OK + "{\"ret\":false}\r\n";
  // The rows run in order and build on each other. A missing, negative or out of range argument
  // gives 404, while an unknown user gives a ret of false. Both + and %20 stand for the space in
  // the name.
  struct row {
    const char *path;
    std::string reply;
  } rows[] = {
      {"/deny?u=Cy", F},  // no address
      {"/deny?u=Nobody", F},
      {"/deny?u=Ann+B", T},
      {"/deny?u=Ann%20B", T},  // already there: still true, not added twice
      {"/give?u=Ann%20B&q=5&o=2", T},
      {"/give?u=Ann%20B&q=-1&o=2", NOT_FOUND},
      {"/give?u=Ann%20B&q=1&o=4", NOT_FOUND},
      {"/give?u=Ann%20B&q=1&o=-1", NOT_FOUND},
      {"/give?u=Ann%20B&q=1", NOT_FOUND},
      {"/give?u=Ann%20B&o=1", NOT_FOUND},
      {"/give?u=Nobody&q=1&o=1", F},
      {"/give?u=Ann%20B&q=99999999999&o=1", T},
      {"/take?u=Ann%20B&q=2&o=2", T},
      {"/kick?u=Nobody", F},
      {"/ban?u=Ann%20B", T},
      {"/regoff", OK + "{}\r\n"},
  };
  for (const row &r : rows) EXPECT_EQ(ask(std::string("GET ") + r.path + " HTTP/1.0\r\n"), r.reply) << r.path;
  ASSERT_EQ(world.deny.size(), 1u);
  EXPECT_EQ(world.deny[0].family, AF_INET);
  // All 16 bytes are compared: an IPv4 entry has to leave the 12 bytes after its address at zero.
  EXPECT_EQ(0, memcmp(world.deny[0].addr, "\x7f\0\0\3\0\0\0\0\0\0\0\0\0\0\0\0", 16));
  // Giving 5 of object 2 and taking 2 leaves 3. The 99999999999 of object 1 is cut to the largest
  // quantity instead of wrapping around.
  ASSERT_EQ(ann.ent.inv.size(), 2u);
  EXPECT_EQ(ann.ent.inv[0].obj, 2);
  EXPECT_EQ(ann.ent.inv[0].qty, 3);
  EXPECT_EQ(ann.ent.inv[1].qty, STATE_QTY_MAX);
  EXPECT_TRUE(ann.banned);
  // The ban also ended the session: a logout time is set, and the address and port are cleared.
  EXPECT_NE(ann.logout, 0u);
  EXPECT_EQ(ann.net.family, 0);
  EXPECT_EQ(ann.net.port, 0);
  EXPECT_EQ(regclosed(), 1);
  EXPECT_EQ(ask("GET /unban?u=Ann%20B\r\n"), T);
  EXPECT_FALSE(ann.banned);
  EXPECT_EQ(ask("GET /regon\r\n"), OK + "{}\r\n");
  EXPECT_EQ(regclosed(), 0);
  EXPECT_EQ(ask("GET /allow?u=Ann%20B\r\n"), F);  // kicked: its address is gone
  // This address was never listed, so there is nothing to remove. The next request removes the
  // entry by its address, which works although Ann no longer has one.
  EXPECT_EQ(ask("GET /allowip?u=127.0.0.4\r\n"), F);
  EXPECT_EQ(ask("GET /allowip?u=127.0.0.3\r\n"), T);
  EXPECT_TRUE(world.deny.empty());
  EXPECT_EQ(ask("GET /denied\r\n"), OK + "[\r\n]\r\n");
  user_t &cy = *world.user[1];
  // The same steps for an IPv6 address, ::1, which needs all 16 bytes of the entry.
  cy.net.family = AF_INET6;
  cy.net.addr[15] = 1;
  EXPECT_EQ(ask("GET /deny?u=Cy\r\n"), T);
  EXPECT_EQ(ask("GET /denied\r\n"), OK + "[\r\n\"::1\"\r\n]\r\n");
  EXPECT_EQ(ask("GET /allow?u=Cy\r\n"), T);
  EXPECT_TRUE(world.deny.empty());
  // No -s file: nothing saved.
  EXPECT_EQ(ask("GET /sync\r\n"), F);
}

TEST_F(Admin, AccountsAndLists) {
  set_admin("127.0.0.1");
  serve();
  const std::string T = OK + "{\"ret\":true}\r\n", F = OK + "{\"ret\":false}\r\n";
  // The order matters: an account can be added only after /regoff, and it needs a password before
  // /auth can succeed. The password s+3%41 decodes to the same text as s+3A, while the small a in
  // s+3a does not match.
  struct row {
    const char *path;
    std::string reply;
  } rows[] = {
      {"/add?u=Ann", F},  // registration is on
      {"/regoff", OK + "{}\r\n"},
      {"/add?u=Ann", T},
      {"/add?u=A%22", F},  // the name rule holds, that of registration
      {"/add?u=A%7F", F},
      {"/add?u=A%09", F},
      {"/pass?u=Ann", NOT_FOUND},
      {"/auth?u=Ann&x=1", NOT_FOUND},
      {"/pass?u=Nobody&p=x", F},
      {"/pass?u=Ann&p=s+3%41", T},
      {"/auth?u=Ann&p=s+3A", OK + "{\"ret\":true,\"lang\":\"en\"}\r\n"},
      {"/auth?u=Ann&p=s+3a", F},
      {"/set?u=Ann&dex=1", F},  // added without values
      {"/inv?u=Ann", OK + "[]\r\n"},
      {"/give?u=Ann&q=5&o=2", T},
      {"/give?u=Ann&q=1&o=3", T},
      {"/inv?u=Ann", OK + "[\r\n{\"qty\":5,\"obj\":2},\r\n{\"qty\":1,\"obj\":3}\r\n]\r\n"},
      {"/inv?u=Nobody", OK + "[]\r\n"},
      {"/skills?u=Ann", OK + "[]\r\n"},
      {"/quests?u=Ann", OK + "[]\r\n"},
  };
  for (const row &r : rows) EXPECT_EQ(ask(std::string("GET ") + r.path + " HTTP/1.0\r\n"), r.reply) << r.path;
  user_t &ann = *world.user[0];
  // Three values cover str, dex and hp. The fourth attribute, power, lies past the end of the
  // list, so setting it is refused.
  ann.ent.values.assign(3, 0);
  struct set_row {
    const char *path;
    bool ok;
  } sets[] = {
      {"/set?u=Ann&dex=1000000", true}, {"/set?u=Ann&hp=-7", true},   {"/set?u=Ann&power=5", false},
      {"/set?u=Ann&gold=1", false},     {"/set?u=Ann&nothing=1", false}, {"/set?u=Ann&dex", false},
      {"/set?u=Nobody&dex=1", false},
  };
  for (const set_row &r : sets) EXPECT_EQ(ask(std::string("GET ") + r.path + "\r\n"), r.ok ? T : F) << r.path;
  // The 1000000 for dex is cut to 99999, while -7 for hp is kept. The refused requests changed
  // nothing.
  EXPECT_EQ(ann.ent.values, (std::vector<int32_t>{0, 99999, -7}));
  ann.ent.skills.push_back({4, 1, 1});
  EXPECT_EQ(ask("GET /skills?u=Ann\r\n"), OK + "[\r\n{\"level\":4,\"obj\":1}\r\n]\r\n");
  ASSERT_FALSE(world.qst.empty());
  world.qst[0].name = "cr\"own";
  // The first number of an entry is the completed flag, the second the index of the quest, so both
  // entries name the same quest.
  ann.ent.quests = {{1, 0}, {0, 0}};
  EXPECT_EQ(ask("GET /quests?u=Ann\r\n"), OK +
                                                "[\r\n{\"completed\":true,\"qst\":\"cr\\\"own\"},"
                                                "\r\n{\"completed\":false,\"qst\":\"cr\\\"own\"}\r\n]\r\n");
  // A ban makes the right password fail as well.
  ann.banned = 1;
  EXPECT_EQ(ask("GET /auth?u=Ann&p=s+3A\r\n"), F);
  ann.banned = 0;
  // The language is two bytes without a terminator, and it needs escaping like a name.
  memcpy(ann.lang, "d\"", 2);
  EXPECT_EQ(ask("GET /auth?u=Ann&p=s+3A\r\n"), OK + "{\"ret\":true,\"lang\":\"d\\\"\"}\r\n");
}

TEST_F(Admin, UserRecord) {
  set_admin("127.0.0.1");
  serve();
  EXPECT_EQ(ask("GET /user?u=Nobody\r\n"), OK + "{\"ret\":false}\r\n");
  uint8_t h[32] = {1};
  ASSERT_EQ(user_add("Ann", h, nullptr, nullptr), 0);
  user_t &u = *world.user[0];
  u.created = 10, u.login = 20, u.logout = 30;
  u.ent.map = -1, u.ent.x = 2 * world.tilew + 3, u.ent.y = world.tileh + 1, u.ent.dir = 3, u.ent.transport = 9;
  // An option holds two numbers, one in each byte, so (2 << 8) | 5 prints as 2.5.
  u.options.assign(world.charopt.size(), (2 << 8) | 5);
  u.ent.values = {1, 2, 3, 4};
  // The flag is set directly because /ban would clear the address, which the denied field further
  // down depends on.
  u.banned = 1;
  u.net.family = AF_INET;
  memcpy(u.net.addr, "\x7f\0\0\3", 4);
  ask("GET /deny?u=Ann\r\n");
  // The option names come from the loaded game, so this part is built with the same escaping. The
  // comma goes before each entry but the first.
  std::string opts;
  for (size_t i = 0; i < world.charopt.size(); i++)
    opts += std::string(i ? "," : "") + "\r\n\"" + admin_json(world.charopt[i].name) + "\":2.5";
  EXPECT_EQ(ask("GET /user?u=Ann\r\n"),
            OK + "{\"ret\":true,\"online\":false,\"created\":10,\"logind\":20,\"logoutd\":30,\"lang\":\"en\","
                 "\"map\":\"???\",\"x\":2.3,\"y\":1.1,\"dir\":\"NW\",\"transport\":\"???\",\"banned\":true,"
                 "\"denied\":true,\"charopts\":{" +
                opts +
                "\r\n},\"attributes\":{\r\n\"str\":1,\r\n\"dex\":2,\r\n\"hp\":3,\r\n\"power\":4\r\n}}\r\n");
}

TEST_F(Admin, OverTls) {
  set_admin("127.0.0.1");
  serve();
  tls_client c;
  ASSERT_TRUE(c.connect(port));
  std::string req = "GET /denied HTTP/1.0\r\n\r\n";
  ASSERT_TRUE(c.send(req.data(), req.size()));
  // The reply carries no length, so it ends where the server closes the connection.
  bytes_t got = c.read_all();
  EXPECT_EQ(std::string(got.begin(), got.end()), OK + "[\r\n]\r\n");
}

// curl's output (its exit status on its own line after the body), or
// empty when curl is not installed.
std::string curl(const std::string &args) {
  if (system("command -v curl >/dev/null 2>&1") != 0) return "";
  // The -i option puts the header into the output, so whole replies can be compared. The status
  // follows a space, and a run that went well ends in " 0\n". The certificate is checked against
  // the test identity.
  return run_output("curl -s -i -m 5 --cacert " + shell_quote(test_identity().ca_pem) + " " + args + "; echo \" $?\"");
}

TEST_F(Admin, RealPeerWithCurl) {
  // The administrator is not the address curl uses by default. The first request is therefore
  // refused, and the second is served only because --interface changes its source address.
  set_admin("127.0.0.2");
  serve();
  std::string url = " https://127.0.0.1:" + std::to_string(port);
  std::string got = curl(url + "/denied");
  if (got.empty()) GTEST_SKIP() << "curl is not installed";
  // The status is 0 although the reply is a 404, since curl counts a completed transfer as success
  // unless told otherwise.
  EXPECT_EQ(got, std::string(NOT_FOUND) + " 0\n");
  uint8_t h[32] = {1};
  ASSERT_EQ(user_add("A\\b", h, nullptr, nullptr), 0);
  EXPECT_EQ(curl("--interface 127.0.0.2" + url + "/users"),
            OK + "[\r\n{\"username\":\"A\\\\b\",\"enabled\":true,\"online\":false}\r\n]\r\n 0\n");
}

// A request line sent from 127.0.0.1 over TLS: the whole reply.
std::string tls_ask(int port, const std::string &path, const char *from = nullptr) {
  // A failure comes back as words in parentheses, which cannot equal a reply, so the caller's
  // comparison fails and shows the step that went wrong.
  tls_client c;
  if (!c.connect(port, from)) return "(no handshake)";
  std::string req = "GET " + path + " HTTP/1.0\r\n\r\n";
  if (!c.send(req.data(), req.size())) return "(not sent)";
  bytes_t got = c.read_all();
  return std::string(got.begin(), got.end());
}

// True only if both the handshake and the game's own hello succeed. A refused address already
// fails at the handshake.
bool client_hello_ok(int port, const char *from) {
  tls_client c;
  return c.connect(port, from) && client_hello(c);
}

// The IPv6 loopback address can be bound.
bool have_loopback6() {
  int fd = socket(AF_INET6, SOCK_STREAM, 0);
  sockaddr_in6 a{};
  a.sin6_family = AF_INET6;
  a.sin6_addr = in6addr_loopback;
  // The port is 0, so the system picks a free one and a busy port cannot make the answer false.
  // bind is not tried without a socket.
  bool ok = fd >= 0 && bind(fd, (sockaddr *)&a, sizeof a) == 0;
  if (fd >= 0) close(fd);
  return ok;
}

TEST_F(Admin, Ipv6Administrator) {
  if (!have_loopback6()) GTEST_SKIP() << "no IPv6 loopback";
  if (!have_tool("curl")) GTEST_SKIP() << "curl is not installed";
  set_admin("::1");
  serve({}, "::1");
  // The -g option keeps curl from reading the brackets of the address as a pattern.
  std::string got = curl("-g https://[::1]:" + std::to_string(port) + "/status");
  EXPECT_EQ(got.rfind(OK + "{\"now\":", 0), 0u) << got;
  EXPECT_NE(got.find(",\"reg\":true}\r\n 0\n"), std::string::npos) << got;
  // Another administrator, for a server that starts after the change.
  ASSERT_TRUE(tls_stop(5000));
  // The order is stop, unbind, change, bind, start. The port number stays the same, so only the
  // administrator differs for the last request.
  server_unbind();
  set_admin("::2");
  ASSERT_TRUE(server_bind("::1", std::to_string(port).c_str()));
  ASSERT_TRUE(tls_start());
  EXPECT_EQ(curl("-g https://[::1]:" + std::to_string(port) + "/status"), std::string(NOT_FOUND) + " 0\n");
}

TEST_F(Admin, Ipv4AdministratorOnEveryAddress) {
  if (!have_loopback6()) GTEST_SKIP() << "no IPv6";
  set_admin("127.0.0.1");
  serve({}, "::");
  // The peer arrives as ::ffff:127.0.0.1 and is the administrator; the
  // same address family from 127.0.0.2 is not.
  EXPECT_EQ(tls_ask(port, "/denied"), OK + "[\r\n]\r\n");
  EXPECT_EQ(tls_ask(port, "/denied", "127.0.0.2"), NOT_FOUND);
  if (have_tool("curl")) {
    std::string url = " https://127.0.0.1:" + std::to_string(port) + "/regoff";
    EXPECT_EQ(curl(url), OK + "{}\r\n 0\n");
    EXPECT_EQ(regclosed(), 1);
  }
}

// A player logs in from 127.0.0.3; the administrator denies its address,
// which is then refused before any handshake, and allows it again.
// The administrator is 127.0.0.1.
void deny_flow(int port, const std::string &shown) {
  const std::string T = OK + "{\"ret\":true}\r\n", F = OK + "{\"ret\":false}\r\n";
  {
    // The block closes the player's connection before the rest runs. The user keeps the address
    // after that, unlike after a kick, and /deny and /allow both look it up there.
    tls_client c;
    ASSERT_TRUE(c.connect(port, "127.0.0.3"));
    net_login_t m = login_msg(NET_REGISTER, "Ann", "secret", TEST_GAME_ID, {1 << 8, 0}, {2, 2});
    ASSERT_TRUE(client_login(c, m).ok());
  }
  // Nothing is denied yet, so there is no entry to remove.
  EXPECT_EQ(tls_ask(port, "/allow?u=Ann"), F);
  EXPECT_EQ(tls_ask(port, "/deny?u=Ann"), T);
  EXPECT_EQ(tls_ask(port, "/denied"), OK + "[\r\n\"" + shown + "\"\r\n]\r\n");
  {
    tls_client c;
    // A handshake status other than 0 shows that the refusal came in or before the handshake, not
    // from a later message.
    EXPECT_FALSE(c.connect(port, "127.0.0.3"));
    EXPECT_NE(c.handshake, 0);
  }
  if (have_tool("curl")) {
    std::string got = curl("--interface 127.0.0.3 https://127.0.0.1:" + std::to_string(port) + "/denied");
    EXPECT_EQ(got.find("HTTP/"), std::string::npos) << got;
    EXPECT_NE(got, " 0\n");
  }
  // Other addresses are served as before.
  EXPECT_TRUE(client_hello_ok(port, "127.0.0.4"));
  EXPECT_NE(tls_ask(port, "/user?u=Ann").find(",\"denied\":true,"), std::string::npos);
  EXPECT_EQ(tls_ask(port, "/allow?u=Ann"), T);
  EXPECT_EQ(tls_ask(port, "/denied"), OK + "[\r\n]\r\n");
  EXPECT_TRUE(client_hello_ok(port, "127.0.0.3"));
}

// Every reply, with names from the game and from saved files that need
// escaping, parses as JSON.
TEST_F(Admin, EveryReplyIsJson) {
  if (!have_tool("python3")) GTEST_SKIP() << "python3 is not installed";
  set_admin("127.0.0.1");
  serve();
  static const char AWKWARD[] = "a\"b\\c\x01\t\x7f\xc3\xa9\xff/";
  // The name decodes to the same bytes that are stored in the user below; the two have to be
  // changed together. The first four characters, /?u=, are cut off where the requests are built.
  const std::string who = "/?u=W%22%5C%01%09%C3%A9%FF";  // the user's name, "W\"\\..."
  uint8_t h[32] = {1};
  ASSERT_EQ(user_add("Ann", h, nullptr, nullptr), 0);
  user_t &u = *world.user[0];
  // Stored directly, because the rule for new names refuses quotes and control characters.
  u.name = "W\"\\\x01\t\xc3\xa9\xff";
  memcpy(u.lang, "\"\x01", 2);
  u.net.family = AF_INET;
  memcpy(u.net.addr, "\x7f\0\0\3", 4);
  u.ent.map = 0;
  u.ent.values.assign(4, 1);
  u.options.assign(world.charopt.size(), 1 << 8);
  u.ent.quests = {{0, 1}};
  u.ent.skills.push_back({2, 1, 1});
  ASSERT_FALSE(world.map.empty());
  world.map[0].name = AWKWARD;
  for (world_charopt_t &c : world.charopt) c.name = AWKWARD;
  world.attr[0].name = AWKWARD;
  world.qst[0].name = AWKWARD;
  // Again exactly 16 bytes without a terminator, and a split literal, as the a would extend the
  // escape before it.
  memcpy(world.header.id, "\"\\\x01\xff" "abcdefghijkl", 16);
  auto with = [&](const char *route, const char *rest = "") {
    return std::string(route) + who.substr(4) + rest;
  };
  // The order lets each request do its work: /regoff before /add, /give before /take, and /deny
  // before /denied and /allow. Kicking and banning come late because they clear the user's
  // address.
  const std::vector<std::string> paths = {
      "/status", "/orv", "/sync", "/regoff", "/add?u=Cy", "/regon", "/users",
      with("/pass?u=", "&p=x"), with("/auth?u=", "&p=x"), with("/user?u="), with("/set?u=", "&dex=3"),
      with("/give?u=", "&q=2&o=1"), with("/take?u=", "&q=1&o=1"), with("/inv?u="), with("/skills?u="),
      with("/quests?u="), with("/deny?u="), "/denied", with("/allow?u="), "/allowip?u=127.0.0.3",
      with("/kick?u="), with("/ban?u="), with("/unban?u="), "/users",
  };
  tmpdir out;
  std::string files;
  for (size_t i = 0; i < paths.size(); i++) {
    std::string reply = ask("GET " + paths[i] + " HTTP/1.0\r\n");
    // A 404 has no JSON body, so a route that refuses its arguments stops the test here. Only the
    // text after the header is written to the file.
    ASSERT_EQ(reply.rfind(OK, 0), 0u) << paths[i] << ": " << reply;
    files += " " + shell_quote(out.put(std::to_string(i) + ".json", reply.substr(OK.size())));
  }
  EXPECT_NE(ask("GET " + with("/user?u=") + "\r\n").find("\"lang\":\"\\\"\\u0001\""), std::string::npos);
  // One check per reply, side by side, by the interpreter itself rather
  // than any wrapper in front of it.
  std::string cmd = "py=$(python3 -c 'import sys; print(sys.executable)'); for f in" + files +
                    "; do ($py -m json.tool \"$f\" >/dev/null 2>&1 || echo \"$f\") & done; wait";
  // A file name is printed only when its check fails, so empty output means that the replies
  // passed.
  EXPECT_EQ(run_output(cmd), "") << "not JSON";
  // The check itself finds a broken reply.
  std::string broken = out.put("broken.json", "{\"a\":\"\\\"}\r\n");
  EXPECT_NE(system(("python3 -m json.tool " + shell_quote(broken) + " >/dev/null 2>&1").c_str()), 0);
}

// The raw request of an administrator's shell script, and one whose first
// bytes read as the word of a 554-byte message.
TEST_F(Admin, RawRequests) {
  set_admin("127.0.0.1");
  serve();
  std::string pad = "GET /denied HTTP/1.0\r\nX: ";
  // The filler brings the request to 554 bytes with its last four. The letters G and E read as a
  // little-endian word are 0x4547, or 554 * 32 + 7, which is type 7 with exactly this length. The
  // request still has to be answered as HTTP.
  std::string long_get = pad + std::string(554 - pad.size() - 4, 'x') + "\r\n\r\n";
  ASSERT_EQ(long_get.size(), 554u);
  ASSERT_EQ(net_tls_type(std::span((const uint8_t *)long_get.data(), long_get.size())), 7);
  tls_client c;
  ASSERT_TRUE(c.connect(port));
  ASSERT_TRUE(c.send(long_get.data(), long_get.size()));
  bytes_t got = c.read_all();
  EXPECT_EQ(std::string(got.begin(), got.end()), OK + "[\r\n]\r\n");
  if (!have_tool("openssl")) GTEST_SKIP() << "openssl is not installed";
  // The doubled backslashes leave the escapes for printf to expand. With -quiet, openssl goes on
  // reading after its input ends, so the reply is not lost; the timeout bounds the wait.
  std::string cmd = "printf 'GET /regoff HTTP/1.0\\r\\n\\r\\n' | timeout 20 openssl s_client -quiet -connect 127.0.0.1:" +
                    std::to_string(port) + " -CAfile " + shell_quote(test_identity().ca_pem) +
                    " -verify_return_error -verify_ip 127.0.0.1 2>/dev/null";
  EXPECT_EQ(run_output(cmd), OK + "{}\r\n");
  EXPECT_EQ(regclosed(), 1);
}

TEST_F(Admin, DenyFlow) {
  set_admin("127.0.0.1");
  serve();
  deny_flow(port, "127.0.0.3");
}

// The administrator cannot deny its own address, and an entry for it (in a
// state file from before) never keeps it out, over TLS nor over UDP.
TEST_F(Admin, AdministratorIsNeverDenied) {
  set_admin("127.0.0.1");
  serve();
  const std::string F = OK + "{\"ret\":false}\r\n";
  {
    // The player registers from the administrator's own address, so the /deny below aims at the
    // administrator.
    tls_client c;
    ASSERT_TRUE(c.connect(port, "127.0.0.1"));
    net_login_t m = login_msg(NET_REGISTER, "Ann", "secret", TEST_GAME_ID, {1 << 8, 0}, {2, 2});
    ASSERT_TRUE(client_login(c, m).ok());
  }
  EXPECT_EQ(tls_ask(port, "/deny?u=Ann"), F);
  EXPECT_EQ(tls_ask(port, "/denied"), OK + "[\r\n]\r\n");
  {
    // The server is running and its threads read this list, so it is replaced under the lock.
    std::lock_guard<std::recursive_mutex> g(state_lock);
    world.deny = {{AF_INET, {127, 0, 0, 1}}, {AF_INET, {127, 0, 0, 3}}};
  }
  EXPECT_EQ(tls_ask(port, "/denied"), OK + "[\r\n\"127.0.0.1\",\r\n\"127.0.0.3\"\r\n]\r\n");
  const uint8_t admin4[4] = {127, 0, 0, 1}, other4[4] = {127, 0, 0, 3};
  const uint8_t mapped[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 127, 0, 0, 1};
  // The exception holds for the plain and the mapped form of the administrator's address. The
  // other entry still counts.
  EXPECT_FALSE(server_denied(AF_INET, admin4));
  EXPECT_FALSE(server_denied(AF_INET6, mapped));
  EXPECT_TRUE(server_denied(AF_INET, other4));
  EXPECT_FALSE(client_hello_ok(port, "127.0.0.3"));
}

// A deny entry holds for its address however the peer arrives: as IPv4 on
// an IPv4 socket, or IPv4-mapped on one bound to every address.
TEST_F(Admin, DenyEntriesOfEitherForm) {
  if (!have_loopback6()) GTEST_SKIP() << "no IPv6";
  serve({}, "::");
  // One entry is plain and one is mapped. With the two sockets of the loop, each form of entry
  // meets each form of peer.
  state_deny_t v4{AF_INET, {127, 0, 0, 3}};
  state_deny_t mapped{AF_INET6, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 127, 0, 0, 5}};
  {
    std::lock_guard<std::recursive_mutex> g(state_lock);
    world.deny = {v4, mapped};
  }
  for (const char *bind : {"::", "127.0.0.1"}) {
    if (strcmp(bind, "::") != 0) {
      // The first pass uses the server that is already running; the second moves it to an IPv4
      // socket on the same port. The deny list is left as it is between the two.
      ASSERT_TRUE(tls_stop(5000));
      server_unbind();
      ASSERT_TRUE(server_bind(bind, std::to_string(port).c_str()));
      ASSERT_TRUE(tls_start());
    }
    EXPECT_FALSE(client_hello_ok(port, "127.0.0.3")) << bind;
    EXPECT_FALSE(client_hello_ok(port, "127.0.0.5")) << bind;
    // An address that is not listed still gets in, so the refusals above come from the entries and
    // not from a server that is down.
    EXPECT_TRUE(client_hello_ok(port, "127.0.0.4")) << bind;
  }
}

TEST_F(Admin, DenyFlowOnEveryAddress) {
  if (!have_loopback6()) GTEST_SKIP() << "no IPv6";
  set_admin("127.0.0.1");
  serve({}, "::");
  // On this socket the player's address is stored in its mapped form, so the list shows it that
  // way, while the administrator is still recognized.
  deny_flow(port, "::ffff:127.0.0.3");
}

}  // namespace
