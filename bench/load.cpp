// Load of server play: N simulated players, each on its own loopback
// address, log in to the real orvs and send moves at a given rate on a grid
// of maps while every datagram they receive is taken. Prints, per N and
// rate: datagrams per second into and out of the server over the time the
// players sent, moves relayed against expected, relay latency p50 and p99
// of every relay that arrived, those that came after the 1 s drain apart
// with their own latency, the kernel's receive drops of the server's socket
// and of the players' sockets (/proc/net/udp), and the server's CPU time.
// After the moves the players keep receiving until every expected relay
// came or none came for QUIET_MS.
//
//   bench_load [-n 16,64,256] [-r 10,30] [-t seconds] [-j threads] [-g grid side]
//
// Without -j the players run on one thread per RELAYS_PER_THREAD relays a
// second they receive, at least MIN_THREADS.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench.h"
#include "game.h"
#include "harness.h"
#include "identity.h"
#include "play_client.h"
#include "reader.h"
#include "test_platform.h"
#include "tmpdir.h"

namespace {

int GRID = 4;  // maps a side (-g)

struct options {
  std::vector<int> players = {16, 64, 256};
  std::vector<int> rates = {10, 30};
  double seconds = 5;
  int threads = 0;  // 0: by the relays the players receive
};

// At 1.2 M relays a second four player threads were 90% busy and their
// late acknowledgements showed in the latencies (p99 31-44 ms against
// 24-28 ms with five); at 770,000 four did better than five or eight.
constexpr long RELAYS_PER_THREAD = 250000;
constexpr int MIN_THREADS = 4;

std::vector<int> numbers(const char *s) {
  std::vector<int> v;
  std::stringstream in(s);
  for (std::string item; std::getline(in, item, ',');) v.push_back(atoi(item.c_str()));
  return v;
}

constexpr int QUIET_MS = 3000;     // no relay for this long: the rest is lost
constexpr int LATE_AFTER_MS = 1000;  // relays after the moves plus this are late

// The receive drops of the UDP sockets bound to one of ports, from the
// drops column of /proc/net/udp and udp6 (every socket sharing a port).
long udp_drops(const std::vector<int> &ports) {
  long drops = 0;
  for (const char *name : {"/proc/net/udp", "/proc/net/udp6"}) {
    std::ifstream f(name);
    std::string line;
    std::getline(f, line);  // the column names
    while (std::getline(f, line)) {
      std::stringstream in(line);
      std::string sl, local, field;
      in >> sl >> local;
      size_t colon = local.rfind(':');
      if (colon == std::string::npos) continue;
      int port = (int)strtol(local.c_str() + colon + 1, nullptr, 16);
      if (std::find(ports.begin(), ports.end(), port) == ports.end()) continue;
      // rem_address st tx:rx tr:tm retrnsmt uid timeout inode ref pointer drops
      for (int i = 0; i < 10 && in >> field; i++) {
      }
      if (in >> field) drops += atol(field.c_str());
    }
  }
  return drops;
}

int local_port(int fd) {
  sockaddr_in a{};
  socklen_t n = sizeof a;
  return getsockname(fd, (sockaddr *)&a, &n) == 0 ? ntohs(a.sin_port) : -1;
}

// User plus system CPU seconds of a process.
double cpu_seconds(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  size_t at = stat.rfind(')');
  if (at == std::string::npos) return -1;
  std::stringstream in(stat.substr(at + 2));
  std::string field;
  unsigned long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && in >> field; i++) {
    if (i == 14) utime = std::stoul(field);
    if (i == 15) stime = std::stoul(field);
  }
  return (double)(utime + stime) / (double)sysconf(_SC_CLK_TCK);
}

int map_of(int i) { return i % (GRID * GRID); }

// Players that see a move on map m: everyone else on m and the maps around.
int watchers(int m, int n) {
  int count = 0;
  for (int j = 0; j < n; j++) {
    int o = map_of(j);
    if (abs(o % GRID - m % GRID) <= 1 && abs(o / GRID - m / GRID) <= 1) count++;
  }
  return count - 1;
}

// The send times are read by every thread that receives a relay: sized
// before the run, written only by the player's own thread.
struct player {
  std::unique_ptr<play_client> c = std::make_unique<play_client>();
  std::vector<clk::time_point> sent;  // by move number
  size_t moves = 0;
  int seen = 0;  // players that see its moves, as many as it sees
};

// What one thread's players saw.
struct tally {
  std::vector<double> latency_ms, late_ms;
  long relayed = 0, expected = 0, in = 0;
  clk::time_point last_sent, last_in;
};

// Shared by the player threads so that each knows when every relay came.
struct progress {
  std::atomic<int> sending;
  std::atomic<long> expected{0}, relayed{0};
  std::atomic<int64_t> last_relay_ns{0};  // since start
};

// The moves of a player carry its number as x and the move's number as y,
// so a relay names the move it relays.
void run_players(std::vector<player *> mine, const std::vector<player> &all, int rate, double seconds,
                 clk::time_point start, progress &pr, tally &t) {
  clk::time_point end = start + std::chrono::microseconds((long)(seconds * 1e6));
  clk::time_point late = end + std::chrono::milliseconds(LATE_AFTER_MS);
  auto period = std::chrono::microseconds(1000000 / rate);
  bool sending = true;
  std::vector<clk::time_point> due(mine.size());
  for (size_t k = 0; k < mine.size(); k++) due[k] = start + period * k / (long)mine.size();
  // Only the sockets with datagrams come back from a wait, however many
  // players the thread has.
  int ep = epoll_create1(0);
  size_t relays_due = 0;
  for (size_t k = 0; k < mine.size(); k++) {
    epoll_event e{EPOLLIN, {.u64 = k}};
    epoll_ctl(ep, EPOLL_CTL_ADD, mine[k]->c->fd, &e);
    relays_due += (size_t)mine[k]->seen * mine[k]->sent.size();
  }
  t.latency_ms.reserve(relays_due);
  std::vector<epoll_event> ready(mine.size());
  t.last_sent = t.last_in = start;
  for (;;) {
    clk::time_point now = clk::now();
    if (sending && now >= end) {
      sending = false;
      pr.sending--;
    }
    if (!sending && pr.sending == 0) {
      auto quiet = now - (start + std::chrono::nanoseconds(pr.last_relay_ns.load()));
      if (pr.relayed >= pr.expected || quiet > std::chrono::milliseconds(QUIET_MS)) break;
    }
    for (size_t k = 0; k < mine.size(); k++) {
      if (now < end && now >= due[k]) {
        player &p = *mine[k];
        int idx = (int)(&p - all.data());
        if (p.moves >= p.sent.size() || p.moves > 0xFFFF) continue;
        p.sent[p.moves] = clk::now();
        p.c->send(NET_MOVE, play_move(map_of(idx), (uint16_t)idx, (uint16_t)p.moves, 0));
        p.moves++;
        t.expected += p.seen;
        pr.expected += p.seen;
        t.last_sent = p.sent[p.moves - 1];
        due[k] += period;
      }
    }
    int got = epoll_wait(ep, ready.data(), (int)ready.size(), 1);
    long relays = 0;
    for (int e = 0; e < got; e++) {
      // Every message is looked at as it leaves the queue; none is kept.
      clk::time_point at = clk::now();
      mine[ready[(size_t)e].data.u64]->c->take([&](const uint8_t *msg, int length) {
        if (length < 16 || (msg[0] & 31) != NET_UPDATE || msg[2] != NET_UPD_MOVE) return;
        rd_t r(msg + 11, 4);
        size_t who = r.u16(), num = r.u16();
        if (who >= all.size() || num >= all[who].sent.size()) return;
        relays++;
        double ms = std::chrono::duration<double, std::milli>(at - all[who].sent[num]).count();
        t.latency_ms.push_back(ms);
        if (at > late) t.late_ms.push_back(ms);
        t.last_in = std::max(t.last_in, at);
      });
    }
    // The shared counts once a round: the threads do not fight over them.
    if (relays) {
      t.relayed += relays;
      pr.relayed += relays;
      int64_t at = std::chrono::duration_cast<std::chrono::nanoseconds>(clk::now() - start).count();
      for (int64_t seen = pr.last_relay_ns; seen < at && !pr.last_relay_ns.compare_exchange_weak(seen, at);) {
      }
    }
  }
  close(ep);
  for (player *p : mine) t.in += (long)p->c->datagrams;
}

// The players dealt to the threads so that each receives about as many
// relays: those in the middle of the grid see the most moves, and a thread
// that falls behind delays their acknowledgements.
std::vector<std::vector<player *>> share(std::vector<player> &players, int threads) {
  int n = (int)players.size();
  std::vector<int> order((size_t)n);
  for (int i = 0; i < n; i++) order[(size_t)i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](int a, int b) { return players[(size_t)a].seen > players[(size_t)b].seen; });
  std::vector<std::vector<player *>> shares((size_t)threads);
  std::vector<long> load((size_t)threads);
  for (int i : order) {
    size_t t = (size_t)(std::min_element(load.begin(), load.end()) - load.begin());
    shares[t].push_back(&players[(size_t)i]);
    load[t] += players[(size_t)i].seen;
  }
  return shares;
}

double percentile(std::vector<double> &v, double p) {
  if (v.empty()) return 0;
  size_t at = std::min(v.size() - 1, (size_t)(p * (double)v.size()));
  std::nth_element(v.begin(), v.begin() + (long)at, v.end());
  return v[at];
}

// Datagrams the players sent, counted at the socket.
std::atomic<long> sent_dgrams{0};

bool run(const options &o, int n, int rate) {
  tmpdir dir;
  std::string path = write_game(server_game({.grid = GRID}), dir / "game.orv");
  orvs_proc srv;
  if (!srv.start(path, {"-m", std::to_string(n + 1)})) {
    fprintf(stderr, "bench_load: orvs did not start\n");
    return false;
  }
  std::vector<player> players((size_t)n);
  // Joining a thousand players takes longer than the server lets a silent
  // one stay: those in already say something now and then.
  clk::time_point said = clk::now();
  for (int i = 0; i < n; i++) {
    if (ms_since(said) > 2000) {
      for (int j = 0; j < i; j++) yarv_ack(&players[(size_t)j].c->q, players[(size_t)j].c.get());
      said = clk::now();
    }
    // 127.0.x.y, one address per player.
    std::string from = "127.0." + std::to_string(1 + i / 250) + "." + std::to_string(2 + i % 250);
    play_opts po;
    po.from = from.c_str();
    if (!players[(size_t)i].c->join(srv.port, "p" + std::to_string(i), po)) {
      fprintf(stderr, "bench_load: player %d could not join\n", i);
      return false;
    }
  }
  // Everyone on its map first, so that the expected counts hold from the
  // first measured move; these moves name no player.
  for (int i = 0; i < n; i++) players[(size_t)i].c->send(NET_MOVE, play_move(map_of(i), 0xFFFF, 0, 0));
  for (player &p : players) p.c->pump(n > 64 ? 5 : 20);
  for (player &p : players) {
    p.c->pump(0);
    p.c->forget();
    p.sent.resize((size_t)(rate * o.seconds) + 2);
    p.seen = watchers(map_of((int)(&p - players.data())), n);
  }
  std::vector<int> own = {srv.port}, theirs;
  for (player &p : players) theirs.push_back(local_port(p.c->fd));
  long drops = udp_drops(own), lost = udp_drops(theirs);
  double cpu = cpu_seconds(srv.pid);
  sent_dgrams = 0;
  long relays = 0;  // a second, over all players
  for (const player &p : players) relays += (long)p.seen * rate;
  int wanted = o.threads > 0 ? o.threads : std::max(MIN_THREADS, (int)((relays + RELAYS_PER_THREAD - 1) / RELAYS_PER_THREAD));
  int threads = std::max(1, std::min(wanted, n));
  std::vector<tally> tallies((size_t)threads);
  std::vector<std::thread> pool;
  progress pr;
  pr.sending = threads;
  clk::time_point t0 = clk::now();
  std::vector<std::vector<player *>> shares = share(players, threads);
  for (int t = 0; t < threads; t++)
    pool.emplace_back(run_players, shares[(size_t)t], std::cref(players), rate, o.seconds, t0, std::ref(pr),
                      std::ref(tallies[(size_t)t]));
  for (std::thread &t : pool) t.join();
  cpu = cpu_seconds(srv.pid) - cpu;
  drops = udp_drops(own) - drops;
  lost = udp_drops(theirs) - lost;
  tally all;
  all.last_sent = all.last_in = t0;
  for (tally &t : tallies) {
    all.latency_ms.insert(all.latency_ms.end(), t.latency_ms.begin(), t.latency_ms.end());
    all.late_ms.insert(all.late_ms.end(), t.late_ms.begin(), t.late_ms.end());
    all.relayed += t.relayed;
    all.expected += t.expected;
    all.in += t.in;
    all.last_sent = std::max(all.last_sent, t.last_sent);
    all.last_in = std::max(all.last_in, t.last_in);
  }
  // The rates are over the time the moves were sent; the relays that
  // trail them are counted, not their time.
  double sent_s = std::max(1e-3, std::chrono::duration<double>(all.last_sent - t0).count());
  double until_s = std::chrono::duration<double>(all.last_in - t0).count();
  printf("grid %dx%d %4d players %3d moves/s: in %8.0f dgram/s, out %8.0f dgram/s, relayed %ld of %ld (%.2f%%), "
         "latency p50 %6.2f ms p99 %7.2f ms, late %ld (p50 %.0f ms, max %.0f ms), drops server %ld players %ld, "
         "server cpu %.2f s, sent %.1f s, last relay at %.1f s, %d player threads\n",
         GRID, GRID, n, rate, (double)sent_dgrams / sent_s, (double)all.in / sent_s, all.relayed, all.expected,
         all.expected ? 100.0 * (double)all.relayed / (double)all.expected : 0.0, percentile(all.latency_ms, 0.5),
         percentile(all.latency_ms, 0.99), (long)all.late_ms.size(), percentile(all.late_ms, 0.5),
         percentile(all.late_ms, 1.0), drops, lost, cpu, sent_s, until_s, threads);
  fflush(stdout);
  srv.stop();
  return true;
}

}  // namespace

int main(int argc, char **argv) {
  options o;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string a = argv[i];
    if (a == "-n") o.players = numbers(argv[i + 1]);
    else if (a == "-r") o.rates = numbers(argv[i + 1]);
    else if (a == "-t") o.seconds = atof(argv[i + 1]);
    else if (a == "-j") o.threads = atoi(argv[i + 1]);
    else if (a == "-g") GRID = std::clamp(atoi(argv[i + 1]), 1, 10);  // map names stay distinct up to 10
  }
  if (test_identity().dir.empty()) {
    fprintf(stderr, "bench_load: openssl could not make the test identity\n");
    return 1;
  }
  // Every frame a player sends is counted on its way out.
  play_client probe;
  auto hook = test_xmit_hook;
  test_xmit_hook = [hook](void *peer, const uint8_t *frame, int length) {
    sent_dgrams++;
    return hook(peer, frame, length);
  };
  for (int n : o.players)
    for (int r : o.rates)
      if (n > 0 && r > 0 && !run(o, n, r)) return 1;
  return 0;
}
