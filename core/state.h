// The dynamic world state: users (accounts and their player characters),
// entities with their values, inventories, skills and quests, NPC instances,
// the deny list and the quick-access belt; the password hash; text templates;
// and the world-state blob with the saved-game files around it.
//
// The tables themselves hang off the world record (world.user, world.npcinst,
// world.deny, world.ground, the quest holders and globals); this header holds
// their records and the functions that change them outside the script machine.
//
// Locking: one recursive mutex, state_lock, guards all of it (and the script
// frame stack). Functions marked "locks" take it themselves, so callers may
// or may not hold it; the others expect the caller to hold it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "yarv.h"

extern std::recursive_mutex state_lock;

// Quantities, skill levels and attribute values stay within these bounds.
constexpr int32_t STATE_QTY_MAX = 99999;
constexpr int32_t STATE_VALUE_MIN = -99999, STATE_VALUE_MAX = 99999;
// A global quest's holder that is not one of the loaded users: another
// player's, in a client's copy of a server's state. Never an index.
constexpr int32_t STATE_HELD_ELSEWHERE = 0x7FFFFFFF;
constexpr uint16_t STATE_NOEQUIP = 0xFFFF;

struct entity_item_t {
  int32_t qty = 0;  // 1..99999; a skill's level
  int32_t cat = 0;  // sprite category of the object reference, 1
  int32_t obj = 0;  // category-1 sprite index
  bool operator==(const entity_item_t &) const = default;
};

struct entity_quest_t {
  int32_t state = 0;  // 0 taken, 1 completed
  int32_t quest = 0;
  bool operator==(const entity_quest_t &) const = default;
};

// A player character or NPC. Lists are owned; an empty list is none.
struct entity_t {
  int32_t map = 0;  // -1 none
  int32_t x = 0, y = 0;
  uint8_t dir = 0;  // 0 south, clockwise to 7 south-east
  uint8_t behaviour = 0;
  uint8_t transport = 0;
  std::vector<int32_t> values;  // one per entity value slot, or none
  std::vector<entity_item_t> inv;
  std::vector<entity_item_t> skills;  // objects whose equipment mask is all ones
  std::vector<entity_quest_t> quests;
  bool operator==(const entity_t &) const = default;
};

struct state_npc_t {
  int32_t npctype = 0;
  int32_t spawner = -1;
  entity_t ent;
  bool operator==(const state_npc_t &) const = default;
};

struct state_deny_t {
  uint8_t family = 0;
  uint8_t addr[16] = {};  // an IPv4 address in the first 4
  bool operator==(const state_deny_t &) const = default;
};

// An address and UDP port: where a logged-in user's datagrams come from.
struct user_port_t {
  uint8_t family = 0;
  uint8_t addr[16] = {};  // an IPv4 address in the first 4, the rest zero
  uint16_t port = 0;      // network byte order
  bool operator==(const user_port_t &) const = default;
};

struct user_net_t {
  uint8_t family = 0;
  uint8_t addr[16] = {};
  uint16_t port = 0;  // UDP
  uint8_t key[256] = {};
  uint8_t token[8] = {};
  // Only while the user is bound (logged in over UDP, from the first hello
  // to the log-out): its datagram queue, where it was bound, its index in
  // the user table, and its place in the list of its entity's map.
  std::unique_ptr<yarv_t> yarv;
  user_port_t bound;
  int32_t index = -1;  // also while granted
  bool granted = false;  // listed by the address of its log-in (user_grant)
  int32_t filed = -1;  // the list (entity map + 1), -1 none
  uint32_t filed_at = 0;
  bool ready = false;  // in the list of users with a payload ready
};

// One account and its character. Records are allocated one by one and the
// table holds pointers, so a record keeps its address while the table grows.
struct user_t {
  std::string name;  // empty: none
  uint8_t hash[32] = {};  // first 8 bytes zero: no password
  uint64_t created = 0, login = 0, logout = 0, lastseen = 0;
  std::vector<int32_t> options;  // one per option category, or none
  uint16_t equip[32] = {};       // object ids, 0xFFFF empty
  entity_t ent;
  uint8_t banned = 0;
  char lang[2] = {};
  user_net_t net;
};

// The player's HUD belt: -1 empty, an inventory index, or 16777215 plus a
// skill index.
extern std::array<int32_t, 32> state_belt;

// --- Users and entities -----------------------------------------------------

// Releases users (their quest holds with them), NPC instances, the deny list
// and the ground overrides. Locks.
void state_reset();
// Releases what user i owns and clears its record; the table keeps its
// length. Locks.
void user_free(int32_t i);
// Deletes user i from the table: later users move down one index, quest
// holders follow them and a quest user i held is free again. Locks.
void user_remove(int32_t i);
// --- Users logged in over UDP ------------------------------------------------
// A bound user has its queue, is found by the address and port its hello
// came from, and is listed under its entity's map, so that neither the
// sender of a datagram nor the recipients of a move need a look at every
// user. Only the server binds users. Records freed or removed are unbound
// first; state_reset forgets every binding.

// Gives user i the address of its log-in (family 0: none) and lists it
// there, so that a UDP hello finds it without looking at every user; the
// log-in it had is forgotten first.
void user_grant(int32_t i, uint8_t family, const uint8_t *addr);
// Forgets u's log-in address (and clears it in the record).
void user_ungrant(user_t &u);
// The user granted at the address of from whose token is token (compared
// in constant time), or none.
user_t *user_with_token(const user_port_t &from, const uint8_t *token);
// Binds user i at the address in its record and port (network byte order)
// with a fresh queue; a binding it had is released first.
void user_bind(int32_t i, uint16_t port);
// Releases u's queue and binding and clears its UDP port (also when it was
// not bound).
void user_unbind(user_t &u);
// The first bound user that is not banned at this address and port, or none.
user_t *user_at_port(const user_port_t &at);
// Lists a bound u under the map its entity is on now.
void user_refile(user_t &u);
// The same for the bound user whose entity is e, filed under map was when
// e is a user's at all (a script moved it from was).
void user_refile_entity(const entity_t *e, int32_t was);
// The bound users whose entity was on map m (-1: none) when last filed.
const std::vector<user_t *> &user_list_on(int32_t m);
// Puts a bound u in the list of users with a payload ready to pop (once).
void user_mark_ready(user_t &u);
// Appends the users of that list to out and empties it; an unbound user
// leaves it at once.
void user_take_ready(std::vector<user_t *> &out);
// Forgets every binding without touching the records (they are being freed).
void user_unbind_all();

// The 32-byte password hash of a password in the current game.
void user_hash(const char *password, uint8_t *hash);
// The name rule: not empty, only the bytes 32..127, no '"'.
bool user_name_ok(std::string_view name);
// Adds or registers a user; its index, or -1 refused (nothing changed).
// options holds one value per option category, values one per entity value
// slot; both are copied, neither is written. Locks.
int32_t user_add(const char *name, const uint8_t *hash, const int32_t *options, const int32_t *values);
// Adds a signed quantity of object obj to the inventory or skill list:
// 1 changed (also when nothing was there to remove), 0 not.
int entity_add_item(entity_t *e, int32_t q, int32_t obj);
// Raises the state of a quest in e's list, alerting, and with run set runs
// the quest's script when the quest completes.
void entity_set_quest(entity_t *e, int32_t quest, int32_t state, int run);
// Runs a script that nothing resumes (a formula, a quest's completion):
// its result, with a yielded run's frame dropped.
int32_t state_run_once(int32_t context, std::vector<uint8_t> &code, int32_t file, entity_t *self);
// The template with "{}" as the name (none: UI text 6) and "{Nattr}" as an
// attribute value at least N wide; empty for none. values holds one value per
// entity value slot, or none.
std::string state_expand(const char *tmpl, const char *name, const int32_t *values);

// --- World-state blob and saved-game files ---------------------------------

enum { STATE_LOCAL = 0, STATE_FULL = 1, STATE_SESSION = 2 };

constexpr char STATE_MAGIC[16] = "ORV Saved Game\n";  // with its NUL

// The blob of the current state (compressed chunks, then their CRC-32);
// user < 0 writes every user, else that one only. False for none: nothing to
// write, or a count the format cannot hold. Locks while it takes the snapshot.
bool state_serialize(int mode, int32_t user, std::vector<uint8_t> &out);
// The same in its two steps, for a caller that holds state_lock (a log-in)
// and must not compress under it: the snapshot while it holds the lock,
// then the blob of those chunks once it has let the lock go.
bool state_serialize_snapshot(int mode, int32_t user, std::vector<uint8_t> &chunks);
bool state_serialize_pack(const std::vector<uint8_t> &chunks, std::vector<uint8_t> &out);
// Called, when set, by state_serialize_pack before it compresses: tests
// look at the state lock there.
extern void (*state_pack_step)();
// Reads a blob into the state, adding users and NPC instances to those
// present: 1, or 0 with the state unchanged. Locks.
int state_deserialize(const uint8_t *blob, size_t length);
// How long the steps of one save took, in milliseconds.
struct state_save_times_t {
  double wait = 0;      // for the state lock
  double snapshot = 0;  // holding it
  double pack = 0;      // compressing, with the lock let go
  double write = 0;     // the atomic write
};
enum { STATE_SAVE_PACKING = 1, STATE_SAVE_WRITING = 2 };
// Called, when set, by every save at each of its steps after the snapshot
// (the state lock is free then): tests hold a save there.
extern void (*state_save_step)(int step);

// Writes a saved-game or world-state file atomically, mode 0600: the local
// state with the preview when one is given, else the full state. 1, or 0 with
// the old file as it was. Saves land one at a time in snapshot order: each
// waits for the one before it, then takes the state lock for its snapshot
// only. The caller must not hold state_lock, which it would keep through the
// wait, the compression and the write. times, when given, gets the figures.
int state_write_save(const char *path, const uint8_t *preview, size_t plen, uint32_t playtime,
                     state_save_times_t *times = nullptr);
// Takes one snapshot into the buffer saves keep, so that the first save's
// snapshot finds its memory in place; for a start-up, before other threads
// use the state. Locks.
void state_save_prepare();
// Replaces the state with a file's: 1, or 0 with the state unchanged. A file
// that exists but does not load is renamed aside as path.bad-UNIXTIME; the
// line saying so goes to note when given (for the caller's log), else to
// standard output. Locks.
int state_load_save(const char *path, std::string *note = nullptr);
