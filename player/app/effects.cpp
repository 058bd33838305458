// The player-only effects and state the shared core calls, for the parts of
// the player that do not exist yet: each shows nothing and answers what a
// player without that part would. The issue that builds a part replaces its
// entries here with the real ones.
#include "platform.h"

// Sound and music.
void media_playmus(world_asset_t *, world_asset_t *) {}
void media_playspc(int, int, int) {}
void media_playsnd(int, int, int) {}
// HUD windows.
void hud_alert(int) {}
void hud_trade(int) {}
void hud_craft(int) {}
// Cutscenes: without a cutscene player nothing plays and no map shows.
void cutscene_play(int, int *) {}
int cutscene_scene(int, int, int, int) { return 0; }
int cutscene_addactor(int, int, int, int) { return -1; }
bool cutscene_playing() { return false; }
map_grid_t *cutscene_grid() { return nullptr; }
// Choosers, dialogs and the game view.
void chooser_start(int, int *, int32_t *) {}
void view_dlgstart(int, int *, int32_t *) {}
void view_teleport(int, int, int) {}
map_grid_t *view_grid() { return nullptr; }
uint32_t view_dlgtime = 0;
int view_npc_count() { return 0; }
entity_t *view_npc(int) { return nullptr; }
void ui_forget_wait(int *) {}
// The online session: without one nothing is sent.
void client_set_quest(entity_t *, int, int) {}
int client_send(int, const void *, int) { return -1; }
int net_xmit(void *, const void *, int) { return -1; }
