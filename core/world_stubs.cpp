// The release of the world state, which world_free calls, until the world
// state code replaces it.
#include "world.h"

void state_reset() {}
