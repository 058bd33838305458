// The script machine's instruction set: one table of mnemonic, opcode,
// size and operand kind that the dispatch loop, the operand checks and the
// listing all read. The test assembler keeps its own table on purpose, so
// that the two check each other.
#pragma once

#include <array>
#include <cstdint>

enum : uint8_t {
  SCRIPT_OP_END = 0,
  SCRIPT_OP_SWITCH = 1,
  SCRIPT_OP_JMP = 2,
  SCRIPT_OP_JZ = 3,
  SCRIPT_OP_CALL0 = 4,  // to SCRIPT_OP_CALL3 = 7: CALL with op - 4 arguments
  SCRIPT_OP_CALL1 = 5,
  SCRIPT_OP_CALL2 = 6,
  SCRIPT_OP_CALL3 = 7,
  SCRIPT_OP_CNT0 = 8,
  SCRIPT_OP_CNT1 = 9,
  SCRIPT_OP_SUM = 10,
  SCRIPT_OP_CNTO0 = 11,
  SCRIPT_OP_CNTO1 = 12,
  SCRIPT_OP_SUMO = 13,
  SCRIPT_OP_RND = 14,
  SCRIPT_OP_MIN = 15,
  SCRIPT_OP_MAX = 16,
  SCRIPT_OP_ADD = 17,
  SCRIPT_OP_SUB = 18,
  SCRIPT_OP_MUL = 19,
  SCRIPT_OP_DIV = 20,
  SCRIPT_OP_MOD = 21,
  SCRIPT_OP_EQ = 22,
  SCRIPT_OP_NE = 23,
  SCRIPT_OP_GE = 24,
  SCRIPT_OP_GT = 25,
  SCRIPT_OP_LE = 26,
  SCRIPT_OP_LT = 27,
  SCRIPT_OP_NOT = 28,
  SCRIPT_OP_OR = 29,
  SCRIPT_OP_AND = 30,
  SCRIPT_OP_POP = 31,
  SCRIPT_OP_POPA = 32,
  SCRIPT_OP_POPO = 33,
  SCRIPT_OP_PUSH = 34,
  SCRIPT_OP_PUSHA = 35,
  SCRIPT_OP_PUSHO = 36,
  SCRIPT_OP_PUSH8 = 37,
  SCRIPT_OP_PUSH16 = 38,
  SCRIPT_OP_PUSH24 = 39,
  SCRIPT_OP_PUSH32 = 40,
  SCRIPT_OP_PUSHMAP = 41,
  SCRIPT_OP_PUSHSPR = 42,
  SCRIPT_OP_PUSHMUS = 43,
  SCRIPT_OP_PUSHSND = 44,
  SCRIPT_OP_PUSHSPC = 45,
  SCRIPT_OP_PUSHCHR = 46,
  SCRIPT_OP_PUSHCUT = 47,
  SCRIPT_OP_PUSHDLG = 48,
  SCRIPT_OP_PUSHCFT = 49,
  SCRIPT_OP_PUSHQST = 50,
  SCRIPT_OP_PUSHTXT = 51,
  // Resolved forms, written by the machine over a named instruction: the
  // source's opcode with this bit set, the name replaced by an index.
  SCRIPT_OP_RESOLVED = 0x80,
  SCRIPT_OP_SUM_R = SCRIPT_OP_SUM | SCRIPT_OP_RESOLVED,
  SCRIPT_OP_SUMO_R = SCRIPT_OP_SUMO | SCRIPT_OP_RESOLVED,
  SCRIPT_OP_POPA_R = SCRIPT_OP_POPA | SCRIPT_OP_RESOLVED,
  SCRIPT_OP_POPO_R = SCRIPT_OP_POPO | SCRIPT_OP_RESOLVED,
  SCRIPT_OP_PUSHA_R = SCRIPT_OP_PUSHA | SCRIPT_OP_RESOLVED,
  SCRIPT_OP_PUSHO_R = SCRIPT_OP_PUSHO | SCRIPT_OP_RESOLVED,
  SCRIPT_OP_PUSHMAP_R = SCRIPT_OP_PUSHMAP | SCRIPT_OP_RESOLVED,
};

// What follows the opcode, and so how the listing prints it.
enum script_operand_t : uint8_t {
  SCRIPT_OPND_NONE,     // nothing: the mnemonic alone
  SCRIPT_OPND_STACK1,   // nothing; takes one value: "(1)"
  SCRIPT_OPND_STACK2,   // nothing; takes two values: "(2)"
  SCRIPT_OPND_SWITCH,   // u8 n, then n u24 targets
  SCRIPT_OPND_TARGET,   // u24 jump target
  SCRIPT_OPND_CALL,     // u8 command
  SCRIPT_OPND_OBJECT,   // u16 object id
  SCRIPT_OPND_NAME,     // u24 name offset
  SCRIPT_OPND_COUNT,    // u8 number of stack values
  SCRIPT_OPND_REG,      // u8 register
  SCRIPT_OPND_U8,
  SCRIPT_OPND_U16,
  SCRIPT_OPND_U24,
  SCRIPT_OPND_I32,
  SCRIPT_OPND_MAPNAME,  // u24 map name offset, u16 x, u16 y
  SCRIPT_OPND_SPRITE,   // u8 category, u16 index
  SCRIPT_OPND_TEXT,     // u24 translated-text index
  SCRIPT_OPND_SLOT,     // u24 attribute value slot
  SCRIPT_OPND_ATTR,     // u24 attribute index
  SCRIPT_OPND_MAP,      // u24 map index, u16 x, u16 y
};

struct script_op_t {
  const char *mnemonic;  // none: no such instruction
  uint8_t size;          // bytes with the opcode; for SWITCH its fixed part
  script_operand_t operand;
};

namespace script_ops_detail {
struct def {
  uint8_t op;
  script_op_t info;
};
// clang-format off
constexpr def DEFS[] = {
    {SCRIPT_OP_END, {"END", 1, SCRIPT_OPND_NONE}},
    {SCRIPT_OP_SWITCH, {"SWITCH", 2, SCRIPT_OPND_SWITCH}},
    {SCRIPT_OP_JMP, {"JMP", 4, SCRIPT_OPND_TARGET}},
    {SCRIPT_OP_JZ, {"JZ", 4, SCRIPT_OPND_TARGET}},
    {SCRIPT_OP_CALL0, {"CALL", 2, SCRIPT_OPND_CALL}},
    {SCRIPT_OP_CALL1, {"CALL", 2, SCRIPT_OPND_CALL}},
    {SCRIPT_OP_CALL2, {"CALL", 2, SCRIPT_OPND_CALL}},
    {SCRIPT_OP_CALL3, {"CALL", 2, SCRIPT_OPND_CALL}},
    {SCRIPT_OP_CNT0, {"CNT0", 1, SCRIPT_OPND_NONE}},
    {SCRIPT_OP_CNT1, {"CNT1", 3, SCRIPT_OPND_OBJECT}},
    {SCRIPT_OP_SUM, {"SUM", 4, SCRIPT_OPND_NAME}},
    {SCRIPT_OP_CNTO0, {"CNTO0", 1, SCRIPT_OPND_NONE}},
    {SCRIPT_OP_CNTO1, {"CNTO1", 3, SCRIPT_OPND_OBJECT}},
    {SCRIPT_OP_SUMO, {"SUMO", 4, SCRIPT_OPND_NAME}},
    {SCRIPT_OP_RND, {"RND", 5, SCRIPT_OPND_I32}},
    {SCRIPT_OP_MIN, {"MIN", 2, SCRIPT_OPND_COUNT}},
    {SCRIPT_OP_MAX, {"MAX", 2, SCRIPT_OPND_COUNT}},
    {SCRIPT_OP_ADD, {"ADD", 1, SCRIPT_OPND_STACK2}},
    {SCRIPT_OP_SUB, {"SUB", 1, SCRIPT_OPND_STACK2}},
    {SCRIPT_OP_MUL, {"MUL", 1, SCRIPT_OPND_STACK2}},
    {SCRIPT_OP_DIV, {"DIV", 1, SCRIPT_OPND_STACK2}},
    {SCRIPT_OP_MOD, {"MOD", 1, SCRIPT_OPND_STACK2}},
    {SCRIPT_OP_EQ, {"EQ", 1, SCRIPT_OPND_STACK2}},
    {SCRIPT_OP_NE, {"NE", 1, SCRIPT_OPND_STACK2}},
    {SCRIPT_OP_GE, {"GE", 1, SCRIPT_OPND_STACK2}},
    {SCRIPT_OP_GT, {"GT", 1, SCRIPT_OPND_STACK2}},
    {SCRIPT_OP_LE, {"LE", 1, SCRIPT_OPND_STACK2}},
    {SCRIPT_OP_LT, {"LT", 1, SCRIPT_OPND_STACK2}},
    {SCRIPT_OP_NOT, {"NOT", 1, SCRIPT_OPND_STACK1}},
    {SCRIPT_OP_OR, {"OR", 1, SCRIPT_OPND_STACK2}},
    {SCRIPT_OP_AND, {"AND", 1, SCRIPT_OPND_STACK2}},
    {SCRIPT_OP_POP, {"POP", 2, SCRIPT_OPND_REG}},
    {SCRIPT_OP_POPA, {"POPA", 4, SCRIPT_OPND_NAME}},
    {SCRIPT_OP_POPO, {"POPO", 4, SCRIPT_OPND_NAME}},
    {SCRIPT_OP_PUSH, {"PUSH", 2, SCRIPT_OPND_REG}},
    {SCRIPT_OP_PUSHA, {"PUSHA", 4, SCRIPT_OPND_NAME}},
    {SCRIPT_OP_PUSHO, {"PUSHO", 4, SCRIPT_OPND_NAME}},
    {SCRIPT_OP_PUSH8, {"PUSH8", 2, SCRIPT_OPND_U8}},
    {SCRIPT_OP_PUSH16, {"PUSH16", 3, SCRIPT_OPND_U16}},
    {SCRIPT_OP_PUSH24, {"PUSH24", 4, SCRIPT_OPND_U24}},
    {SCRIPT_OP_PUSH32, {"PUSH32", 5, SCRIPT_OPND_I32}},
    {SCRIPT_OP_PUSHMAP, {"PUSHMAP", 8, SCRIPT_OPND_MAPNAME}},
    {SCRIPT_OP_PUSHSPR, {"PUSHSPR", 4, SCRIPT_OPND_SPRITE}},
    {SCRIPT_OP_PUSHMUS, {"PUSHMUS", 4, SCRIPT_OPND_NAME}},
    {SCRIPT_OP_PUSHSND, {"PUSHSND", 4, SCRIPT_OPND_NAME}},
    {SCRIPT_OP_PUSHSPC, {"PUSHSPC", 4, SCRIPT_OPND_NAME}},
    {SCRIPT_OP_PUSHCHR, {"PUSHCHR", 4, SCRIPT_OPND_NAME}},
    {SCRIPT_OP_PUSHCUT, {"PUSHCUT", 4, SCRIPT_OPND_NAME}},
    {SCRIPT_OP_PUSHDLG, {"PUSHDLG", 4, SCRIPT_OPND_NAME}},
    {SCRIPT_OP_PUSHCFT, {"PUSHCFT", 4, SCRIPT_OPND_NAME}},
    {SCRIPT_OP_PUSHQST, {"PUSHQST", 4, SCRIPT_OPND_NAME}},
    {SCRIPT_OP_PUSHTXT, {"PUSHTXT", 4, SCRIPT_OPND_TEXT}},
    {SCRIPT_OP_SUM_R, {"SUM", 4, SCRIPT_OPND_SLOT}},
    {SCRIPT_OP_SUMO_R, {"SUMO", 4, SCRIPT_OPND_SLOT}},
    {SCRIPT_OP_POPA_R, {"POPA", 4, SCRIPT_OPND_ATTR}},
    {SCRIPT_OP_POPO_R, {"POPO", 4, SCRIPT_OPND_ATTR}},
    {SCRIPT_OP_PUSHA_R, {"PUSHA", 4, SCRIPT_OPND_ATTR}},
    {SCRIPT_OP_PUSHO_R, {"PUSHO", 4, SCRIPT_OPND_ATTR}},
    {SCRIPT_OP_PUSHMAP_R, {"PUSHMAP", 8, SCRIPT_OPND_MAP}},
};
// clang-format on
}  // namespace script_ops_detail

// Indexed by opcode; an opcode without an entry has no mnemonic and size 0.
inline constexpr std::array<script_op_t, 256> SCRIPT_OPS = [] {
  std::array<script_op_t, 256> t{};
  for (const script_ops_detail::def &d : script_ops_detail::DEFS) t[d.op] = d.info;
  return t;
}();

// The largest instruction but SWITCH's table: where at least this many
// bytes are left, every instruction's operands are in the code.
constexpr int SCRIPT_OP_MAXSIZE = 8;
static_assert([] {
  for (const script_op_t &o : SCRIPT_OPS)
    if (o.size > SCRIPT_OP_MAXSIZE) return false;
  return true;
}());

// The little-endian operand reads of the machine and its listing; the
// caller has checked that the bytes are in the code.
inline uint32_t script_u16(const uint8_t *p) { return p[0] | (uint32_t)p[1] << 8; }
inline uint32_t script_u24(const uint8_t *p) { return p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16; }
inline int32_t script_i32(const uint8_t *p) { return (int32_t)(script_u24(p) | (uint32_t)p[3] << 24); }
