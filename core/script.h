// The script machine: call frames on one process-wide stack of 32, the
// bytecode interpreter with its in-place name resolution, the commands it
// dispatches to, and the error and trace output.
//
// Locking: the frame stack, in-place rewriting and everything scripts change
// are guarded by the world state's recursive mutex (state_lock, state.h).
// script_run, script_exec, script_drop and the attribute operations take it
// themselves.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

struct entity_t;

// Results that are not ordinary values; a result is ordinary when, as a
// signed i32, it is greater than SCRIPT_YIELD.
constexpr int32_t SCRIPT_ERROR = (int32_t)0x80000001;
constexpr int32_t SCRIPT_EXIT = (int32_t)0x80000002;
constexpr int32_t SCRIPT_YIELD = (int32_t)0x80000003;
inline bool script_ordinary(int32_t r) { return r > SCRIPT_YIELD; }

// Context kinds, bits 0-2 of a context id.
enum {
  SCRIPT_CTX_CUTSCENE = 0,
  SCRIPT_CTX_TIMER = 1,
  SCRIPT_CTX_ATTR = 2,
  SCRIPT_CTX_ACTION = 3,
  SCRIPT_CTX_NPC = 4,
  SCRIPT_CTX_OBJECT = 5,
  SCRIPT_CTX_QUEST = 6,
  SCRIPT_CTX_EVENT = 7,
};

// Event numbers, bits 3-7 of a context id; scripts that are not events use 0.
enum {
  SCRIPT_EV_ONCLICK = 0,
  SCRIPT_EV_ONTOUCH = 1,
  SCRIPT_EV_ONLEAVE = 2,
  SCRIPT_EV_ONAPPROACH = 3,
  SCRIPT_EV_ONACTION1 = 4,   // to onaction9 = 12
  SCRIPT_EV_ONUSING1 = 13,   // to onusing3 = 15
  SCRIPT_EV_ONTIMER = 16,
  SCRIPT_EV_ONSELL = 17,
  SCRIPT_EV_ONBUY = 18,
};

constexpr int32_t script_context(int32_t index, int32_t event, int32_t kind) {
  return (int32_t)((uint32_t)index << 8) | (event << 3) | kind;
}

constexpr int SCRIPT_FRAMES = 32;
constexpr int SCRIPT_STACK = 128;
constexpr int SCRIPT_REGS = 26;  // a to z

// One call frame.
struct script_ctx_t {
  entity_t *self = nullptr;  // "this": the entity the script acts on
  entity_t *opponent = nullptr;
  uint8_t *code = nullptr;   // rewritten in place as names resolve
  int32_t len = 0;
  int32_t file = 0;          // game file whose string table names resolve in
  int32_t sp = 0;
  int32_t pc = 0;
  int32_t registers[SCRIPT_REGS] = {};
  int32_t stack[SCRIPT_STACK] = {};
  int32_t ctx = 0;           // context id
  int32_t actor = -1;
  int wait = 0;              // 0 running, 1 until a chooser, dialog or cutscene ends, 2 waitnpc
  uint32_t wake = 0;         // main_ticks before which the frame does not run; 0 none
  bool running = false;      // inside script_exec: never resumed by a nested run
};

// The run's locals that commands read: the map coordinate set by PUSHMAP
// (map index, tile x, y), lost across a yield.
struct script_loc_t {
  int32_t map = 0, x = 0, y = 0;
};

extern script_ctx_t script_frames[SCRIPT_FRAMES];
// Frames in use; the top frame is script_frames[script_depth - 1].
extern int script_depth;
// Silences error reports after one found no frame; cleared by script_run.
extern int script_quiet;
// Where reports and traces go, one whole line per write; stdout when none.
extern FILE *script_sink;

// Runs one frame from its pc until END, the end of the code, a yield, an
// exit or an error. Locks.
int32_t script_exec(script_ctx_t *frame);
// Pushes a frame for code and runs it, or resumes the top frame when it has
// the same code and this and is not running. Locks.
int32_t script_run(int32_t context, uint8_t *code, int32_t len, int32_t file, entity_t *self, entity_t *opponent);
void script_push(script_ctx_t *frame, int32_t value);
int32_t script_pop(script_ctx_t *frame);
// Makes the frame wait ms milliseconds from now (delay).
void script_sleep(script_ctx_t *frame, uint32_t ms);
// Drops the frames at and above depth: for callers that never resume a run
// that yielded (formulas, handlers, registration, set-up, a stopped cutscene).
// Locks.
void script_drop(int depth);
// Ends every run of the running chain of nested runs (exit): frames below
// the chain stay, a timer job's chain ends that job only. SCRIPT_EXIT.
int32_t script_exit();
// True while the running chain is being ended by exit: a caller that starts
// several nested runs stops starting them.
bool script_exiting();

// --- Commands and attributes (script_cmd.cpp) -------------------------------

// Runs command cmd (5 to 42) with argc arguments on the frame's stack; pc is
// already past the command byte. 0 to go on, or SCRIPT_EXIT / SCRIPT_YIELD to
// return from script_exec at once.
int32_t script_cmd(script_ctx_t *frame, int cmd, int argc, const script_loc_t &loc);
// Sets attribute index of an entity (global kinds: of the world), clamped,
// recomputing formulas and running the change handler. Locks.
void script_set_attr(entity_t *e, int32_t index, int32_t value);
int32_t script_get_attr(entity_t *e, int32_t index);

// --- Reports and trace (script_trace.cpp) -----------------------------------

// An error report with the call stack, printed only with verbose output.
void script_error(const script_ctx_t *frame, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
// The description of a context id, e.g. "object #0012 onclick".
std::string script_ctx_name(int32_t id);
// One trace line listing the instruction at p = code + pc of code of length
// len, names from game file file's string table (none when file is -1).
void script_disasm(int32_t pc, int32_t len, int file, const uint8_t *p);
// The trace of script_exec: the run header, and per instruction the
// registers with the stack (level 3) and the listing (level 2).
void script_trace_run(const script_ctx_t *frame);
void script_trace_step(const script_ctx_t *frame, int level);
// Command names 5 to 42, none outside.
const char *script_cmd_name(int cmd);
// Bytes below 0x20 and 0x7F of a name as \xNN.
std::string script_escape(const char *name);
