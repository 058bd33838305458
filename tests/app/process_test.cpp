// The real orvp process on SDL's dummy drivers: exit codes, usage, log
// lines, signals and frame pacing.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "capture.h"
#include "gamefile.h"
#include "main.h"
#include "orvp_proc.h"
#include "player_test.h"

namespace {

std::string usage() { return output_of(0, main_usage); }

TEST(Process, UsageExitsWith0) {
  // Help in each spelling, and an unknown option, print the usage alone.
  for (const char *arg : {"--help", "-h", "-?", "-x", "-vL"}) {
    orvp_run_t r = orvp_run({arg});
    EXPECT_EQ(r.code, 0) << arg;
    EXPECT_EQ(r.out, usage()) << arg;
    EXPECT_EQ(r.err, "") << arg;
  }
}

TEST(Process, SdlFailureIsFatal) {
  orvp_proc p;
  ASSERT_TRUE(p.spawn({}, {"SDL_VIDEODRIVER=no-such-driver"}));
  EXPECT_EQ(p.wait(), 1);
  EXPECT_EQ(p.err(), "orvp: Unable to initialize SDL\r\n");
  EXPECT_EQ(p.frames(), 0);
}

TEST(Process, SignalsQuitInOrder) {
  // A missing game opens the game chooser; SIGTERM and SIGINT both reach
  // the frame loop as a quit.
  for (int sig : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(sig);
    orvp_proc p;
    ASSERT_TRUE(p.spawn({"-v", p.home / "missing.orv"}));
    ASSERT_TRUE(p.wait_frames(2)) << p.err();
    EXPECT_EQ(p.stop(sig), 0);
    std::string out = p.out();
    EXPECT_TRUE(out.starts_with(output_of(0, main_banner))) << out;
    EXPECT_NE(out.find("orvp: configuration loaded\r\n"), std::string::npos) << out;
    EXPECT_TRUE(out.ends_with("orvp: quitting...\r\norvp: done.\r\n")) << out;
    EXPECT_EQ(p.err(), "");
    // The window has the size config.json asks for.
    int w = 0, h = 0;
    EXPECT_FALSE(load_image(p.frame_path(1), &w, &h).empty());
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 240);
  }
}

TEST(Process, ScriptTraceLine) {
  orvp_proc p;
  ASSERT_TRUE(p.spawn({"-TT"}));
  ASSERT_TRUE(p.wait_frames(1));
  EXPECT_EQ(p.stop(), 0);
  EXPECT_EQ(p.out(), output_of(0, main_banner) + "orvp: script trace enabled, level 2\r\n");
}

TEST(Process, FramesArePacedAtTheGamesFps) {
  // fps 10: a frame every 100 ms, counted from the start of each frame.
  orvp_proc p;
  gf::builder g;
  g.hdr[39] = 10;
  ASSERT_TRUE(g.write(p.home / "game.orv"));
  ASSERT_TRUE(p.spawn({p.home / "game.orv"}));
  ASSERT_TRUE(p.wait_frames(1));
  int first = p.frames();
  auto start = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(2));
  int frames = p.frames() - first;
  double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(p.stop(), 0);
  EXPECT_GE(frames, (int)(secs * 10) - 3);
  EXPECT_LE(frames, (int)(secs * 10) + 2);
}

}  // namespace
