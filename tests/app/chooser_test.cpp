// The script chooser's hooks: start, stop, the forgotten wait, and what it
// does with the game view's events.
#include <thread>

#include "chooser.h"
#include "effectq.h"
#include "main.h"
#include "player_test.h"
#include "world.h"

namespace {

struct Chooser : player_test {
  void SetUp() override {
    player_test::SetUp();
    world.chr.resize(2);
    chooser_stop();
  }
  void TearDown() override {
    chooser_stop();
    player_test::TearDown();
  }
};

TEST_F(Chooser, StartAndStop) {
  // An index the game has no chooser for changes nothing.
  int flag = 7;
  int32_t regs[26] = {};
  for (int n : {-1, 2, 1 << 30}) {
    chooser_start(n, &flag, regs);
    EXPECT_EQ(chooser_cur, -1) << n;
    EXPECT_EQ(flag, 7) << n;
  }
  chooser_start(1, &flag, regs);
  EXPECT_EQ(chooser_cur, 1);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(chooser_ctx, regs);
  chooser_stop();
  EXPECT_EQ(chooser_cur, -1);
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(chooser_ctx, nullptr);
  // Stopped once, the flag is forgotten: a second stop leaves it alone.
  flag = 5;
  chooser_stop();
  EXPECT_EQ(flag, 5);
  // Without a flag or context.
  chooser_start(0, nullptr, nullptr);
  EXPECT_EQ(chooser_cur, 0);
  chooser_stop();
}

TEST_F(Chooser, AForgottenWaitIsNotWritten) {
  int flag = 0;
  chooser_start(0, &flag, nullptr);
  ui_forget_wait(&flag);
  flag = 9;
  chooser_stop();
  EXPECT_EQ(flag, 9);
  EXPECT_EQ(chooser_cur, -1);
}

TEST_F(Chooser, FromATimerThreadItStartsWithTheNextFrame) {
  int flag = 0;
  std::thread([&] { chooser_start(1, &flag, nullptr); }).join();
  EXPECT_EQ(flag, 1);  // the script waits at once
  EXPECT_EQ(chooser_cur, -1);
  effectq_drain();
  EXPECT_EQ(chooser_cur, 1);
  chooser_stop();
  EXPECT_EQ(flag, 0);
}

TEST_F(Chooser, EventsAreConsumedAndNothingIsDrawn) {
  osk_enabled = 3;
  main_event = {};
  main_event.type = SDL_KEYUP;
  EXPECT_EQ(chooser_event(), 1);
  EXPECT_EQ(osk_enabled, 3);
  main_event.type = SDL_KEYDOWN;
  EXPECT_EQ(chooser_event(), 1);
  EXPECT_EQ(osk_enabled, 2);
  SDL_Rect r{0, 0, 10, 10};
  EXPECT_EQ(chooser_render(&r), 1);
  main_foreground = 0;
  EXPECT_EQ(chooser_render(&r), 0);
  main_foreground = 1;
  osk_enabled = 0;
}

}  // namespace
