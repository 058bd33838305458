/*
 * Assembles script text into bytecode in two passes. The first reads line by line, emits opcodes
 * and operands, notes where labels stand and leaves three zero bytes for every label operand. The
 * second fills these in, so jumps may go forwards. Name operands go through the game-file
 * builder's string table, so the builder is needed only by scripts that use them. Errors are
 * thrown as std::runtime_error with the line number.
 */
#include "script_asm.h"

#include <cstdlib>
#include <map>
#include <sstream>
#include <stdexcept>

namespace sa {
namespace {

// Selects how assemble() parses and encodes what follows a mnemonic; the operand widths are set in
// its switch.
enum operand { NONE, U8, U16, U24, I32, NAME, LABEL, SWITCH, CALL, MAP, SPR };

struct op {
  const char *name;
  uint8_t code;
  operand kind;
};

const op ops[] = {
    {"END", 0, NONE},      {"SWITCH", 1, SWITCH},  {"JMP", 2, LABEL},      {"JZ", 3, LABEL},
    {"CALL", 4, CALL},     {"CNT0", 8, NONE},      {"CNT1", 9, U16},       {"SUM", 10, NAME},
    {"CNTO0", 11, NONE},   {"CNTO1", 12, U16},     {"SUMO", 13, NAME},     {"RND", 14, I32},
    {"MIN", 15, U8},       {"MAX", 16, U8},        {"ADD", 17, NONE},      {"SUB", 18, NONE},
    {"MUL", 19, NONE},     {"DIV", 20, NONE},      {"MOD", 21, NONE},      {"EQ", 22, NONE},
    {"NE", 23, NONE},      {"GE", 24, NONE},       {"GT", 25, NONE},       {"LE", 26, NONE},
    {"LT", 27, NONE},      {"NOT", 28, NONE},      {"OR", 29, NONE},       {"AND", 30, NONE},
    {"POP", 31, U8},       {"POPA", 32, NAME},     {"POPO", 33, NAME},     {"PUSH", 34, U8},
    {"PUSHA", 35, NAME},   {"PUSHO", 36, NAME},    {"PUSH8", 37, U8},      {"PUSH16", 38, U16},
    {"PUSH24", 39, U24},   {"PUSH32", 40, I32},    {"PUSHMAP", 41, MAP},   {"PUSHSPR", 42, SPR},
    {"PUSHMUS", 43, NAME}, {"PUSHSND", 44, NAME},  {"PUSHSPC", 45, NAME},  {"PUSHCHR", 46, NAME},
    {"PUSHCUT", 47, NAME}, {"PUSHDLG", 48, NAME},  {"PUSHCFT", 49, NAME},  {"PUSHQST", 50, NAME},
    {"PUSHTXT", 51, U24},
};

// The position is the encoding: the command number is the index plus 5, from exit at 5 to alert at
// 42. Inserting an entry renumbers all that follow, and the arity table and the bounds in
// command_arity must change with it.
const char *const commands[] = {
    "exit",      "delay",     "music",  "sound",     "speak",  "chooser", "cutscene", "dialog",
    "location",  "quest",     "canim",  "oanim",     "npc",    "actor",   "behave",   "market",
    "south",     "southwest", "west",   "northwest", "north",  "northeast", "east",   "southeast",
    "remove",    "drop",      "delete", "add",       "replace", "give",   "take",     "event",
    "transport", "scene",     "waitnpc", "craft",    "match",  "alert",
};
// The usual argument count of each command, in the same order.
const uint8_t arities[] = {
    0, 1, 1, 1, 1, 1, 1, 2,  // exit .. dialog
    2, 2, 0, 0, 2, 1, 1, 0,  // location .. market
    0, 0, 0, 0, 0, 0, 0, 0,  // the eight directions
    0, 0, 0, 0, 0, 2, 2, 1,  // remove .. event
    1, 2, 0, 1, 2, 1,        // transport .. alert
};
// Catches a missing or surplus arity, but not two in the wrong order.
static_assert(sizeof arities == sizeof commands / sizeof *commands);

// A label operand awaiting its target. at is the offset of its three placeholder bytes, and line
// is kept for the error message.
struct fixup {
  size_t at;
  std::string label;
  int line;
};

[[noreturn]] void fail(int line, const std::string &what) {
  throw std::runtime_error("line " + std::to_string(line) + ": " + what);
}

// Base 0 accepts decimal, 0x hexadecimal and octal with a leading zero, so 010 is 8. Trailing
// characters are an error.
long long number(const std::string &w, int line) {
  char *end = nullptr;
  long long v = strtoll(w.c_str(), &end, 0);
  if (w.empty() || *end) fail(line, "bad number '" + w + "'");
  return v;
}

}  // namespace

int command_number(std::string_view name) {
  for (size_t i = 0; i < sizeof commands / sizeof *commands; i++)
    if (name == commands[i]) return (int)i + 5;
  return -1;
}

int command_arity(int cmd) { return cmd >= 5 && cmd <= 42 ? arities[cmd - 5] : -1; }

gf::bytes assemble(std::string_view text, gf::builder *g) {
  gf::bytes code;
  std::map<std::string, size_t> labels;
  std::vector<fixup> fixups;
  std::istringstream in{std::string(text)};
  std::string line;
  for (int ln = 1; std::getline(in, line); ln++) {
    if (size_t c = line.find(';'); c != std::string::npos) line.resize(c);
    std::istringstream ws(line);
    std::vector<std::string> w;
    for (std::string t; ws >> t;) w.push_back(t);
    // Several labels may stand before an instruction or alone on a line. Each gets the current
    // code size, the address of the next byte emitted.
    while (!w.empty() && w[0].back() == ':') {
      std::string l = w[0].substr(0, w[0].size() - 1);
      if (!labels.emplace(l, code.size()).second) fail(ln, "label '" + l + "' defined twice");
      w.erase(w.begin());
    }
    if (w.empty()) continue;
    if (w[0] == "BYTES") {
      // Words are read as hexadecimal without a prefix: BYTES 10 ff emits 16 and 255.
      for (size_t i = 1; i < w.size(); i++) code.push_back((uint8_t)strtoul(w[i].c_str(), nullptr, 16));
      continue;
    }
    if (w[0] == "PUSHI") {
      // The shortest push of a value: PUSH8/16/24, PUSH32 for the others.
      if (w.size() != 2) fail(ln, "PUSHI takes 1 operand(s)");
      long long v = number(w[1], ln);
      int n = v < 0 || v > 0xFFFFFF ? 4 : v > 0xFFFF ? 3 : v > 0xFF ? 2 : 1;
      // PUSH8 to PUSH32 are opcodes 37 to 40, so the byte count selects the opcode: 300 needs two
      // bytes and becomes 38. Negative values take the four-byte form.
      code.push_back((uint8_t)(36 + n));
      gf::put(code, (uint64_t)v, n);
      continue;
    }
    const op *o = nullptr;
    for (const op &c : ops)
      if (w[0] == c.name) o = &c;
    if (!o) fail(ln, "unknown mnemonic '" + w[0] + "'");
    // The word list includes the mnemonic, hence n + 1.
    auto want = [&](size_t n) {
      if (w.size() != n + 1) fail(ln, w[0] + " takes " + std::to_string(n) + " operand(s)");
    };
    auto name = [&](const std::string &s) {
      if (!g) fail(ln, "name operand without a game-file builder");
      gf::put(code, g->str(s), 3);
    };
    auto label = [&](const std::string &l) {
      // The position must be recorded before the placeholder is appended.
      fixups.push_back({code.size(), l, ln});
      gf::put(code, 0, 3);
    };
    // The opcode of CALL depends on its argument count, so its case writes it.
    if (o->kind != CALL) code.push_back(o->code);
    switch (o->kind) {
      case NONE: want(0); break;
      case U8:
        want(1);
        // POP and PUSH also take a register letter.
        if ((o->code == 31 || o->code == 34) && w[1].size() == 1 && w[1][0] >= 'a' && w[1][0] <= 'z')
          code.push_back((uint8_t)(w[1][0] - 'a'));
        else
          gf::put(code, (uint64_t)number(w[1], ln), 1);
        break;
      case U16: want(1); gf::put(code, (uint64_t)number(w[1], ln), 2); break;
      case U24: want(1); gf::put(code, (uint64_t)number(w[1], ln), 3); break;
      case I32: want(1); gf::put(code, (uint64_t)number(w[1], ln), 4); break;
      case NAME: want(1); name(w[1]); break;
      case LABEL: want(1); label(w[1]); break;
      case SWITCH:
        // The table lists the last case first.
        code.push_back((uint8_t)(w.size() - 1));
        // SWITCH a b c writes the count 3, then the targets of c, b and a.
        for (size_t i = w.size() - 1; i >= 1; i--) label(w[i]);
        break;
      case CALL: {
        // "CALL command" with its usual count, or "CALL count command".
        if (w.size() != 2 && w.size() != 3) fail(ln, "CALL takes a command and an optional count");
        const std::string &c = w.back();
        int cmd = command_number(c);
        // An unknown command has arity -1 and fails the range check below, so a command given by
        // number needs an explicit count, as in CALL 1 7.
        long long n = w.size() == 3 ? number(w[1], ln) : command_arity(cmd);
        if (n < 0 || n > 3) fail(ln, "CALL takes 0 to 3 arguments");
        // CALL music has one argument and command number 7, giving the bytes 05 07.
        code.push_back((uint8_t)(4 + n));
        code.push_back((uint8_t)(cmd >= 0 ? cmd : number(c, ln)));
        break;
      }
      case MAP: want(3); name(w[1]); gf::put(code, (uint64_t)number(w[2], ln), 2); gf::put(code, (uint64_t)number(w[3], ln), 2); break;
      case SPR: want(2); gf::put(code, (uint64_t)number(w[1], ln), 1); gf::put(code, (uint64_t)number(w[2], ln), 2); break;
    }
  }
  // Runs after all lines are read, when every label is known. Labels are looked up first, so one
  // named like a number wins over the absolute target.
  for (const fixup &f : fixups) {
    auto it = labels.find(f.label);
    if (it == labels.end()) {
      // A bare number is an absolute target, e.g. one past the end of the code.
      char *end = nullptr;
      unsigned long v = strtoul(f.label.c_str(), &end, 0);
      if (f.label.empty() || *end) fail(f.line, "unknown label '" + f.label + "'");
      for (int i = 0; i < 3; i++) code[f.at + (size_t)i] = (uint8_t)(v >> (8 * i));
      continue;
    }
    // Writes the target least significant byte first, over the three placeholder bytes.
    for (int i = 0; i < 3; i++) code[f.at + (size_t)i] = (uint8_t)(it->second >> (8 * i));
  }
  return code;
}

}  // namespace sa
