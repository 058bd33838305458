/*
 * Turns script text into bytecode and wraps it in the structures a game file is built from. Each
 * function runs the assembler with the caller's builder, then returns a filled entry, an encoded
 * asset or, for a list, the section that script_list gives back. An error thrown by the assembler
 * passes straight to the caller.
 */
#include "script_pack.h"

#include "script_asm.h"

namespace sa {

gf::attr attr(gf::builder &g, uint8_t kind, std::string_view name, std::string_view script, int32_t def,
              int32_t text) {
  // Braced initialisers are evaluated left to right, so the attribute's name is interned before
  // any names in its script.
  return {.kind = kind, .name = g.str(name), .text = text, .def = def, .script = assemble(script, &g)};
}

gf::body &timers(gf::builder &g, const std::vector<std::pair<uint32_t, std::string>> &list) {
  std::vector<std::pair<uint32_t, gf::bytes>> entries;
  for (auto &[interval, script] : list) entries.emplace_back(interval, assemble(script, &g));
  return g.script_list(24, entries);
}

gf::body &actions(gf::builder &g, const std::vector<std::pair<std::string, std::string>> &list) {
  std::vector<std::pair<uint32_t, gf::bytes>> entries;
  // The number paired with each script is the interned name here, where timers pairs an interval.
  for (auto &[name, script] : list) entries.emplace_back(g.str(name), assemble(script, &g));
  return g.script_list(26, entries);
}

gf::objevent object_event(gf::builder &g, uint8_t event, std::string_view script, uint32_t param) {
  return {.event = event, .param = param, .code = assemble(script, &g)};
}

gf::defs::npc_event npc_event(gf::builder &g, uint8_t event, std::string_view script, uint32_t param) {
  gf::defs::npc_event e;
  e.event = event;
  e.param = param;
  e.code = assemble(script, &g);
  return e;
}

gf::bytes cutscene(gf::builder &g, std::string_view script, gf::defs::cutscene c) {
  // c is a by-value copy, so any script it held is replaced without touching the caller's
  // definition.
  c.script = assemble(script, &g);
  return gf::defs::cutscene_asset(c);
}

gf::bytes quest(gf::builder &g, std::string_view script, gf::defs::quest q) {
  q.script = assemble(script, &g);
  return gf::defs::quest_asset(q);
}

}  // namespace sa
