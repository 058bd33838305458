// World services of the server (services.cpp): the map-neighbour table, the
// place of one map around another, the reach of an entity, the map asset a
// player is sent and a user's packed inventory. Pure reads of the world
// besides server_neighbours; callers that touch the world state (ground
// overrides, inventories) hold state_lock.
#pragma once

#include <cstdint>
#include <vector>

struct entity_t;
struct map_t;

// (Re)builds world.mapnbr from the map assets: row m holds map m's
// neighbours in neighbour order, -1 none. Done once after the world loads.
void server_neighbours();
// Slot 0-8 (not 4) of map b in the neighbourhood of map a; -1 when b is not
// an edge or corner neighbour of a, is a itself, or either is no map.
int server_map_dir(int a, int b);
// Map m itself (also when it is -1 or no map) and every map b with
// server_map_dir(m, b) >= 0, each once, into out: how many.
int server_map_around(int m, int out[9]);
// 1 when b stands within two tiles of a (distance squared below 9), also
// across map edges and corners for the square and iso kinds; else 0.
int server_in_range(const entity_t *a, const entity_t *b);
// The asset to send for map m: the stored bytes, or re-encoded with the
// ground override as tile layer 4. Empty: none.
std::vector<uint8_t> server_map_read(int m);
// A decoded map written back as a compressed map asset. Empty: none.
std::vector<uint8_t> server_map_encode(const map_t &map);
// User u's inventory as u16 count, then i32 quantity and u16 object per
// entry, compressed into out: its size, or 0 (no user, no inventory, or it
// does not fit).
int server_pack_items(int u, uint8_t *out, int capacity);
