// The player's start-up and frame pacing, on the real orvp with SDL's dummy
// drivers at 320 x 240: the time from process start to the first presented
// frame, and the interval between presented frames of an idle screen at 60
// fps (a game whose frames take 1000 / 60 = 16 ms). Frames are timed by the
// files the dummy driver saves for each present, which adds its own write
// (about 230 KB) to every frame.
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>
#include <vector>

#include "gamefile.h"
#include "orvp_proc.h"

namespace {

double file_time_ms(const std::string &path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return NAN;
  return st.st_mtim.tv_sec * 1e3 + st.st_mtim.tv_nsec / 1e6;
}

double now_ms() {
  timespec t;
  clock_gettime(CLOCK_REALTIME, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

}  // namespace

int main() {
  constexpr int RUNS = 5, FRAMES = 120;
  std::vector<double> first;
  for (int run = 0; run < RUNS; run++) {
    orvp_proc p;
    gf::builder g;
    g.hdr[39] = 60;
    g.write(p.home / "game.orv");
    double start = now_ms();
    if (!p.spawn({p.home / "game.orv"}) || !p.wait_frames(1)) {
      fprintf(stderr, "orvp did not present a frame\n");
      return 1;
    }
    first.push_back(file_time_ms(p.frame_path(1)) - start);
    if (run == RUNS - 1) {
      p.wait_frames(FRAMES + 1);
      p.stop();
      std::vector<double> iv;
      for (int i = 2; i <= FRAMES + 1; i++)
        iv.push_back(file_time_ms(p.frame_path(i)) - file_time_ms(p.frame_path(i - 1)));
      double mean = 0, var = 0;
      for (double d : iv) mean += d;
      mean /= (double)iv.size();
      for (double d : iv) var += (d - mean) * (d - mean);
      std::sort(iv.begin(), iv.end());
      printf(
          "frame interval at 60 fps (%d frames): mean %.2f ms, jitter (std dev) %.2f ms, min %.2f, median %.2f, max "
          "%.2f ms\n",
          FRAMES, mean, std::sqrt(var / (double)iv.size()), iv.front(), iv[iv.size() / 2], iv.back());
    } else {
      p.stop();
    }
  }
  std::sort(first.begin(), first.end());
  printf("process start to first presented frame (%d runs): median %.1f ms, min %.1f ms, max %.1f ms\n", RUNS,
         first[first.size() / 2], first.front(), first.back());
  return 0;
}
