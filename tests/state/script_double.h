// A stand-in for the script machine: script_run answers with values the test
// chooses and records every call, with a copy of its entity's values.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "script.h"
#include "state.h"

struct script_call {
  int32_t context;
  const uint8_t *code;
  int32_t len;
  int32_t file;
  entity_t *self;
  std::vector<int32_t> values;  // self's values when the run began
};

extern std::vector<script_call> script_calls;
// The result of each run; 0 when unset. A yield leaves a frame behind, as
// the machine does, by raising script_depth.
extern std::function<int32_t(const script_call &)> script_result;

void script_double_reset();
