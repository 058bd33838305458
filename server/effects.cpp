// The player-only effects that scripts and world-state changes trigger: the
// server shows nothing, so each does nothing and answers what the shared
// code relies on.
#include "platform.h"
#include "state.h"
#include "world.h"

void media_playmus(world_asset_t *, world_asset_t *) {}
void media_playspc(int, int, int) {}
void media_playsnd(int, int, int) {}
void hud_alert(int) {}
void hud_trade(int) {}
void hud_craft(int) {}
void cutscene_play(int, int *) {}
int cutscene_scene(int, int, int, int) { return 1; }
int cutscene_addactor(int, int, int, int) { return -1; }
void chooser_start(int, int *, int32_t *) {}
void view_dlgstart(int, int *, int32_t *) {}
void view_teleport(int, int, int) {}
void client_set_quest(entity_t *, int, int) {}
int client_send(int, const void *, int) { return 0; }

map_grid_t *view_grid() { return nullptr; }
map_grid_t *cutscene_grid() { return nullptr; }
bool cutscene_playing() { return false; }
uint32_t view_dlgtime = 0;
int view_npc_count() { return (int)world.npcinst.size(); }
entity_t *view_npc(int i) { return i >= 0 && (size_t)i < world.npcinst.size() ? &world.npcinst[(size_t)i].ent : nullptr; }
void ui_forget_wait(int *) {}
