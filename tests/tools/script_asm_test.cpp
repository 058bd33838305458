/*
 * Compares the script assembler's output with exact byte code, where an instruction is one opcode
 * byte followed by little-endian operands. Names used as operands are stored in the builder that
 * is passed along and become 24-bit offsets into its string table. Labels become absolute
 * positions in the code, and bad source has to throw. The command names that CALL accepts are also
 * checked on their own, by number and by usual argument count.
 */
#include "script_asm.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using gf::bytes;

TEST(ScriptAsm, OperandEncodings) {
  gf::builder g;
  uint32_t str = g.str("strength");
  // The table below writes this offset out as 1, 0, 0, so "strength" has to be the first string.
  ASSERT_EQ(str, 1u);
  // CALL adds its argument count to opcode 4, so "CALL 3 41" starts with 7; without a count it
  // takes the command's usual one, 2 for give. PUSHI takes the shortest push that holds the value
  // unsigned: 300 needs 16 bits, 70000 is 0x011170 and needs 24, and -1 needs 32.
  struct {
    const char *text;
    bytes want;
  } cases[] = {
      {"END", {0}},
      {"JMP 0x123456", {2, 0x56, 0x34, 0x12}},
      {"CALL 1 sound", {5, 8}},
      {"CALL 0 exit", {4, 5}},
      {"CALL 3 41", {7, 41}},
      {"CNT1 0x1234", {9, 0x34, 0x12}},
      {"SUM strength", {10, 1, 0, 0}},
      {"RND -2", {14, 0xFE, 0xFF, 0xFF, 0xFF}},
      {"MIN 3", {15, 3}},
      {"POP 25", {31, 25}},
      {"PUSHA strength", {35, 1, 0, 0}},
      {"PUSH8 200", {37, 200}},
      {"PUSH16 65535", {38, 0xFF, 0xFF}},
      {"PUSH24 0xABCDEF", {39, 0xEF, 0xCD, 0xAB}},
      {"PUSH32 -1", {40, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"PUSHMAP strength 3 0x102", {41, 1, 0, 0, 3, 0, 2, 1}},
      {"PUSHSPR 1 0x1234", {42, 1, 0x34, 0x12}},
      {"PUSHQST strength", {50, 1, 0, 0}},
      {"PUSHTXT 7", {51, 7, 0, 0}},
      {"BYTES 8A 01 00 00 ; resolved SUM", {0x8A, 1, 0, 0}},
      {"CALL give", {6, 34}},
      {"CALL exit", {4, 5}},
      {"CALL dialog", {6, 12}},
      {"CALL 3 give", {7, 34}},
      {"POP a", {31, 0}},
      {"PUSH z", {34, 25}},
      {"PUSHI 5", {37, 5}},
      {"PUSHI 300", {38, 0x2C, 1}},
      {"PUSHI 70000", {39, 0x70, 0x11, 1}},
      {"PUSHI 16777216", {40, 0, 0, 0, 1}},
      {"PUSHI -1", {40, 0xFF, 0xFF, 0xFF, 0xFF}},
  };
  for (auto &c : cases) EXPECT_EQ(sa::assemble(c.text, &g), c.want) << c.text;
}

TEST(ScriptAsm, LabelsAndSwitchTable) {
  // The switch takes 2 + 3 * 3 = 11 bytes, from 2 to 12, so c0 lands on 13. Its table lists the
  // targets in reverse, and c2 and end share position 21 because c2 has no instruction of its own.
  bytes code = sa::assemble(
      "        PUSH8 1\n"          // 0
      "top:    SWITCH c0 c1 c2\n"  // 2: 1, n, then c2 c1 c0
      "c0:     JZ top\n"           // 13
      "c1:     JMP end\n"          // 17
      "c2:\n"
      "end:    END\n");            // 21
  bytes want = {37, 1, 1, 3, 21, 0, 0, 17, 0, 0, 13, 0, 0, 3, 2, 0, 0, 2, 21, 0, 0, 0};
  EXPECT_EQ(code, want);
}

TEST(ScriptAsm, Errors) {
  gf::builder g;
  for (const char *bad : {"NOPE", "PUSH8", "PUSH8 x", "JMP nowhere", "CALL 4 exit", "a:\na: END", "END 1"})
    EXPECT_THROW(sa::assemble(bad, &g), std::runtime_error) << bad;
  // The same line assembles when a builder is given; without one, the name has no string table to
  // go into.
  EXPECT_THROW(sa::assemble("PUSHA strength"), std::runtime_error);
  EXPECT_EQ(sa::command_number("alert"), 42);
  EXPECT_EQ(sa::command_number("give"), 34);
  EXPECT_EQ(sa::command_number("waitnpc"), 39);
  EXPECT_EQ(sa::command_number("fly"), -1);
  EXPECT_THROW(sa::assemble("CALL fly"), std::runtime_error);
  EXPECT_THROW(sa::assemble("PUSHI"), std::runtime_error);
}

TEST(ScriptAsm, UsualArgumentCounts) {
  const std::pair<const char *, int> counts[] = {
      {"exit", 0},    {"delay", 1},  {"music", 1},    {"sound", 1},     {"speak", 1},  {"chooser", 1},
      {"cutscene", 1}, {"dialog", 2}, {"location", 2}, {"quest", 2},     {"canim", 0},  {"oanim", 0},
      {"npc", 2},     {"actor", 1},  {"behave", 1},   {"market", 0},    {"south", 0},  {"southeast", 0},
      {"remove", 0},  {"replace", 0}, {"give", 2},    {"take", 2},      {"event", 1},  {"transport", 1},
      {"scene", 2},   {"waitnpc", 0}, {"craft", 1},   {"match", 2},     {"alert", 1},
  };
  for (auto [name, n] : counts) EXPECT_EQ(sa::command_arity(sa::command_number(name)), n) << name;
  // -1 marks a number that has no usual argument count; 43 lies just past alert.
  EXPECT_EQ(sa::command_arity(4), -1);
  EXPECT_EQ(sa::command_arity(43), -1);
}

}  // namespace
