// The test build of the platform layer: a settable clock, recorded effects
// and captured transmissions, so core code runs without either program.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Every effect call, formatted as "name(arg,arg,...)".
extern std::vector<std::string> test_effects;
// Every frame handed to net_xmit.
extern std::vector<std::vector<uint8_t>> test_xmits;
// The body of every client_send call, in call order.
extern std::vector<std::vector<uint8_t>> test_client_bodies;
// When set, net_xmit hands each frame to it, unrecorded, and returns its
// result: a test's own channel between peers.
extern std::function<int(void *peer, const uint8_t *frame, int length)> test_xmit_hook;
extern int test_client_send_result;
extern int test_cutscene_scene_result;
extern int test_cutscene_addactor_result;
// The player-only state commands read: a grid for the view and one for the
// cutscene (none by default), whether a cutscene plays, the NPC list.
struct map_grid_t;
struct entity_t;
extern map_grid_t *test_view_grid;
extern map_grid_t *test_cutscene_grid;
extern bool test_cutscene_playing;
// When set, cutscene_play, chooser_start and view_dlgstart set the wait field
// they get to 1, as the player's do.
extern bool test_effects_wait;
extern std::vector<entity_t *> test_npcs;
// Every wait field handed to ui_forget_wait, in call order.
extern std::vector<int *> test_forgotten;
// Added to main_ticks by each main_clock call.
extern uint32_t test_clock_step;

// Clears the recorders and restores the defaults above.
void test_platform_reset();
