// The script chooser's state and hooks. A chooser started on a timer thread
// is queued to the main thread, which owns the rest.
#include "chooser.h"

#include <atomic>
#include <mutex>

#include "effectq.h"
#include "main.h"
#include "state.h"
#include "world.h"

int chooser_cur = -1;
int32_t *chooser_ctx = nullptr;

namespace {

int *chooser_flag = nullptr;

// The waiting script's frame may be resumed by a timer thread.
void set_flag(int *flag, int v) { std::atomic_ref<int>(*flag).store(v); }

}  // namespace

void chooser_start(int n, int *flag, int32_t *ctx) {
  // Checked before it is queued: a chooser that does not exist never sets
  // the flag, so its script is not left waiting.
  if (n < 0 || (size_t)n >= world.chr.size()) return;
  if (effectq_defer({.kind = EFFECT_CHOOSER, .a = n, .wait = flag, .regs = ctx})) return;
  std::lock_guard<std::recursive_mutex> l(state_lock);
  chooser_cur = n;
  if (flag) {
    chooser_flag = flag;
    set_flag(flag, 1);
  }
  if (ctx) chooser_ctx = ctx;
}

void chooser_stop() {
  std::lock_guard<std::recursive_mutex> l(state_lock);
  chooser_cur = -1;
  if (chooser_flag) set_flag(chooser_flag, 0);
  chooser_flag = nullptr;
  chooser_ctx = nullptr;
}

void chooser_forget(int *wait) {
  std::lock_guard<std::recursive_mutex> l(state_lock);
  if (wait && wait == chooser_flag) chooser_flag = nullptr, chooser_ctx = nullptr;
}

int chooser_event() {
  if (main_event.type == SDL_KEYDOWN) osk_enabled &= ~1;
  return 1;
}

int chooser_render(SDL_Rect *) { return main_foreground; }
