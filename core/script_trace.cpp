// Error reports, context names, the instruction listing and the trace of
// script_exec. Every line is built whole and written with one call, so lines
// from several threads never interleave.
#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <mutex>

#include "platform.h"
#include "script.h"
#include "script_ops.h"
#include "world.h"

// Turns script machine state into readable text: error reports with a call stack, names for
// context ids, and a listing of single instructions. Each line is assembled in a string that
// starts with the program name and goes out through emit, which holds sink_lock for one write to
// script_sink, or to stdout while that is null. script_trace_step prints registers and stack at
// high levels, then hands the current instruction to script_disasm, which decodes it by
// SCRIPT_OPS. Nothing here takes state_lock, which guards world and script_frames, so that is left
// to the caller.
FILE *script_sink = nullptr;

namespace {

// Entry 0 is command 5, so the order is fixed by the command numbers; script_cmd_name subtracts 5,
// and its upper bound 42 is the last of the 38 entries.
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

std::mutex sink_lock;

void emit(const std::string &line) {
  std::lock_guard<std::mutex> g(sink_lock);
  fwrite(line.data(), 1, line.size(), script_sink ? script_sink : stdout);
}

void vappend(std::string &s, const char *fmt, va_list ap) {
  char buf[512];
  int n = vsnprintf(buf, sizeof buf, fmt, ap);
  // vsnprintf returns the length the whole text would have had, so a longer result is cut to the
  // 511 bytes that buf really holds.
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
  // The 64-bit index lets a u24 operand and the INT32_MAX of a negative context id both be
  // compared without wrapping.
  return i >= 0 && i < (int64_t)list.size() ? list[(size_t)i].name : nullptr;
}

// The per-entity attribute that owns value slot s, or none.
const char *slot_owner(uint32_t s) {
  for (const world_attr_t &a : world.attr)
    if (a.kind < WORLD_ATTR_GLOBAL && a.slot == (int32_t)s) return a.name;
  return nullptr;
}

std::string or_unknown(const char *name) { return name ? script_escape(name) : "???"; }

// Bytes the listing dumps: the instruction, for SWITCH its count and first
// target, one byte for an opcode that is none.
int dump_length(uint8_t op) {
  const script_op_t &o = SCRIPT_OPS[op];
  // SWITCH dumps 5 bytes: opcode, count and one u24 target. An opcode without an entry has size 0
  // and still shows its own byte.
  return o.operand == SCRIPT_OPND_SWITCH ? 5 : o.size ? o.size : 1;
}

}  // namespace

const char *script_cmd_name(int cmd) { return cmd >= 5 && cmd <= 42 ? CMD_NAMES[cmd - 5] : nullptr; }

std::string script_escape(const char *name) {
  std::string s;
  for (const char *p = name; *p; p++) {
    uint8_t b = (uint8_t)*p;
    // The unsigned byte keeps values from 0x80 up out of the control range, so UTF-8 text passes
    // unchanged while a newline becomes \x0A.
    if (b < 0x20 || b == 0x7F)
      append(s, "\\x%02X", b);
    else
      s += (char)b;
  }
  return s;
}

// Prints the message, cut to 255 bytes, then the given frame, then the frame stack from innermost
// to outermost. The frame is compared by address so that it is not listed twice when it is also on
// the stack.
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
    // With no running frame to blame, this report also silences later ones for as long as
    // script_quiet stays set.
    script_quiet = 1;
    return;
  }
  for (int i = script_depth - 1; i >= 0; i--)
    if (&script_frames[i] != frame) emit(pc_line(&script_frames[i]));
}

// An id holds the context kind in bits 0 to 2, an event number in bits 3 to 7 and an index above
// them. A negative id gets index INT32_MAX, which misses the tables and so prints as a number.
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
      // The index is tested before the timer array is read. The number shown is the timer's
      // interval, not its index; an interval of 0 reads as "start".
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
      // The five bits allow 0 to 31 but only 19 events have names: 10 gives "onaction7", 19 gives
      // "event19".
      if (ev < (int)std::size(EVENT_NAMES)) append(s, " %s", EVENT_NAMES[ev]);
      else append(s, " event%d", ev);
      return s;
    }
  }
}

// p points at the instruction itself, not at the start of the code, while pc and len count from
// that start. file selects the string table for names; -1 means none.
void script_disasm(int32_t pc, int32_t len, int file, const uint8_t *p) {
  std::string s = line_start();
  append(s, "-- trace -- %06X: ", (unsigned)pc);
  if (pc >= len || !p) {
    emit(s + "***out of bounds ***\r\n");
    return;
  }
  int32_t avail = len - pc;  // bytes readable at p
  // The fixed part, cut to the code and zero after its end.
  uint8_t b[SCRIPT_OP_MAXSIZE] = {};
  // Copying at most 8 bytes into a zeroed buffer lets the fixed operands be decoded even when the
  // code ends inside the instruction; the lost bytes read as zero.
  memcpy(b, p, (size_t)std::min<int32_t>(avail, SCRIPT_OP_MAXSIZE));
  uint8_t op = b[0];
  int dump = dump_length(op);
  for (int32_t i = 0; i < SCRIPT_OP_MAXSIZE && i < avail; i++) {
    if (i < dump) append(s, "%02X ", b[i]);
    else s += op == SCRIPT_OP_SWITCH && i == dump ? "..." : "   ";
  }
  s += "  ";
  const script_op_t &o = SCRIPT_OPS[op];
  if (!o.mnemonic) {
    emit(s + "???\r\n");
    return;
  }
  // Decoded before the operand kind is known; kinds with a shorter operand mask d or read b
  // directly.
  uint32_t d = script_u24(b + 1);
  uint32_t x = script_u16(b + 4), y = script_u16(b + 6);
  // Mnemonics with operands are padded to eight columns.
  if (o.operand != SCRIPT_OPND_NONE && o.operand != SCRIPT_OPND_SWITCH) append(s, "%-8s", o.mnemonic);
  auto name = [&] {
    bool table = file >= 0 && file < world.numfiles && !world.files[(size_t)file].str.empty();
    return table ? or_unknown(world_str(file, d)) : std::string("NULL");
  };
  auto hex24 = [&](uint32_t v) { append(s, "%02X%02X%02X", v >> 16, (v >> 8) & 255, v & 255); };
  switch (o.operand) {
    case SCRIPT_OPND_NONE: s += o.mnemonic; break;
    case SCRIPT_OPND_STACK1: s += "(1)"; break;
    case SCRIPT_OPND_STACK2: s += "(2)"; break;
    case SCRIPT_OPND_SWITCH:
      s += std::string(o.mnemonic) + " ";
      // Targets can lie beyond the 8 copied bytes, so they are read from p, each only if it ends
      // within the code. With 8 bytes left, targets 0 and 1 end at 5 and 8 and are printed; target
      // 2 would end at 11 and stops the loop.
      for (int32_t j = 0, n = b[1]; j < n && 2 + 3 * j + 3 <= avail; j++) {
        s += " ";
        hex24(script_u24(p + 2 + 3 * j));
      }
      break;
    case SCRIPT_OPND_TARGET: hex24(d); break;
    case SCRIPT_OPND_CALL: {
      const char *cmd = script_cmd_name(b[1]);
      append(s, "%s(%d)", cmd ? cmd : "???", op - SCRIPT_OP_CALL0);
      break;
    }
    // The id is stored low byte first, so bytes 34 12 print as 1.1234.
    case SCRIPT_OPND_OBJECT: append(s, "1.%02X%02X", b[2], b[1]); break;
    case SCRIPT_OPND_NAME: s += name(); break;
    case SCRIPT_OPND_COUNT: append(s, "(%u)", b[1]); break;
    case SCRIPT_OPND_REG: s += b[1] < SCRIPT_REGS ? (char)('a' + b[1]) : '?'; break;
    case SCRIPT_OPND_U8: append(s, "%u", b[1]); break;
    // The third byte of d belongs to the next instruction, hence the mask.
    case SCRIPT_OPND_U16: append(s, "%u", d & 0xFFFF); break;
    case SCRIPT_OPND_U24: append(s, "%u", d); break;
    // Negative values show as unsigned: -1 prints as 4294967295.
    case SCRIPT_OPND_I32: append(s, "%u", (uint32_t)script_i32(b + 1)); break;
    case SCRIPT_OPND_MAPNAME: append(s, "%s,%u,%u", name().c_str(), x, y); break;
    case SCRIPT_OPND_SPRITE: append(s, "%u.%02X%02X", b[1], b[3], b[2]); break;
    case SCRIPT_OPND_TEXT: {
      const char *text = d < (uint32_t)world.numtext && d < world.text.size() ? world.text[d] : nullptr;
      append(s, "%u \"%s\"", d, or_unknown(text).c_str());
      break;
    }
    case SCRIPT_OPND_SLOT: append(s, "%u %s", d, or_unknown(slot_owner(d)).c_str()); break;
    case SCRIPT_OPND_ATTR: append(s, "%u %s", d, or_unknown(entry_name(world.attr, d)).c_str()); break;
    case SCRIPT_OPND_MAP: append(s, "%u %s,%u,%u", d, or_unknown(entry_name(world.map, d)).c_str(), x, y); break;
  }
  emit(s + "\r\n");
}

void script_trace_run(const script_ctx_t *f) { emit(line_start() + "-- trace -- script_exec(" + script_ctx_name(f->ctx) + ")\r\n"); }

// Registers and stack appear from level 3, the instruction at any level. The stack is listed from
// its bottom, and sp is capped at SCRIPT_STACK so that a bad value cannot run past the array.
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
  // A frame without code passes a null pointer, which script_disasm reports as out of bounds.
  script_disasm(f->pc, f->len, table ? f->file : -1, f->code ? f->code + f->pc : nullptr);
}
