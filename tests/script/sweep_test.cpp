// Hostile bytecode: seeded random scripts and bit flips of a real one, each
// run from a heap buffer of exactly its size under the sanitizers. The
// machine may only report and end; it never reads outside the code or the
// stack, never hangs and leaves the frame stack in order.
#include <memory>
#include <random>

#include "fixture.h"
#include "sweep.h"

namespace {

struct ScriptSweep : ScriptTest {
  entity_t self, opp;

  void SetUp() override {
    ScriptTest::SetUp();
    add_base();
    gf::object a, b;
    a.events = {sa::object_event(g, 0, "PUSH8 3\nPOPA hp\nPUSHSPR 1 2\nCALL event")};
    b.events = {sa::object_event(g, 0, "l: PUSHA hp\nPUSH8 1\nSUB\nPOPA hp\nPUSHA hp\nJZ e\nJMP l\ne: CALL exit")};
    a.mod = {{0, g.str("str"), 4}};
    g.objects({{1, a}, {2, b}});
    load();
    self = entity();
    opp = entity();
    self.inv = {{1, 1, 1}, {2, 1, 2}};
  }

  // Runs n bytes of code from an exact copy with one of the contexts the
  // machine treats differently, checks what every run leaves, and empties
  // the stack after.
  void run_copy(const uint8_t *data, size_t n, int32_t ctx) {
    std::unique_ptr<uint8_t[]> c(new uint8_t[n ? n : 1]);
    std::copy(data, data + n, c.get());
    const int depth = script_depth;
    int32_t r = script_run(ctx, c.get(), (int32_t)n, 0, &self, (ctx & 8) ? nullptr : &opp);
    // Only a yield leaves a frame, its own; nested runs never stay above it.
    ASSERT_EQ(script_depth, r == SCRIPT_YIELD ? depth + 1 : depth);
    // A result is one of the codes or the value the run ended with.
    if (r != SCRIPT_ERROR && r != SCRIPT_EXIT && r != SCRIPT_YIELD) {
      const script_ctx_t &f = script_frames[depth];
      ASSERT_TRUE(f.sp >= 0 && f.sp <= SCRIPT_STACK);
      ASSERT_EQ(r, f.sp > 0 ? f.stack[f.sp - 1] : f.registers[0]);
    }
    script_drop(0);
    main_ticks += 1000;  // past any delay
  }
};

const int32_t CONTEXTS[] = {ScriptTest::ACTION, script_context(0, 0, SCRIPT_CTX_TIMER),
                            script_context(1, SCRIPT_EV_ONSELL, SCRIPT_CTX_OBJECT),
                            script_context(1, 1, SCRIPT_CTX_EVENT)};

TEST_F(ScriptSweep, RandomBytecode) {
  // Opcodes that exist, so that most scripts get past their first bytes.
  std::vector<uint8_t> ops;
  for (int op = 0; op <= 51; op++) ops.push_back((uint8_t)op);
  for (int op : {138, 141, 160, 161, 163, 164, 169}) ops.push_back((uint8_t)op);
  std::mt19937 rng(7);
  for (int t = 0; t < 100000; t++) {
    size_t n = 1 + rng() % 48;
    bytes c(n);
    for (uint8_t &b : c) {
      uint32_t r = rng();
      b = (r & 3) == 0 ? (uint8_t)(r >> 8) : (r & 3) == 1 ? ops[(r >> 8) % ops.size()] : (uint8_t)((r >> 8) % 8);
    }
    // Every 16th run traces at full level, so the listing reads hostile code.
    main_trace = t % 16 == 0 ? 3 : 0;
    main_verbose = t % 2;
    run_copy(c.data(), n, CONTEXTS[t % 4]);
    if (t % 64 == 0) out();
  }
  main_trace = 0;
}

TEST_F(ScriptSweep, MutationsOfARealScript) {
  bytes c = code(
      "PUSH8 2\nPOP c\nPUSHA str\nPUSH c\nMUL\nPOPA hp\nSUM str\nCNT1 1\nPUSHMUS battle\nPUSHMAP cave 1 2\n"
      "PUSHSPR 1 1\nCALL event\nPUSH8 3\nMIN 2\nMAX 4\nRND 7\nPUSHTXT 1\nPUSHO hp\nPOPO str\n"
      "l: PUSH a\nPUSH8 1\nADD\nPOP a\nPUSH a\nPUSH8 5\nLT\nNOT\nJZ l\nPUSH8 1\nSWITCH l m\nm: PUSH8 0\nPUSH8 9\nDIV\n"
      "PUSH8 2\nCALL delay\nCALL waitnpc\nEND");
  int t = 0;
  sweep_mutations(c, [&](std::span<const uint8_t> b) {
    main_trace = t % 8 == 0 ? 3 : 0;
    main_verbose = t % 3 == 0;
    run_copy(b.data(), b.size(), CONTEXTS[t % 4]);
    if (++t % 64 == 0) out();
  });
  main_trace = 0;
}

}  // namespace
