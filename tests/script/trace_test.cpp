// Error reports, context names, the instruction listing and the trace of
// -T, -TT and -TTT, byte for byte.
#include "fixture.h"

namespace {

// The tests compare captured output with literal text, so names, string offsets and pcs have to
// stay as they are. SetUp only prepares the game; each test calls load() itself, after adding what
// it needs, as the call stack test does with its objects. The string with an escape sequence and a
// DEL byte goes in before load(), so that the listing test can refer to it by its offset
// afterwards.
struct ScriptTrace : ScriptTest {
  void SetUp() override {
    ScriptTest::SetUp();
    add_base();
    sa::timers(g, {{0, "END"}, {1000, "END"}});
    gf::defs::definitions(g, 28, {{"wolf", gf::defs::npctype_asset({})}});
    g.str("a\x1b[2J\x7f" "b");
  }
  // The listing of code (copied to exactly its size) at pc.
  std::string listing(const bytes &c, int32_t pc = 0, int file = 0) {
    // A heap block without slack puts a read past the last byte outside the allocation, where a
    // memory checker can see it. This matters for the rows that cut an instruction short, such as
    // 26 FF.
    std::unique_ptr<uint8_t[]> p(new uint8_t[c.size()]);
    std::copy(c.begin(), c.end(), p.get());
    // out() hands over the captured text and empties it, so this call drops earlier output and the
    // return value holds one listing.
    out();
    // The size is that of the whole code, while the pointer already stands at pc. With pc equal to
    // the size the pointer is one past the end, which may be formed but not read.
    script_disasm(pc, (int32_t)c.size(), file, p.get() + pc);
    return out();
  }
  // Encodes an instruction whose operand is a string offset in three bytes, low byte first: offset
  // 0x1D after opcode 43 gives 2B 1D 00 00.
  bytes name_op(uint8_t op, const char *name) {
    uint32_t o = g.str(name);
    return {op, (uint8_t)o, (uint8_t)(o >> 8), (uint8_t)(o >> 16)};
  }
};

TEST_F(ScriptTrace, ListingOfEveryInstruction) {
  load();
  // A SWITCH too long for eight columns shows five bytes and three dots, 18 characters or six
  // columns. The length goes by the count byte: 3 targets make 11 bytes, even where the code ends
  // after six.
  const std::string sw = "01 03 10 00 00 ...";
  struct row {
    bytes code;
    std::string dump;  // the byte columns, padded to 8 (or to the code's end)
    std::string text;
    int file = 0;
  };
  // A byte takes three characters, two digits and a space, so eight columns are 24 characters.
  auto pad = [](std::string s, size_t cols) {
    s.resize(cols * 3, ' ');
    return s;
  };
  // The PUSHMAP rows store only the low byte of this offset with zeros above it, so they hold only
  // while the offset is below 256.
  uint32_t cave = g.str("cave");
  // Numbers are little-endian, and their bytes missing at the end of the code count as zero: 26 FF
  // lists as 255. A SWITCH instead drops a target that is not complete. Opcodes 4, 5 and 7 are
  // CALLs and show the opcode minus 4 in parentheses. Opcodes 138 to 169 are those from 10 to 41
  // plus 128 and carry an index in place of a string offset, so their text has number and name;
  // 0x8B, 11 plus 128, is no instruction. A file of -1 gives NULL in place of a name.
  std::vector<row> rows = {
      {{0}, "00 ", "END"},
      {{1, 3, 0x10, 0, 0, 0x20, 0, 0, 0x30, 0, 0}, pad(sw, 8), "SWITCH  000010 000020 000030"},
      {{1, 3, 0x10, 0, 0, 0x20}, sw, "SWITCH  000010"},
      {{1, 0}, "01 00 ", "SWITCH "},
      {{2, 0x56, 0x34, 0x12}, "02 56 34 12 ", "JMP     123456"},
      {{3, 0x01}, "03 01 ", "JZ      000001"},
      {{5, 8, 0, 0, 0, 0, 0, 0, 0}, pad("05 08 ", 8), "CALL    sound(1)"},
      {{7, 99}, "07 63 ", "CALL    ?\?\?(3)"},
      {{4}, "04 ", "CALL    ?\?\?(0)"},
      {{8}, "08 ", "CNT0"},
      {{11}, "0B ", "CNTO0"},
      {{9, 0x34, 0x12}, "09 34 12 ", "CNT1    1.1234"},
      {{12, 1}, "0C 01 ", "CNTO1   1.0001"},
      {{10, 1, 0, 0}, "0A 01 00 00 ", "SUM     str"},
      {{13, 0xFF, 0xFF, 0}, "0D FF FF 00 ", "SUMO    ???"},
      {{14, 0xFE, 0xFF, 0xFF, 0xFF}, "0E FE FF FF FF ", "RND     4294967294"},
      {{15, 3}, "0F 03 ", "MIN     (3)"},
      {{16, 0}, "10 00 ", "MAX     (0)"},
      {{17}, "11 ", "ADD     (2)"},
      {{18}, "12 ", "SUB     (2)"},
      {{19}, "13 ", "MUL     (2)"},
      {{20}, "14 ", "DIV     (2)"},
      {{21}, "15 ", "MOD     (2)"},
      {{22}, "16 ", "EQ      (2)"},
      {{23}, "17 ", "NE      (2)"},
      {{24}, "18 ", "GE      (2)"},
      {{25}, "19 ", "GT      (2)"},
      {{26}, "1A ", "LE      (2)"},
      {{27}, "1B ", "LT      (2)"},
      {{28}, "1C ", "NOT     (1)"},
      {{29}, "1D ", "OR      (2)"},
      {{30}, "1E ", "AND     (2)"},
      {{31, 25}, "1F 19 ", "POP     z"},
      {{34, 26}, "22 1A ", "PUSH    ?"},
      {name_op(32, "hp"), "20 " + u24(g.str("hp")), "POPA    hp"},
      {name_op(33, "hp"), "21 " + u24(g.str("hp")), "POPO    hp"},
      {name_op(35, "str"), "23 01 00 00 ", "PUSHA   str"},
      {name_op(36, "pow"), "24 " + u24(g.str("pow")), "PUSHO   pow"},
      {{37, 200}, "25 C8 ", "PUSH8   200"},
      {{38, 0xFF, 0xFF}, "26 FF FF ", "PUSH16  65535"},
      {{38, 0xFF}, "26 FF ", "PUSH16  255"},
      {{39, 1, 2, 3}, "27 01 02 03 ", "PUSH24  197121"},
      {{40, 0xFF, 0xFF, 0xFF, 0xFF}, "28 FF FF FF FF ", "PUSH32  4294967295"},
      {{41, (uint8_t)cave, 0, 0, 3, 0, 4, 1}, "29 " + u24(cave) + "03 00 04 01 ", "PUSHMAP cave,3,260"},
      {{41, (uint8_t)cave, 0, 0, 3}, "29 " + u24(cave) + "03 ", "PUSHMAP cave,3,0"},
      {{42, 1, 0x34, 0x12}, "2A 01 34 12 ", "PUSHSPR 1.1234"},
      {name_op(43, "battle"), "2B " + u24(g.str("battle")), "PUSHMUS battle"},
      {name_op(44, "ding"), "2C " + u24(g.str("ding")), "PUSHSND ding"},
      {name_op(45, "hello"), "2D " + u24(g.str("hello")), "PUSHSPC hello"},
      {name_op(46, "pick"), "2E " + u24(g.str("pick")), "PUSHCHR pick"},
      {name_op(47, "intro"), "2F " + u24(g.str("intro")), "PUSHCUT intro"},
      {name_op(48, "talk"), "30 " + u24(g.str("talk")), "PUSHDLG talk"},
      {name_op(49, "forge"), "31 " + u24(g.str("forge")), "PUSHCFT forge"},
      {name_op(50, "find"), "32 " + u24(g.str("find")), "PUSHQST find"},
      {name_op(43, "a\x1b[2J\x7f" "b"), "2B " + u24(g.str("a\x1b[2J\x7f" "b")), "PUSHMUS a\\x1B[2J\\x7Fb"},
      {{51, 1, 0, 0}, "33 01 00 00 ", "PUSHTXT 1 \"one\""},
      {{51, 3, 0, 0}, "33 03 00 00 ", "PUSHTXT 3 \"???\""},
      {{138, 2, 0, 0}, "8A 02 00 00 ", "SUM     2 pow"},
      {{141, 7, 0, 0}, "8D 07 00 00 ", "SUMO    7 ???"},
      {{160, 1, 0, 0}, "A0 01 00 00 ", "POPA    1 hp"},
      {{161, 9, 0, 0}, "A1 09 00 00 ", "POPO    9 ???"},
      {{163, 0, 0, 0}, "A3 00 00 00 ", "PUSHA   0 str"},
      {{164, 4, 0, 0}, "A4 04 00 00 ", "PUSHO   4 gpow"},
      {{164, 4}, "A4 04 ", "PUSHO   4 gpow"},
      {{169, 1, 0, 0, 2, 0, 3, 0}, "A9 01 00 00 02 00 03 00 ", "PUSHMAP 1 cave,2,3"},
      {{169, 9, 0, 0, 0, 0, 0, 0, 0}, "A9 09 00 00 00 00 00 00 ", "PUSHMAP 9 ???,0,0"},
      {{52}, "34 ", "???"},
      {{0x8B, 1, 2, 3, 4, 5, 6, 7, 8}, pad("8B ", 8), "???"},
      {{0xFF}, "FF ", "???"},
      {{10, 1, 0, 0}, "0A 01 00 00 ", "SUM     NULL", -1},
      {{41, 1, 0, 0, 1, 0, 2, 0}, "29 01 00 00 01 00 02 00 ", "PUSHMAP NULL,1,2", -1},
  };
  // The rows share one comparison, so SCOPED_TRACE names the instruction that failed. The two
  // spaces before the text are not part of a row's dump.
  for (const row &r : rows) {
    SCOPED_TRACE(r.text);
    EXPECT_EQ(listing(r.code, 0, r.file), "test: -- trace -- 000000: " + r.dump + "  " + r.text + "\r\n");
  }
  // At a pc within the code, and at or past its end.
  EXPECT_EQ(listing({37, 1, 0}, 2), "test: -- trace -- 000002: 00   END\r\n");
  // The code has two bytes, so pc 2 is the first position past them. The bounds report replaces
  // both the byte column and the text.
  EXPECT_EQ(listing({37, 1}, 2), "test: -- trace -- 000002: ***out of bounds ***\r\n");
}

// An id that the game does not have falls back to its number, except for a timer, where 20 reads
// as start. Object numbers are hexadecimal with at least four digits, the others decimal. The last
// two rows are raw ids with the top bit set; both print the largest positive 32-bit number, so no
// minus sign appears.
TEST_F(ScriptTrace, ContextNames) {
  load();
  struct row {
    int32_t id;
    const char *name;
  } rows[] = {
      {script_context(0, 0, SCRIPT_CTX_CUTSCENE), "cutscene intro"},
      {script_context(5, 0, SCRIPT_CTX_CUTSCENE), "cutscene #5"},
      {script_context(0, 0, SCRIPT_CTX_TIMER), "start"},
      {script_context(1, 0, SCRIPT_CTX_TIMER), "timer1000"},
      {script_context(20, 0, SCRIPT_CTX_TIMER), "start"},
      {script_context(1, 0, SCRIPT_CTX_ATTR), "attribute hp onchange"},
      {script_context(99, 0, SCRIPT_CTX_ATTR), "attribute #99 onchange"},
      {script_context(4, 0, SCRIPT_CTX_ACTION), "default action #4"},
      {script_context(0, 0, SCRIPT_CTX_NPC), "NPC wolf"},
      {script_context(3, 0, SCRIPT_CTX_NPC), "NPC #3"},
      {script_context(0x12, 0, SCRIPT_CTX_OBJECT), "object #0012 onclick"},
      {script_context(1, 18, SCRIPT_CTX_OBJECT), "object #0001 onbuy"},
      {script_context(1, 19, SCRIPT_CTX_OBJECT), "object #0001 event19"},
      {script_context(1, 31, SCRIPT_CTX_OBJECT), "object #0001 event31"},
      {script_context(0, 0, SCRIPT_CTX_QUEST), "quest find oncomplete"},
      {script_context(2, 0, SCRIPT_CTX_QUEST), "quest #2 oncomplete"},
      {script_context(0x12345, 16, SCRIPT_CTX_EVENT), "event() object #12345 ontimer"},
      {(int32_t)0x80000005, "object #7FFFFFFF onclick"},
      {(int32_t)0xFFFFFF02, "attribute #2147483647 onchange"},
  };
  for (const row &r : rows) EXPECT_EQ(script_ctx_name(r.id), r.name) << r.id;
  // The position in the list is the event number: 16 is ontimer and 18 is onbuy. The limit of the
  // loop below has to follow the length of this list.
  const char *events[] = {"onclick",   "ontouch",   "onleave",   "onapproach", "onaction1", "onaction2", "onaction3",
                          "onaction4", "onaction5", "onaction6", "onaction7",  "onaction8", "onaction9", "onusing1",
                          "onusing2",  "onusing3",  "ontimer",   "onsell",     "onbuy"};
  for (int ev = 0; ev < 19; ev++)
    EXPECT_EQ(script_ctx_name(script_context(1, ev, SCRIPT_CTX_OBJECT)), std::string("object #0001 ") + events[ev]);
}

// The message sent without -v does not use up the one report, since the first one after -v is set
// still prints.
TEST_F(ScriptTrace, ErrorWithoutFramesSilencesUntilTheNextRun) {
  load();
  script_error(nullptr, "quiet now");
  EXPECT_EQ(out(), "");  // without -v nothing
  main_verbose = 1;
  script_error(nullptr, "first %d", 1);
  EXPECT_EQ(out(), "test: script error, first 1. Callstack:\r\n  unknown???\r\n");
  script_error(nullptr, "second");
  EXPECT_EQ(out(), "");
  // The two pushes take two bytes each, so DIV is at pc 4. The report shows 5 because the pc has
  // already moved past the opcode.
  bytes c = code("PUSH8 1\nPUSH8 0\nDIV");
  run(c);
  EXPECT_EQ(out(), "test: script error, divison by zero. Callstack:\r\ntest:    pc 000005 in default action #0\r\n");
  // A message is cut at 255 characters.
  script_error(nullptr, "%s", std::string(300, 'x').c_str());
  // Only the message is cut; the call stack text after it stays whole. That this prints at all
  // shows that a report made inside a run does not silence a later one outside it.
  EXPECT_EQ(out(), "test: script error, " + std::string(255, 'x') + ". Callstack:\r\n  unknown???\r\n");
}

TEST_F(ScriptTrace, CallStackListsEveryFrameOnce) {
  gf::object a, b;
  a.events = {sa::object_event(g, 0, "PUSHSPR 1 2\nCALL event")};
  b.events = {sa::object_event(g, 0, "PUSH8 1\nPUSH8 0\nDIV")};
  g.objects({{1, a}, {2, b}});
  load();
  main_verbose = 1;
  entity_t e = entity();
  // The leading PUSH8 and POP move the outer call, so the two calling frames report different pcs.
  // PUSHSPR takes four bytes and CALL two: the object's call ends at 6, this one at 4 + 4 + 2 =
  // 0x0A. The innermost frame comes first.
  bytes c = code("PUSH8 0\nPOP a\nPUSHSPR 1 1\nCALL event");
  run(c, &e);
  EXPECT_EQ(out(),
            "test: script error, divison by zero. Callstack:\r\n"
            "test:    pc 000005 in event() object #0002 onclick\r\n"
            "test:    pc 000006 in event() object #0001 onclick\r\n"
            "test:    pc 00000A in default action #0\r\n");
}

// -T prints the run headers; the "(attempt)" reports need -v as well.
TEST_F(ScriptTrace, LevelOne) {
  load();
  // ADD finds an empty stack and reports once for each of its two operands, both at pc 1. JMP 99
  // then leads out of the code, and the target shows as 000063 in hexadecimal.
  bytes c = code("ADD\nJMP 99");
  main_trace = 1;
  run(c);
  EXPECT_EQ(out(), "test: -- trace -- script_exec(default action #0)\r\n");
  main_verbose = 1;
  run(c, nullptr, nullptr, script_context(0, 0, SCRIPT_CTX_TIMER));
  EXPECT_EQ(out(),
            "test: -- trace -- script_exec(start)\r\n"
            "test: script error, stack underflow (attempt). Callstack:\r\n"
            "test:    pc 000001 in start\r\n"
            "test: script error, stack underflow (attempt). Callstack:\r\n"
            "test:    pc 000001 in start\r\n"
            "test: script error, out of code execution (attempt). Callstack:\r\n"
            "test:    pc 000063 in start\r\n");
  // No header for a run that waits.
  bytes d = code("PUSH8 1\nCALL delay\nEND");
  // This run prints its header and stops at the delay. The next one finds the delay still pending
  // and returns without a header.
  run(d);
  out();
  run(d);
  EXPECT_EQ(out(), "");
}

// A ten-instruction script at -TT -v, with its first-run listing and a
// report in the middle.
TEST_F(ScriptTrace, LevelTwoGolden) {
  load();
  main_verbose = 1;
  main_trace = 2;
  entity_t e = entity();
  value(e, "str") = 5;
  // The stack goes from 5 and 2 to 10, then to 11 once battle has resolved to 1. Dividing by 0
  // reports and leaves 0, and the run goes on to END. The byte column is never wider than the rest
  // of the code, so it narrows from 00000F on, where five of the 20 bytes are left.
  bytes c = code("PUSH8 2\nPOP c\nPUSHA str\nPUSH c\nMUL\nPUSHMUS battle\nADD\nPUSH8 0\nDIV\nEND");
  // The expected text spells this offset out as 2B 1D 00 00. A string added earlier in the fixture
  // would move it, and this check says so before the long comparison fails.
  ASSERT_EQ(g.str("battle"), 0x1Du);
  EXPECT_EQ(run(c, &e), 0);
  EXPECT_EQ(out(),
            "test: -- trace -- script_exec(default action #0)\r\n"
            "test: -- trace -- 000000: 25 02                     PUSH8   2\r\n"
            "test: -- trace -- 000002: 1F 02                     POP     c\r\n"
            "test: -- trace -- 000004: 23 01 00 00               PUSHA   str\r\n"
            "test: -- trace -- 000008: 22 02                     PUSH    c\r\n"
            "test: -- trace -- 00000A: 13                        MUL     (2)\r\n"
            "test: -- trace -- 00000B: 2B 1D 00 00               PUSHMUS battle\r\n"
            "test: -- trace -- 00000F: 11               ADD     (2)\r\n"
            "test: -- trace -- 000010: 25 00         PUSH8   0\r\n"
            "test: -- trace -- 000012: 14      DIV     (2)\r\n"
            "test: script error, divison by zero. Callstack:\r\n"
            "test:    pc 000013 in default action #0\r\n"
            "test: -- trace -- 000013: 00   END\r\n");
  // The second run lists the rewritten forms.
  run(c, &e);
  // The first run replaced names in the code by resolved numbers: 23 became A3 with attribute
  // index 0, and 2B became 27 with the value 1. Both forms take four bytes, so the pcs do not
  // move.
  std::string o = out();
  EXPECT_NE(o.find("000004: A3 00 00 00               PUSHA   0 str\r\n"), std::string::npos) << o;
  EXPECT_NE(o.find("00000B: 27 01 00 00               PUSH24  1\r\n"), std::string::npos) << o;
}

TEST_F(ScriptTrace, LevelThreeGolden) {
  load();
  main_trace = 3;
  // PUSHI -2 is assembled as a PUSH32. The stack line shows the value signed, as -2, and the
  // register line shows the same bits unsigned, as 4294967294. The code has no END, so the run
  // ends with the 7 on top of the stack.
  bytes c = code("PUSHI -2\nPOP b\nPUSH8 7");
  std::string zero;
  // Registers c to z stay 0 throughout, so this tail is shared by the register lines. Those come
  // before each instruction, while the stack line appears only when the stack is not empty.
  for (char r = 'c'; r <= 'z'; r++) zero += std::string(" ") + r + ": 0";
  EXPECT_EQ(run(c), 7);
  EXPECT_EQ(out(),
            "test: -- trace -- script_exec(default action #0)\r\n"
            "test: -- trace -- regs sp: 0 a: 0 b: 0" + zero + "\r\n"
            "test: -- trace -- 000000: 28 FE FF FF FF            PUSH32  4294967294\r\n"
            "test: -- trace -- regs sp: 1 a: 0 b: 0" + zero + "\r\n"
            "test: -- trace -- stack: -2\r\n"
            "test: -- trace -- 000005: 1F 01         POP     b\r\n"
            "test: -- trace -- regs sp: 0 a: 0 b: 4294967294" + zero + "\r\n"
            "test: -- trace -- 000007: 25 07   PUSH8   7\r\n");
}

}  // namespace
