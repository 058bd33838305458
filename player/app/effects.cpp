// The player-only effects and state the shared core calls, for the parts of
// the player that do not exist yet: each shows nothing and answers what a
// player without that part would. The issue that builds a part replaces its
// entries here with the real ones.
#include "effectq.h"
#include "parts.h"
#include "platform.h"

void media_playmus(world_asset_t *, world_asset_t *) {}
void media_playspc(int, int, int) {}
void media_playsnd(int, int, int) {}
// HUD windows. Queued from timer threads like the finished ones will be.
void hud_alert(int a) { effectq_defer({.kind = EFFECT_ALERT, .a = a}); }
void hud_trade(int n) { effectq_defer({.kind = EFFECT_TRADE, .a = n}); }
void hud_craft(int c) { effectq_defer({.kind = EFFECT_CRAFT, .a = c}); }
void hud_init() {}
void hud_free() {}
void hud_maptitle(const char *) {}
int hud_event() { return -1; }
void hud_render() {}
void hud_drawalert() {}
// Media of the game view.
void media_moviehook() {}
void media_moviestop() {}
void media_fadeall(int) {}
void media_micstart() {}
void media_micstop() {}
// Cutscenes: without a cutscene player nothing plays and no map shows. A
// call queued from a timer thread has set its wait; no cutscene will end it,
// so the main thread releases it.
void cutscene_play(int c, int *wait) {
  if (effectq_defer({.kind = EFFECT_CUTSCENE, .a = c, .wait = wait})) return;
  if (wait) std::atomic_ref<int>(*wait).store(0);
}
bool cutscene_pending() { return false; }
void cutscene_enter() {}
int cutscene_scene(int, int, int, int) { return 0; }
int cutscene_addactor(int, int, int, int) { return -1; }
bool cutscene_playing() { return false; }
map_grid_t *cutscene_grid() { return nullptr; }
// The online session: without one nothing is sent.
void client_set_quest(entity_t *, int, int) {}
int client_send(int, const void *, int) { return -1; }
int net_xmit(void *, const void *, int) { return -1; }
