// The main loop and the orderly stop.
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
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

void on_signal(int) { server_stop_requested = 1; }

void catch_signals() {
  struct sigaction sa {};
  sa.sa_handler = on_signal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
}

// The autosave counts from the start, or from the last save of any kind;
// one that fails is asked again every second.
bool autosave_due(uint64_t now) {
  const server_opts_t &o = server_opts;
  return o.autosave > 0 && now >= std::max<uint64_t>(started, server_saved()) + (uint64_t)o.autosave;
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

uint64_t server_started() { return started; }

void server_loop() {
  const server_opts_t &o = server_opts;
  if (o.foreground) {
    server_banner();
    fflush(stdout);
  }
  catch_signals();
  server_clock_start();
  started = server_now();
  log_msg(0, "----- orvs started (build %u) -----", SERVER_BUILD);
  log_msg(0, "listening on [%s] port %d, maxplayers %d", server_bindaddr, server_port, o.maxplayers);
  log_msg(0, "world %s", o.game.c_str());
  log_msg(0, "state %s", o.save.empty() ? "(none)" : o.save.c_str());
  saver_start();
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
      // Quest changes are saved at most once a second; the saver covers
      // them and the autosave in one save when both are due.
      bool quests = udp_save_due();
      if (autosave_due(now)) server_save_ask(true);
      if (quests) server_save_ask();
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
  // Timer jobs change the state too: they end before it is saved. The
  // saver ends with what it was asked, then the last state is saved.
  cron_stop();
  saver_stop();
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
