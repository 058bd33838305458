// Timer jobs on a settable clock: the polling path run step by step, and
// real job threads started, stopped and joined.
#include <dirent.h>

#include <chrono>
#include <thread>

#include "../script/fixture.h"
#include "capture.h"
#include "cron.h"
#include "test_platform.h"

namespace {

const char *const COUNT = "PUSHA count\nPUSH8 1\nADD\nPOPA count";

struct CronTest : ScriptTest {
  void SetUp() override {
    ScriptTest::SetUp();
    // A thread sanitizer starts a thread of its own with the first thread
    // a program makes: let that be done before any count is taken.
    std::thread([] {}).join();
  }
  void TearDown() override {
    cron_stop();
    cron_nothreads = false;
    ScriptTest::TearDown();
  }
  // The base game with timers of the given intervals and scripts.
  void game(const std::vector<std::pair<uint32_t, std::string>> &timers) {
    add_base();
    sa::timers(g, timers);
    load();
  }
  // Polls at every clock value from..to in steps.
  static void poll_until(uint32_t from, uint32_t to, uint32_t step) {
    for (uint32_t t = from; ticks_before(t, to + 1); t += step) {
      ticks_set(t);
      cron_poll();
    }
  }
  static int tasks() {
    int n = 0;
    DIR *d = opendir("/proc/self/task");
    while (dirent *e = d ? readdir(d) : nullptr) n += e->d_name[0] != '.';
    if (d) closedir(d);
    return n;
  }
  // A joined thread can stay listed for a moment while the kernel reaps
  // it: the count after waiting (bounded) for it to reach want.
  static int tasks_after_join(int want) {
    int n = tasks();
    for (int i = 0; i < 200 && n != want; i++) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      n = tasks();
    }
    return n;
  }
};

TEST_F(CronTest, AddRefusesBadArgumentsAndDuplicates) {
  game({});
  cron_nothreads = true;
  bytes c = code("END");
  std::vector<bytes> codes(17, c);
  EXPECT_EQ(cron_add(1, nullptr, 1, 0, nullptr, nullptr, 10), -1);
  EXPECT_EQ(cron_add(1, c.data(), 0, 0, nullptr, nullptr, 10), -1);
  EXPECT_EQ(cron_add(1, c.data(), 1, 0, nullptr, nullptr, -1), -1);
  EXPECT_EQ(cron_add(1, c.data(), 1, 0, nullptr, nullptr, 600001), -1);
  EXPECT_EQ(cron_add(1, c.data(), 1, 0, nullptr, nullptr, 600000), 0);
  EXPECT_EQ(cron_add(1, c.data(), 1, 0, nullptr, nullptr, 5), 1);  // the same code: nothing added
  for (int i = 1; i < 16; i++) EXPECT_EQ(cron_add(1, codes[(size_t)i].data(), 1, 0, nullptr, nullptr, 5), i);
  EXPECT_EQ(cron_add(1, codes[16].data(), 1, 0, nullptr, nullptr, 5), -1);  // 16 at most
  EXPECT_EQ(cron_count, 16);
  cron_stop();
  EXPECT_EQ(cron_count, 0);
  EXPECT_TRUE(cron_jobs.empty());
}

TEST_F(CronTest, StartTakesTimersOnlyAndOnce) {
  game({{0, COUNT}, {1000, COUNT}, {250, "END"}});
  cron_nothreads = true;
  cron_start();
  cron_start();
  EXPECT_EQ(cron_count, 2);
  EXPECT_EQ(cron_jobs[0]->frame.ctx, script_context(1, 0, SCRIPT_CTX_TIMER));
  EXPECT_EQ(cron_jobs[1]->interval, 250);
}

TEST_F(CronTest, AJobTakesItsEntitysPositionAsRegisters) {
  game({});
  cron_nothreads = true;
  bytes c = code("END");
  entity_t e = entity();
  e.x = 12, e.y = 34, e.dir = 5;
  ASSERT_EQ(cron_add(1, c.data(), (int32_t)c.size(), 0, &e, nullptr, 100), 0);
  const script_ctx_t &f = cron_jobs[0]->frame;
  EXPECT_EQ(f.registers['x' - 'a'], 12);
  EXPECT_EQ(f.registers['y' - 'a'], 34);
  EXPECT_EQ(f.registers['z' - 'a'], 5);
  EXPECT_EQ(f.actor, -1);
}

// Two timers, 100 and 250 ms, polled every 10 ms for a second: the first
// runs at once, then at every whole interval.
TEST_F(CronTest, PolledTimersRunAtEveryInterval) {
  add_base();
  g.attrs(0, 0, {}, {sa::attr(g, 3, "slow")});
  sa::timers(g, {{100, COUNT}, {250, "PUSHA slow\nPUSH8 1\nADD\nPOPA slow"}});
  load();
  cron_nothreads = true;
  cron_start();
  poll_until(0, 990, 10);
  EXPECT_EQ(global("count"), 10);
  EXPECT_EQ(global("slow"), 4);
  EXPECT_EQ(script_depth, 0);
}

// Each run starts from the first instruction with the registers kept.
TEST_F(CronTest, RunsRestartWithTheirRegisters) {
  game({{1000, "PUSH a\nPUSH8 1\nADD\nPOP a\nPUSH a\nPOPA count"}});
  cron_nothreads = true;
  cron_start();
  poll_until(0, 2000, 500);
  EXPECT_EQ(global("count"), 3);
  EXPECT_EQ(cron_jobs[0]->frame.pc, 0);
  EXPECT_EQ(cron_jobs[0]->frame.sp, 0);
}

TEST_F(CronTest, ALateRunIsReportedAndMissedRunsAreSkipped) {
  game({{1000, COUNT}});
  cron_nothreads = true;
  cron_start();
  EXPECT_EQ(output_of(1, [] { cron_poll(); }), "");
  ticks_set(3500);
  EXPECT_EQ(output_of(1, [] { cron_poll(); }), "test: cron job timer1000 run too long\r\n");
  EXPECT_EQ(cron_jobs[0]->next, 4000u);
  EXPECT_EQ(global("count"), 2);
  ticks_set(3999);
  EXPECT_EQ(output_of(0, [] { cron_poll(); }), "");
  EXPECT_EQ(global("count"), 2);
}

// exit, an error or a one-shot run ends a job; the poll that sees it
// removes it, and a job waiting on a delay stays.
TEST_F(CronTest, EndedJobsAreRemoved) {
  game({{100, "CALL exit"}, {100, "BYTES FF"}, {100, "PUSH8 50\nCALL delay\nEND"}});
  cron_nothreads = true;
  cron_start();
  ASSERT_EQ(cron_count, 3);
  bytes once = code(COUNT);
  ASSERT_EQ(cron_add(1, once.data(), (int32_t)once.size(), 0, nullptr, nullptr, 0), 3);
  int depth = script_depth;
  cron_poll();
  EXPECT_EQ(script_depth, depth);  // a job's exit ends that job only
  EXPECT_EQ(global("count"), 1);
  ASSERT_EQ(cron_count, 1);
  EXPECT_EQ(cron_jobs[0]->frame.ctx, script_context(2, 0, SCRIPT_CTX_TIMER));
  // Freeing a job tells the UI to forget its wait field.
  test_forgotten.clear();
  int *wait = &cron_jobs[0]->frame.wait;
  cron_stop();
  EXPECT_EQ(test_forgotten, std::vector<int *>{wait});
}

TEST_F(CronTest, AClockAboutToWrap) {
  game({{1000, COUNT}});
  cron_nothreads = true;
  ticks_set(0xFFFFFF00u);
  cron_start();
  cron_poll();
  EXPECT_EQ(cron_jobs[0]->next, 0xFFFFFF00u + 1000u);
  ticks_set(0xFFFFFFFFu);
  cron_poll();
  ticks_set(0);
  cron_poll();
  EXPECT_EQ(global("count"), 1);
  ticks_set(0xFFFFFF00u + 1000u);
  cron_poll();
  EXPECT_EQ(global("count"), 2);
}

// Job threads run the timer, stop promptly inside a delay, and are all
// joined by cron_stop.
TEST_F(CronTest, ThreadsRunStopAndAreJoined) {
  game({{1000, COUNT}, {100, "PUSH16 100\nCALL delay\nEND"}});
  int before = tasks();
  cron_start();
  ASSERT_EQ(cron_count, 2);
  EXPECT_EQ(tasks(), before + 2);
  // The first run is due at once; wait (bounded) for it.
  for (int i = 0; i < 500; i++) {
    {
      std::lock_guard<std::recursive_mutex> l(state_lock);
      if (global("count") == 1) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  {
    std::lock_guard<std::recursive_mutex> l(state_lock);
    EXPECT_EQ(global("count"), 1);
  }
  // The second job sleeps for a 1000 ms delay; stopping does not wait it out.
  auto t0 = std::chrono::steady_clock::now();
  cron_stop();
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_LT(ms, 500);
  EXPECT_EQ(cron_count, 0);
  EXPECT_EQ(tasks_after_join(before), before);
}

// A thread that ends (a one-shot job) is joined by the poll that removes it.
TEST_F(CronTest, AnEndedThreadIsJoinedByThePoll) {
  game({});
  int before = tasks();
  bytes once = code(COUNT);
  ASSERT_EQ(cron_add(1, once.data(), (int32_t)once.size(), 0, nullptr, nullptr, 0), 0);
  for (int i = 0; i < 500 && cron_count; i++) {
    cron_poll();
    if (cron_count) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_EQ(cron_count, 0);
  EXPECT_EQ(tasks_after_join(before), before);
  EXPECT_EQ(global("count"), 1);
}

}  // namespace
