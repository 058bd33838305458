/*
 * Fakes script runs for tests by logging each call first and then letting script_result, if set,
 * choose the answer.
 */
#include "script_double.h"

int script_depth = 0;
std::vector<script_call> script_calls;
std::function<int32_t(const script_call &)> script_result;

void script_double_reset() {
  script_depth = 0;
  script_calls.clear();
  script_result = nullptr;
}

int32_t script_run(int32_t context, uint8_t *code, int32_t len, int32_t file, entity_t *self, entity_t *) {
  // The values are copied before script_result runs, since it may change self; a null self gives
  // an empty list.
  script_call c{context, code, len, file, self, self ? self->values : std::vector<int32_t>{}};
  script_calls.push_back(c);
  int32_t v = script_result ? script_result(c) : 0;
  if (v == SCRIPT_YIELD) script_depth++;
  return v;
}
