// Log lines: their form, their levels and where they go.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "capture.h"
#include "server.h"
#include "tmpdir.h"

namespace {

// A file that cannot be opened reads as an empty string.
std::string read_file(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// The whole form of a line: a carriage return, the UTC time, this process's id, the message and a
// newline. message is inserted as a regular expression, so special characters in it would need
// escaping.
std::regex line_of(const std::string &message) {
  return std::regex("\r\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d " + std::to_string(getpid()) + ": " + message + "\n");
}

struct Log : ::testing::Test {
  tmpdir dir;
  void SetUp() override {
    // The options are global, so each test starts from the defaults, with foreground off.
    server_opts = server_opts_t{};
    server_clock_start();
  }
  void TearDown() override { log_close(); }
};

TEST_F(Log, ForegroundLinesByLevel) {
  server_opts.foreground = true;
  std::string out = output_of(1, [] {
    log_msg(0, "one %d", 1);
    log_msg(1, "two %s", "x");
    log_msg(2, "three");
  });
  // Exactly two lines: the level 2 message must be missing from a run at level 1.
  EXPECT_TRUE(std::regex_match(out, std::regex("(\r[^\n]*\n){2}")));
  std::string first = out.substr(0, out.find('\n') + 1);
  // first includes its newline, so the rest of the output is the second line.
  std::string second = out.substr(first.size());
  EXPECT_TRUE(std::regex_match(first, line_of("one 1"))) << first;
  EXPECT_TRUE(std::regex_match(second, line_of("two x"))) << second;
}

TEST_F(Log, TimeIsUtcOfTheClock) {
  server_opts.foreground = true;
  time_t now = (time_t)server_now();
  tm t{};
  gmtime_r(&now, &t);
  char want[32];
  strftime(want, sizeof want, "\r%Y-%m-%dT%H:%M:%S ", &t);
  std::string out = output_of(0, [] { log_msg(0, "x"); });
  // Only the time prefix is compared; the process id and message after it are left to the other
  // tests.
  EXPECT_EQ(out.substr(0, strlen(want)), want);
}

// Without -f the lines go to the -l file, also those of higher levels;
// with both, standard output wins and the file stays as it was.
TEST_F(Log, Destinations) {
  std::string path = dir / "server.log";
  ASSERT_TRUE(log_open(path.c_str()));
  std::string out = output_of(2, [] { log_msg(2, "to the file"); });
  EXPECT_EQ(out, "");
  EXPECT_TRUE(std::regex_match(read_file(path), line_of("to the file")));
  server_opts.foreground = true;
  out = output_of(2, [] { log_msg(0, "to stdout"); });
  EXPECT_TRUE(std::regex_match(out, line_of("to stdout")));
  // The match covers the whole file, so it also proves that the second message was not added to
  // it.
  EXPECT_TRUE(std::regex_match(read_file(path), line_of("to the file")));
  // No destination: nothing, anywhere.
  log_close();
  server_opts.foreground = false;
  EXPECT_EQ(output_of(2, [] { log_msg(0, "lost"); }), "");
  // Appended, never truncated.
  ASSERT_TRUE(log_open(path.c_str()));
  output_of(0, [] { log_msg(0, "again"); });
  log_close();
  std::string both = read_file(path);
  EXPECT_NE(both.find("to the file"), std::string::npos);
  EXPECT_NE(both.find("again"), std::string::npos);
  // Opening fails when the directory does not exist; it is not created.
  EXPECT_FALSE(log_open((dir / "missing/x.log").c_str()));
}

// The log names players and addresses: a new file is the owner's alone even
// under umask 000, and an existing file keeps its own mode.
TEST_F(Log, FileIsPrivate) {
  std::string path = dir / "server.log", old = dir / "old.log";
  std::ofstream(old) << "";
  ASSERT_EQ(chmod(old.c_str(), 0640), 0);
  // With the mask at 0 nothing is removed from the mode asked for, so 0600 can only come from
  // log_open() itself.
  mode_t mask = umask(0);
  bool opened = log_open(path.c_str());
  log_close();
  bool reopened = log_open(old.c_str());
  log_close();
  // Restored before the assertions, because a failing ASSERT leaves the test at once and the
  // process would keep the open mask.
  umask(mask);
  ASSERT_TRUE(opened);
  ASSERT_TRUE(reopened);
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  // The mask removes the file type bits that st_mode also carries.
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  ASSERT_EQ(stat(old.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST_F(Log, LinesOfThreadsStayWhole) {
  std::string path = dir / "server.log";
  ASSERT_TRUE(log_open(path.c_str()));
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; t++)
    threads.emplace_back([t] {
      // The long tail gives lines of different threads more chance to mix if a line were written
      // in pieces.
      for (int i = 0; i < 200; i++) log_msg(0, "%lu: thread %d line %d %s", log_tid(), t, i, std::string(100, 'x').c_str());
    });
  for (auto &t : threads) t.join();
  log_close();
  std::istringstream lines(read_file(path));
  int n = 0;
  // getline() has removed the newline but not the carriage return. One digit is enough for the
  // threads, numbered 0 to 7.
  std::regex whole("\r\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d \\d+: \\d+: thread \\d line \\d+ x{100}");
  for (std::string l; std::getline(lines, l); n++) ASSERT_TRUE(std::regex_match(l, whole)) << l;
  // 8 threads with 200 lines each; a lost line lowers the count, while a torn one fails the match
  // above.
  EXPECT_EQ(n, 1600);
}

}  // namespace
