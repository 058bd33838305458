// Test-only packaging of assembled scripts into the game-file sections that
// carry them: attributes, default actions, start and timer scripts, object
// and NPC-type events, cutscenes and quests. Every script is assembled with
// the builder that gets it, so its names land in that file's string table.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "defs.h"
#include "gamefile.h"

namespace sa {

// An attribute entry; kinds 1-4 carry the script (handler or formula).
gf::attr attr(gf::builder &g, uint8_t kind, std::string_view name, std::string_view script = {}, int32_t def = 0,
              int32_t text = -1);
// TIMER section of (interval, script) entries; interval 0 is a start script.
gf::body &timers(gf::builder &g, const std::vector<std::pair<uint32_t, std::string>> &list);
// ACTION section of (attribute name, script) entries.
gf::body &actions(gf::builder &g, const std::vector<std::pair<std::string, std::string>> &list);
// An event entry of an object or an NPC type.
gf::objevent object_event(gf::builder &g, uint8_t event, std::string_view script, uint32_t param = 0);
gf::defs::npc_event npc_event(gf::builder &g, uint8_t event, std::string_view script, uint32_t param = 0);
// A cutscene or quest definition carrying a script, for gf::defs::definitions.
gf::bytes cutscene(gf::builder &g, std::string_view script, gf::defs::cutscene c = {});
gf::bytes quest(gf::builder &g, std::string_view script, gf::defs::quest q = {});

}  // namespace sa
