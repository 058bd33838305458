// The instructions: stack effects and results, reports, operands cut at
// every length, first-run rewrites and silent second runs, sprite rebasing,
// jumps and the yield of the 100th.
#include <array>
#include <climits>
#include <memory>

#include "fixture.h"
#include "script_ops.h"

namespace {

using ScriptOps = ScriptTest;

TEST_F(ScriptOps, StackEffects) {
  struct row {
    const char *text;
    int32_t result;
    int32_t sp;  // values left on the stack
    const char *reports = "";
  };
  const row rows[] = {
      {"PUSH8 5\nPUSH8 3\nADD", 8, 1},
      {"PUSH8 5\nPUSH8 3\nSUB", 2, 1},
      {"PUSH8 5\nPUSH8 3\nMUL", 15, 1},
      {"PUSHI -7\nPUSH8 2\nDIV", -3, 1},
      {"PUSHI -7\nPUSH8 2\nMOD", -1, 1},
      {"PUSH8 7\nPUSHI -2\nMOD", 1, 1},
      {"PUSHI 2147483647\nPUSH8 1\nADD", INT_MIN, 1},
      {"PUSHI -2147483648\nPUSH8 1\nSUB", INT_MAX, 1},
      {"PUSHI 65536\nPUSHI 65536\nMUL", 0, 1},
      {"PUSHI -2147483648\nPUSHI -1\nDIV", INT_MIN, 1},
      {"PUSHI -2147483648\nPUSHI -1\nMOD", 0, 1},
      {"PUSH8 5\nPUSH8 0\nDIV", 0, 1, "divison by zero"},
      {"PUSH8 5\nPUSH8 0\nMOD", 0, 1},
      {"PUSH8 3\nPUSH8 3\nEQ", 1, 1},
      {"PUSH8 3\nPUSH8 4\nEQ", 0, 1},
      {"PUSH8 3\nPUSH8 4\nNE", 1, 1},
      {"PUSHI -1\nPUSH8 0\nGE", 0, 1},
      {"PUSH8 4\nPUSH8 4\nGE", 1, 1},
      {"PUSH8 4\nPUSH8 3\nGT", 1, 1},
      {"PUSH8 4\nPUSH8 4\nGT", 0, 1},
      {"PUSH8 4\nPUSH8 4\nLE", 1, 1},
      {"PUSH8 5\nPUSH8 4\nLE", 0, 1},
      {"PUSHI -5\nPUSH8 4\nLT", 1, 1},
      {"PUSH8 0\nNOT", 1, 1},
      {"PUSH8 9\nNOT", 0, 1},
      {"PUSH8 0\nPUSH8 0\nOR", 0, 1},
      {"PUSH8 0\nPUSHI -3\nOR", 1, 1},
      {"PUSH8 2\nPUSH8 3\nAND", 1, 1},
      {"PUSH8 2\nPUSH8 0\nAND", 0, 1},
      {"PUSH16 65535", 65535, 1},
      {"PUSH24 16777215", 16777215, 1},
      {"PUSH32 -1", -1, 1},
      // MIN and MAX leave their values on the stack.
      {"PUSH8 4\nPUSH8 7\nPUSH8 2\nMIN 3", 2, 4},
      {"PUSH8 4\nPUSH8 7\nPUSH8 2\nMAX 2", 7, 4},
      {"PUSH8 9\nPUSHI -4\nPUSH8 7\nMAX 2", 7, 4},
      {"PUSH8 4\nPUSH8 7\nMIN 3", 4, 3, "not enough arguments on stack (need 3)"},
      {"MAX 1", 0, 1, "not enough arguments on stack (need 1)"},
      {"PUSH8 4\nMIN 0", 0, 2},
      // Registers; a register past z reports and gives 0.
      {"PUSH8 6\nPOP c\nPUSH c\nPUSH c\nADD", 12, 1},
      {"PUSH8 6\nPOP 26\nPUSH8 1", 1, 1, "invalid register r26"},
      {"PUSH 200", 0, 1, "invalid register r200"},
      {"PUSH8 6\nPOP a", 6, 0},  // an empty stack ends with register a
      // Too few values: the missing ones are 0, reported under the trace.
      {"PUSH8 5\nSUB", -5, 1, "stack underflow (attempt)"},
      {"NOT", 1, 1, "stack underflow (attempt)"},
      {"ADD", 0, 1, "stack underflow (attempt)|stack underflow (attempt)"},
      {"POP b", 0, 0, "stack underflow (attempt)"},
      // END ends the run and keeps the top of the stack.
      {"PUSH8 1\nPUSH8 2\nEND\nPUSH8 3", 2, 2},
      {"RND 0", 0, 1},
      {"RND 1", 0, 1},
      {"RND -1", 0, 1},
      {"RND -2147483648\nPUSH8 0\nGE", 1, 1},
      // JZ pops; taken on 0 only.
      {"PUSH8 0\nJZ t\nPUSH8 1\nt: PUSH8 2", 2, 1},
      {"PUSH8 5\nJZ t\nPUSH8 1\nt: PUSH8 2", 2, 2},
      // SWITCH pops v; cases 0..n-1 jump, others fall through after the table.
      {"PUSH8 0\nSWITCH a b c\nPUSH8 9\nEND\na: PUSH8 10\nEND\nb: PUSH8 11\nEND\nc: PUSH8 12", 10, 1},
      {"PUSH8 2\nSWITCH a b c\nPUSH8 9\nEND\na: PUSH8 10\nEND\nb: PUSH8 11\nEND\nc: PUSH8 12", 12, 1},
      {"PUSH8 3\nSWITCH a b c\nPUSH8 9\nEND\na: PUSH8 10\nEND\nb: PUSH8 11\nEND\nc: PUSH8 12", 9, 1},
      {"PUSHI -1\nSWITCH a b c\nPUSH8 9\nEND\na: PUSH8 10\nEND\nb: PUSH8 11\nEND\nc: PUSH8 12", 9, 1},
      {"PUSH8 7\nPUSH8 0\nSWITCH\nPUSH8 9", 9, 2},
      // CALL with too few values skips the command and empties the stack;
      // a command byte outside 5-42 is reported and its arguments dropped.
      {"PUSH8 1\nCALL 2 dialog", 0, 0, "not enough arguments on stack (need 2)"},
      {"PUSH8 3\nPUSH8 1\nPUSH8 2\nCALL 2 4", 3, 1, "invalid function #4"},
      {"PUSH8 3\nPUSH8 1\nCALL 1 43", 3, 1, "invalid function #43"},
      {"PUSH8 3\nPUSH8 1\nPUSH8 2\nPUSH8 4\nCALL 3 actor", 3, 1},
  };
  add_base();
  load();
  main_verbose = 1;
  main_trace = 1;
  for (const row &r : rows) {
    SCOPED_TRACE(r.text);
    bytes c = code(r.text);
    out();
    main_trace = 1;
    EXPECT_EQ(run(c), r.result);
    main_trace = 0;
    EXPECT_EQ(last().sp, r.sp);
    EXPECT_EQ(script_depth, 0);
    std::string got = reports();
    // The run header of the trace is not a report.
    EXPECT_EQ(got, r.reports);
  }
}

TEST_F(ScriptOps, StackOverflowDropsTheValue) {
  add_base();
  load();
  main_verbose = 1;
  main_trace = 1;
  std::string text;
  for (int i = 0; i < 129; i++) text += "PUSHI " + std::to_string(i + 1) + "\n";
  bytes c = code(text);
  EXPECT_EQ(run(c), 128);
  EXPECT_EQ(last().sp, 128);
  EXPECT_EQ(reports(), "stack overflow (attempt)");
  // Without the trace neither over- nor underflow is reported.
  main_trace = 0;
  for (int i = 0; i < 130; i++) text += "POP a\n";
  bytes d = code(text);
  EXPECT_EQ(run(d), 0);
  EXPECT_EQ(reports(), "");
}

// MIN and MAX with fewer values than their count clamp for that run only:
// the code keeps its operand, and a later run with enough values uses it.
TEST_F(ScriptOps, MinMaxClampOnlyForTheRun) {
  add_base();
  load();
  main_verbose = 1;
  // x comes from this: 0 skips the push of a third value.
  bytes c = code("PUSH x\nJZ two\nPUSH8 1\ntwo: PUSH8 9\nPUSH8 5\nMIN 3\nMAX 4"), before = c;
  entity_t e = entity();
  EXPECT_EQ(run(c, &e), 9);  // min(9, 5), then max(9, 5, 5)
  EXPECT_EQ(reports(), "not enough arguments on stack (need 3)|not enough arguments on stack (need 4)");
  EXPECT_EQ(c, before);
  e.x = 1;
  bytes m = code("PUSH x\nJZ two\nPUSH8 1\ntwo: PUSH8 9\nPUSH8 5\nMIN 3");
  EXPECT_EQ(run(m, &e), 1);
  EXPECT_EQ(run(c, &e), 9);  // max(1, 9, 5, 1)
  EXPECT_EQ(reports(), "");
  EXPECT_EQ(c, before);
}

TEST_F(ScriptOps, RandomStaysBelowItsBound) {
  add_base();
  load();
  bytes c = code("RND 10");
  for (int i = 0; i < 200; i++) {
    int32_t v = run(c);
    ASSERT_GE(v, 0);
    ASSERT_LT(v, 10);
  }
  bytes n = code("RND -10");
  for (int i = 0; i < 200; i++) {
    int32_t v = run(n);
    ASSERT_GE(v, 0);
    ASSERT_LT(v, 10);
  }
}

// Every instruction cut short at every length: nothing is decoded, the run
// ends as out of code (an exit for the start script), the stack untouched.
TEST_F(ScriptOps, OperandsCutAtEveryLength) {
  add_base();
  load();
  entity_t e = entity();
  const char *whole[] = {
      "SWITCH a a a\na:", "JMP 0",        "JZ 0",         "CALL 1 sound",  "CNT1 1",        "CNTO1 1",
      "SUM str",          "SUMO str",     "RND 5",        "MIN 1",         "MAX 1",         "POP a",
      "POPA hp",          "POPO hp",      "PUSH a",       "PUSHA hp",      "PUSHO hp",      "PUSH8 1",
      "PUSH16 1",         "PUSH24 1",     "PUSH32 1",     "PUSHMAP cave 1 2", "PUSHSPR 1 1", "PUSHMUS theme",
      "PUSHSND ding",     "PUSHSPC hello", "PUSHCHR pick", "PUSHCUT intro", "PUSHDLG talk", "PUSHCFT forge",
      "PUSHQST find",     "PUSHTXT 1",    "BYTES 8A 00 00 00", "BYTES A0 01 00 00", "BYTES A3 01 00 00",
      "BYTES A9 01 00 00 01 00 02 00",
  };
  main_verbose = 1;
  for (const char *w : whole) {
    bytes prefix = code("PUSH8 9"), ins = code(w);
    for (size_t cut = 1; cut < ins.size(); cut++) {
      SCOPED_TRACE(std::string(w) + " cut to " + std::to_string(cut));
      size_t n = prefix.size() + cut;
      // Exactly n bytes on the heap: one byte read past is an overflow.
      std::unique_ptr<uint8_t[]> buf(new uint8_t[n]);
      std::copy(prefix.begin(), prefix.end(), buf.get());
      std::copy(ins.begin(), ins.begin() + (long)cut, buf.get() + prefix.size());
      for (int32_t ctx : {ACTION, script_context(0, 0, SCRIPT_CTX_TIMER)}) {
        main_trace = 1;
        int32_t r = script_run(ctx, buf.get(), (int32_t)n, 0, &e, &e);
        main_trace = 0;
        EXPECT_EQ(r, ctx == ACTION ? 9 : SCRIPT_EXIT);
        EXPECT_EQ(last().sp, 1);
        EXPECT_EQ(reports(), "out of code execution (attempt)");
        EXPECT_TRUE(std::equal(ins.begin(), ins.begin() + (long)cut, buf.get() + prefix.size()));
      }
      EXPECT_EQ(script_depth, 0);
    }
  }
}

TEST_F(ScriptOps, JumpPastTheEnd) {
  add_base();
  load();
  main_verbose = 1;
  bytes c = code("PUSH8 4\nJMP 200");
  EXPECT_EQ(run(c), 4);
  EXPECT_EQ(reports(), "");  // the report needs the trace
  main_trace = 1;
  EXPECT_EQ(run(c), 4);
  EXPECT_EQ(reports(), "out of code execution (attempt)");
  EXPECT_EQ(run(c, nullptr, nullptr, script_context(0, 0, SCRIPT_CTX_TIMER)), SCRIPT_EXIT);
  // Other timer slots and kinds end as usual.
  EXPECT_EQ(run(c, nullptr, nullptr, script_context(1, 0, SCRIPT_CTX_TIMER)), 4);
  EXPECT_EQ(run(c, nullptr, nullptr, script_context(0, 1, SCRIPT_CTX_TIMER)), 4);
  EXPECT_EQ(reports(), "out of code execution (attempt)|out of code execution (attempt)|out of code execution (attempt)");
  // A jump to the very end is an ordinary end.
  bytes e = code("PUSH8 4\nJMP 8\nPUSH8 5");
  EXPECT_EQ(run(e, nullptr, nullptr, script_context(0, 0, SCRIPT_CTX_TIMER)), 4);
  EXPECT_EQ(reports(), "");
}

// The machine's instruction table against the assembler, which is written
// apart from it: every instruction the assembler knows has its mnemonic and
// size, every resolved form those of its source, and nothing else is an
// instruction.
TEST_F(ScriptOps, InstructionTableAgreesWithTheAssembler) {
  add_base();
  const char *lines[] = {
      "END", "SWITCH", "l: JMP l", "l: JZ l", "CALL 0 exit", "CALL 1 exit", "CALL 2 exit", "CALL 3 exit",
      "CNT0", "CNT1 1", "SUM str", "CNTO0", "CNTO1 1", "SUMO str", "RND 5", "MIN 2", "MAX 2", "ADD", "SUB",
      "MUL", "DIV", "MOD", "EQ", "NE", "GE", "GT", "LE", "LT", "NOT", "OR", "AND", "POP a", "POPA hp",
      "POPO hp", "PUSH a", "PUSHA hp", "PUSHO hp", "PUSH8 1", "PUSH16 1", "PUSH24 1", "PUSH32 1",
      "PUSHMAP forest 1 2", "PUSHSPR 1 1", "PUSHMUS theme", "PUSHSND ding", "PUSHSPC hello", "PUSHCHR pick",
      "PUSHCUT intro", "PUSHDLG talk", "PUSHCFT forge", "PUSHQST find", "PUSHTXT 1"};
  std::array<bool, 256> seen{};
  for (const char *line : lines) {
    SCOPED_TRACE(line);
    bytes b = code(line);
    std::string text = line, mnemonic = text.substr(text.find(':') == std::string::npos ? 0 : 3);
    mnemonic = mnemonic.substr(0, mnemonic.find(' '));
    const script_op_t &o = SCRIPT_OPS[b[0]];
    ASSERT_NE(o.mnemonic, nullptr);
    EXPECT_EQ(o.mnemonic, mnemonic);
    EXPECT_EQ(o.size, b.size());
    seen[b[0]] = true;
  }
  for (int op = 0; op < 256; op++) {
    SCOPED_TRACE(op);
    const script_op_t &o = SCRIPT_OPS[(size_t)op];
    if (seen[(size_t)op]) continue;
    if (!o.mnemonic) {
      EXPECT_EQ(o.size, 0);
      continue;
    }
    // A resolved form: the machine writes it over a named instruction.
    ASSERT_TRUE(op & SCRIPT_OP_RESOLVED);
    const script_op_t &from = SCRIPT_OPS[(size_t)op & 0x7F];
    ASSERT_TRUE(seen[(size_t)op & 0x7F]);
    EXPECT_STREQ(o.mnemonic, from.mnemonic);
    EXPECT_EQ(o.size, from.size);
    EXPECT_TRUE(from.operand == SCRIPT_OPND_NAME || from.operand == SCRIPT_OPND_MAPNAME);
  }
}

TEST_F(ScriptOps, InvalidOpcodes) {
  add_base();
  load();
  main_verbose = 1;
  for (const char *op : {"34", "8B", "A2", "A5", "AA", "FF", "80"}) {
    SCOPED_TRACE(op);
    bytes c = code(std::string("PUSH8 1\nBYTES ") + op + "\nPUSH8 2");
    EXPECT_EQ(run(c), SCRIPT_ERROR);
    EXPECT_EQ(reports(), std::string("invalid opcode ") + op);
    EXPECT_EQ(script_depth, 0);
  }
}

// Names resolve on the first run and the instruction is rewritten in place;
// the second run reads the rewritten form and reports nothing.
TEST_F(ScriptOps, FirstRunRewrites) {
  struct row {
    const char *text;
    bytes after;
    int32_t result;
    const char *reports = "";
  };
  const row rows[] = {
      {"PUSHMUS battle", {39, 1, 0, 0}, 1},
      {"PUSHSND ding", {39, 0, 0, 0}, 0},
      {"PUSHSPC hello", {39, 0, 0, 0}, 0},
      {"PUSHCHR pick", {39, 0, 0, 0}, 0},
      {"PUSHCUT intro", {39, 0, 0, 0}, 0},
      {"PUSHDLG talk", {39, 0, 0, 0}, 0},
      {"PUSHCFT forge", {39, 0, 0, 0}, 0},
      {"PUSHQST find", {39, 0, 0, 0}, 0},
      {"PUSHMUS nosuch", {39, 0, 0, 0}, 0, "no such music 'nosuch'"},
      {"PUSHSND nosuch", {39, 0, 0, 0}, 0, "no such sound 'nosuch'"},
      {"PUSHSPC nosuch", {39, 0, 0, 0}, 0, "no such speech 'nosuch'"},
      {"PUSHCHR nosuch", {39, 0, 0, 0}, 0, "no such chooser 'nosuch'"},
      {"PUSHCUT nosuch", {39, 0, 0, 0}, 0, "no such cutscene 'nosuch'"},
      {"PUSHDLG nosuch", {39, 0, 0, 0}, 0, "no such dialog 'nosuch'"},
      {"PUSHCFT nosuch", {39, 0, 0, 0}, 0, "no such crafting dialog 'nosuch'"},
      {"PUSHQST nosuch", {39, 0, 0, 0}, 0, "no such quest 'nosuch'"},
      {"BYTES 2B 00 FF 00", {39, 0, 0, 0}, 0, "no such music '?\?\?'"},  // offset past the table
      {"PUSHMAP cave 3 0x104", {169, 1, 0, 0, 3, 0, 4, 1}, -1},
      {"PUSHMAP nosuch 3 4", {169, 0, 0, 0, 3, 0, 4, 0}, -1, "no such map 'nosuch'"},
      // Sprite references get the file's base; what the world lacks is 0.
      {"PUSHSPR 1 2", {39, 1, 2, 0}, 2 << 8 | 1},
      {"PUSHSPR 0 1", {39, 0, 1, 0}, 1 << 8},
      {"PUSHSPR 4 1", {39, 4, 1, 0}, 1 << 8 | 4},
      {"PUSHSPR 1 4", {39, 0, 0, 0}, 0},
      {"PUSHSPR 3 0", {39, 0, 0, 0}, 0},
      {"PUSHSPR 5 0", {39, 0, 0, 0}, 0},
      // Attributes: the index, for SUM the value slot.
      {"PUSHA hp", {163, 1, 0, 0}, 10},
      {"PUSHA count", {163, 3, 0, 0}, 0},
      {"PUSH8 5\nPOPA str", {37, 5, 160, 0, 0, 0}, 0},
      {"PUSHO pow", {164, 2, 0, 0}, 0},
      {"PUSH8 5\nPOPO hp", {37, 5, 161, 1, 0, 0}, 0},
      {"SUM pow", {138, 2, 0, 0}, 0},
      {"SUMO hp", {141, 1, 0, 0}, 0},
  };
  add_base();
  load();
  main_verbose = 1;
  for (const row &r : rows) {
    SCOPED_TRACE(r.text);
    bytes c = code(r.text);
    entity_t e = entity(), o = entity();
    value(e, "hp") = 10;
    int32_t first = run(c, &e, &o);
    EXPECT_EQ(first, r.result);
    EXPECT_EQ(c, r.after);
    EXPECT_EQ(reports(), r.reports);
    EXPECT_EQ(run(c, &e, &o), first);
    EXPECT_EQ(c, r.after);
    EXPECT_EQ(reports(), "");
  }
}

// A name that names no attribute stays a name: a store is refused on every
// run, never falling on attribute 0, and a read gives 0.
TEST_F(ScriptOps, UnknownAttributeStaysUnresolved) {
  add_base();
  load();
  main_verbose = 1;
  entity_t e = entity();
  value(e, "str") = 3;
  struct row {
    const char *text, *name;
    int32_t sp;
  } rows[] = {
      {"PUSH8 7\nPOPA nosuch", "nosuch", 0}, {"PUSH8 7\nPOPO nosuch", "nosuch", 0},
      {"PUSHA nosuch", "nosuch", 1},        {"PUSHO nosuch", "nosuch", 1},
      {"SUM nosuch", "nosuch", 1},          {"SUMO nosuch", "nosuch", 1},
      {"SUM count", "count", 1},  // SUM sums per-entity attributes only
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.text);
    bytes c = code(r.text), before = c;
    for (int i = 0; i < 2; i++) {
      EXPECT_EQ(run(c, &e, &e), 0);
      EXPECT_EQ(last().sp, r.sp);
      EXPECT_EQ(c, before);
      EXPECT_EQ(reports(), std::string("no such attribute '") + r.name + "'");
    }
  }
  EXPECT_EQ(e.values, (std::vector<int32_t>{3, 0, 0}));
}

TEST_F(ScriptOps, EntitiesAttributesAndInventory) {
  gf::object sword;
  sword.mod = {{0, g.str("str"), 2}, {1, g.str("str"), 50}, {0, g.str("hp"), 7}};
  gf::object ring;
  ring.mod = {{0, g.str("str"), 3}};
  add_base();
  g.objects({{1, sword}, {2, ring}});
  load();
  main_verbose = 1;
  entity_t e = entity(), o = entity();
  value(e, "str") = 4;
  e.inv = {{2, 1, 1}, {5, 1, 2}, {1, 1, 3}};
  o.inv = {{9, 1, 2}};
  struct row {
    const char *text;
    int32_t result;
    const char *reports = "";
  } rows[] = {
      {"CNT0", 3},
      {"CNTO0", 1},
      {"CNT1 2", 5},
      {"CNTO1 2", 9},
      {"CNT1 0", 0},
      {"PUSHA str", 4},
      {"PUSHA pow", 0},  // read as stored: nothing recomputed it yet
      {"PUSH8 6\nPOPA str\nPUSHA pow", 12},
      {"PUSH8 7\nPOPA count\nPUSHA gpow", 21},
      {"PUSHI 200000\nPOPA hp\nPUSHA hp", 99999},
      {"PUSH8 1\nPOPA pow\nPUSHA pow", 12, "trying to set calculated attribute"},
      // The sum of the plain modifiers of the objects held, once per entry.
      {"SUM str", 2 + 3},
      {"SUM hp", 7},
      {"SUMO str", 3},
      {"SUM pow", 0},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.text);
    bytes c = code(r.text);
    EXPECT_EQ(run(c, &e, &o), r.result);
    EXPECT_EQ(reports(), r.reports);
  }
  // Without the entity: per-entity attributes report, globals need none.
  struct none_row {
    const char *text;
    int32_t result;
    int32_t sp;
    const char *reports;
  } none[] = {
      {"CNT0", 0, 0, "no this reference"},
      {"CNTO0", 0, 0, "no opponent reference"},
      {"CNT1 1", 0, 1, "no this reference"},
      {"CNTO1 1", 0, 1, "no opponent reference"},
      {"SUM str", 0, 1, "no this reference"},
      {"SUMO str", 0, 1, "no opponent reference"},
      {"PUSHA str", 0, 1, "no this reference"},
      {"PUSHO str", 0, 1, "no opponent reference"},
      {"PUSH8 1\nPOPA str", 0, 0, "no this reference"},
      {"PUSH8 1\nPOPO str", 0, 0, "no opponent reference"},
      {"PUSH8 9\nPOPA count\nPUSHA count\nPUSHO count\nADD", 18, 1, ""},
  };
  for (const none_row &r : none) {
    SCOPED_TRACE(r.text);
    bytes c = code(r.text);
    EXPECT_EQ(run(c), r.result);
    EXPECT_EQ(last().sp, r.sp);
    EXPECT_EQ(reports(), r.reports);
  }
  // An entity without values is no this for per-entity attributes.
  entity_t bare;
  bytes c = code("PUSH8 1\nPOPA str");
  EXPECT_EQ(run(c, &bare), 0);
  EXPECT_EQ(reports(), "no this reference");
}

// Resolved forms a hostile file supplies directly: indices and slots are
// checked, never used unchecked.
TEST_F(ScriptOps, ResolvedFormsOutOfRange) {
  add_base();
  load();
  main_verbose = 1;
  entity_t e = entity();
  struct row {
    const char *text;
    int32_t result;
    const char *reports;
  } rows[] = {
      {"BYTES A3 FF FF FF", 0, "invalid attribute reference"},
      {"BYTES A3 05 00 00", 0, "invalid attribute reference"},
      {"PUSH8 1\nBYTES A0 FF FF FF", 0, "trying to set invalid attribute"},
      {"BYTES 8A FF FF FF", 0, ""},
      {"BYTES 8A 03 00 00", 0, ""},
      {"BYTES A9 FF FF FF FF FF FF FF", -1, ""},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.text);
    bytes c = code(r.text);
    EXPECT_EQ(run(c, &e, &e), r.result);
    EXPECT_EQ(reports(), r.reports);
  }
}

TEST_F(ScriptOps, TranslatedTexts) {
  add_base();
  load();
  main_verbose = 1;
  bytes c = code("PUSHTXT 2"), d = code("PUSHTXT 3");
  EXPECT_EQ(run(c), 2);
  EXPECT_EQ(run(d), 0);
  EXPECT_EQ(reports(), "no such translation string #3");
  world.text.clear();
  world.numtext = 0;
  EXPECT_EQ(run(c), 0);
  EXPECT_EQ(reports(), "no translation table");
  EXPECT_EQ(c, code("PUSHTXT 2"));  // never rewritten
}

TEST_F(ScriptOps, WithoutStringTable) {
  g.no_strings = true;
  g.named_list(3, {{g.add_asset(bytes(2, 1), false), "theme"}});
  load();
  main_verbose = 1;
  entity_t e = entity();
  for (const char *text : {"PUSHMUS theme", "PUSHMAP theme 1 2", "PUSHA theme", "SUM theme", "PUSH8 1\nPOPA theme"}) {
    SCOPED_TRACE(text);
    bytes c = code(text), before = c;
    for (int i = 0; i < 2; i++) {
      EXPECT_EQ(run(c, &e), 0);
      EXPECT_EQ(reports(), "no string table reference");
      EXPECT_EQ(c, before);
    }
  }
}

TEST_F(ScriptOps, MissingListsResolveToZeroSilently) {
  g.str("theme");
  g.attrs(0, 0, {}, {});
  load();
  main_verbose = 1;
  for (const char *text : {"PUSHMUS theme", "PUSHSND theme", "PUSHSPC theme", "PUSHCHR theme", "PUSHCUT theme",
                           "PUSHDLG theme", "PUSHCFT theme", "PUSHQST theme"}) {
    SCOPED_TRACE(text);
    bytes c = code(text);
    EXPECT_EQ(run(c), 0);
    EXPECT_EQ(c, (bytes{39, 0, 0, 0}));
    EXPECT_EQ(reports(), "");
  }
  bytes m = code("PUSHMAP theme 1 2");
  EXPECT_EQ(run(m), -1);
  EXPECT_EQ(m[0], 169);
  // No attributes at all: unresolved, silent, refused.
  bytes a = code("PUSH8 3\nPOPA theme\nPUSHA theme");
  EXPECT_EQ(run(a), 0);
  EXPECT_EQ(a[2], 32);
  EXPECT_EQ(reports(), "");
}

// An extension file's names find its own attribute first, and its sprite
// and object references get its bases.
TEST_F(ScriptOps, ExtensionFileNamesAndBases) {
  add_base();
  gf::builder ext;
  ext.attrs(0, 0, {}, {sa::attr(ext, 1, "hp", "", 5), sa::attr(ext, 1, "own", "", 6)});
  ext.sprites(1, std::vector<std::vector<gf::descriptor>>(3));
  ext.unnamed_list(11, {ext.add_asset(bytes(2, 1), false)});
  ext.str("str");
  ASSERT_EQ(load_main(g), 1);
  ASSERT_EQ(load_ext(ext, "ext.orv"), 1);
  world_setup(nullptr);
  ASSERT_EQ(world.numspr[1], 7);
  entity_t e = entity();
  value(e, "hp") = 10;
  e.values[(size_t)world.attr[5].slot] = 55;  // the extension's hp
  e.inv = {{3, 1, 5}, {8, 1, 1}};
  struct row {
    const char *text;
    int32_t result;
  } rows[] = {
      {"PUSHA hp", 55},
      {"PUSHA str", 0},  // not in the extension: the main file's
      {"PUSHSPR 1 1", 5 << 8 | 1},
      {"PUSHSPR 1 3", 0},
      {"PUSHSPR 4 0", 2 << 8 | 4},
      {"CNT1 1", 3},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.text);
    bytes c = sa::assemble(r.text, &ext);
    EXPECT_EQ(run(c, &e, nullptr, ACTION, 1), r.result);
  }
  bytes c = code("PUSHA hp");
  EXPECT_EQ(run(c, &e), 10);
}

// The 100th jump of one call yields; the next call goes on with a fresh
// count. Backward conditional jumps and switches count as well.
TEST_F(ScriptOps, HundredthJumpYields) {
  add_base();
  load();
  bytes c = code("loop: PUSH a\nPUSH8 1\nADD\nPOP a\nJMP loop");
  EXPECT_EQ(run(c), SCRIPT_YIELD);
  EXPECT_EQ(script_depth, 1);
  EXPECT_EQ(last().registers[0], 100);
  EXPECT_EQ(run(c), SCRIPT_YIELD);
  EXPECT_EQ(last().registers[0], 200);
  EXPECT_EQ(last().pc, 0);  // right after setting pc
  script_drop(0);

  for (const char *text : {"loop: PUSH a\nPUSH8 1\nADD\nPOP a\nPUSH8 0\nJZ loop",
                           "loop: PUSH a\nPUSH8 1\nADD\nPOP a\nPUSH8 0\nSWITCH loop"}) {
    SCOPED_TRACE(text);
    bytes l = code(text);
    EXPECT_EQ(run(l), SCRIPT_YIELD);
    EXPECT_EQ(last().registers[0], 100);
    script_drop(0);
  }
  // Forward jumps: every JMP counts, taken JZ and SWITCH do not.
  std::string fwd_jmp, fwd_jz, fwd_switch;
  for (int i = 0; i < 150; i++) {
    std::string l = "l" + std::to_string(i);
    fwd_jmp += "JMP " + l + "\n" + l + ": PUSH8 1\nPOP a\n";
    fwd_jz += "PUSH8 0\nJZ " + l + "\n" + l + ": PUSH8 1\nPOP a\n";
    fwd_switch += "PUSH8 0\nSWITCH " + l + "\n" + l + ": PUSH8 1\nPOP a\n";
  }
  bytes j = code(fwd_jmp + "PUSH8 7"), z = code(fwd_jz + "PUSH8 7"), s = code(fwd_switch + "PUSH8 7");
  EXPECT_EQ(run(j), SCRIPT_YIELD);
  script_drop(0);
  EXPECT_EQ(run(z), 7);
  EXPECT_EQ(run(s), 7);
}

}  // namespace
