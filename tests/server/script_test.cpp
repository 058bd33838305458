// script_peek: the top of the top frame's stack, left in place, and its
// report when there is nothing to look at.
#include <gtest/gtest.h>

#include <string>

#include "capture.h"
#include "platform.h"
#include "script.h"
#include "server.h"

namespace {

TEST(ServerScript, PeekLooksAtTheTopFrameOnly) {
  script_frames[0] = script_ctx_t{};
  script_frames[0].sp = 1;
  script_frames[0].stack[0] = 3;
  script_frames[1] = script_ctx_t{};
  script_frames[1].ctx = script_context(0, 0, SCRIPT_CTX_ACTION);
  script_frames[1].sp = 2;
  script_frames[1].stack[0] = 5;
  script_frames[1].stack[1] = 7;
  script_frames[2].sp = 1;  // above the top: not a frame in use
  script_frames[2].stack[0] = 9;
  script_depth = 2;
  EXPECT_EQ(script_peek(), 7);
  EXPECT_EQ(script_peek(), 7);
  EXPECT_EQ(script_frames[1].sp, 2);

  // An empty stack gives 0; the report needs trace level 1 and verbosity.
  script_frames[1].sp = 0;
  main_trace = 0;
  int32_t got = -1;
  EXPECT_EQ(output_of(1, [&] { got = script_peek(); }), "");
  EXPECT_EQ(got, 0);
  main_trace = 1;
  std::string out = output_of(1, [&] { got = script_peek(); });
  EXPECT_EQ(got, 0);
  EXPECT_NE(out.find("script error, stack underflow (attempt). Callstack:"), std::string::npos) << out;
  EXPECT_NE(out.find("default action #0"), std::string::npos) << out;

  // No frame at all.
  script_depth = 0;
  out = output_of(1, [&] { got = script_peek(); });
  EXPECT_EQ(got, 0);
  EXPECT_NE(out.find("stack underflow (attempt)"), std::string::npos) << out;
  main_trace = 0;
  script_quiet = 0;
}

}  // namespace
