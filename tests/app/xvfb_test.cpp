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
  // Under the sanitizers, the X11 and GL libraries' own allocations left at
  // exit (some in libraries unloaded by then, so no suppression can name
  // them) are not this program's leaks.
  const char *asan = getenv("ASAN_OPTIONS");
  std::string cmd = "cd '" + home.home.path + "' && HOME='" + home.home.path + "' ORVP='" + ORVP_BINARY +
                    "' ASAN_OPTIONS='" + (asan ? asan : "") + ":detect_leaks=0" +
                    "' SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy xvfb-run -a -s '-screen 0 1280x720x24' sh -c '" +
                    script + "' 2>&1";
  std::string out = run_output(cmd);
  EXPECT_NE(out.find("exit 0"), std::string::npos) << out;
  // The icon region of the UI image, 32 x 32.
  EXPECT_NE(out.find("_NET_WM_ICON(CARDINAL) = \tIcon (32 x 32):"), std::string::npos) << out;
}

}  // namespace
