// The names the shared engine core calls and each program supplies: a few
// process services and the player-only effects that scripts and world-state
// changes trigger. Every program links exactly one implementation of each.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

struct world_asset_t;
struct entity_t;
struct map_grid_t;

// Process-wide values, set by the program's start-up before shared code runs.
extern const char *main_progname;  // prefixes shared log lines: "orvp", "orvs"
extern int main_verbose;           // log level, count of -v letters
extern int main_trace;             // script trace level 0..3 (server: 0)
extern uint32_t main_ticks;        // milliseconds, refreshed by main_clock: use ticks_now
extern bool main_server;           // true in the server, where every user is an account

// Zero-filled block; never returns none (running out of memory is fatal).
void *main_alloc(size_t size);
// Resized block, contents kept, new bytes not cleared; never returns none.
void *main_realloc(void *block, size_t size);
void main_clock();

// Transmit hook of the datagram queue: sends one frame to a peer.
int net_xmit(void *peer, const void *frame, int length);

// Effects. The shared code relies only on the results documented here.
void media_playmus(world_asset_t *intro, world_asset_t *loop);
void media_playspc(int speech, int x, int y);
void media_playsnd(int sound, int x, int y);
void hud_alert(int alert);
void hud_trade(int npcpos);
void hud_craft(int craft);
void cutscene_play(int cutscene, int *wait);
// 1 shown, 0 no cutscene map.
int cutscene_scene(int map, int x, int y, int speed);
// Actor index or -1.
int cutscene_addactor(int npctype, int x, int y, int dir);
void chooser_start(int chooser, int *wait, int32_t *regs);
void view_dlgstart(int dialog, int *wait, int32_t *regs);
void view_teleport(int map, int x, int y);
void client_set_quest(entity_t *ent, int quest, int value);
// The queue's result, -1 without a UDP session.
int client_send(int type, const void *body, int length);

// Player-only state the script commands read. The server has no view: no
// grids, never a cutscene, and the world state's NPC instances as its list.
map_grid_t *view_grid();      // the game view's maps, or none
map_grid_t *cutscene_grid();  // the cutscene player's maps, or none
bool cutscene_playing();
extern uint32_t view_dlgtime;  // main_ticks by which a dialog closes on its own
int view_npc_count();          // the NPC instances the trade window can name
entity_t *view_npc(int i);     // entity of list entry i, none out of range
// The frame owning wait is being dropped or freed: the UI stops writing it.
void ui_forget_wait(int *wait);

// main_ticks comparisons must survive the 49-day wrap of a u32 clock.
inline bool ticks_before(uint32_t a, uint32_t b) { return (int32_t)(a - b) < 0; }
// The clock is written by the main thread and read by every thread (timer
// jobs, workers, queues): always through these. Nothing is ordered by it.
inline uint32_t ticks_now() { return std::atomic_ref<uint32_t>(main_ticks).load(std::memory_order_relaxed); }
inline void ticks_set(uint32_t t) { std::atomic_ref<uint32_t>(main_ticks).store(t, std::memory_order_relaxed); }

// Allocation of count records of size bytes with the product checked, for
// sizes derived from outside counts.
void *main_alloc_n(size_t count, size_t size);
