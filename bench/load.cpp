// Load of server play: N simulated players, each on its own loopback
// address, log in to the real orvs and send moves at a given rate on a grid
// of maps while every datagram they receive is taken. Prints, per N and
// rate: datagrams per second into and out of the server, moves relayed
// against expected, relay latency p50 and p99, the kernel's UDP receive
// drops over the run (whole system, from /proc/net/snmp) and the server's
// CPU time.
//
//   bench_load [-n 16,64,256] [-r 10,30] [-t seconds] [-j threads] [-g grid side]
#include <poll.h>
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
  int threads = 8;
};

std::vector<int> numbers(const char *s) {
  std::vector<int> v;
  std::stringstream in(s);
  for (std::string item; std::getline(in, item, ',');) v.push_back(atoi(item.c_str()));
  return v;
}

// Udp RcvbufErrors + InErrors of the whole system.
long udp_drops() {
  std::ifstream f("/proc/net/snmp");
  std::string head, values;
  while (std::getline(f, head)) {
    if (head.rfind("Udp:", 0) != 0 || !std::getline(f, values)) continue;
    std::stringstream h(head), v(values);
    long drops = 0;
    for (std::string name, value; h >> name && v >> value;)
      if (name == "RcvbufErrors" || name == "InErrors") drops += atol(value.c_str());
    return drops;
  }
  return -1;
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
};

// What one thread's players saw.
struct tally {
  std::vector<double> latency_ms;
  long relayed = 0, expected = 0, in = 0;
};

// The moves of a player carry its number as x and the move's number as y,
// so a relay names the move it relays.
void run_players(std::vector<player *> mine, const std::vector<player> &all, int rate, double seconds, int n,
                 tally &t) {
  clk::time_point start = clk::now(), end = start + std::chrono::microseconds((long)(seconds * 1e6));
  clk::time_point drained = end + std::chrono::seconds(1);
  auto period = std::chrono::microseconds(1000000 / rate);
  std::vector<clk::time_point> due(mine.size());
  for (size_t k = 0; k < mine.size(); k++) due[k] = start + period * k / (long)mine.size();
  std::vector<pollfd> fds;
  for (player *p : mine) fds.push_back({p->c->fd, POLLIN, 0});
  for (;;) {
    clk::time_point now = clk::now();
    if (now >= drained) break;
    for (size_t k = 0; k < mine.size(); k++) {
      if (now < end && now >= due[k]) {
        player &p = *mine[k];
        int idx = (int)(&p - all.data());
        if (p.moves >= p.sent.size() || p.moves > 0xFFFF) continue;
        p.sent[p.moves] = clk::now();
        p.c->send(NET_MOVE, play_move(map_of(idx), (uint16_t)idx, (uint16_t)p.moves, 0));
        p.moves++;
        t.expected += watchers(map_of(idx), n);
        due[k] += period;
      }
    }
    poll(fds.data(), fds.size(), 1);
    for (size_t k = 0; k < mine.size(); k++) {
      if (!(fds[k].revents & POLLIN)) continue;
      play_client &c = *mine[k]->c;
      c.take();
      for (const play_msg &m : c.got) {
        if (m.sub() != NET_UPD_MOVE || m.msg.size() < 16) continue;
        rd_t r(m.msg.data() + 11, 4);
        size_t who = r.u16(), num = r.u16();
        if (who >= all.size() || num >= all[who].sent.size()) continue;
        t.relayed++;
        t.latency_ms.push_back(std::chrono::duration<double, std::milli>(m.at - all[who].sent[num]).count());
      }
      c.forget();
    }
  }
  for (player *p : mine) t.in += (long)p->c->datagrams;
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
  for (int i = 0; i < n; i++) {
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
  }
  long drops = udp_drops();
  double cpu = cpu_seconds(srv.pid);
  sent_dgrams = 0;
  int threads = std::max(1, std::min(o.threads, n));
  std::vector<tally> tallies((size_t)threads);
  std::vector<std::thread> pool;
  clk::time_point t0 = clk::now();
  for (int t = 0; t < threads; t++) {
    std::vector<player *> mine;
    for (int i = t; i < n; i += threads) mine.push_back(&players[(size_t)i]);
    pool.emplace_back(run_players, mine, std::cref(players), rate, o.seconds, n, std::ref(tallies[(size_t)t]));
  }
  for (std::thread &t : pool) t.join();
  double wall = ms_since(t0) / 1000;
  cpu = cpu_seconds(srv.pid) - cpu;
  drops = udp_drops() - drops;
  tally all;
  for (tally &t : tallies) {
    all.latency_ms.insert(all.latency_ms.end(), t.latency_ms.begin(), t.latency_ms.end());
    all.relayed += t.relayed;
    all.expected += t.expected;
    all.in += t.in;
  }
  printf("grid %dx%d %4d players %3d moves/s: in %8.0f dgram/s, out %8.0f dgram/s, relayed %ld of %ld (%.2f%%), "
         "latency p50 %6.2f ms p99 %7.2f ms, drops %ld, server cpu %.2f s of %.1f s\n",
         GRID, GRID, n, rate, (double)sent_dgrams / wall, (double)all.in / wall, all.relayed, all.expected,
         all.expected ? 100.0 * (double)all.relayed / (double)all.expected : 0.0, percentile(all.latency_ms, 0.5),
         percentile(all.latency_ms, 0.99), drops, cpu, wall);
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
