// Readers the loader already dispatches to whose records are not kept yet:
// the language bodies, the named definitions (choosers, cutscenes, NPC
// types, spawners, dialogs, crafts, quests), the presentation sections, and
// the release of the world state. Each is replaced here by its real reader.
#include "world.h"

void world_read_lang(int, uint32_t, rd_t) {}

int world_read_chooser(int, uint64_t, uint32_t, const char *name) { return name != nullptr; }
int world_read_cutscene(int, uint64_t, uint32_t, const char *name) { return name != nullptr; }
int world_read_npctype(int, uint64_t, uint32_t, const char *name) { return name != nullptr; }
int world_read_spawner(int, uint64_t, uint32_t, const char *name) { return name != nullptr; }
int world_read_dialog(int, uint64_t, uint32_t, const char *name) { return name != nullptr; }
int world_read_craft(int, uint64_t, uint32_t, const char *name) { return name != nullptr; }
int world_read_quest(int, uint64_t, uint32_t, const char *name) { return name != nullptr; }

void world_read_ui(int, rd_t) {}
void world_read_title(int, rd_t) {}
void world_read_hud(int, rd_t) {}
void world_read_hudval(int, rd_t) {}
void world_read_alert(int, rd_t) {}
void world_read_credits(int, rd_t) {}

void state_reset() {}
