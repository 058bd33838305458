/*
 * Checks the allocation helpers and tick arithmetic, and the test doubles that stand in for
 * platform effects. Those doubles share global state, namely the clock, the preset results and the
 * recorded calls, so the tests using them call test_platform_reset first and last.
 */
#include "platform.h"

#include <gtest/gtest.h>

#include <cstring>

#include "test_platform.h"

namespace {

TEST(Platform, AllocZeroesAndReallocKeeps) {
  auto *p = static_cast<uint8_t *>(main_alloc(64));
  for (int i = 0; i < 64; i++) ASSERT_EQ(p[i], 0);
  memset(p, 0xAB, 64);
  p = static_cast<uint8_t *>(main_realloc(p, 1 << 20));
  for (int i = 0; i < 64; i++) ASSERT_EQ(p[i], 0xAB);
  free(p);
  void *q = main_alloc_n(1000, 8);
  free(q);
  // The byte count overflows size_t, and the helper must end the process with this message. The
  // death test runs the call in a child process, so later tests still run.
  EXPECT_DEATH(main_alloc_n(SIZE_MAX / 2, 4), "unable to allocate memory");
}

TEST(Platform, TickComparisonsSurviveTheWrap) {
  test_platform_reset();
  ticks_set(0xFFFFF000u);
  // wake becomes 0x1000, which a plain less-than would place before 0xFFFFF000. Two clock steps of
  // 0x1000 then bring the time to 0 and to wake itself, where "before" turns false.
  uint32_t wake = ticks_now() + 0x2000;  // wraps past zero
  EXPECT_TRUE(ticks_before(ticks_now(), wake));
  test_clock_step = 0x1000;
  main_clock();
  EXPECT_EQ(ticks_now(), 0u);
  EXPECT_TRUE(ticks_before(ticks_now(), wake));
  main_clock();
  EXPECT_FALSE(ticks_before(ticks_now(), wake));
  test_platform_reset();
}

TEST(Platform, TestEffectsAreRecorded) {
  test_platform_reset();
  int wait = 0;
  int32_t regs[26] = {};
  media_playsnd(3, -10, 20);
  chooser_start(2, &wait, regs);
  test_cutscene_addactor_result = 4;
  EXPECT_EQ(cutscene_addactor(1, 2, 3, 7), 4);
  EXPECT_EQ(cutscene_scene(0, 0, 0, 1), 1);
  test_client_send_result = -1;
  EXPECT_EQ(client_send(9, "ab", 2), -1);
  EXPECT_EQ(wait, 0);
  // Calls are logged in order as text, with the non-null pointers shown as 1, so the expected
  // strings do not depend on addresses.
  EXPECT_EQ(test_effects, (std::vector<std::string>{"media_playsnd(3,-10,20)", "chooser_start(2,1,1)",
                                                    "cutscene_addactor(1,2,3,7)", "cutscene_scene(0,0,0,1)",
                                                    "client_send(9,1,2)"}));
  const uint8_t frame[3] = {1, 2, 3};
  EXPECT_EQ(net_xmit(nullptr, frame, 3), 3);
  ASSERT_EQ(test_xmits.size(), 1u);
  EXPECT_EQ(test_xmits[0], (std::vector<uint8_t>{1, 2, 3}));
  test_platform_reset();
  EXPECT_TRUE(test_effects.empty());
}

}  // namespace
