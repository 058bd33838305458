// The script machine on the fuzzer's bytes as bytecode, in the demo game's
// world with a user as this, from an exact copy (names are resolved in
// place); every 16th run traces at full level so that the listing reads
// the code too. The frame stack is dropped after each run.
#include <memory>
#include <mutex>

#include "fuzz.h"
#include "platform.h"
#include "script.h"
#include "state.h"
#include "world.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const bool loaded = fuzz_load(fuzz_game());
  static int32_t self = loaded ? user_add("fuzz", nullptr, nullptr, nullptr) : -1;
  static unsigned runs = 0;
  if (self < 0 || size == 0 || size > 1 << 16) return 0;
  std::unique_ptr<uint8_t[]> code(new uint8_t[size]);
  std::copy(data, data + size, code.get());
  main_trace = runs++ % 16 == 0 ? 3 : 0;
  {
    std::lock_guard<std::recursive_mutex> g(state_lock);
    entity_t *e = &world.user[(size_t)self]->ent;
    script_run(script_context(0, 0, SCRIPT_CTX_ACTION), code.get(), (int32_t)size, 0, e, nullptr);
  }
  script_drop(0);
  ticks_set(ticks_now() + 1000);  // past any delay
  return 0;
}
