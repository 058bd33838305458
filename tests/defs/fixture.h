// Shared helpers of the language, set-up, definition and presentation tests.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "../world/fixture.h"
#include "defs.h"
#include "presentation.h"
#include "script.h"

// Every test starts and ends with an empty world and frame stack.
struct DefsTest : WorldTest {
  void SetUp() override {
    WorldTest::SetUp();
    script_drop(0);
  }
  void TearDown() override {
    WorldTest::TearDown();
    script_drop(0);
  }
};

inline bytes text_asset(const std::vector<std::string> &texts, bool last_nul = true) {
  bytes b;
  for (const std::string &t : texts) {
    b.insert(b.end(), t.begin(), t.end());
    b.push_back(0);
  }
  if (!last_nul && !b.empty()) b.pop_back();
  return b;
}

inline gf::body &section_of(gf::builder &g, uint8_t kind, const bytes &body) { return g.section(kind).raw(body); }

inline bytes cut(bytes b, size_t n) {
  b.resize(n);
  return b;
}

// The absolute file position of an asset of a built file.
inline uint64_t abs_pos(const gf::builder &g, int asset) { return g.asset_pos(asset) + 68 + n_of(g); }

// Every list a definition names: movies mv0 mv1, music mu0 mu1, sounds sd0
// sd1, fonts fn0 fn1, 3 + 5 sprites of categories 0 and 1, 2 images, the
// attributes hp and mp, and the language en with the speech hello and bye.
inline void add_base(gf::builder &g, int cat1 = 5) {
  int a = g.add_asset(bytes(4, 1), false);
  g.named_list(5, {{a, "mv0"}, {a, "mv1"}});
  g.named_list(3, {{a, "mu0"}, {a, "mu1"}});
  g.named_list(4, {{a, "sd0"}, {a, "sd1"}});
  g.named_list(2, {{a, "fn0"}, {a, "fn1"}});
  g.sprites(0, std::vector<std::vector<gf::descriptor>>(3));
  g.sprites(1, std::vector<std::vector<gf::descriptor>>((size_t)cat1));
  g.unnamed_list(11, {a, a});
  g.attrs(0, 0, {}, {{.kind = 0, .name = g.str("hp")}, {.kind = 1, .name = g.str("mp")}});
  g.lang("en", g.add_asset(text_asset({"t"}), true), "English",
         {{g.add_asset(bytes(3, 1), false), "hello"}, {g.add_asset(bytes(3, 2), false), "bye"}});
}
