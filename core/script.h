// The script machine's entry point as the rest of the engine calls it.
#pragma once

#include <cstdint>

struct entity_t;

// Results that are not ordinary values; a result is ordinary when, as a
// signed i32, it is greater than SCRIPT_YIELD.
constexpr int32_t SCRIPT_ERROR = (int32_t)0x80000001;
constexpr int32_t SCRIPT_EXIT = (int32_t)0x80000002;
constexpr int32_t SCRIPT_YIELD = (int32_t)0x80000003;

// Frames in use on the machine's stack. A caller that never resumes a
// yielded run drops its frame by restoring the depth it saw before the run.
extern int script_depth;

// Runs code (rewritten in place as names resolve) with context id
// (index << 8) | (event << 3) | kind, or resumes it when its frame is on top.
int32_t script_run(int32_t context, uint8_t *code, int32_t len, int32_t file, entity_t *self, entity_t *opponent);
