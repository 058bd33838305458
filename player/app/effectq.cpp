#include "effectq.h"

#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>

#include "platform.h"
#include "state.h"

std::atomic<int> effectq_offmain{0};

namespace {

// Static initialisation runs on the thread that starts the program.
const std::thread::id main_thread = std::this_thread::get_id();

std::mutex queue_lock;
std::deque<effect_t> queue;

void run(const effect_t &e) {
  switch (e.kind) {
    case EFFECT_TELEPORT: view_teleport(e.a, e.b, e.c); break;
    case EFFECT_DIALOG: view_dlgstart(e.a, e.wait, e.regs); break;
    case EFFECT_CHOOSER: chooser_start(e.a, e.wait, e.regs); break;
    case EFFECT_CUTSCENE: cutscene_play(e.a, e.wait); break;
    case EFFECT_ALERT: hud_alert(e.a); break;
    case EFFECT_TRADE: hud_trade(e.a); break;
    case EFFECT_CRAFT: hud_craft(e.a); break;
  }
}

}  // namespace

bool effectq_onmain() { return std::this_thread::get_id() == main_thread; }

bool effectq_check() {
  if (effectq_onmain()) return true;
  effectq_offmain++;
  if (main_verbose >= 1) fprintf(stderr, "%s: main-thread routine called on another thread\r\n", main_progname);
  return false;
}

bool effectq_defer(const effect_t &e) {
  if (effectq_onmain()) return false;
  if (e.wait) std::atomic_ref<int>(*e.wait).store(1);
  std::lock_guard<std::mutex> l(queue_lock);
  queue.push_back(e);
  return true;
}

void effectq_drain() {
  if (!effectq_check()) return;
  // Under the state lock, as scripts run: a frame cannot be dropped (and its
  // wait forgotten) between taking an effect and carrying it out. Script
  // threads take the two locks in the same order.
  std::lock_guard<std::recursive_mutex> state(state_lock);
  for (;;) {
    effect_t e;
    {
      std::lock_guard<std::mutex> l(queue_lock);
      if (queue.empty()) return;
      e = queue.front();
      queue.pop_front();
    }
    run(e);
  }
}

void effectq_clear() {
  std::lock_guard<std::mutex> l(queue_lock);
  queue.clear();
}

void effectq_forget(int *wait) {
  std::lock_guard<std::mutex> l(queue_lock);
  for (effect_t &e : queue)
    if (e.wait == wait) e.wait = nullptr, e.regs = nullptr;
}
