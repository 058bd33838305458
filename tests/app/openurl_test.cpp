// The URL opener: which addresses go out, and how the opener gets them.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "capture.h"
#include "main.h"
#include "orvp_proc.h"
#include "player_test.h"

namespace {

struct OpenUrl : testing::Test {
  tmpdir dir;
  std::string old_path = getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin";
  void SetUp() override { setenv("PATH", (fake_opener(dir) + ":" + old_path).c_str(), 1); }
  void TearDown() override { setenv("PATH", old_path.c_str(), 1); }
  // The opener's runs, once count of them have ended.
  std::vector<std::vector<std::string>> runs(size_t count) {
    for (int i = 0; i < 2000 && opener_runs(dir).size() < count; i++)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return opener_runs(dir);
  }
};

TEST_F(OpenUrl, AddressIsTheOpenersOneArgument) {
  // No shell sees it: separators and blanks stay inside the one argument.
  const char *urls[] = {"https://example.org/a b;touch pwned&x=$(id)", "http://example.org/", main_homeurl};
  // One at a time: openers started together may finish in any order.
  for (size_t i = 0; i < 3; i++) {
    EXPECT_TRUE(main_openurl(urls[i])) << urls[i];
    runs(i + 1);
  }
  auto r = runs(3);
  ASSERT_EQ(r.size(), 3u);
  for (size_t i = 0; i < 3; i++) EXPECT_EQ(r[i], std::vector<std::string>{urls[i]});
  EXPECT_FALSE(std::ifstream(dir / "pwned").good());
  EXPECT_FALSE(std::ifstream("pwned").good());
}

TEST_F(OpenUrl, RefusedAddresses) {
  const char *urls[] = {
      "file:///etc/passwd",
      "ftp://example.org/",
      "javascript:alert(1)",
      "-https://x",
      "--help",
      "https://example.org/\nsecond",
      "https://example.org/\x1b[31m",
      "https://example.org/\x7f",
      "HTTP:/",
      "",
  };
  for (const char *u : urls) EXPECT_FALSE(main_openurl(u)) << u;
  EXPECT_FALSE(main_openurl(nullptr));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_TRUE(opener_runs(dir).empty());
}

TEST_F(OpenUrl, LogLineAndQuietRefusal) {
  EXPECT_EQ(output_of(1, [] { main_openurl("https://example.org/x"); }), "orvp: opening https://example.org/x\r\n");
  EXPECT_EQ(output_of(0, [] { main_openurl("https://example.org/y"); }), "");
  // A refused address is never printed: it may hold control bytes.
  std::string out = output_of(1, [] { main_openurl("https://e/\x1b]0;x\x07"); });
  EXPECT_EQ(out.find('\x1b'), std::string::npos);
  runs(2);
}

TEST_F(OpenUrl, StandardStreamsAreOpenOnDevNull) {
  // The opener's three streams are open (on /dev/null), not closed.
  std::string opener = dir.put("bin/xdg-open",
                               "#!/bin/sh\nfds=$(for fd in 0 1 2; do readlink /proc/$$/fd/$fd; done)\n"
                               "echo \"$fds\" > '" +
                                   dir / "fds" + "'\n");
  (void)opener;
  ASSERT_TRUE(main_openurl("https://example.org/"));
  std::string fds;
  for (int i = 0; i < 2000; i++) {
    std::ifstream f(dir / "fds");
    fds.assign(std::istreambuf_iterator<char>(f), {});
    if (std::count(fds.begin(), fds.end(), '\n') == 3) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(fds, "/dev/null\n/dev/null\n/dev/null\n");
}

TEST_F(OpenUrl, ChildrenAreReaped) {
  ASSERT_TRUE(main_openurl("https://example.org/"));
  runs(1);
  // Looked at without reaping: the frame loop's call must be what reaps.
  auto children_left = [] {
    siginfo_t info{};
    return waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) == 0 || errno != ECHILD;
  };
  for (int i = 0; i < 2000 && children_left(); i++) {
    main_reapurl();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_FALSE(children_left());
}

TEST_F(OpenUrl, MissingOpenerFails) {
  setenv("PATH", (dir / "nowhere").c_str(), 1);
  EXPECT_FALSE(main_openurl("https://example.org/"));
}

}  // namespace
