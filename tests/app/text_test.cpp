// Text widths in the built-in font, the messages in it, and the frame
// loop's sleep.
#include <gtest/gtest.h>

#include <vector>

#include "main.h"
#include "msgtab.h"
#include "qgf.h"
#include "screen.h"

namespace {

struct Text : testing::Test {
  static void SetUpTestSuite() { main_loaduifont(); }
};

TEST_F(Text, WidthIsTheWidestLine) {
  int a = main_advance('A');
  ASSERT_GT(a, 0);
  EXPECT_EQ(screen_textwidth(nullptr), 0);
  EXPECT_EQ(screen_textwidth(""), 0);
  EXPECT_EQ(screen_textwidth("A"), a);
  EXPECT_EQ(screen_textwidth("AAA\nA"), 3 * a);
  EXPECT_EQ(screen_textwidth("A\nAAAA\n"), 4 * a);
  // Sequences past U+10FFFF (F4 90.., F5-F7 leads) add nothing; bytes
  // that start nothing decode as U+0000, the font's box.
  EXPECT_EQ(screen_textwidth("A\xF4\x90\x80\x80" "A"), 2 * a);
  EXPECT_EQ(screen_textwidth("\xF7\xBF\xBF\xBF" "A"), a);
  EXPECT_EQ(screen_textwidth("\xFF\xFE" "A"), 2 * main_advance(0) + a);
  EXPECT_EQ(screen_textwidth("A\xF0\x9F"), a + main_advance(0xFFFD));
}

TEST_F(Text, EveryMessageIsInTheFontAndFitsTheFatalBox) {
  // The box is the text's width plus 48 on the smallest desktop, 1024 wide.
  for (const msgtab_row_t &row : main_msgtab) {
    for (int m = 0; m < MSG_COUNT; m++) {
      const char *text = row.msg[m];
      ASSERT_NE(text, nullptr);
      EXPECT_LE(screen_textwidth(text) + 48, 1024) << row.code << " " << m;
      for (const char *p = text; *p;) {
        uint32_t cp = qgf_utf8(&p);
        EXPECT_GT(main_advance(cp), 0) << row.code << " " << m << " U+" << std::hex << cp;
      }
    }
  }
}

TEST(FrameDelay, WhatIsLeftOfTheFrame) {
  struct {
    uint32_t now, start;
    int frame_ms, want;
  } cases[] = {
      {1005, 1000, 33, 28},              // a 5 ms frame sleeps the rest
      {1040, 1000, 33, 0},               // an overrun frame does not sleep
      {1033, 1000, 33, 0},               // exactly on time
      {0x0000000A, 0xFFFFFFFE, 33, 21},  // across the clock's wrap
      {0x0000000A, 0xFFFFFFFE, 5, 0},    // an overrun across the wrap
      {1000, 1000, 1000, 0},             // more than 999 ms left: no sleep
      {1001, 1000, 1000, 999},
      {1000, 1000, 100, 100},
  };
  for (auto &c : cases)
    EXPECT_EQ(main_framedelay(c.now, c.start, c.frame_ms), c.want) << c.now << " " << c.start << " " << c.frame_ms;
}

}  // namespace
