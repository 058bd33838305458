// The world set-up, once every game file is loaded: language, attribute
// value slots, calculated globals, the point pool, the ground-override table
// and the engine's own credit lines.
#include <algorithm>
#include <cstdio>

#include "files.h"
#include "platform.h"
#include "script.h"
#include "world.h"

namespace {

constexpr const char CREDIT_LETTERS[] = "gcdafmsvtp";

// The engine's own credits: its developers and what it builds on with their
// authors, each line its category letter followed by the name.
constexpr const char *BUILTIN_CREDITS[] = {
    "dThe orv developers",
    "fSDL2 by Sam Lantinga and the SDL contributors",
    "fSDL2_mixer by Sam Lantinga and the SDL contributors",
    "fMbed TLS by the Mbed TLS contributors",
    "plibogg and libvorbis by the Xiph.Org Foundation",
    "plibtheora by the Xiph.Org Foundation",
    "pzlib by Jean-loup Gailly and Mark Adler",
    "pstb by Sean Barrett",
    "pGNU Unifont by Roman Czyborra, Paul Hardy et al.",
    "pThe orv contributors",
};

void say(const char *fmt, const char *arg = "") {
  if (main_verbose < 2) return;
  printf(fmt, main_progname, arg);
}

void choose_language(const char *code) {
  if (world.numlang <= 0) {
    say("%s: no dictionaries in game\r\n");
    return;
  }
  say("%s: detected language '%s'\r\n", code);
  auto find = [](const char *c) {
    for (int i = 0; i < world.numlang; i++)
      if (strncmp(world.lang[(size_t)i].code, c, 2) == 0) return i;
    return -1;
  };
  int n = find(code);
  if (n < 0) {
    say("%s: dictionary not found, fallback\r\n");
    n = std::max(find("en"), 0);
  }
  world_set_lang(n);
}

// Counts and value slots: globals (kind 3 and up) in one numbering, the
// per-entity kinds in the other.
void assign_slots() {
  world.numprimary = 0;
  world.numglobal = 0;
  world.numslots = 0;
  for (const world_attr_t &a : world.attr)
    if (a.kind == WORLD_ATTR_PRIMARY) world.numprimary++;
  world.global.clear();
  for (world_attr_t &a : world.attr) {
    if (a.kind >= WORLD_ATTR_GLOBAL) {
      a.slot = world.numglobal++;
      world.global.push_back(a.def);
    } else {
      a.slot = world.numslots++;
    }
  }
}

void raise_max_primary() {
  for (const world_charopt_t &c : world.charopt)
    for (const world_option_t &o : c.opt)
      for (const world_req_t &q : o.req)
        if (q.op == 255 && q.attr >= 0 && q.attr < world.numattr &&
            world.attr[(size_t)q.attr].kind == WORLD_ATTR_PRIMARY && q.value > world.maxprimary)
          world.maxprimary = q.value;
}

void compute_globals() {
  for (int32_t i = 0; i < world.numattr; i++) {
    world_attr_t &a = world.attr[(size_t)i];
    if (a.kind != WORLD_ATTR_GLOBALCALC) continue;
    int depth = script_depth;
    int32_t v = script_run((i << 8) | 2, a.script.empty() ? nullptr : a.script.data(), (int32_t)a.script.size(),
                           a.file, nullptr, nullptr);
    // Nothing resumes a formula run: a yielded frame is dropped here.
    script_drop(depth);
    v = script_ordinary(v) ? std::clamp(v, -99999, 99999) : 0;
    world.global[(size_t)a.slot] = v;
  }
}

void add_builtin_credits() {
  for (size_t k = 0; k < 10; k++) {
    std::vector<const char *> &list = world.credits[k];
    size_t before = list.size();
    for (const char *line : BUILTIN_CREDITS)
      if (line[0] == CREDIT_LETTERS[k]) list.push_back(line + 1);
    if (list.size() != before)
      std::stable_sort(list.begin(), list.end(), [](const char *a, const char *b) { return files_cmp(a, b) < 0; });
  }
}

}  // namespace

void world_setup(const char *code) {
  if (code && *code) choose_language(code);
  assign_slots();
  raise_max_primary();
  compute_globals();
  int64_t most = (int64_t)world.numprimary * world.maxprimary;
  if (most < world.pointpool) world.pointpool = (int32_t)most;
  if (world.nummap > 0) world.ground.assign((size_t)world.nummap, {});
  add_builtin_credits();
}
