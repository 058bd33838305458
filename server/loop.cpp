// The main loop, the saves and the orderly stop.
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <cstdlib>

#include "cron.h"
#include "platform.h"
#include "server.h"
#include "state.h"
#include "translate.h"
#include "udp.h"
#include "world.h"

volatile sig_atomic_t server_stop_requested = 0;

namespace {

// How long the stop waits for session threads before it gives up freeing
// what they might still use.
constexpr int STOP_WAIT_MS = 5000;
// How long new workers may be held back so that running ones end and a
// removal can go ahead.
constexpr uint32_t REMOVAL_HOLD_MS = 50;

std::atomic<uint64_t> started{0};
// The autosave counts from the start; /status reports only real saves.
std::atomic<uint64_t> last_save{0};
std::atomic<uint64_t> saved{0};
bool autosave_failing = false;

void on_signal(int) { server_stop_requested = 1; }

void catch_signals() {
  struct sigaction sa {};
  sa.sa_handler = on_signal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
}

// True when it saved.
bool autosave(uint64_t now) {
  const server_opts_t &o = server_opts;
  if (o.autosave <= 0 || o.save.empty() || now < last_save + (uint64_t)o.autosave) return false;
  if (state_write_save(o.save.c_str(), nullptr, 0, 0)) {
    log_msg(1, "autosaving world state");
    last_save = now;
    saved = now;
    autosave_failing = false;
    return true;
  }
  if (!autosave_failing) {
    // Retried every second; said once.
    log_msg(1, "unable to autosave world state");
    autosave_failing = true;
  }
  return false;
}

// Set by the once-a-second upkeep that puts off a removal: until then new
// workers are held back.
uint32_t hold_until = 0;

// Workers for the users whose next message is ready. While a removal
// waits for the running workers to end, new ones are held back, but only
// for a moment: the removal can wait for a later second, the players not.
void start_workers(uint64_t now) {
  if (server_removal_waits()) {
    if (udp_workers() == 0)
      server_upkeep(now);
    else if (ticks_before(ticks_now(), hold_until))
      return;
  }
  udp_start_workers();
}

}  // namespace

int server_save() {
  if (server_opts.save.empty() || !state_write_save(server_opts.save.c_str(), nullptr, 0, 0)) return 0;
  log_msg(0, "saving world state");
  last_save = saved = server_now();
  return 1;
}

namespace {

// Callers of server_save_through queue up while a save runs; the next save
// covers every one of them at once.
std::mutex through_lock;
std::condition_variable through_done;
uint64_t through_asked = 0;   // callers so far, numbered from 1
uint64_t through_saved = 0;   // every caller up to this one is on disk
uint64_t through_failed = 0;  // the save taken for callers up to this one failed
bool through_saving = false;

}  // namespace

bool server_save_through() {
  if (server_opts.save.empty()) return true;
  std::unique_lock<std::mutex> g(through_lock);
  uint64_t mine = ++through_asked;
  for (;;) {
    if (through_saved >= mine) return true;
    if (through_failed >= mine) return false;
    if (through_saving) {
      through_done.wait(g);
      continue;
    }
    // Every caller counted so far made its change before this point, so
    // the snapshot that the save takes next holds all of them.
    through_saving = true;
    uint64_t upto = through_asked;
    g.unlock();
    bool ok = server_save() == 1;
    g.lock();
    through_saving = false;
    (ok ? through_saved : through_failed) = upto;
    through_done.notify_all();
  }
}

uint64_t server_started() { return started; }
uint64_t server_saved() { return saved; }

void server_loop() {
  const server_opts_t &o = server_opts;
  if (o.foreground) {
    server_banner();
    fflush(stdout);
  }
  catch_signals();
  server_clock_start();
  started = last_save = server_now();
  log_msg(0, "----- orvs started (build %u) -----", SERVER_BUILD);
  log_msg(0, "listening on [%s] port %d, maxplayers %d", server_bindaddr, server_port, o.maxplayers);
  log_msg(0, "world %s", o.game.c_str());
  log_msg(0, "state %s", o.save.empty() ? "(none)" : o.save.c_str());
  if (!tls_start()) log_msg(0, "unable to start ssl/tls tcp server thread");
  cron_start();
  bool receivers = udp_receivers_start();
  uint64_t second = server_now();
  while (!server_stop_requested) {
    main_clock();
    // The loop's pace: 1 ms, or the wait for the socket when it receives
    // itself.
    if (receivers)
      poll(nullptr, 0, 1);
    else
      server_drain_udp(1);
    main_clock();
    uint64_t now = server_now();
    start_workers(now);
    if (now != second) {
      second = now;
      server_upkeep(now);
      if (server_removal_waits()) hold_until = ticks_now() + REMOVAL_HOLD_MS;
      udp_keepalive(now);
      // Quest changes are saved at most once a second; an autosave covers them.
      bool due = udp_save_due();
      if (!autosave(now) && due) server_save();
    }
    cron_poll();
  }
  server_stop();
}

void server_stop() {
  // No new connections, then the running sessions end (their sockets are
  // shut down) and are waited for; only then the state is saved and what
  // they used is freed.
  bool ended = tls_stop(STOP_WAIT_MS);
  if (!ended) log_msg(0, "sessions still running after %d ms, not releasing the world", STOP_WAIT_MS);
  udp_receivers_stop();
  // No worker starts any more; the running ones end with their messages.
  if (!udp_workers_wait(STOP_WAIT_MS)) {
    log_msg(0, "udp workers still running after %d ms, not releasing the world", STOP_WAIT_MS);
    ended = false;
  }
  udp_workers_end();
  // What the last passes handed to the sender threads leaves before the
  // socket closes.
  if (!udp_senders_wait(STOP_WAIT_MS)) log_msg(0, "udp senders still running after %d ms", STOP_WAIT_MS);
  // Timer jobs change the state too: they end before it is saved.
  cron_stop();
  server_save();
  server_unbind();
  translate_free();
  if (ended) {
    tls_free();
    world_free();
  }
  log_msg(0, "----- orvs gracefully stopped -----");
  log_close();
  if (server_opts.launcher) {
    // Keeps the terminal window the launcher runs in open.
    printf("\r\nPress Enter to close the window...");
    fflush(stdout);
    getchar();
  }
  if (!ended) {
    fflush(nullptr);
    _exit(0);
  }
  exit(0);
}
