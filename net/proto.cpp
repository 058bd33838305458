/*
 * Turns protocol messages into bytes and back. Queue messages travel as net_msg_t: net_body writes
 * the fields and net_message puts the word in front, while net_parse takes the word off, reads the
 * fields and hands updates to parse_update. The log-in, refusal and session parsers have
 * net_tls_type compare the word's length with the bytes received. Where several reads share one
 * test of the reader's ok at the end, output fields may already be changed when false is returned.
 */
#include <cstring>

#include "inflate.h"
#include "proto.h"
#include "reader.h"

namespace {

constexpr uint8_t HELLO[8] = {0x00, 0x01, 0x00, 0x00, 'O', 'R', 'V', 'P'};
constexpr uint8_t UDP_HELLO_HEAD[8] = {'H', 'i', 0, 0, 0, 0, 0x46, 0x01};
constexpr size_t LOGIN_HEAD = 36;  // word, language, hash

bool is_letter(uint8_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Whole i32 values while they last, zeros after.
std::vector<int32_t> read_values(rd_t &r, int count) {
  // A short message is no failure here: with 6 bytes left and a count of 3, the first value is
  // read and the other two stay 0.
  std::vector<int32_t> v(count > 0 ? (size_t)count : 0);
  for (auto &x : v) {
    if (!r.has(4)) break;
    x = r.i32();
  }
  return v;
}

struct writer {
  std::vector<uint8_t> &out;
  // Appends the low n bytes of v and drops the rest, so a u24 field needs a value up to 0xFFFFFF.
  // The pointer is taken after resize, which may move the buffer.
  void le(uint64_t v, size_t n) {
    size_t at = out.size();
    out.resize(at + n);
    wr_le(out.data() + at, v, n);
  }
  void bytes(std::span<const uint8_t> b) { out.insert(out.end(), b.begin(), b.end()); }
};

bool parse_update(rd_t &r, int numopt, net_msg_t &m) {
  if (!r.left()) return true;  // keep-alive
  m.sub = r.u8();
  m.user = r.i32();
  switch (m.sub) {
    case NET_UPD_MOVE:
      m.map = r.i32();
      m.x = r.u16();
      m.y = r.u16();
      m.dir = r.u8();
      return r.ok;
    case NET_UPD_LEAVE:
      return r.ok;
    case NET_UPD_USERINFO: {
      // Unlike in a registration, all options must be present, and this is checked before
      // read_values allocates. Dividing avoids an overflowing numopt * 4: 11 bytes left allow 2
      // options.
      if (numopt < 0 || (size_t)numopt > r.left() / 4) return false;
      m.opts = read_values(r, numopt);
      for (auto &e : m.equip) e = r.u16();
      std::string_view name;
      if (!r.cstr(name)) return false;
      m.name = name;
      return true;
    }
    case NET_UPD_ITEMS:
      if (!r.ok || r.left() > NET_ITEMS_MAX) return false;
      m.data = r.rest();
      return true;
    default:
      return false;
  }
}

void body_update(const net_msg_t &m, writer &w) {
  if (m.sub < 0) return;  // keep-alive
  w.le((uint8_t)m.sub, 1);
  w.le((uint32_t)m.user, 4);
  switch (m.sub) {
    case NET_UPD_MOVE:
      w.le((uint32_t)m.map, 4);
      // Coordinates keep their low 16 bits: -1 is sent as 0xFFFF and parsed as 65535.
      w.le((uint16_t)m.x, 2);
      w.le((uint16_t)m.y, 2);
      w.le(m.dir, 1);
      break;
    case NET_UPD_USERINFO:
      for (int32_t v : m.opts) w.le((uint32_t)v, 4);
      for (uint16_t e : m.equip) w.le(e, 2);
      w.bytes({(const uint8_t *)m.name.data(), m.name.size()});
      w.le(0, 1);
      break;
    case NET_UPD_ITEMS:
      w.bytes(m.data);
      break;
    default:
      break;
  }
}

}  // namespace

int net_tls_type(std::span<const uint8_t> read) {
  rd_t r(read);
  uint16_t word = r.u16();
  // A 4-byte NET_REFUSED has the word 4 << 5 | 4 = 132, and 132 >> 5 gives back 4. With 11 bits
  // for the length, no read over 2047 bytes can match.
  if (!r.ok || (size_t)(word >> 5) != read.size()) return -1;
  return word & 31;
}

net_hello_t net_hello() {
  net_hello_t h;
  memcpy(h.data(), HELLO, sizeof HELLO);
  return h;
}

bool net_hello_check(std::span<const uint8_t> msg) {
  return msg.size() == sizeof HELLO && memcmp(msg.data(), HELLO, sizeof HELLO) == 0;
}

net_hello_reply_t net_hello_reply(std::span<const uint8_t, 64> game_header, uint64_t size) {
  net_hello_reply_t h{};
  wr_le(h.data(), net_word(64, NET_HELLO), 2);
  memcpy(h.data() + 4, "ORVS", 4);
  // Bytes 16 to 55 keep their offsets from the game file; whatever is not written here stays 0.
  memcpy(h.data() + 16, game_header.data() + 16, 40);
  wr_le(h.data() + 56, size, 8);
  return h;
}

bool net_hello_reply_parse(std::span<const uint8_t> msg, uint64_t *size) {
  if (msg.size() != 64) return false;
  rd_t r(msg);
  if (r.u16() != net_word(64, NET_HELLO) || !r.skip(2) || memcmp(r.take(4), "ORVS", 4) != 0) return false;
  r.seek(56);
  uint64_t n = r.u64();
  // Returns before *size is written, so the caller's value changes only on success.
  if (n > NET_GAMEDATA_MAX) return false;
  *size = n;
  return true;
}

std::array<uint8_t, 2> net_assets() { return {(uint8_t)net_word(2, NET_ASSETS), (uint8_t)(net_word(2, NET_ASSETS) >> 8)}; }

bool net_name_ok(std::string_view name) {
  if (name.empty()) return false;
  for (unsigned char c : name)
    if (c < 0x20 || c >= 0x7F || c == '"') return false;
  return true;
}

std::vector<uint8_t> net_login_build(const net_login_t &m) {
  std::vector<uint8_t> out;
  // The fixed part takes 36 bytes and the terminator one, which leaves up to 2010 bytes for the
  // name.
  if ((m.type != NET_LOGIN && m.type != NET_REGISTER) || !net_name_ok(m.name) ||
      LOGIN_HEAD + m.name.size() + 1 > NET_TLS_MAX)
    return out;
  writer w{out};
  // Holds the word's place until the final length is known.
  w.le(0, 2);
  w.bytes({(const uint8_t *)m.lang, 2});
  w.bytes(m.hash);
  w.bytes({(const uint8_t *)m.name.data(), m.name.size()});
  w.le(0, 1);
  if (m.type == NET_REGISTER) {
    for (int32_t v : m.opts) w.le((uint32_t)v, 4);
    for (int32_t v : m.attrs) w.le((uint32_t)v, 4);
    // The length field cannot hold more than 2047. The cut may fall inside a value: after the name
    // "Ann" 2007 bytes remain, room for 501 whole values, and net_login_parse reads 0 for those
    // missing.
    if (out.size() > NET_TLS_MAX) out.resize(NET_TLS_MAX);
  }
  wr_le(out.data(), net_word(out.size(), m.type), 2);
  return out;
}

bool net_login_parse(std::span<const uint8_t> msg, int numopt, int numattr, net_login_t &out) {
  int type = net_tls_type(msg);
  if (type != NET_LOGIN && type != NET_REGISTER) return false;
  rd_t r(msg);
  r.skip(2);
  // Starts from the defaults, so lang stays "en" unless two letters replace it, and a log-in has
  // empty opts and attrs.
  out = net_login_t{};
  out.type = type;
  const uint8_t *lang = r.take(2);
  if (!lang || !r.bytes(out.hash, sizeof out.hash)) return false;
  static constexpr uint8_t zero[8] = {};
  if (memcmp(out.hash, zero, sizeof zero) == 0) return false;  // no password
  if (is_letter(lang[0]) && is_letter(lang[1])) memcpy(out.lang, lang, 2);
  std::string_view name;
  if (!r.cstr(name) || !net_name_ok(name)) return false;
  out.name = name;
  if (type == NET_REGISTER) {
    out.opts = read_values(r, numopt);
    // Attributes begin where the options stopped, so numopt must be the sender's count or the
    // values shift.
    out.attrs = read_values(r, numattr);
  }
  return true;
}

std::array<uint8_t, 4> net_refused(uint8_t reason) {
  return {(uint8_t)net_word(4, NET_REFUSED), (uint8_t)(net_word(4, NET_REFUSED) >> 8), reason, 0};
}

int net_refused_parse(std::span<const uint8_t> msg) {
  rd_t r(msg);
  if (net_tls_type(msg) != NET_REFUSED) return -1;
  r.skip(2);
  return r.u8();
}

// The word, 256 key bytes and 8 token bytes put the size at 2 + 256 + 8 = 266, and its 4 bytes end
// the message at 270.
std::array<uint8_t, 270> net_session(const net_session_t &s) {
  std::array<uint8_t, 270> m{};
  wr_le(m.data(), net_word(270, NET_SESSION), 2);
  memcpy(m.data() + 2, s.key, NET_KEY_SIZE);
  memcpy(m.data() + 258, s.token, NET_TOKEN_SIZE);
  wr_le(m.data() + 266, s.size, 4);
  return m;
}

bool net_session_parse(std::span<const uint8_t> msg, net_session_t &out) {
  if (net_tls_type(msg) != NET_SESSION) return false;
  rd_t r(msg);
  r.skip(2);
  r.bytes(out.key, NET_KEY_SIZE);
  r.bytes(out.token, NET_TOKEN_SIZE);
  out.size = r.u32();
  return r.ok && out.size <= NET_BLOB_MAX;
}

udp_hello_t udp_hello(std::span<const uint8_t, NET_TOKEN_SIZE> token) {
  udp_hello_t h;
  memcpy(h.data(), UDP_HELLO_HEAD, 8);
  memcpy(h.data() + 8, token.data(), NET_TOKEN_SIZE);
  return h;
}

bool udp_hello_parse(std::span<const uint8_t> dgram, uint8_t *token) {
  if (dgram.size() != 16 || memcmp(dgram.data(), UDP_HELLO_HEAD, 8) != 0) return false;
  // The caller's buffer must hold NET_TOKEN_SIZE bytes; it is not touched on a refusal.
  memcpy(token, dgram.data() + 8, NET_TOKEN_SIZE);
  return true;
}

bool net_body(const net_msg_t &m, std::vector<uint8_t> &body) {
  body.clear();
  writer w{body};
  switch (m.type) {
    case NET_UPDATE:
      body_update(m, w);
      break;
    case NET_MOVE:
      w.le((uint32_t)m.map, 4);
      w.le((uint16_t)m.x, 2);
      w.le((uint16_t)m.y, 2);
      w.le(m.dir, 1);
      break;
    case NET_LEAVE:
      break;
    case NET_MAPREQ:
      w.le((uint32_t)m.map, 4);
      break;
    case NET_MAPDATA:
      w.le((uint32_t)m.map, 4);
      w.le(m.total, 3);
      w.le(m.offset, 3);
      w.bytes(m.data);
      break;
    case NET_CHAT:
      w.le((uint32_t)m.user, 4);
      w.bytes(m.data);
      break;
    case NET_VOICE:
      w.le((uint32_t)m.user, 4);
      w.le(m.rate, 1);
      w.le(m.format, 1);
      w.bytes(m.data);
      break;
    case NET_QUEST:
      w.le((uint32_t)m.quest, 4);
      w.le(m.value, 1);
      break;
    case NET_USERINFO:
    case NET_ITEMS:
      w.le((uint32_t)m.user, 4);
      break;
    default:
      return false;
  }
  // When the length is refused, body still holds the oversized bytes, so callers must test the
  // result.
  return body.size() <= NET_BODY_MAX;
}

std::vector<uint8_t> net_message(int type, std::span<const uint8_t> body) {
  std::vector<uint8_t> m;
  // A refused body gives an empty vector, while an empty body, as for NET_LEAVE, gives the 2-byte
  // word.
  if (body.size() > NET_BODY_MAX) return m;
  m.resize(2 + body.size());
  wr_le(m.data(), net_word(body.size(), type), 2);
  if (!body.empty()) memcpy(m.data() + 2, body.data(), body.size());
  return m;
}

bool net_parse(std::span<const uint8_t> msg, int numopt, net_msg_t &out) {
  out = net_msg_t{};
  rd_t r(msg);
  // Only the type bits are used; the length of msg itself bounds the reads.
  out.type = r.u16() & 31;
  if (!r.ok || msg.size() > NET_MSG_MAX) return false;
  switch (out.type) {
    case NET_UPDATE:
      return parse_update(r, numopt, out);
    case NET_MOVE:
      out.map = r.i32();
      out.x = r.u16();
      out.y = r.u16();
      out.dir = r.u8();
      return r.ok;
    case NET_LEAVE:
      return true;
    case NET_MAPREQ:
      out.map = r.i32();
      return r.ok;
    case NET_MAPDATA:
      out.map = r.i32();
      out.total = r.u24();
      out.offset = r.u24();
      out.data = r.rest();
      return r.ok;
    case NET_CHAT:
      out.user = r.i32();
      out.data = r.rest();
      return r.ok && !out.data.empty();
    case NET_VOICE:
      out.user = r.i32();
      out.rate = r.u8();
      out.format = r.u8();
      out.data = r.rest();
      return r.ok && !out.data.empty();
    case NET_QUEST:
      out.quest = r.i32();
      out.value = r.u8();
      return r.ok;
    case NET_USERINFO:
    case NET_ITEMS:
      out.user = r.i32();
      return r.ok;
    default:
      return false;
  }
}

bool net_voice_samples(const net_msg_t &m, std::vector<uint8_t> &out) {
  // Raw samples are no longer than the message they came in, so only the inflated ones need a cap.
  if (m.format < 16) {
    out.assign(m.data.begin(), m.data.end());
    return !out.empty();
  }
  return core_inflate(m.data.data(), m.data.size(), out, NET_VOICE_MAX) && !out.empty();
}
