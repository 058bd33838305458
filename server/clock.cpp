// The server clock: main_ticks counts milliseconds on the monotonic clock,
// so a step of the wall clock never stalls or fires timers; the current
// second, for log lines and user times, comes from the wall clock.
#include <time.h>

#include <atomic>

#include "platform.h"
#include "server.h"

namespace {

timespec started{};
// Written by the main thread, read by every thread that logs.
std::atomic<uint64_t> now_sec{0};

}  // namespace

void server_clock_start() {
  clock_gettime(CLOCK_MONOTONIC, &started);
  ticks_set(0);
  now_sec = (uint64_t)time(nullptr);
}

void server_clock_read() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  int64_t ms = (int64_t)(t.tv_sec - started.tv_sec) * 1000 + (t.tv_nsec - started.tv_nsec) / 1000000;
  ticks_set((uint32_t)ms);  // wraps after 49 days; comparisons are wrap-safe
  now_sec = (uint64_t)time(nullptr);
}

uint64_t server_now() {
  uint64_t s = now_sec;
  return s ? s : (uint64_t)time(nullptr);
}
