// The script machine: the frame stack, script_run and script_exec with every
// opcode, name resolution with in-place rewriting, and sprite rebasing.
//
// Bytecode comes from game files and from the network: every instruction is
// checked to lie wholly inside the code before its operands are read, and
// the stack is never read below its first value.
//
// Nested runs form a chain: the run a caller outside any script starts (or a
// timer job's frame) and every run started inside it. exit ends the whole
// chain; frames below the chain and the frames of other chains stay.
#include <algorithm>
#include <array>
#include <atomic>
#include <iterator>
#include <climits>
#include <cstring>
#include <cstdlib>
#include <functional>
#include <mutex>

#include "platform.h"
#include "script.h"
#include "script_ops.h"
#include "state.h"
#include "world.h"

script_ctx_t script_frames[SCRIPT_FRAMES];
int script_depth = 0;
int script_quiet = 0;

namespace {

// Pops the frames at and above depth. The UI forgets their wait fields, so
// that a chooser or dialog still open never writes into a frame reused by
// another run.
void pop_frames(int depth) {
  for (int i = std::max(depth, 0); i < script_depth; i++) ui_forget_wait(&script_frames[i].wait);
  script_depth = depth;
}

// The 100th jump of one script_exec call yields.
constexpr int JUMP_YIELD = 100;
// Jumps of one whole chain: runs nested in one another may each stop short
// of their own limit while together they loop for ever.
constexpr int CHAIN_JUMPS = 100000;

struct chain_t {
  int active = 0;      // script_exec calls in progress
  int floor = 0;       // depth exit returns to: the frames below the chain
  bool exited = false;
  int jumps = 0;
};
chain_t chain;

// Rewrites the instruction at p into opcode op with a u24 operand; a value
// the operand cannot hold leaves the instruction as it was.
void rewrite(uint8_t *p, uint8_t op, int64_t v) {
  if (v < 0 || v > 0xFFFFFF) return;
  p[1] = (uint8_t)v;
  p[2] = (uint8_t)(v >> 8);
  p[3] = (uint8_t)(v >> 16);
  p[0] = op;
}

inline void push(script_ctx_t *f, int32_t v) {
  if (f->sp < SCRIPT_STACK)
    f->stack[f->sp++] = v;
  else if (main_trace >= 1)
    script_error(f, "stack overflow (attempt)");
}

inline int32_t pop(script_ctx_t *f) {
  if (f->sp > 0) return f->stack[--f->sp];
  if (main_trace >= 1) script_error(f, "stack underflow (attempt)");
  return 0;
}

int frame_index(const script_ctx_t *f) {
  std::less<const script_ctx_t *> lt;
  if (lt(f, script_frames) || !lt(f, script_frames + SCRIPT_FRAMES)) return -1;
  return (int)(f - script_frames);
}

const world_file_t *file_of(int32_t f) { return f >= 0 && f < world.numfiles ? &world.files[(size_t)f] : nullptr; }

int32_t file_base(int32_t f, int cat) {
  const world_file_t *file = file_of(f);
  return file ? file->base[cat] : 0;
}

// Scripts name their own file's attribute first: attributes are appended per
// file, so an extension's "hp" must not find the main file's.
int find_attr(const char *name, int32_t file, bool entity_only) {
  if (!name) return -1;
  int first = -1;
  for (int i = 0; i < world.numattr; i++) {
    const world_attr_t &a = world.attr[(size_t)i];
    if (!a.name || strcmp(a.name, name) != 0 || (entity_only && a.kind >= WORLD_ATTR_GLOBAL)) continue;
    if (a.file == file) return i;
    if (first < 0) first = i;
  }
  return first;
}

// The list a name push (43-50) searches: (index, -1 not found), whether the
// list exists, and what its report calls an entry.
struct lookup_t {
  int index;
  bool list;
  const char *what;
};

lookup_t find_named(uint8_t op, const char *name) {
  auto in = [name](const auto &list, const char *what) {
    return lookup_t{world_find_name(list, name), !list.empty(), what};
  };
  switch (op) {
    case SCRIPT_OP_PUSHMUS: return in(world.music, "music");
    case SCRIPT_OP_PUSHSND: return in(world.sound, "sound");
    case SCRIPT_OP_PUSHSPC: return in(world.speech, "speech");
    case SCRIPT_OP_PUSHCHR: return in(world.chr, "chooser");
    case SCRIPT_OP_PUSHCUT: return in(world.cut, "cutscene");
    case SCRIPT_OP_PUSHDLG: return in(world.dlg, "dialog");
    case SCRIPT_OP_PUSHCFT: return in(world.cft, "crafting dialog");
    default: return in(world.qst, "quest");
  }
}

bool is_entity_attr(uint32_t index) {
  return index >= (uint32_t)world.numattr || world.attr[index].kind < WORLD_ATTR_GLOBAL;
}

// Sum over the inventory of the objects' plain (not percentage) modifiers
// of the per-entity attribute that owns value slot s.
int32_t inventory_sum(const entity_t *e, uint32_t s) {
  int attr = -1;
  for (int i = 0; i < world.numattr && attr < 0; i++)
    if (world.attr[(size_t)i].kind < WORLD_ATTR_GLOBAL && world.attr[(size_t)i].slot == (int32_t)s) attr = i;
  uint32_t sum = 0;
  if (attr < 0) return 0;
  for (const entity_item_t &item : e->inv)
    if (const world_object_t *o = world_object(item.obj))
      for (const world_req_t &m : o->mod)
        if (!(m.op & 1) && m.attr == attr) sum += (uint32_t)m.value;
  return (int32_t)sum;
}

// The resolved attribute instructions 138-164 on operand d.
void attr_op(script_ctx_t *f, uint8_t op, uint32_t d) {
  bool opp = op == SCRIPT_OP_SUMO_R || op == SCRIPT_OP_POPO_R || op == SCRIPT_OP_PUSHO_R;
  entity_t *e = opp ? f->opponent : f->self;
  const char *none = opp ? "no opponent reference" : "no this reference";
  switch (op) {
    case SCRIPT_OP_SUM_R:
    case SCRIPT_OP_SUMO_R:
      if (!e) script_error(f, "%s", none);
      push(f, e ? inventory_sum(e, d) : 0);
      break;
    case SCRIPT_OP_POPA_R:
    case SCRIPT_OP_POPO_R: {
      int32_t v = pop(f);
      // Global attributes need no entity: timer scripts run without one.
      if (is_entity_attr(d) && (!e || e->values.empty()))
        script_error(f, "%s", none);
      else
        script_set_attr(e, (int32_t)d, v);
      break;
    }
    default:
      if (is_entity_attr(d) && !e) {
        script_error(f, "%s", none);
        push(f, 0);
      } else {
        push(f, script_get_attr(e, (int32_t)d));
      }
  }
}

// Resolves the attribute name of instruction op at p to its operand (an
// attribute index, for SUM a value slot); false when it stays unresolved,
// with the report made and the instruction's pop or push done. A name that
// does not resolve stays a name, so that no store ever falls on attribute 0.
bool resolve_attr(script_ctx_t *f, uint8_t *p, uint32_t &d) {
  uint8_t op = p[0];
  const world_file_t *file = file_of(f->file);
  int a = -1;
  if (!file || file->str.empty()) {
    script_error(f, "no string table reference");
  } else {
    const char *name = world_str(f->file, script_u24(p + 1));
    a = find_attr(name, f->file, op == SCRIPT_OP_SUM || op == SCRIPT_OP_SUMO);
    if (a < 0 && world.numattr > 0) script_error(f, "no such attribute '%s'", name ? script_escape(name).c_str() : "???");
  }
  if (a < 0) {
    if (op == SCRIPT_OP_POPA || op == SCRIPT_OP_POPO)
      pop(f);
    else
      push(f, 0);
    return false;
  }
  d = op == SCRIPT_OP_SUM || op == SCRIPT_OP_SUMO ? (uint32_t)world.attr[(size_t)a].slot : (uint32_t)a;
  rewrite(p, op | SCRIPT_OP_RESOLVED, d);
  return true;
}

// A name push (41, 43-50): the index it resolves to, 0 when the name is not
// in the list; -1 without a string table (reported; nothing rewritten).
int32_t resolve_name(script_ctx_t *f, uint8_t *p) {
  const world_file_t *file = file_of(f->file);
  if (!file || file->str.empty()) {
    script_error(f, "no string table reference");
    return -1;
  }
  const char *name = world_str(f->file, script_u24(p + 1));
  lookup_t l = p[0] == SCRIPT_OP_PUSHMAP ? lookup_t{world_find_name(world.map, name), !world.map.empty(), "map"} : find_named(p[0], name);
  if (l.index < 0) {
    if (l.list) script_error(f, "no such %s '%s'", l.what, name ? script_escape(name).c_str() : "???");
    l.index = 0;
  }
  return l.index;
}

// PUSHSPR: a category 0-4 reference with the file's base added, 0 for a
// category or index the world does not have.
int64_t sprite_ref(const script_ctx_t *f, const uint8_t *p) {
  int cat = p[1];
  if (cat > 4) return 0;
  int64_t idx = (int64_t)script_u16(p + 2) + file_base(f->file, cat);
  int64_t count = cat < 4 ? world.numspr[cat] : world.numimg;
  return idx < count ? cat | idx << 8 : 0;
}

int32_t count_items(const script_ctx_t *f, const entity_t *e, const uint8_t *p) {
  // Object ids are local to the script's file, like every sprite reference.
  int64_t id = (int64_t)script_u16(p + 1) + file_base(f->file, 1);
  uint32_t sum = 0;
  for (const entity_item_t &item : e->inv)
    if (item.obj == id) sum += (uint32_t)item.qty;
  return (int32_t)sum;
}

int32_t result_of(const script_ctx_t *f) { return f->sp > 0 ? f->stack[f->sp - 1] : f->registers[0]; }

int32_t out_of_code(script_ctx_t *f) {
  if (main_trace >= 1) script_error(f, "out of code execution (attempt)");
  if (f->ctx == script_context(0, 0, SCRIPT_CTX_TIMER)) return script_exit();
  return result_of(f);
}

// Counts a jump; true when the run must yield.
inline bool jumped(int &jumps) { return ++jumps >= JUMP_YIELD || ++chain.jumps >= CHAIN_JUMPS; }

// A binary operator on the two top values (a below b); missing values are
// popped as 0, with the report.
template <class Op>
inline void binop(script_ctx_t *f, Op op) {
  if (f->sp >= 2) {
    f->sp--;
    f->stack[f->sp - 1] = op(f->stack[f->sp - 1], f->stack[f->sp]);
    return;
  }
  int32_t b = pop(f), a = pop(f);
  push(f, op(a, b));
}

int32_t divide(script_ctx_t *f, int32_t a, int32_t b) {
  if (b == 0) {
    script_error(f, "divison by zero");
    return 0;
  }
  return a == INT_MIN && b == -1 ? INT_MIN : a / b;
}

// Marks a frame running for one script_exec call and keeps the chain: the
// outermost call starts it, and every call leaves no frame above its own.
struct exec_scope {
  script_ctx_t *f;
  int mark;
  explicit exec_scope(script_ctx_t *frame) : f(frame), mark(script_depth) {
    if (chain.active++ == 0) {
      int i = frame_index(f);
      chain.floor = i >= 0 ? i : script_depth;
      chain.exited = false;
      chain.jumps = 0;
    }
    f->running = true;
  }
  ~exec_scope() {
    f->running = false;
    if (script_depth > mark) pop_frames(mark);
    if (--chain.active == 0) chain.exited = false;
  }
};

// The instructions the dispatch loop runs inline.
#define SCRIPT_INLINE_OPS(X) \
  X(END) X(JMP) X(JZ) X(ADD) X(SUB) X(MUL) X(DIV) X(MOD) X(EQ) X(NE) X(GE) X(GT) X(LE) X(LT) X(NOT) X(OR) \
  X(AND) X(POP) X(PUSH) X(PUSH8) X(PUSH16) X(PUSH24) X(PUSH32)

// One instruction at p, at pc, with the frame's pc already past it: the
// machine's whole rules, for the instructions the loop does not run itself
// and for those whose quick case does not hold. True when the run ends
// with r.
bool step(script_ctx_t *f, uint8_t *p, int32_t pc, script_loc_t &loc, int &jumps, int32_t &r) {
  const uint8_t op = *p;
  const int32_t len = f->len;
  switch (op) {
    case SCRIPT_OP_END: f->pc = len; break;
    case SCRIPT_OP_SWITCH: {
      int n = p[1];
      if (3 * n > len - pc - 2) {  // the table runs past the end
        f->pc = pc + 1;
        r = out_of_code(f);
        return true;
      }
      f->pc = pc + 2 + 3 * n;
      int32_t v = pop(f);
      if (v >= 0 && v < n) {
        int32_t t = (int32_t)script_u24(p + 2 + 3 * (n - 1 - v));
        f->pc = t;
        if (t <= pc && jumped(jumps)) return r = SCRIPT_YIELD, true;
      }
      break;
    }
    case SCRIPT_OP_JMP:
      f->pc = (int32_t)script_u24(p + 1);
      if (jumped(jumps)) return r = SCRIPT_YIELD, true;
      break;
    case SCRIPT_OP_JZ:
      if (pop(f) == 0) {
        int32_t t = (int32_t)script_u24(p + 1);
        f->pc = t;
        if (t <= pc && jumped(jumps)) return r = SCRIPT_YIELD, true;
      }
      break;
    case SCRIPT_OP_CALL0: case SCRIPT_OP_CALL1: case SCRIPT_OP_CALL2: case SCRIPT_OP_CALL3: {
      int n = op - SCRIPT_OP_CALL0, cmd = p[1];
      if (f->sp < n) {
        script_error(f, "not enough arguments on stack (need %d)", n);
        f->sp = 0;
        break;
      }
      int32_t base = f->sp - n;
      if (cmd < 5 || cmd > 42)
        script_error(f, "invalid function #%u", (unsigned)cmd);
      else if ((r = script_cmd(f, cmd, n, loc)) != 0)
        return true;
      f->sp = base;
      if (chain.exited) return r = SCRIPT_EXIT, true;
      break;
    }
    case SCRIPT_OP_CNT0: case SCRIPT_OP_CNTO0: {
      entity_t *e = op == SCRIPT_OP_CNT0 ? f->self : f->opponent;
      if (e) push(f, (int32_t)e->inv.size());
      else script_error(f, op == SCRIPT_OP_CNT0 ? "no this reference" : "no opponent reference");
      break;
    }
    case SCRIPT_OP_CNT1: case SCRIPT_OP_CNTO1: {
      entity_t *e = op == SCRIPT_OP_CNT1 ? f->self : f->opponent;
      if (!e) script_error(f, op == SCRIPT_OP_CNT1 ? "no this reference" : "no opponent reference");
      push(f, e ? count_items(f, e, p) : 0);
      break;
    }
    case SCRIPT_OP_SUM: case SCRIPT_OP_SUMO: case SCRIPT_OP_POPA: case SCRIPT_OP_POPO: case SCRIPT_OP_PUSHA: case SCRIPT_OP_PUSHO: {
      uint32_t d;
      if (resolve_attr(f, p, d)) attr_op(f, op | SCRIPT_OP_RESOLVED, d);
      if (chain.exited) return r = SCRIPT_EXIT, true;
      break;
    }
    case SCRIPT_OP_SUM_R: case SCRIPT_OP_SUMO_R: case SCRIPT_OP_POPA_R: case SCRIPT_OP_POPO_R: case SCRIPT_OP_PUSHA_R: case SCRIPT_OP_PUSHO_R:
      attr_op(f, op, script_u24(p + 1));
      if (chain.exited) return r = SCRIPT_EXIT, true;
      break;
    case SCRIPT_OP_RND: {
      int32_t n = script_i32(p + 1);
      push(f, n == 0 ? 0 : rand() % n);
      break;
    }
    case SCRIPT_OP_MIN: case SCRIPT_OP_MAX: {
      int n = p[1];
      if (n > f->sp) {
        // Clamped for this run only: the operand stays as written.
        script_error(f, "not enough arguments on stack (need %d)", n);
        n = f->sp;
      }
      int32_t v = 0;
      if (n > 0) {
        const int32_t *top = f->stack + f->sp;
        v = op == SCRIPT_OP_MIN ? *std::min_element(top - n, top) : *std::max_element(top - n, top);
      }
      push(f, v);
      break;
    }
    case SCRIPT_OP_ADD: binop(f, [](int32_t a, int32_t b) { return (int32_t)((uint32_t)a + (uint32_t)b); }); break;
    case SCRIPT_OP_SUB: binop(f, [](int32_t a, int32_t b) { return (int32_t)((uint32_t)a - (uint32_t)b); }); break;
    case SCRIPT_OP_MUL: binop(f, [](int32_t a, int32_t b) { return (int32_t)((uint32_t)a * (uint32_t)b); }); break;
    case SCRIPT_OP_DIV: binop(f, [f](int32_t a, int32_t b) { return divide(f, a, b); }); break;
    case SCRIPT_OP_MOD: binop(f, [](int32_t a, int32_t b) { return b == 0 || (a == INT_MIN && b == -1) ? 0 : a % b; }); break;
    case SCRIPT_OP_EQ: binop(f, [](int32_t a, int32_t b) { return (int32_t)(a == b); }); break;
    case SCRIPT_OP_NE: binop(f, [](int32_t a, int32_t b) { return (int32_t)(a != b); }); break;
    case SCRIPT_OP_GE: binop(f, [](int32_t a, int32_t b) { return (int32_t)(a >= b); }); break;
    case SCRIPT_OP_GT: binop(f, [](int32_t a, int32_t b) { return (int32_t)(a > b); }); break;
    case SCRIPT_OP_LE: binop(f, [](int32_t a, int32_t b) { return (int32_t)(a <= b); }); break;
    case SCRIPT_OP_LT: binop(f, [](int32_t a, int32_t b) { return (int32_t)(a < b); }); break;
    case SCRIPT_OP_NOT: push(f, pop(f) == 0); break;
    case SCRIPT_OP_OR: binop(f, [](int32_t a, int32_t b) { return (int32_t)(a || b); }); break;
    case SCRIPT_OP_AND: binop(f, [](int32_t a, int32_t b) { return (int32_t)(a && b); }); break;
    case SCRIPT_OP_POP: {
      int32_t v = pop(f);
      if (p[1] < SCRIPT_REGS) f->registers[p[1]] = v;
      else script_error(f, "invalid register r%d", p[1]);
      break;
    }
    case SCRIPT_OP_PUSH:
      if (p[1] >= SCRIPT_REGS) script_error(f, "invalid register r%d", p[1]);
      push(f, p[1] < SCRIPT_REGS ? f->registers[p[1]] : 0);
      break;
    case SCRIPT_OP_PUSH8: push(f, p[1]); break;
    case SCRIPT_OP_PUSH16: push(f, (int32_t)script_u16(p + 1)); break;
    case SCRIPT_OP_PUSH24: push(f, (int32_t)script_u24(p + 1)); break;
    case SCRIPT_OP_PUSH32: push(f, script_i32(p + 1)); break;
    case SCRIPT_OP_PUSHMAP: {
      int32_t m = resolve_name(f, p);
      if (m < 0) {
        push(f, 0);
        break;
      }
      rewrite(p, SCRIPT_OP_PUSHMAP_R, m);
      loc = {m, (int32_t)script_u16(p + 4), (int32_t)script_u16(p + 6)};
      push(f, -1);
      break;
    }
    case SCRIPT_OP_PUSHMAP_R:
      loc = {(int32_t)script_u24(p + 1), (int32_t)script_u16(p + 4), (int32_t)script_u16(p + 6)};
      push(f, -1);
      break;
    case SCRIPT_OP_PUSHSPR: {
      int64_t v = sprite_ref(f, p);
      rewrite(p, SCRIPT_OP_PUSH24, v);
      push(f, (int32_t)v);
      break;
    }
    case SCRIPT_OP_PUSHTXT: {
      int32_t t = (int32_t)script_u24(p + 1);
      if (world.text.empty()) script_error(f, "no translation table");
      else if (t >= world.numtext) script_error(f, "no such translation string #%d", t);
      push(f, !world.text.empty() && t < world.numtext ? t : 0);
      break;
    }
    case SCRIPT_OP_PUSHMUS: case SCRIPT_OP_PUSHSND: case SCRIPT_OP_PUSHSPC: case SCRIPT_OP_PUSHCHR:
    case SCRIPT_OP_PUSHCUT: case SCRIPT_OP_PUSHDLG: case SCRIPT_OP_PUSHCFT: case SCRIPT_OP_PUSHQST: {
      int32_t i = resolve_name(f, p);
      if (i >= 0) rewrite(p, SCRIPT_OP_PUSH24, i);
      push(f, std::max(i, 0));
      break;
    }
    default:  // no such instruction
      f->pc = pc + 1;
      script_error(f, "invalid opcode %02X", op);
      r = SCRIPT_ERROR;
      return true;
  }
  return false;
}

// The comparison operators EQ to LT on a and b.
inline int32_t compare(uint8_t op, int32_t a, int32_t b) {
  switch (op) {
    case SCRIPT_OP_EQ: return a == b;
    case SCRIPT_OP_NE: return a != b;
    case SCRIPT_OP_GE: return a >= b;
    case SCRIPT_OP_GT: return a > b;
    case SCRIPT_OP_LE: return a <= b;
    default: return a < b;
  }
}

// The checks the loop makes only near the end of the code, and before every
// instruction when tracing: the end of the run, the trace line, and an
// instruction cut off by the end or none at all. True when the run ends
// with r. The frame is written back before anything reads it.
template <bool TRACE>
bool edge(script_ctx_t *f, int32_t pc, int32_t sp, int level, int32_t &r) {
  const int32_t len = f->len;
  f->pc = pc;
  f->sp = sp;
  if (pc >= len) {
    r = pc > len ? out_of_code(f) : result_of(f);
    return true;
  }
  if (TRACE) script_trace_step(f, level);
  const uint8_t op = f->code[pc];
  const int32_t size = SCRIPT_OPS[op].size;
  // One test for both: no such instruction, or one cut off by the end.
  if ((uint32_t)(size - 1) < (uint32_t)(len - pc)) return false;
  f->pc = pc + 1;
  if (size != 0) {
    r = out_of_code(f);
    return true;
  }
  script_error(f, "invalid opcode %02X", op);
  r = SCRIPT_ERROR;
  return true;
}

// GCC and clang jump to each instruction from the end of the one before
// (computed goto), which the processor predicts far better than the one
// jump of a switch; other compilers take the switch.
#if defined(__GNUC__)
#define SCRIPT_THREADED 1
#else
#define SCRIPT_THREADED 0
#endif

// The dispatch loop. pc and sp live in locals and the commonest
// instructions run inline on them; everything else, and any of those whose
// quick case does not hold (a short stack, a register out of range, a
// division by zero), goes to step with the frame written back. Where at
// least SCRIPT_OP_MAXSIZE bytes are left no instruction can be cut off, so
// only the last few pay for the checks of edge.
template <bool TRACE>
int32_t run(script_ctx_t *f, int level) {
  uint8_t *const c = f->code;
  const int32_t len = f->len, whole = len - SCRIPT_OP_MAXSIZE;
  int32_t *const st = f->stack, *const rg = f->registers;
  int32_t pc = f->pc, sp = f->sp, r, target = 0, from = 0;
  script_loc_t loc;
  int jumps = 0;
  uint8_t *p;
#if SCRIPT_THREADED
#define SCRIPT_CASE(name) op_##name
#define SCRIPT_NEXT()                 \
  do {                                \
    if (TRACE || pc > whole) goto at_edge; \
    p = c + pc;                       \
    goto *labels[*p];                 \
  } while (0)
  static void *labels[256];
  static std::atomic<bool> ready{false};
  if (!ready.load(std::memory_order_acquire)) {
    std::fill(std::begin(labels), std::end(labels), &&slow);
#define SCRIPT_LABEL(name) labels[SCRIPT_OP_##name] = &&op_##name;
    SCRIPT_INLINE_OPS(SCRIPT_LABEL)
#undef SCRIPT_LABEL
    ready.store(true, std::memory_order_release);
  }
  SCRIPT_NEXT();
at_edge:
  if (edge<TRACE>(f, pc, sp, level, r)) return r;
  p = c + pc;
  goto *labels[*p];
#else
#define SCRIPT_CASE(name) case SCRIPT_OP_##name
#define SCRIPT_NEXT() continue
  for (;;) {
    if ((TRACE || pc > whole) && edge<TRACE>(f, pc, sp, level, r)) return r;
    p = c + pc;
    switch (*p) {
#endif
#define SCRIPT_BINOP(name, expr)                  \
  SCRIPT_CASE(name) : {                           \
    if (sp < 2) goto slow;                        \
    const int32_t b = st[--sp], a = st[sp - 1];   \
    st[sp - 1] = (expr);                          \
    pc += 1;                                      \
    SCRIPT_NEXT();                                \
  }
#define SCRIPT_PUSHK(name, size, value)           \
  SCRIPT_CASE(name) : {                           \
    if (sp >= SCRIPT_STACK) goto slow;            \
    st[sp++] = (value);                           \
    pc += size;                                   \
    SCRIPT_NEXT();                                \
  }
    SCRIPT_CASE(END) : {
      f->pc = len;
      f->sp = sp;
      return result_of(f);
    }
    SCRIPT_CASE(JMP) : {
      pc = (int32_t)script_u24(p + 1);
      if (jumped(jumps)) {
        f->pc = pc;
        f->sp = sp;
        return SCRIPT_YIELD;
      }
      SCRIPT_NEXT();
    }
    SCRIPT_CASE(JZ) : {
      if (sp < 1) goto slow;
      if (st[--sp] != 0) {
        pc += 4;
        SCRIPT_NEXT();
      }
      target = (int32_t)script_u24(p + 1);
      from = pc;
      goto take;
    }
    SCRIPT_BINOP(ADD, (int32_t)((uint32_t)a + (uint32_t)b))
    SCRIPT_BINOP(SUB, (int32_t)((uint32_t)a - (uint32_t)b))
    SCRIPT_BINOP(MUL, (int32_t)((uint32_t)a * (uint32_t)b))
    SCRIPT_BINOP(MOD, b == 0 || (a == INT_MIN && b == -1) ? 0 : a % b)
    SCRIPT_BINOP(EQ, (int32_t)(a == b))
    SCRIPT_BINOP(NE, (int32_t)(a != b))
    SCRIPT_BINOP(GE, (int32_t)(a >= b))
    SCRIPT_BINOP(GT, (int32_t)(a > b))
    SCRIPT_BINOP(LE, (int32_t)(a <= b))
    SCRIPT_BINOP(LT, (int32_t)(a < b))
    SCRIPT_BINOP(OR, (int32_t)(a || b))
    SCRIPT_BINOP(AND, (int32_t)(a && b))
    SCRIPT_CASE(DIV) : {
      if (sp < 2 || st[sp - 1] == 0) goto slow;  // division by zero is reported there
      const int32_t b = st[--sp], a = st[sp - 1];
      st[sp - 1] = a == INT_MIN && b == -1 ? INT_MIN : a / b;
      pc += 1;
      SCRIPT_NEXT();
    }
    SCRIPT_CASE(NOT) : {
      if (sp < 1) goto slow;
      st[sp - 1] = st[sp - 1] == 0;
      pc += 1;
      SCRIPT_NEXT();
    }
    SCRIPT_CASE(POP) : {
      if (sp < 1 || p[1] >= SCRIPT_REGS) goto slow;
      rg[p[1]] = st[--sp];
      pc += 2;
      SCRIPT_NEXT();
    }
    SCRIPT_CASE(PUSH) : {
      if (sp >= SCRIPT_STACK || p[1] >= SCRIPT_REGS) goto slow;
      // The two commonest sequences of a loop, done at once where no trace
      // lists them one by one and both their pushes fit: they leave the
      // stack, below and above sp, as the four instructions would.
      if (!TRACE && pc <= whole && sp + 2 <= SCRIPT_STACK) {
        // PUSH r; PUSH8 k; ADD; POP s
        if (p[2] == SCRIPT_OP_PUSH8 && p[4] == SCRIPT_OP_ADD && p[5] == SCRIPT_OP_POP && p[6] < SCRIPT_REGS) {
          const int32_t v = (int32_t)((uint32_t)rg[p[1]] + p[3]);
          st[sp] = v;
          st[sp + 1] = p[3];
          rg[p[6]] = v;
          pc += 7;
          SCRIPT_NEXT();
        }
        // PUSH r; PUSH32 k; a comparison; JZ t
        if (p[2] == SCRIPT_OP_PUSH32 && p[7] >= SCRIPT_OP_EQ && p[7] <= SCRIPT_OP_LT && len - pc >= 12 &&
            p[8] == SCRIPT_OP_JZ) {
          const int32_t a = rg[p[1]], b = script_i32(p + 3), v = compare(p[7], a, b);
          st[sp] = v;
          st[sp + 1] = b;
          if (v != 0) {
            pc += 12;
            SCRIPT_NEXT();
          }
          target = (int32_t)script_u24(p + 9);
          from = pc + 8;
          goto take;
        }
      }
      st[sp++] = rg[p[1]];
      pc += 2;
      SCRIPT_NEXT();
    }
    SCRIPT_PUSHK(PUSH8, 2, p[1])
    SCRIPT_PUSHK(PUSH16, 3, (int32_t)script_u16(p + 1))
    SCRIPT_PUSHK(PUSH24, 4, (int32_t)script_u24(p + 1))
    SCRIPT_PUSHK(PUSH32, 5, script_i32(p + 1))
    take : {  // a JZ that jumps from pc from to target; a jump back counts
      pc = target;
      if (target <= from && jumped(jumps)) {
        f->pc = pc;
        f->sp = sp;
        return SCRIPT_YIELD;
      }
      SCRIPT_NEXT();
    }
#if !SCRIPT_THREADED
    default:
#endif
    slow : {
      f->pc = pc + SCRIPT_OPS[*p].size;
      f->sp = sp;
      if (step(f, p, pc, loc, jumps, r)) return r;
      pc = f->pc;
      sp = f->sp;
      SCRIPT_NEXT();
    }
#if !SCRIPT_THREADED
    }
  }
#endif
#undef SCRIPT_PUSHK
#undef SCRIPT_BINOP
#undef SCRIPT_NEXT
#undef SCRIPT_CASE
}

// The local player stands in for a missing this: only in a local game, where
// the one user is the player; on a server every user is an account.
entity_t *lone_user() {
  if (main_server || world.header.magic[0] != '#' || world.user.size() != 1 || !world.user[0]) return nullptr;
  return &world.user[0]->ent;
}

void fill_frame(script_ctx_t *f, int32_t context, uint8_t *code, int32_t len, int32_t file, entity_t *self,
                entity_t *opponent) {
  *f = script_ctx_t{};
  f->ctx = context;
  f->code = code;
  f->len = len;
  f->file = file;
  f->self = self;
  f->opponent = opponent;
  int i = frame_index(f);
  if (i > 0) std::copy_n(script_frames[i - 1].registers, SCRIPT_REGS, f->registers);
  if (self) {
    f->registers['x' - 'a'] = self->x;
    f->registers['y' - 'a'] = self->y;
    f->registers['z' - 'a'] = self->dir;
  }
  int event = (context >> 3) & 31;
  if ((context & 7) == SCRIPT_CTX_OBJECT && (event == SCRIPT_EV_ONSELL || event == SCRIPT_EV_ONBUY))
    if (const world_object_t *o = world_object(context >> 8)) {
      f->registers[0] = o->price;
      f->registers[1] = o->trade;
    }
}

}  // namespace

void script_push(script_ctx_t *frame, int32_t value) {
  if (frame)
    push(frame, value);
  else if (main_trace >= 1)
    script_error(nullptr, "stack overflow (attempt)");
}

int32_t script_pop(script_ctx_t *frame) {
  if (frame) return pop(frame);
  if (main_trace >= 1) script_error(nullptr, "stack underflow (attempt)");
  return 0;
}

int32_t script_exec(script_ctx_t *frame) {
  if (!frame || !frame->code) return SCRIPT_ERROR;
  std::lock_guard<std::recursive_mutex> lock(state_lock);
  if (frame->wait == 2) frame->wait = 0;
  if (frame->wait != 0 || (frame->wake != 0 && ticks_before(ticks_now(), frame->wake))) return SCRIPT_YIELD;
  // Once passed, a wake time is spent: an old one must not come round again
  // when the clock wraps.
  frame->wake = 0;
  exec_scope scope(frame);
  const int level = main_trace;
  if (level >= 1) script_trace_run(frame);
  return level >= 2 ? run<true>(frame, level) : run<false>(frame, 0);
}

int32_t script_run(int32_t context, uint8_t *code, int32_t len, int32_t file, entity_t *self, entity_t *opponent) {
  if (!code || len < 1) return SCRIPT_ERROR;
  std::lock_guard<std::recursive_mutex> lock(state_lock);
  // Inside a chain that exit is ending nothing more runs, and the frames of
  // its running scripts are never reused.
  if (chain.exited) return SCRIPT_EXIT;
  if (!self) self = lone_user();
  script_ctx_t *f;
  if (script_depth > 0 && script_frames[script_depth - 1].code == code && script_frames[script_depth - 1].self == self &&
      !script_frames[script_depth - 1].running) {
    f = &script_frames[script_depth - 1];
  } else {
    if (script_depth >= SCRIPT_FRAMES) {
      script_error(nullptr, "too many recursions");
      return SCRIPT_ERROR;
    }
    f = &script_frames[script_depth];
    fill_frame(f, context, code, len, file, self, opponent);
    script_depth++;
  }
  int own = frame_index(f);
  script_quiet = 0;
  int32_t r = script_exec(f);
  if (r != SCRIPT_YIELD && script_depth > own) pop_frames(own);
  return r;
}

void script_drop(int depth) {
  std::lock_guard<std::recursive_mutex> lock(state_lock);
  depth = std::max(depth, 0);
  // A running frame is never dropped: its script_exec still uses it.
  for (int i = depth; i < script_depth; i++)
    if (script_frames[i].running) depth = i + 1;
  if (depth < script_depth) pop_frames(depth);
}

void script_sleep(script_ctx_t *frame, uint32_t ms) {
  uint32_t wake = ticks_now() + ms;
  frame->wake = wake ? wake : 1;  // 0 is no wake time
}

bool script_exiting() { return chain.exited; }

int32_t script_exit() {
  if (chain.active > 0) {
    if (script_depth > chain.floor) pop_frames(chain.floor);
    chain.exited = true;
  }
  return SCRIPT_EXIT;
}
