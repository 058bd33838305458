// Error reports, context names, the instruction listing and the trace of
// script_exec. Every line is built whole and written with one call, so lines
// from several threads never interleave.
#include <cstdarg>
#include <mutex>

#include "platform.h"
#include "script.h"
#include "world.h"

FILE *script_sink = nullptr;

namespace {

constexpr const char *CMD_NAMES[] = {
    "exit",      "delay",     "music",  "sound",     "speak",   "chooser", "cutscene",  "dialog",
    "location",  "quest",     "canim",  "oanim",     "npc",     "actor",   "behave",    "market",
    "south",     "southwest", "west",   "northwest", "north",   "northeast", "east",    "southeast",
    "remove",    "drop",      "delete", "add",       "replace", "give",    "take",      "event",
    "transport", "scene",     "waitnpc", "craft",    "match",   "alert",
};
static_assert(std::size(CMD_NAMES) == 38);

constexpr const char *EVENT_NAMES[] = {
    "onclick",   "ontouch",   "onleave",   "onapproach", "onaction1", "onaction2", "onaction3",
    "onaction4", "onaction5", "onaction6", "onaction7",  "onaction8", "onaction9", "onusing1",
    "onusing2",  "onusing3",  "ontimer",   "onsell",     "onbuy",
};
static_assert(std::size(EVENT_NAMES) == 19);

// Mnemonics of the one-byte operators 17 to 30.
constexpr const char *OPERATORS[] = {
    "ADD     (2)", "SUB     (2)", "MUL     (2)", "DIV     (2)", "MOD     (2)", "EQ      (2)", "NE      (2)",
    "GE      (2)", "GT      (2)", "LE      (2)", "LT      (2)", "NOT     (1)", "OR      (2)", "AND     (2)",
};

// Mnemonics of the name pushes 43 to 50.
constexpr const char *NAME_PUSHES[] = {"PUSHMUS", "PUSHSND", "PUSHSPC", "PUSHCHR",
                                       "PUSHCUT", "PUSHDLG", "PUSHCFT", "PUSHQST"};

std::mutex sink_lock;

void emit(const std::string &line) {
  std::lock_guard<std::mutex> g(sink_lock);
  fwrite(line.data(), 1, line.size(), script_sink ? script_sink : stdout);
}

void vappend(std::string &s, const char *fmt, va_list ap) {
  char buf[512];
  int n = vsnprintf(buf, sizeof buf, fmt, ap);
  if (n > 0) s.append(buf, (size_t)n < sizeof buf ? (size_t)n : sizeof buf - 1);
}

__attribute__((format(printf, 2, 3))) void append(std::string &s, const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  vappend(s, fmt, ap);
  va_end(ap);
}

std::string line_start() { return std::string(main_progname ? main_progname : "") + ": "; }

std::string pc_line(const script_ctx_t *f) {
  std::string s = line_start();
  append(s, "   pc %06X in ", (unsigned)f->pc);
  return s + script_ctx_name(f->ctx) + "\r\n";
}

// The name of a list entry, escaped, or none.
template <class T>
const char *entry_name(const std::vector<T> &list, int64_t i) {
  return i >= 0 && i < (int64_t)list.size() ? list[(size_t)i].name : nullptr;
}

// The per-entity attribute that owns value slot s, or none.
const char *slot_owner(uint32_t s) {
  for (const world_attr_t &a : world.attr)
    if (a.kind < WORLD_ATTR_GLOBAL && a.slot == (int32_t)s) return a.name;
  return nullptr;
}

std::string or_unknown(const char *name) { return name ? script_escape(name) : "???"; }

int dump_length(uint8_t op) {
  switch (op) {
    case 4: case 5: case 6: case 7: case 15: case 16: case 31: case 34: case 37: return 2;
    case 9: case 12: case 38: return 3;
    case 2: case 3: case 10: case 13: case 32: case 33: case 35: case 36: case 39:
    case 138: case 141: case 160: case 161: case 163: case 164: return 4;
    case 1: case 14: case 40: return 5;
    case 41: case 169: return 8;
    default: return op >= 42 && op <= 51 ? 4 : 1;
  }
}

}  // namespace

const char *script_cmd_name(int cmd) { return cmd >= 5 && cmd <= 42 ? CMD_NAMES[cmd - 5] : nullptr; }

std::string script_escape(const char *name) {
  std::string s;
  for (const char *p = name; *p; p++) {
    uint8_t b = (uint8_t)*p;
    if (b < 0x20 || b == 0x7F)
      append(s, "\\x%02X", b);
    else
      s += (char)b;
  }
  return s;
}

void script_error(const script_ctx_t *frame, const char *fmt, ...) {
  if (main_verbose == 0 || script_quiet) return;
  char msg[256];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(msg, sizeof msg, fmt, ap);
  va_end(ap);
  emit(line_start() + "script error, " + msg + ". Callstack:\r\n");
  if (frame) emit(pc_line(frame));
  if (script_depth <= 0) {
    emit("  unknown???\r\n");
    script_quiet = 1;
    return;
  }
  for (int i = script_depth - 1; i >= 0; i--)
    if (&script_frames[i] != frame) emit(pc_line(&script_frames[i]));
}

std::string script_ctx_name(int32_t id) {
  int32_t index = id < 0 ? INT32_MAX : id >> 8;
  std::string s;
  const char *name;
  switch (id & 7) {
    case SCRIPT_CTX_CUTSCENE:
      if ((name = entry_name(world.cut, index))) return "cutscene " + script_escape(name);
      append(s, "cutscene #%d", index);
      return s;
    case SCRIPT_CTX_TIMER:
      if (index < 16 && world.timer[index].interval != 0) append(s, "timer%d", world.timer[index].interval);
      else s = "start";
      return s;
    case SCRIPT_CTX_ATTR:
      if ((name = entry_name(world.attr, index))) return "attribute " + script_escape(name) + " onchange";
      append(s, "attribute #%d onchange", index);
      return s;
    case SCRIPT_CTX_ACTION:
      append(s, "default action #%d", index);
      return s;
    case SCRIPT_CTX_NPC:
      if ((name = entry_name(world.npc, index))) return "NPC " + script_escape(name);
      append(s, "NPC #%d", index);
      return s;
    case SCRIPT_CTX_QUEST:
      if ((name = entry_name(world.qst, index))) return "quest " + script_escape(name) + " oncomplete";
      append(s, "quest #%d oncomplete", index);
      return s;
    default: {  // objects and event(): the object, then the event
      append(s, (id & 7) == SCRIPT_CTX_OBJECT ? "object #%04X" : "event() object #%04X", (unsigned)index);
      int ev = (id >> 3) & 31;
      if (ev < (int)std::size(EVENT_NAMES)) append(s, " %s", EVENT_NAMES[ev]);
      else append(s, " event%d", ev);
      return s;
    }
  }
}

void script_disasm(int32_t pc, int32_t len, int file, const uint8_t *p) {
  std::string s = line_start();
  append(s, "-- trace -- %06X: ", (unsigned)pc);
  if (pc >= len || !p) {
    emit(s + "***out of bounds ***\r\n");
    return;
  }
  int32_t avail = len - pc;  // bytes readable at p
  auto at = [&](int32_t i) -> uint32_t { return i < avail ? p[i] : 0; };
  uint8_t op = p[0];
  int dump = dump_length(op);
  for (int32_t i = 0; i < 8 && i < avail; i++) {
    if (i < dump) append(s, "%02X ", p[i]);
    else s += op == 1 && i == dump ? "..." : "   ";
  }
  s += "  ";
  uint32_t d = at(1) | at(2) << 8 | at(3) << 16;
  bool table = file >= 0 && file < world.numfiles && !world.files[(size_t)file].str.empty();
  std::string name = table ? or_unknown(world_str(file, d)) : "NULL";
  auto hex24 = [&](const char *mnemonic, uint32_t v) { append(s, "%s%02X%02X%02X", mnemonic, v >> 16, (v >> 8) & 255, v & 255); };
  switch (op) {
    case 0: s += "END"; break;
    case 1:
      s += "SWITCH ";
      for (int32_t j = 0, n = (int32_t)at(1); j < n && 2 + 3 * j + 3 <= avail; j++)
        hex24(" ", p[2 + 3 * j] | p[3 + 3 * j] << 8 | p[4 + 3 * j] << 16);
      break;
    case 2: hex24("JMP     ", d); break;
    case 3: hex24("JZ      ", d); break;
    case 4: case 5: case 6: case 7: {
      const char *cmd = script_cmd_name((int)at(1));
      append(s, "CALL    %s(%d)", cmd ? cmd : "???", op - 4);
      break;
    }
    case 8: s += "CNT0"; break;
    case 11: s += "CNTO0"; break;
    case 9: append(s, "CNT1    1.%02X%02X", at(2), at(1)); break;
    case 12: append(s, "CNTO1   1.%02X%02X", at(2), at(1)); break;
    case 10: s += "SUM     " + name; break;
    case 13: s += "SUMO    " + name; break;
    case 14: append(s, "RND     %u", d | at(4) << 24); break;
    case 15: append(s, "MIN     (%u)", at(1)); break;
    case 16: append(s, "MAX     (%u)", at(1)); break;
    case 31: case 34: append(s, op == 31 ? "POP     %c" : "PUSH    %c", at(1) < 26 ? (char)('a' + at(1)) : '?'); break;
    case 32: s += "POPA    " + name; break;
    case 33: s += "POPO    " + name; break;
    case 35: s += "PUSHA   " + name; break;
    case 36: s += "PUSHO   " + name; break;
    case 37: append(s, "PUSH8   %u", at(1)); break;
    case 38: append(s, "PUSH16  %u", d & 0xFFFF); break;
    case 39: append(s, "PUSH24  %u", d); break;
    case 40: append(s, "PUSH32  %u", d | at(4) << 24); break;
    case 41: append(s, "PUSHMAP %s,%u,%u", name.c_str(), at(4) | at(5) << 8, at(6) | at(7) << 8); break;
    case 42: append(s, "PUSHSPR %u.%02X%02X", at(1), at(3), at(2)); break;
    case 51: {
      const char *text = d < (uint32_t)world.numtext && d < world.text.size() ? world.text[d] : nullptr;
      append(s, "PUSHTXT %u \"%s\"", d, or_unknown(text).c_str());
      break;
    }
    case 138: append(s, "SUM     %u %s", d, or_unknown(slot_owner(d)).c_str()); break;
    case 141: append(s, "SUMO    %u %s", d, or_unknown(slot_owner(d)).c_str()); break;
    case 160: case 161: case 163: case 164: {
      const char *m = op == 160 ? "POPA   " : op == 161 ? "POPO   " : op == 163 ? "PUSHA  " : "PUSHO  ";
      append(s, "%s %u %s", m, d, or_unknown(entry_name(world.attr, d)).c_str());
      break;
    }
    case 169:
      append(s, "PUSHMAP %u %s,%u,%u", d, or_unknown(entry_name(world.map, d)).c_str(), at(4) | at(5) << 8,
             at(6) | at(7) << 8);
      break;
    default:
      if (op >= 17 && op <= 30) s += OPERATORS[op - 17];
      else if (op >= 43 && op <= 50) s += std::string(NAME_PUSHES[op - 43]) + " " + name;
      else s += "???";
  }
  emit(s + "\r\n");
}

void script_trace_run(const script_ctx_t *f) { emit(line_start() + "-- trace -- script_exec(" + script_ctx_name(f->ctx) + ")\r\n"); }

void script_trace_step(const script_ctx_t *f, int level) {
  if (level >= 3) {
    std::string s = line_start();
    append(s, "-- trace -- regs sp: %u", (unsigned)f->sp);
    for (int r = 0; r < SCRIPT_REGS; r++) append(s, " %c: %u", 'a' + r, (unsigned)f->registers[r]);
    emit(s + "\r\n");
    if (f->sp > 0) {
      s = line_start() + "-- trace -- stack:";
      for (int i = 0; i < f->sp && i < SCRIPT_STACK; i++) append(s, " %d", f->stack[i]);
      emit(s + "\r\n");
    }
  }
  bool table = f->file >= 0 && f->file < world.numfiles;
  script_disasm(f->pc, f->len, table ? f->file : -1, f->code ? f->code + f->pc : nullptr);
}
