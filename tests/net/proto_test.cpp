/*
 * Pins down the wire format of the TLS messages, the UDP hello and the game messages. The
 * builders' output is compared with bytes written out in hex, and the same bytes then go through
 * the matching parsers, so the two sides cannot drift together unnoticed. Messages carry a
 * little-endian 16-bit word with a length above the low five bits and the type in them. The game
 * messages come from one table, goldens(), which the round-trip, rejection and mutation tests
 * share. The last test feeds cut and altered input to the parsers and checks no results.
 */
#include "proto.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "sweep.h"

namespace {

using bytes = std::vector<uint8_t>;

// Spaces are skipped only between pairs, so "41 00" gives two bytes. A lone last digit is dropped,
// because the loop needs two characters, and a pair that does not start with a hex digit makes
// std::stoi throw.
bytes hex(const std::string &h) {
  bytes b;
  for (size_t i = 0; i + 1 < h.size();) {
    if (h[i] == ' ') {
      i++;
      continue;
    }
    b.push_back((uint8_t)std::stoi(h.substr(i, 2), nullptr, 16));
    i += 2;
  }
  return b;
}
// Values wrap modulo 256; seqbytes(1, 32) gives 01 to 20 in hex, the same hash that login() fills
// in.
bytes seqbytes(uint8_t from, size_t n) {
  bytes b(n);
  for (size_t i = 0; i < n; i++) b[i] = (uint8_t)(from + i);
  return b;
}
template <size_t N>
bytes vec(const std::array<uint8_t, N> &a) {
  return bytes(a.begin(), a.end());
}

TEST(Proto, HelloAndAssets) {
  EXPECT_EQ(vec(net_hello()), hex("00 01 00 00 4F 52 56 50"));
  EXPECT_EQ(vec(net_assets()), hex("41 00"));
  EXPECT_EQ(net_tls_type(vec(net_assets())), NET_ASSETS);
  bytes h = vec(net_hello());
  EXPECT_TRUE(net_hello_check(h));
  EXPECT_EQ(net_tls_type(h), NET_HELLO);
  // The check accepts exactly these eight bytes: one more, one fewer or a different last byte must
  // each fail.
  bytes longer = h, other = h;
  longer.push_back(0);
  other[7] = 'Q';
  EXPECT_FALSE(net_hello_check(longer));
  EXPECT_FALSE(net_hello_check(other));
  EXPECT_FALSE(net_hello_check(bytes(h.begin(), h.end() - 1)));
}

TEST(Proto, TlsReadIsMessageOnlyWhenLengthsAgree) {
  // 84 00 is the word 0x0084 = (4 << 5) | 4, so length 4 and type 4. On TLS the length counts the
  // word itself, which is why the same start with three bytes is no message.
  EXPECT_EQ(net_tls_type(hex("84 00 01 00")), NET_REFUSED);
  EXPECT_EQ(net_tls_type(hex("84 00 01")), -1);
  EXPECT_EQ(net_tls_type(hex("84")), -1);
  const char get[] = "GET /status HTTP/1.0\r\n\r\n";
  // "GE" reads as 0x4547, which is length 554 and type 7, while only 24 bytes are there. This
  // disagreement is what tells a plain HTTP request from a message. The - 1 leaves out the
  // string's terminating zero.
  EXPECT_EQ(net_tls_type(bytes(get, get + sizeof get - 1)), -1);
}

TEST(Proto, HelloReply) {
  std::array<uint8_t, 64> game{};
  for (int i = 0; i < 64; i++) game[(size_t)i] = (uint8_t)(0x80 + i);
  net_hello_reply_t r = net_hello_reply(game, 0x05060708);
  // 00 08 is (64 << 5) | 0, the full 64 bytes with the same type as the hello. Bytes 8 to 15 are
  // zero whatever the game header holds there.
  bytes want = hex("00 08 00 00 4F 52 56 53 00 00 00 00 00 00 00 00");
  // Bytes 16 to 55 are taken from the game header at the same offsets; the last eight are replaced
  // by the size, little-endian in 64 bits.
  for (int i = 16; i < 56; i++) want.push_back((uint8_t)(0x80 + i));
  bytes size = hex("08 07 06 05 00 00 00 00");
  want.insert(want.end(), size.begin(), size.end());
  EXPECT_EQ(vec(r), want);
  uint64_t n = 0;
  EXPECT_TRUE(net_hello_reply_parse(want, &n));
  EXPECT_EQ(n, 0x05060708u);
  // Byte 0 tells an online header from a game file's "#!".
  struct {
    size_t at;
    uint8_t value;
  } breaks[] = {{0, '#'}, {1, 9}, {7, 'X'}};
  for (auto b : breaks) {
    // Each round starts from a good reply, so one wrong byte alone must cause the refusal. Setting
    // byte 1 to 9 turns the length into 72.
    bytes bad = vec(net_hello_reply(game, 5));
    bad[b.at] = b.value;
    EXPECT_FALSE(net_hello_reply_parse(bad, &n)) << b.at;
  }
  // The size limit is inclusive: NET_GAMEDATA_MAX passes and one more is refused.
  EXPECT_TRUE(net_hello_reply_parse(vec(net_hello_reply(game, NET_GAMEDATA_MAX)), &n));
  EXPECT_EQ(n, NET_GAMEDATA_MAX);
  EXPECT_FALSE(net_hello_reply_parse(vec(net_hello_reply(game, NET_GAMEDATA_MAX + 1)), &n));
  EXPECT_FALSE(net_hello_reply_parse(bytes(want.begin(), want.end() - 1), &n));
}

// A message that builds as it stands: language "de", hash bytes 1 to 32 and no options or
// attributes. Tests change one thing at a time from here.
net_login_t login(const std::string &name, int type = NET_LOGIN) {
  net_login_t m;
  m.type = type;
  m.lang[0] = 'd';
  m.lang[1] = 'e';
  for (int i = 0; i < 32; i++) m.hash[i] = (uint8_t)(i + 1);
  m.name = name;
  return m;
}

TEST(Proto, LoginAndRegisterBytes) {
  bytes hash = seqbytes(1, 32);
  // 38 is 2 for the word, 2 for the language, 32 for the hash and 2 for "a" with its zero.
  bytes want = hex("C3 04 64 65");  // (38 << 5) | 3
  want.insert(want.end(), hash.begin(), hash.end());
  want.push_back('a');
  want.push_back(0);
  EXPECT_EQ(net_login_build(login("a")), want);

  net_login_t reg = login("ab", NET_REGISTER);
  reg.opts = {1, -1};
  reg.attrs = {0x01020304};
  bytes r = net_login_build(reg);
  // 36 bytes up to the name, 3 for "ab" and its zero, 8 for two options and 4 for one attribute
  // make 51.
  ASSERT_EQ(r.size(), 51u);
  EXPECT_EQ(bytes(r.begin(), r.begin() + 2), hex("62 06"));  // (51 << 5) | 2
  EXPECT_EQ(bytes(r.begin() + 36, r.end()), hex("61 62 00 01 00 00 00 FF FF FF FF 04 03 02 01"));

  // Cut at 2047 bytes, word (2047 << 5) | 2.
  reg.attrs.assign(600, 7);
  r = net_login_build(reg);
  ASSERT_EQ(r.size(), NET_TLS_MAX);
  EXPECT_EQ(bytes(r.begin(), r.begin() + 2), hex("E2 FF"));
  net_login_t back;
  // The message does not say how many options and attributes it holds, so the caller passes both
  // counts. With a wrong option count the attributes would be read from the wrong offset.
  ASSERT_TRUE(net_login_parse(r, 2, 600, back));
  EXPECT_EQ(back.opts, (std::vector<int32_t>{1, -1}));
  // 2047 - 39 - 8 = 2000 bytes of attributes: 500 values, then zeros.
  EXPECT_EQ(back.attrs[499], 7);
  EXPECT_EQ(back.attrs[500], 0);
  EXPECT_EQ(back.attrs[599], 0);
}

TEST(Proto, LoginParse) {
  net_login_t m;
  // The counts 3 and 3 do not matter for a plain login: the message has no such values and opts
  // must stay empty.
  ASSERT_TRUE(net_login_parse(net_login_build(login("Some One")), 3, 3, m));
  EXPECT_EQ(m.type, NET_LOGIN);
  EXPECT_EQ(m.name, "Some One");
  EXPECT_EQ(std::string(m.lang, 2), "de");
  EXPECT_EQ(m.hash[31], 32);
  EXPECT_TRUE(m.opts.empty());

  bytes good = net_login_build(login("x"));
  struct {
    const char *what;
    // Offset in the 38-byte login "x": the word is at 0, the language at 2, the hash at 4, the
    // name at 36 and its zero at 37. 99 is no offset but marks the case that clears the first
    // eight hash bytes.
    size_t at;
    uint8_t value;
    bool ok;
    // A bad language is not an error. Both letters are replaced, so "1e" becomes "en" and not
    // "1n".
    const char *lang;
  } cases[] = {
      {"language not letters", 2, '1', true, "en"},
      {"hash starting with 8 zero bytes", 99, 0, false, ""},
      {"DEL in name", 36, 0x7F, false, ""},
      {"quote in name", 36, '"', false, ""},
      {"control byte in name", 36, 0x1F, false, ""},
      {"empty name", 36, 0, false, ""},
      {"no terminator", 37, 'y', false, ""},
      {"type 4", 0, 0xC4, false, ""},
  };
  for (auto c : cases) {
    SCOPED_TRACE(c.what);
    bytes b = good;
    if (c.at == 99)
      memset(b.data() + 4, 0, 8);
    else
      b[c.at] = c.value;
    EXPECT_EQ(net_login_parse(b, 0, 0, m), c.ok);
    if (c.ok) {
      EXPECT_EQ(std::string(m.lang, 2), c.lang);
    }
  }
  EXPECT_FALSE(net_login_parse(bytes(good.begin(), good.end() - 1), 0, 0, m));  // word disagrees
  // The builder answers a name it will not send with an empty message, so callers have to check
  // for that.
  EXPECT_TRUE(net_login_build(login("")).empty());
  EXPECT_TRUE(net_login_build(login("a\"b")).empty());
  // 36 + 2010 + 1 is 2047, the limit. Unlike attributes, a name that is too long is refused and
  // not cut.
  EXPECT_TRUE(net_login_build(login(std::string(2011, 'n'))).empty());
  EXPECT_EQ(net_login_build(login(std::string(2010, 'n'))).size(), NET_TLS_MAX);
  // Space and tilde are the two ends of printable ASCII, and both are allowed.
  EXPECT_TRUE(net_name_ok(" ~"));
  EXPECT_FALSE(net_name_ok("\x80"));
}

TEST(Proto, RefusedAndSession) {
  EXPECT_EQ(vec(net_refused(1)), hex("84 00 01 00"));
  EXPECT_EQ(net_refused_parse(hex("84 00 01 00")), 1);
  EXPECT_EQ(net_refused_parse(hex("84 00 00 00")), 0);
  // C5 21 is the word of a session, (270 << 5) | 5. The result is -1, since 0 is a valid code.
  EXPECT_EQ(net_refused_parse(hex("C5 21 01 00")), -1);

  net_session_t s;
  for (int i = 0; i < 256; i++) s.key[i] = (uint8_t)i;
  for (int i = 0; i < 8; i++) s.token[i] = (uint8_t)(0xA0 + i);
  s.size = 0x00123456;
  bytes m = vec(net_session(s));
  // 2 for the word, 256 for the key, 8 for the token and 4 for the size.
  ASSERT_EQ(m.size(), 270u);
  EXPECT_EQ(bytes(m.begin(), m.begin() + 4), hex("C5 21 00 01"));
  // The key starts at offset 2, so its last two bytes, FE FF, are at 256 and 257.
  EXPECT_EQ(bytes(m.begin() + 256, m.end()), hex("FE FF A0 A1 A2 A3 A4 A5 A6 A7 56 34 12 00"));
  net_session_t back;
  ASSERT_TRUE(net_session_parse(m, back));
  EXPECT_EQ(back.size, s.size);
  EXPECT_EQ(memcmp(back.key, s.key, 256), 0);
  EXPECT_EQ(memcmp(back.token, s.token, 8), 0);
  s.size = NET_BLOB_MAX + 1;
  EXPECT_FALSE(net_session_parse(vec(net_session(s)), back));
  EXPECT_FALSE(net_session_parse(bytes(m.begin(), m.end() - 1), back));
}

TEST(Proto, UdpHelloGoesClear) {
  const uint8_t token[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  bytes h = vec(udp_hello(token));
  // 46 01 is (10 << 5) | 6: the length counts the word and the token but not the six bytes in
  // front.
  EXPECT_EQ(h, hex("48 69 00 00 00 00 46 01 01 02 03 04 05 06 07 08"));
  uint8_t got[8] = {};
  ASSERT_TRUE(udp_hello_parse(h, got));
  EXPECT_EQ(memcmp(got, token, 8), 0);
  bytes bad = h;
  bad[2] = 1;
  EXPECT_FALSE(udp_hello_parse(bad, got));
  EXPECT_FALSE(udp_hello_parse(bytes(h.begin(), h.end() - 1), got));
}

net_msg_t mk(int type) {
  net_msg_t m;
  m.type = type;
  return m;
}

struct golden_t {
  const char *what;
  net_msg_t m;
  std::string hex;
};

// These arrays outlive goldens(), so its messages stay usable even if data only refers to the
// bytes.
const uint8_t two[] = {0xAA, 0xBB};
const uint8_t nine[] = {9};
const uint8_t hi[] = {'h', 'i'};
const uint8_t samples[] = {1, 2};

// The order matters: GameMessagesTooShortOrUnknown takes entry 3 as the update with user
// information. Add new entries at the end.
std::vector<golden_t> goldens() {
  std::vector<golden_t> g;
  auto add = [&](const char *what, net_msg_t m, std::string h) { g.push_back({what, std::move(m), std::move(h)}); };
  add("keep-alive", mk(NET_UPDATE), "07 00");
  net_msg_t m = mk(NET_UPDATE);
  m.sub = NET_UPD_MOVE, m.user = 5, m.map = 3, m.x = 0x1234, m.y = 0x5678, m.dir = 2;
  // In game messages the length leaves out the word: C7 01 is (14 << 5) | 7 for 16 bytes in all.
  add("update move", m, "C7 01 00 05 00 00 00 03 00 00 00 34 12 78 56 02");
  m = mk(NET_UPDATE);
  m.sub = NET_UPD_LEAVE, m.user = 5;
  add("update leave", m, "A7 00 01 05 00 00 00");
  m = mk(NET_UPDATE);
  m.sub = NET_UPD_USERINFO, m.user = 2, m.opts = {7}, m.name = "Bo";
  std::string equip;
  for (int i = 0; i < 32; i++) {
    m.equip[i] = (uint16_t)(0x100 + i);
    char b[8];
    // 0x100 + i goes out low byte first, hence i and then 01.
    snprintf(b, sizeof b, "%02X 01 ", i);
    equip += b;
  }
  add("update userinfo", m, "87 09 02 02 00 00 00 07 00 00 00 " + equip + "42 6F 00");
  m = mk(NET_UPDATE);
  m.sub = NET_UPD_ITEMS, m.user = 1, m.data = two;
  add("update items", m, "E7 00 03 01 00 00 00 AA BB");
  m = mk(NET_MOVE);
  m.map = -1, m.x = 65537, m.y = 2, m.dir = 3;  // x is sent modulo 65536
  add("move", m, "28 01 FF FF FF FF 01 00 02 00 03");
  add("leave", mk(NET_LEAVE), "09 00");
  m = mk(NET_MAPREQ);
  m.map = 7;
  add("map request", m, "8A 00 07 00 00 00");
  m = mk(NET_MAPDATA);
  m.map = 1, m.total = 0x030201, m.offset = 0x000102, m.data = nine;
  // Total and offset take three bytes each, total first: 01 02 03 is 0x030201 and 02 01 00 is
  // 0x000102.
  add("map data", m, "6B 01 01 00 00 00 01 02 03 02 01 00 09");
  m = mk(NET_CHAT);
  m.data = hi;
  add("chat", m, "CC 00 00 00 00 00 68 69");
  m = mk(NET_VOICE);
  m.user = 3, m.rate = 1, m.format = 0x11, m.data = samples;
  add("voice", m, "0D 01 03 00 00 00 01 11 01 02");
  m = mk(NET_QUEST);
  m.quest = 4, m.value = 2;
  add("quest", m, "AE 00 04 00 00 00 02");
  m = mk(NET_USERINFO);
  m.user = 9;
  add("userinfo", m, "8F 00 09 00 00 00");
  m = mk(NET_ITEMS);
  m.user = -1;
  add("items", m, "90 00 FF FF FF FF");
  return g;
}

bytes encode(const net_msg_t &m) {
  bytes body;
  EXPECT_TRUE(net_body(m, body));
  return net_message(m.type, body);
}

TEST(Proto, GameMessagesGoldenAndBack) {
  for (const golden_t &g : goldens()) {
    SCOPED_TRACE(g.what);
    bytes want = hex(g.hex);
    EXPECT_EQ(encode(g.m), want);
    net_msg_t back;
    // The 1 is the number of option values in an update with user information; the golden one has
    // a single 7.
    ASSERT_TRUE(net_parse(want, 1, back));
    EXPECT_EQ(back.type, g.m.type);
    EXPECT_EQ(back.sub, g.m.sub);
    EXPECT_EQ(encode(back), want);  // every field came back
  }
}

TEST(Proto, GameMessagesTooShortOrUnknown) {
  struct {
    const char *what;
    std::string hex;
  } bad[] = {
      {"move of 10 bytes", "28 01 FF FF FF FF 01 00 02 00"},
      {"map request of 5", "8A 00 07 00 00"},
      {"map data of 11", "6B 01 01 00 00 00 01 02 03 02 01"},
      {"chat without text", "CC 00 00 00 00 00"},
      {"voice without samples", "0D 01 03 00 00 00 01 11"},
      {"quest of 6", "AE 00 04 00 00 00"},
      {"userinfo of 5", "8F 00 09 00 00"},
      {"unknown update", "07 00 04 01 00 00 00"},
      {"update move of 15", "C7 01 00 05 00 00 00 03 00 00 00 34 12 78 56"},
      {"update leave of 6", "A7 00 01 05 00 00"},
      {"userinfo without equipment", "87 09 02 02 00 00 00 07 00 00 00 42"},
      {"tls type on udp", "41 00"},
      {"udp hello as message", "46 01 00 00"},
      {"type 17", "11 00 00 00 00 00"},
      {"one byte", "07"},
  };
  net_msg_t m;
  for (auto b : bad) EXPECT_FALSE(net_parse(hex(b.hex), 1, m)) << b.what;
  // The word 07 00 claims an empty body, yet the message is accepted: net_parse goes by the bytes
  // it is given, not by the length in the word. Seven bytes come before the items.
  bytes items = hex("07 00 03 01 00 00 00");
  items.resize(7 + NET_ITEMS_MAX, 1);
  EXPECT_TRUE(net_parse(items, 1, m));
  items.push_back(1);
  EXPECT_FALSE(net_parse(items, 1, m));
  bytes info = hex(goldens()[3].hex);
  EXPECT_FALSE(net_parse(bytes(info.begin(), info.end() - 1), 1, m));  // name without terminator
  // 400 options would need 1600 bytes, and the whole message has 78.
  EXPECT_FALSE(net_parse(info, 400, m));  // option values would run past the end
  EXPECT_FALSE(net_parse(info, -1, m));
  // 0x0C0C has type 12, which is chat, so it is the size that must get this refused.
  EXPECT_FALSE(net_parse(bytes(NET_MSG_MAX + 1, 0x0C), 1, m));
}

TEST(Proto, BodiesOverTheLimitAreRefused) {
  // A chat body has four bytes before its text, so this text fills the body exactly.
  bytes text(NET_BODY_MAX - 4, 'a');
  net_msg_t m = mk(NET_CHAT);
  m.data = text;
  bytes body;
  EXPECT_TRUE(net_body(m, body));
  EXPECT_EQ(net_message(NET_CHAT, body).size(), NET_MSG_MAX);
  text.push_back('a');
  m.data = text;
  EXPECT_FALSE(net_body(m, body));
  // A caller that ignores the false from net_body still gets nothing to send.
  EXPECT_TRUE(net_message(NET_CHAT, body).empty());
  EXPECT_FALSE(net_body(mk(NET_LOGIN), body));
}

TEST(Proto, VoiceSamplesInflateUnderCap) {
  net_msg_t m = mk(NET_VOICE);
  m.data = samples;
  bytes out;
  EXPECT_TRUE(net_voice_samples(m, out));
  EXPECT_EQ(out, bytes(samples, samples + 2));

  auto zip = [](const bytes &raw) {
    // compressBound gives the worst case; compress2 then sets n to the real length, and the buffer
    // is cut to it.
    uLongf n = compressBound(raw.size());
    bytes z(n);
    compress2(z.data(), &n, raw.data(), raw.size(), 9);
    z.resize(n);
    return z;
  };
  bytes raw(2048, 5), z = zip(raw);
  // With format 0x10 the samples are a zlib stream and get inflated. The default format above
  // passed them through unchanged.
  m.format = 0x10;
  m.data = z;
  EXPECT_TRUE(net_voice_samples(m, out));
  EXPECT_EQ(out, raw);
  // Zeros pack into very few bytes, so only a cap on the inflated size can stop this one, which is
  // a single byte over.
  bytes bomb = zip(bytes(NET_VOICE_MAX + 1, 0));
  m.data = bomb;
  EXPECT_FALSE(net_voice_samples(m, out));
  bytes junk = {1, 2, 3};
  m.data = junk;
  EXPECT_FALSE(net_voice_samples(m, out));
}

// Every parser on every truncation and on bit flips: only clean failures.
TEST(Proto, ParsersSurviveMutations) {
  for (const golden_t &g : goldens())
    sweep_mutations(hex(g.hex), [](std::span<const uint8_t> b) {
      net_msg_t m;
      // Voice that still parses goes on to the inflater, so damaged streams are tried as well.
      if (net_parse(b, 1, m) && m.type == NET_VOICE) {
        bytes out;
        net_voice_samples(m, out);
      }
    });
  net_login_t reg = login("player", NET_REGISTER);
  reg.opts = {1, 2, 3};
  reg.attrs = {4, 5};
  std::array<uint8_t, 64> game{};
  net_session_t s;
  const uint8_t token[8] = {};
  bytes inputs[] = {net_login_build(reg), vec(net_session(s)), vec(net_hello_reply(game, 9)), vec(udp_hello(token)),
                    vec(net_refused(1))};
  // Each input goes through all seven functions below, not just its own parser, so bytes of a
  // wrong type are met too. The counts 3 and 2 match the options and attributes of reg.
  for (const bytes &in : inputs)
    sweep_mutations(in, [](std::span<const uint8_t> b) {
      net_login_t l;
      net_session_t ss;
      uint64_t n;
      uint8_t t[8];
      net_login_parse(b, 3, 2, l);
      net_session_parse(b, ss);
      net_hello_reply_parse(b, &n);
      udp_hello_parse(b, t);
      net_refused_parse(b);
      net_tls_type(b);
      net_hello_check(b);
    });
}

}  // namespace
