// The wire protocol of player and server, one builder and one bounded
// parser per message, shared by both programs.
//
// Every message starts with a u16 little-endian word, (length << 5) | type.
// On TLS the length counts the whole message, word included, so no TLS
// message exceeds 2047 bytes. Inside queue frames it counts the body after
// the word; receivers take the true length from the frame and ignore it.
// All integers are little-endian; a u24 is three bytes, low byte first.
//
// Parsers read only through rd_t, never past the bytes given, and cap every
// size a peer announces before anyone allocates for it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

enum {
  NET_HELLO = 0,
  NET_ASSETS = 1,
  NET_REGISTER = 2,
  NET_LOGIN = 3,
  NET_REFUSED = 4,
  NET_SESSION = 5,
  NET_UDPHELLO = 6,
  NET_UPDATE = 7,
  NET_MOVE = 8,
  NET_LEAVE = 9,
  NET_MAPREQ = 10,
  NET_MAPDATA = 11,
  NET_CHAT = 12,
  NET_VOICE = 13,
  NET_QUEST = 14,
  NET_USERINFO = 15,
  NET_ITEMS = 16,
};
enum { NET_UPD_MOVE = 0, NET_UPD_LEAVE = 1, NET_UPD_USERINFO = 2, NET_UPD_ITEMS = 3 };

constexpr size_t NET_TLS_MAX = 2047;    // longest TLS message
constexpr size_t NET_MSG_MAX = 1274;    // longest queue message, word included
constexpr size_t NET_BODY_MAX = 1272;   // and its body
constexpr size_t NET_PIECE_MAX = 1262;  // map bytes in one NET_MAPDATA
constexpr size_t NET_KEY_SIZE = 256;
constexpr size_t NET_TOKEN_SIZE = 8;
constexpr size_t NET_HASH_SIZE = 32;
constexpr size_t NET_EQUIP = 32;        // u16 equipment values of a user
constexpr size_t NET_ITEMS_MAX = 1200;  // packed inventory in NET_UPD_ITEMS

// Caps on sizes a peer announces.
constexpr uint64_t NET_GAMEDATA_MAX = 1ull << 32;  // game data download
constexpr uint32_t NET_BLOB_MAX = 256u << 20;      // world-state blob of a session
constexpr size_t NET_VOICE_MAX = 64u << 10;        // inflated voice samples
constexpr size_t NET_MAPBUF_CAP = 64u << 20;       // map pieces held for reassembly

inline uint16_t net_word(size_t length, int type) { return (uint16_t)(length << 5 | (unsigned)(type & 31)); }

// The type of one TLS read taken as a message, or -1 when the word's length
// is not the number of bytes read (text: the administration API).
int net_tls_type(std::span<const uint8_t> read);

// --- TLS ---

using net_hello_t = std::array<uint8_t, 8>;         // 00 01 00 00 "ORVP"
using net_hello_reply_t = std::array<uint8_t, 64>;  // 00 08 00 00 "ORVS", 8 zeros, header 16..55, u64 size

net_hello_t net_hello();
// Exactly the 8 bytes of the hello.
bool net_hello_check(std::span<const uint8_t> msg);
// From the server's game-file header (bytes 16..55 are taken) and the size
// of its game data.
net_hello_reply_t net_hello_reply(std::span<const uint8_t, 64> game_header, uint64_t size);
// Exactly 64 bytes, the word 00 08 (byte 0 tells an online header from a
// game file's), "ORVS", and a size no larger than NET_GAMEDATA_MAX.
bool net_hello_reply_parse(std::span<const uint8_t> msg, uint64_t *size);

std::array<uint8_t, 2> net_assets();  // 41 00

// Registration and log-in.
struct net_login_t {
  int type = NET_LOGIN;  // or NET_REGISTER
  char lang[2] = {'e', 'n'};
  uint8_t hash[NET_HASH_SIZE] = {};
  std::string name;
  std::vector<int32_t> opts;   // register: one choice per option category
  std::vector<int32_t> attrs;  // register: one value per entity slot
};
// Names are 1 or more bytes of 0x20..0x7E without the double quote: DEL is
// a control character and is refused like the others.
bool net_name_ok(std::string_view name);
// The message, a registration cut to 2047 bytes; empty for a bad name or a
// name that does not fit.
std::vector<uint8_t> net_login_build(const net_login_t &m);
// A log-in or registration as the server receives it: the name must pass
// net_name_ok, a hash with 8 leading zero bytes is refused, a language that
// is not two ASCII letters becomes "en", and values past the bytes received
// are 0. numopt and numattr are the game's counts.
bool net_login_parse(std::span<const uint8_t> msg, int numopt, int numattr, net_login_t &out);

// reason 1: the server is full; 0: name or password wrong, or refused.
std::array<uint8_t, 4> net_refused(uint8_t reason);
// The reason, or -1 when msg is no NET_REFUSED.
int net_refused_parse(std::span<const uint8_t> msg);

struct net_session_t {
  uint8_t key[NET_KEY_SIZE] = {};
  uint8_t token[NET_TOKEN_SIZE] = {};
  uint32_t size = 0;  // of the world-state blob that follows
};
std::array<uint8_t, 270> net_session(const net_session_t &s);
// The 270 bytes before the blob; a blob over NET_BLOB_MAX is refused.
bool net_session_parse(std::span<const uint8_t> msg, net_session_t &out);

// --- UDP ---

using udp_hello_t = std::array<uint8_t, 16>;  // "Hi", 4 zeros, 46 01, token; sent in the clear
udp_hello_t udp_hello(std::span<const uint8_t, NET_TOKEN_SIZE> token);
// Exactly 16 bytes with the fixed prefix; the token is copied out.
bool udp_hello_parse(std::span<const uint8_t> dgram, uint8_t *token);

// One game message carried by the queue, decoded. Which fields a type uses:
//   NET_UPDATE    sub (-1 keep-alive), user; MOVE: map x y dir; USERINFO:
//                 opts equip name; ITEMS: data (packed inventory)
//   NET_MOVE      map x y dir          NET_MAPREQ   map
//   NET_MAPDATA   map total offset data (the piece)
//   NET_CHAT      user (sender) data (text)
//   NET_VOICE     user (sender) rate format data (samples)
//   NET_QUEST     quest value          NET_USERINFO, NET_ITEMS  user
// data points into the parsed bytes.
struct net_msg_t {
  int type = -1;
  int sub = -1;
  int32_t user = 0;
  int32_t map = 0;
  int32_t quest = 0;
  int32_t x = 0, y = 0;  // sent modulo 65536
  uint8_t dir = 0;
  uint32_t total = 0, offset = 0;
  uint8_t value = 0;
  uint8_t rate = 0, format = 0;
  std::span<const uint8_t> data;
  std::vector<int32_t> opts;
  uint16_t equip[NET_EQUIP] = {};
  std::string name;
};

// The body of m (without the word); false for a type that has none on UDP
// or a body over NET_BODY_MAX.
bool net_body(const net_msg_t &m, std::vector<uint8_t> &body);
// A queue message: the word (with the body's length) and the body; empty
// when the body exceeds NET_BODY_MAX.
std::vector<uint8_t> net_message(int type, std::span<const uint8_t> body);
// One popped message. Fixed layouts need at least their size (later bytes
// are ignored); a chat needs a text byte and a voice message a sample byte.
// numopt is the game's count of character-option categories.
bool net_parse(std::span<const uint8_t> msg, int numopt, net_msg_t &out);
// The samples of a NET_VOICE, inflated (up to NET_VOICE_MAX) when the format
// byte is 16 or more; false when they cannot be.
bool net_voice_samples(const net_msg_t &m, std::vector<uint8_t> &out);

// --- Maps ---

// The NET_MAPDATA bodies of one map asset: pieces of up to 1262 bytes at
// offsets 0, 1262, ...; one empty piece for an empty asset; none for an
// asset too large for the u24 total.
std::vector<std::vector<uint8_t>> net_map_split(int32_t map, std::span<const uint8_t> asset);

// Pieces collected per map index until the announced total has arrived.
struct net_mapbuf_t {
  struct entry {
    int64_t missing = 0;
    std::vector<uint8_t> buf;
  };
  std::vector<entry> maps;
  size_t held = 0;  // bytes in buffers, at most NET_MAPBUF_CAP
};
// Takes one decoded NET_MAPDATA; true with the whole asset in out. A piece
// at least as long as the total is the whole map. Pieces for maps outside
// 0..nummaps-1, past their buffer, or needing a buffer beyond the cap are
// dropped; an empty map gives nothing.
bool net_map_collect(net_mapbuf_t &mb, int nummaps, const net_msg_t &piece, std::vector<uint8_t> &out);
