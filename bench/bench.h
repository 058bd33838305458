// Timing and memory figures shared by the benchmark programs.
#pragma once

#include <sys/resource.h>

#include <algorithm>
#include <chrono>

using clk = std::chrono::steady_clock;

inline double ms_since(clk::time_point t) {
  return std::chrono::duration<double, std::milli>(clk::now() - t).count();
}

// Best of rounds runs of fn, in milliseconds.
template <class F>
double best_ms(int rounds, F fn) {
  double best = 1e30;
  for (int i = 0; i < rounds; i++) {
    clk::time_point t = clk::now();
    fn();
    best = std::min(best, ms_since(t));
  }
  return best;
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
