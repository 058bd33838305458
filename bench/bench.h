// Timing and memory figures shared by the benchmark programs.
#pragma once

#include <sys/resource.h>

#include <chrono>

using clk = std::chrono::steady_clock;

inline double ms_since(clk::time_point t) {
  return std::chrono::duration<double, std::milli>(clk::now() - t).count();
}

// Seconds that f takes to run.
template <class F>
double seconds(F f) {
  auto t0 = clk::now();
  f();
  return std::chrono::duration<double>(clk::now() - t0).count();
}

// Peak resident set of the process so far, in KiB.
inline long peak_rss_kb() {
  struct rusage ru;
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_maxrss;
}
