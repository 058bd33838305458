// The per-user workers: a worker pops one user's messages in order and
// carries them out. Each message is handled under the state lock, which
// builds the replies and relays and puts them into the queues; their frames
// leave in one batch once the lock is released. Map pieces, translations
// and saves follow without the lock. The main loop starts a worker only
// when the next message is ready and none runs for that user.
//
// Play is client-authoritative by design: positions, quest completions and
// the taking of global quests are taken as the player reports them, and any
// player may ask for any user's equipment and inventory.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <cstring>
#include <mutex>
#include <span>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_set>
#include <vector>

#include "proto.h"
#include "server.h"
#include "services.h"
#include "state.h"
#include "translate.h"
#include "udp.h"
#include "world.h"
#include "yarv.h"

namespace {

constexpr uint64_t KEEPALIVE_AFTER = 5;  // seconds of silence
constexpr int PACE_MS = 2;               // between tries of a map piece the queue cannot take yet
constexpr int PACE_LIMIT_MS = 10000;     // a piece still not taken then: the rest is dropped
constexpr uint8_t DIRECTIONS = 8;        // entity direction codes 0..7

using bytes = std::vector<uint8_t>;

// What one message asks for once the lock is released (its replies and
// relays are queued while it is handled).
struct work_t {
  std::vector<bytes> pieces;  // NET_MAPDATA bodies for the sender
  std::string translate;      // a chat line to translate for ...
  int translations = 0;       // ... this many players
  bool save = false;
};

// Workers are jobs on a pool of threads that live as long as the process:
// starting and ending a thread per burst of messages costs more than the
// messages. At most POOL_MAX threads; more ready users wait their turn.
constexpr int POOL_MAX = 64;

struct pool_t {
  std::mutex lock;
  std::condition_variable wake;  // a job waits, or the stop
  std::condition_variable done;  // a job ended
  struct job_t {
    int s;
    const user_t *me;
    work_t first;  // what a message handled before the job began still asks for
  };
  std::deque<job_t> jobs;
  std::unordered_set<const user_t *> running;  // queued or running: one per user
  int threads = 0, idle = 0;
  bool stop = false;
};

// Never freed: idle threads wait on it until the process ends.
pool_t &pool() {
  static pool_t *p = new pool_t;
  return *p;
}

std::atomic<bool> save_asked{false};  // a quest change waits for the once-a-second save

bool playing(const user_t *u) { return u && !u->banned && u->logout == 0 && u->net.port != 0 && u->net.yarv; }

// The queue message (word and body) of m; empty when its body is too long.
bytes message(const net_msg_t &m) {
  bytes body;
  return net_body(m, body) ? net_message(m.type, body) : bytes{};
}

// A NET_UPDATE of subtype sub about user u.
net_msg_t update(int sub, int u) {
  net_msg_t m;
  m.type = NET_UPDATE;
  m.sub = sub;
  m.user = u;
  return m;
}

net_msg_t quest_msg(int32_t q, uint8_t v) {
  net_msg_t m;
  m.type = NET_QUEST;
  m.quest = q;
  m.value = v;
  return m;
}

// Every user other than me who plays now on map m or a map around it, from
// the lists of those maps: the cost is theirs, not the number of users.
// Their records and queues lie scattered and were last written on other
// threads: their cache lines are asked for all at once, in the order the
// reads depend on one another, so that the misses overlap rather than come
// one after another under the state lock.
template <class F>
void recipients(const user_t &me, int32_t m, F &&take) {
  int around[9];
  int n = server_map_around(m, around);
  thread_local std::vector<user_t *> found;  // kept: a relay allocates nothing
  found.clear();
  for (int k = 0; k < n; k++)
    for (user_t *r : user_list_on(around[k])) {
      udp_relay_prefetch(*r, 0);
      found.push_back(r);
    }
  std::erase_if(found, [&](const user_t *r) { return r == &me || !playing(r); });
  for (int step = 1; step < UDP_PREFETCH_STEPS; step++)
    for (const user_t *r : found) udp_relay_prefetch(*r, step);
  for (user_t *r : found) take(*r);
}

void send_to(user_t &r, const bytes &msg) {
  if (!msg.empty()) udp_relay_to(r, msg.data(), (int)msg.size());
}

// Users on map m or a map around it get msg.
void relay_around(const user_t &me, int32_t m, const bytes &msg) {
  recipients(me, m, [&](user_t &r) { send_to(r, msg); });
}

void on_move(int s, user_t &u, const net_msg_t &m) {
  // A map the game does not have would index the neighbour table; a
  // direction past the eight would index other players' sprite tables.
  if (m.map < 0 || m.map >= world.nummap || m.dir >= DIRECTIONS) return;
  u.ent.map = m.map;
  u.ent.x = m.x;
  u.ent.y = m.y;
  u.ent.dir = m.dir;
  user_refile(u);
  net_msg_t moved = update(NET_UPD_MOVE, s);
  moved.map = m.map;
  moved.x = m.x;
  moved.y = m.y;
  moved.dir = m.dir;
  relay_around(u, m.map, message(moved));
}

void on_leave(int s, user_t &u, work_t &w) {
  server_log_out(u, server_now());
  relay_around(u, u.ent.map, message(update(NET_UPD_LEAVE, s)));
  w.save = true;
}

void on_mapreq(const net_msg_t &m, work_t &w) {
  if (m.map < 0 || m.map >= world.nummap) return;
  bytes asset = server_map_read(m.map);
  if (!asset.empty()) w.pieces = net_map_split(m.map, asset);
}

void on_chat(int s, const user_t &u, const net_msg_t &m, work_t &w) {
  std::span<const uint8_t> text = m.data;
  bool quoted = text[0] == '"';
  net_msg_t line;
  line.type = NET_CHAT;
  line.user = s;
  line.data = text.subspan(quoted ? 1 : 0);
  bytes direct = line.data.empty() ? bytes{} : message(line);
  bool translator = !quoted && translate_on();
  recipients(u, u.ent.map, [&](user_t &r) {
    if (!server_in_range(&u.ent, &r.ent)) return;
    if (translator && memcmp(r.lang, u.lang, 2) != 0)
      w.translations++;
    else
      send_to(r, direct);
  });
  if (w.translations) w.translate.assign((const char *)text.data(), text.size());
}

void on_voice(int s, const user_t &u, const net_msg_t &m) {
  net_msg_t voice;
  voice.type = NET_VOICE;
  voice.user = s;
  voice.rate = m.rate;
  voice.format = m.format;
  voice.data = m.data;
  bytes relayed = message(voice);
  recipients(u, u.ent.map, [&](user_t &r) {
    if (server_in_range(&u.ent, &r.ent)) send_to(r, relayed);
  });
}

void on_quest(int s, user_t &u, const net_msg_t &m) {
  int32_t q = m.quest;
  uint8_t v = m.value;
  // 2 is the server's own "taken by another"; players set 0 or 1 only.
  if (q < 0 || (size_t)q >= world.qst.size() || v > 1) return;
  world_quest_t &quest = world.qst[(size_t)q];
  if (quest.holder != -1 && (quest.global || v != 0)) return;
  std::vector<entity_quest_t> before = u.ent.quests;
  entity_set_quest(&u.ent, q, v, 0);
  bool changed = before != u.ent.quests;
  send_to(u, message(quest_msg(q, v)));
  if (quest.global && v != 0) {
    changed |= quest.holder != s;
    quest.holder = s;
    bytes taken = message(quest_msg(q, 2));
    for (size_t i = 0; i < world.user.size(); i++) {
      user_t *t = world.user[i];
      if ((int)i == s || !t) continue;
      auto &list = t->ent.quests;
      auto it = std::find_if(list.begin(), list.end(), [q](const entity_quest_t &e) { return e.quest == q; });
      if (it == list.end()) continue;
      list.erase(it);
      changed = true;
      send_to(*t, taken);
    }
  }
  if (changed) save_asked = true;
}

void on_userinfo(user_t &me, const net_msg_t &m) {
  int32_t t = m.user;
  if (t < 0 || (size_t)t >= world.user.size() || !world.user[(size_t)t]) return;
  const user_t &u = *world.user[(size_t)t];
  // The player reads one value per category of the game.
  if (u.name.empty() || u.options.size() != world.charopt.size()) return;
  net_msg_t info = update(NET_UPD_USERINFO, t);
  info.opts = u.options;
  std::copy(std::begin(u.equip), std::end(u.equip), info.equip);
  info.name = u.name;
  send_to(me, message(info));
}

void on_items(int s, user_t &me, const net_msg_t &m) {
  int32_t t = m.user == -1 ? s : m.user;
  uint8_t packed[NET_ITEMS_MAX];
  int len = server_pack_items(t, packed, (int)sizeof packed);
  if (len <= 0) return;
  net_msg_t items = update(NET_UPD_ITEMS, t);
  items.data = {packed, (size_t)len};
  send_to(me, message(items));
}

// One popped message of user s, decoded by the codec: a message it refuses
// (too short, too long, a type players do not send) is dropped. Caller
// holds state_lock.
void handle(int s, user_t &u, std::span<const uint8_t> msg, work_t &w) {
  net_msg_t m;
  if (!net_parse(msg, (int)world.charopt.size(), m)) return;
  switch (m.type) {
    case NET_MOVE:
      on_move(s, u, m);
      break;
    case NET_LEAVE:
      on_leave(s, u, w);
      break;
    case NET_MAPREQ:
      on_mapreq(m, w);
      break;
    case NET_CHAT:
      on_chat(s, u, m, w);
      break;
    case NET_VOICE:
      on_voice(s, u, m);
      break;
    case NET_QUEST:
      on_quest(s, u, m);
      break;
    case NET_USERINFO:
      on_userinfo(u, m);
      break;
    case NET_ITEMS:
      on_items(s, u, m);
      break;
    default:
      break;
  }
}

// s is still the index of me, and me plays. Locks.
bool still_playing(int s, const user_t *me) {
  std::lock_guard<std::recursive_mutex> g(state_lock);
  return s >= 0 && (size_t)s < world.user.size() && world.user[(size_t)s] == me && playing(me);
}

void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// The pieces of a map, in order. When the queue's backlog is full the
// worker waits (without the lock) for the player to take what is queued,
// so that a map of any size arrives whole; a player that takes nothing for
// PACE_LIMIT_MS, leaves or a stop ends it.
void send_pieces(int s, const user_t *me, const std::vector<bytes> &pieces) {
  // Queued under the lock udp_send takes; the frame leaves after it.
  auto queue = [s](const bytes &p) {
    udp_batch_t batch;
    return udp_send(s, NET_MAPDATA, p.data(), (int)p.size());
  };
  for (const bytes &p : pieces) {
    for (int waited = 0; queue(p) < 0; waited += PACE_MS) {
      if (waited >= PACE_LIMIT_MS || server_stop_requested || !still_playing(s, me)) return;
      sleep_ms(PACE_MS);
    }
  }
}

void carry_out(int s, const user_t *me, work_t &w) {
  send_pieces(s, me, w.pieces);
  if (w.translations) {
    // The translated lines are queued under the lock at the end and leave
    // after it.
    udp_batch_t batch;
    translate_send(s, w.translations, w.translate.data(), (int)w.translate.size());
  }
  if (w.save) server_save_ask();
}

// Pops and handles the next message of user s and queues its replies and
// relays: false when there is none to pop. Caller holds state_lock.
bool pop_one(int s, const user_t *me, uint8_t *buf, work_t &w) {
  if (!still_playing(s, me)) return false;
  user_t &u = *world.user[(size_t)s];
  if (!yarv_ready(u.net.yarv.get())) return false;
  int n = yarv_pop(u.net.yarv.get(), buf, 1536);
  if (n < 2) return false;
  log_msg(2, "%lu: udp_pop  player %d packet %d len %d", log_tid(), s, buf[0] & 31, n);
  handle(s, u, {buf, (size_t)n}, w);
  return true;
}

void worker(int s, const user_t *me) {
  uint8_t buf[1536];
  for (bool more = true; more;) {
    work_t w;
    {
      // The replies and relays are queued under the lock and leave once
      // it is released.
      udp_batch_t batch;
      std::lock_guard<std::recursive_mutex> g(state_lock);
      more = pop_one(s, me, buf, w);
    }
    carry_out(s, me, w);
  }
}

void pool_thread() {
  pool_t &p = pool();
  std::unique_lock<std::mutex> g(p.lock);
  for (;;) {
    p.idle++;
    p.wake.wait(g, [&] { return p.stop || !p.jobs.empty(); });
    p.idle--;
    if (p.jobs.empty()) break;  // the stop, with every job done
    pool_t::job_t job = std::move(p.jobs.front());
    p.jobs.pop_front();
    g.unlock();
    carry_out(job.s, job.me, job.first);
    worker(job.s, job.me);
    g.lock();
    p.running.erase(job.me);
    p.done.notify_all();
  }
  p.threads--;
}

}  // namespace

void udp_pop(int s) {
  const user_t *me = nullptr;
  {
    std::lock_guard<std::recursive_mutex> g(state_lock);
    if (s >= 0 && (size_t)s < world.user.size()) me = world.user[(size_t)s];
  }
  if (me) worker(s, me);
}

namespace {

// Queues the worker of user u, with what its last message handled elsewhere
// still asks for. Caller holds state_lock and p.lock, and has put u into
// p.running.
void queue_job(pool_t &p, user_t *u, work_t first = {}) {
  p.jobs.push_back({u->net.index, u, std::move(first)});
  if ((size_t)p.idle < p.jobs.size() && p.threads < POOL_MAX) {
    try {
      std::thread(pool_thread).detach();
      p.threads++;
    } catch (const std::system_error &) {
      log_msg(0, "unable to start udp client thread");
    }
  }
  p.wake.notify_one();
}

bool has_work(const work_t &w) { return !w.pieces.empty() || w.translations || w.save; }

}  // namespace

void udp_start_workers() {
  std::lock_guard<std::recursive_mutex> g(state_lock);
  // Only the users whose queue became ready since the last pass are looked
  // at; one whose worker still runs is looked at again next time, as that
  // worker may have ended its loop just before the payload came.
  static std::vector<user_t *> now;  // under state_lock
  now.clear();
  user_take_ready(now);
  for (user_t *u : now) {
    if (!playing(u) || !yarv_ready(u->net.yarv.get())) continue;
    pool_t &p = pool();
    std::lock_guard<std::mutex> r(p.lock);
    if (p.stop) continue;
    if (!p.running.insert(u).second) {
      user_mark_ready(*u);
      continue;
    }
    queue_job(p, u);
  }
}

void udp_run_ready(std::vector<user_t *> &users) {
  std::sort(users.begin(), users.end());
  users.erase(std::unique(users.begin(), users.end()), users.end());
  uint8_t buf[1536];
  pool_t &p = pool();
  for (user_t *u : users) {
    if (!playing(u)) continue;
    {
      std::lock_guard<std::mutex> r(p.lock);
      if (p.stop) continue;
      if (p.running.count(u)) {
        user_mark_ready(*u);  // its worker pops it, or the next start does
        continue;
      }
    }
    int s = u->net.index;
    for (work_t w; pop_one(s, u, buf, w); w = {}) {
      if (!has_work(w)) continue;
      // The rest waits for the map pieces, the translation or the save.
      std::lock_guard<std::mutex> r(p.lock);
      p.running.insert(u);
      queue_job(p, u, std::move(w));
      break;
    }
  }
}

int udp_workers() {
  pool_t &p = pool();
  std::lock_guard<std::mutex> g(p.lock);
  return (int)p.running.size();
}

bool udp_workers_wait(int wait_ms) {
  pool_t &p = pool();
  std::unique_lock<std::mutex> g(p.lock);
  return p.done.wait_for(g, std::chrono::milliseconds(wait_ms), [&] { return p.running.empty(); });
}

void udp_workers_end() {
  pool_t &p = pool();
  std::lock_guard<std::mutex> g(p.lock);
  p.stop = true;
  p.wake.notify_all();
}

void udp_keepalive(uint64_t now) {
  // Queued under the lock, sent once it is released.
  udp_batch_t batch;
  std::lock_guard<std::recursive_mutex> g(state_lock);
  for (size_t i = 0; i < world.user.size(); i++) {
    const user_t *u = world.user[i];
    if (playing(u) && u->lastseen + KEEPALIVE_AFTER < now) udp_send((int)i, NET_UPDATE, nullptr, 0);
  }
}

bool udp_save_due() { return save_asked.exchange(false); }
