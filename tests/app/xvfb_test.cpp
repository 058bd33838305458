// One start under Xvfb with the x11 driver: the window gets its icon.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "orvp_proc.h"
#include "run_output.h"

namespace {

TEST(Xvfb, WindowHasItsIcon) {
  if (system("command -v xvfb-run >/dev/null && command -v xprop >/dev/null") != 0)
    GTEST_SKIP() << "xvfb-run or xprop is not installed (scripts/deps.sh installs them)";
  orvp_proc home;  // its HOME, config.json and fake opener; orvp runs under Xvfb here
  std::string script =
      "\"$ORVP\" & p=$!; "
      "for i in $(seq 200); do xprop -name Orvalind _NET_WM_ICON > icon 2>/dev/null; "
      "grep -q CARDINAL icon && break; sleep 0.05; done; "
      "kill -TERM $p; wait $p; echo \"exit $?\"; head -c 80 icon";
  std::string out = run_output(orvp_xvfb_command(home, script));
  EXPECT_NE(out.find("exit 0"), std::string::npos) << out;
  // The icon region of the UI image, 32 x 32.
  EXPECT_NE(out.find("_NET_WM_ICON(CARDINAL) = \tIcon (32 x 32):"), std::string::npos) << out;
}

}  // namespace
