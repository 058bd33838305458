// The server's own entry to the script machine: a look at the running
// stack, kept for debugging sessions; nothing in the server calls it.
#include <mutex>

#include "platform.h"
#include "script.h"
#include "server.h"
#include "state.h"

int32_t script_peek() {
  std::lock_guard<std::recursive_mutex> lock(state_lock);
  const script_ctx_t *f = script_depth > 0 ? &script_frames[script_depth - 1] : nullptr;
  if (f && f->sp > 0 && f->sp <= SCRIPT_STACK) return f->stack[f->sp - 1];
  if (main_trace >= 1) script_error(f, "stack underflow (attempt)");
  return 0;
}
