// The main thread's effect queue. Script commands run on timer threads too,
// but what they change on screen (the view's maps, dialogs, choosers,
// cutscenes, HUD windows and banners) is made of textures and state that
// only the main thread may touch. Each such effect, called off the main
// thread, sets its caller's wait field at once (so the script never runs
// ahead of it) and is queued here; main_frame carries the queue out first.
#pragma once

#include <atomic>
#include <cstdint>

enum {
  EFFECT_TELEPORT,  // view_teleport(a, b, c)
  EFFECT_DIALOG,    // view_dlgstart(a, wait, regs)
  EFFECT_CHOOSER,   // chooser_start(a, wait, regs)
  EFFECT_CUTSCENE,  // cutscene_play(a, wait)
  EFFECT_ALERT,     // hud_alert(a)
  EFFECT_TRADE,     // hud_trade(a)
  EFFECT_CRAFT,     // hud_craft(a)
};
// The map title banner is made by view_enter, which only a teleport (queued
// whole) or the main thread's own walking reach.

struct effect_t {
  int kind = 0;
  int a = 0, b = 0, c = 0;
  int *wait = nullptr;
  int32_t *regs = nullptr;
};

// True on the thread that started the program.
bool effectq_onmain();
// Off the main thread: sets *e.wait to 1 when given, queues e and returns
// true; on the main thread returns false and the caller goes on itself.
bool effectq_defer(const effect_t &e);
// Carries out the queued effects in the order they came; main thread only.
void effectq_drain();
// Drops every queued effect (a game being left).
void effectq_clear();
// Queued effects whose wait is this one stop writing it: its frame is gone.
void effectq_forget(int *wait);

// Calls of a main-thread-only routine made on another thread; stays 0 in a
// sound program (tests assert it).
extern std::atomic<int> effectq_offmain;
// Counts a call off the main thread; true when the caller is on it.
bool effectq_check();
