// Shared helpers of the script machine tests: a game built with the builder
// and the assembler, loaded and set up, and the machine's output captured.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "../world/fixture.h"
#include "defs.h"
#include "script.h"
#include "script_asm.h"
#include "script_pack.h"
#include "state.h"

// Every test starts with an empty world and frame stack, and captures what
// the machine prints.
struct ScriptTest : WorldTest {
  gf::builder g;
  char *buf = nullptr;
  size_t buflen = 0;

  void SetUp() override {
    WorldTest::SetUp();
    script_depth = 0;
    script_quiet = 0;
    script_sink = open_memstream(&buf, &buflen);
  }
  void TearDown() override {
    script_drop(0);
    fclose(script_sink);
    script_sink = nullptr;
    free(buf);
    WorldTest::TearDown();
  }

  // What the machine printed since the last call.
  std::string out() {
    fflush(script_sink);
    std::string s(buf, buflen);
    rewind(script_sink);
    fflush(script_sink);
    return s;
  }
  // The messages of the error reports printed since the last call, "|"
  // between them.
  std::string reports() {
    std::string all = out(), r;
    const std::string head = "test: script error, ", tail = ". Callstack:\r\n";
    for (size_t at = all.find(head); at != std::string::npos; at = all.find(head, at + 1)) {
      size_t end = all.find(tail, at);
      if (end == std::string::npos) break;
      if (!r.empty()) r += "|";
      r += all.substr(at + head.size(), end - at - head.size());
    }
    return r;
  }

  bytes code(const std::string &text) { return sa::assemble(text, &g); }

  // Names every test can use: attributes str (primary), hp (variable, 10),
  // pow = str * 2, count (global), gpow = count * 3; music theme and battle,
  // sound ding, speech hello, chooser pick, cutscene intro, dialog talk,
  // craft forge, quest find, maps forest and cave; 2 + 4 + 1 sprites of
  // categories 0-2 and 2 images; texts zero, one, two; and the name nosuch,
  // which names nothing.
  void add_base() {
    g.attrs(0, 0, {},
            {sa::attr(g, 0, "str"), sa::attr(g, 1, "hp", "", 10), sa::attr(g, 2, "pow", "PUSHA str\nPUSH8 2\nMUL"),
             sa::attr(g, 3, "count"), sa::attr(g, 4, "gpow", "PUSHA count\nPUSH8 3\nMUL")});
    int a = g.add_asset(bytes(4, 1), false);
    g.named_list(3, {{a, "theme"}, {a, "battle"}});
    g.named_list(4, {{a, "ding"}});
    g.lang("en", g.add_asset(text_of({"zero", "one", "two"}), true), "English", {{a, "hello"}});
    namespace d = gf::defs;
    d::definitions(g, 22, {{"pick", d::chooser_asset({})}});
    d::definitions(g, 23, {{"intro", d::cutscene_asset({})}});
    d::definitions(g, 30, {{"talk", d::dialog_asset({})}});
    d::definitions(g, 32, {{"forge", d::craft_asset({})}});
    d::definitions(g, 34, {{"find", d::quest_asset({})}});
    int m = g.add_asset(bytes(4, 0), true, true);
    g.named_list(35, {{m, "forest"}, {m, "cave"}});
    g.sprites(0, std::vector<std::vector<gf::descriptor>>(2));
    g.sprites(1, std::vector<std::vector<gf::descriptor>>(4));
    g.sprites(2, std::vector<std::vector<gf::descriptor>>(1));
    g.unnamed_list(11, {a, a});
    g.str("nosuch");
  }

  // Loads g as the main game file and sets the world up in English.
  void load() {
    ASSERT_EQ(load_main(g), 1);
    world_setup("en");
    out();
  }

  static bytes text_of(const std::vector<std::string> &texts) {
    bytes b;
    for (const std::string &t : texts) {
      b.insert(b.end(), t.begin(), t.end());
      b.push_back(0);
    }
    return b;
  }

  // An entity with a value for every entity slot.
  static entity_t entity() {
    entity_t e;
    e.values.assign((size_t)world.numslots, 0);
    return e;
  }

  // A u24 as the listing dumps it: three bytes, low first.
  static std::string u24(uint32_t v) {
    char b[16];
    snprintf(b, sizeof b, "%02X %02X %02X ", v & 255, (v >> 8) & 255, v >> 16);
    return b;
  }

  static int attr(const char *name) { return world_find_name(world.attr, name); }
  static int32_t &value(entity_t &e, const char *name) { return e.values[(size_t)world.attr[(size_t)attr(name)].slot]; }
  static int32_t &global(const char *name) { return world.global[(size_t)world.attr[(size_t)attr(name)].slot]; }

  // The context of most tests: one that no rule of the machine singles out.
  static constexpr int32_t ACTION = script_context(0, 0, SCRIPT_CTX_ACTION);

  static int32_t run(bytes &c, entity_t *self = nullptr, entity_t *opp = nullptr, int32_t ctx = ACTION, int file = 0) {
    return script_run(ctx, c.data(), (int32_t)c.size(), file, self, opp);
  }
  // The frame the last ended run used, for its stack and registers.
  static const script_ctx_t &last(int index = 0) { return script_frames[index]; }
};
