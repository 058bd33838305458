// Words the tests and benchmarks put on a shell command line reach the
// program as they are, whatever they hold.
#include <gtest/gtest.h>

#include <string>

#include "harness.h"
#include "shell.h"

namespace {

TEST(Shell, QuotedWordsArriveAsTheyAre) {
  for (std::string s : {"plain", "two words", "it's", "'", "''", "$(exit 1)`false`;|&*?\\\"", "a\nb", ""})
    EXPECT_EQ(run_output("printf %s " + shell_quote(s)), s) << s;
}

}  // namespace
