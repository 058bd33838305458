// The saver thread: requests from several threads while others use the
// state, coalescing, /sync and registrations answered after their save, a
// save asked during the stop, and a kill in the middle of a write.
#include <netinet/in.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <random>
#include <thread>

#include "files.h"
#include "fixture.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// A save held between its snapshot and its compression (or before its
// write) until told; the state lock is free there.
std::atomic<int> held{0}, let_go{0};
std::atomic<int> hold_at{STATE_SAVE_PACKING};
void hold(int step) {
  if (step != hold_at) return;
  int n = ++held;
  for (int i = 0; i < 20000 && let_go < n; i++) std::this_thread::sleep_for(1ms);
}

template <class Fn>
bool within(int ms, Fn &&done) {
  for (int i = 0; i < ms && !done(); i++) std::this_thread::sleep_for(1ms);
  return done();
}

// A world the state code can save and load: users with a few values each.
struct Saver : ::testing::Test {
  tmpdir dir;
  std::string path;

  void SetUp() override {
    test_platform_reset();
    world_free();
    server_opts = server_opts_t{};
    path = dir / "world.sav";
    server_opts.save = path;
    memcpy(world.header.id, "SAVERTEST0000001", 16);
    world.numslots = 2;
    world.global.assign(1, 0);
    for (int i = 0; i < 2000; i++) add("u" + std::to_string(i));
    held = let_go = 0;
    hold_at = STATE_SAVE_PACKING;
  }
  void TearDown() override {
    let_go = 1 << 20;
    saver_stop();
    state_save_step = nullptr;
    world_free();
    server_opts = server_opts_t{};
  }
  void add(const std::string &name) {
    std::lock_guard<std::recursive_mutex> g(state_lock);
    user_t *u = new user_t;
    u->name = name;
    u->hash[0] = 1;
    u->ent.values = {(int32_t)world.user.size(), 7};
    world.user.push_back(u);
  }
  void set_global(int32_t v) {
    std::lock_guard<std::recursive_mutex> g(state_lock);
    world.global[0] = v;
  }
  // What the file holds: the global and the user count, or -1s when it
  // does not load. The world is replaced by the file's.
  std::pair<int32_t, int> on_disk() {
    if (state_load_save(path.c_str()) != 1) return {-1, -1};
    return {world.global[0], (int)world.user.size()};
  }
};

// Threads that use the state the way workers do, counting their turns.
struct workers {
  std::atomic<bool> on{true};
  std::atomic<long> turns{0};
  std::vector<std::thread> threads;
  explicit workers(int n) {
    for (int t = 0; t < n; t++)
      threads.emplace_back([this, t] {
        while (on) {
          {
            std::lock_guard<std::recursive_mutex> g(state_lock);
            world.user[(size_t)t]->ent.x++;
          }
          turns++;
          std::this_thread::yield();
        }
      });
  }
  // The state lock is free: the workers get on.
  bool progress() {
    long from = turns;
    return within(5000, [&] { return turns >= from + 200; });
  }
  void stop() {
    on = false;
    for (std::thread &t : threads)
      if (t.joinable()) t.join();
  }
  ~workers() { stop(); }
};

// Two saves asked at once by two threads while workers run: while a save
// compresses and writes, the workers go on and more requests return at
// once; the requests that came during the first save share the second, and
// each waiter learns that its save is on disk.
TEST_F(Saver, TwoRequestsAtOnceLockTheStateOnlyForTheirSnapshots) {
  uint64_t before = server_save_figures().saves;
  state_save_step = hold;
  saver_start();
  workers w(3);
  std::atomic<int> asked{0};
  std::atomic<int> landed{0};
  auto request = [&] {
    uint64_t t = server_save_ask();
    asked++;
    if (server_save_wait(t)) landed++;
  };
  std::thread a(request), b(request);
  ASSERT_TRUE(within(20000, [&] { return held >= 1 && asked == 2; }));
  EXPECT_TRUE(w.progress());
  // More changes and requests while the first save is held.
  set_global(41);
  for (int i = 0; i < 5; i++) EXPECT_NE(server_save_ask(), 0u);
  EXPECT_TRUE(w.progress());
  let_go = 1;
  ASSERT_TRUE(within(20000, [&] { return held >= 2; }));
  EXPECT_TRUE(w.progress());
  let_go = 2;
  a.join();
  b.join();
  EXPECT_EQ(landed, 2);
  saver_stop();
  server_save_figures_t f = server_save_figures();
  EXPECT_EQ(f.saves - before, 2u);
  EXPECT_GT(f.longest_hold, 0.0);
  w.stop();
  EXPECT_EQ(on_disk(), std::make_pair(41, 2000));
}

// /sync answers once its save is on disk, and the state stays free while
// it waits; a failing save answers false.
TEST_F(Saver, SyncAnswersAfterItsSave) {
  server_adminlen = 4;
  memcpy(server_admin, "\x7f\0\0\1", 4);
  tls_conn_t admin;
  admin.family = AF_INET;
  memcpy(admin.ip, "\x7f\0\0\1", 4);
  auto sync = [&] {
    const char req[] = "GET /sync HTTP/1.0\r\n";
    return admin_request((const uint8_t *)req, sizeof req - 1, admin);
  };
  const std::string OK = "HTTP/1.0 200 OK\r\nContent-Type: application/json\r\n\r\n";
  state_save_step = hold;
  saver_start();
  std::atomic<bool> answered{false};
  std::string reply;
  std::thread t([&] {
    reply = sync();
    answered = true;
  });
  ASSERT_TRUE(within(20000, [&] { return held >= 1; }));
  workers w(1);
  EXPECT_TRUE(w.progress());
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(answered);
  EXPECT_FALSE(fs::exists(path));
  let_go = 1;
  t.join();
  EXPECT_EQ(reply, OK + "{\"ret\":true}\r\n");
  EXPECT_TRUE(fs::exists(path));
  // A save that cannot be written (a directory is in the file's place):
  // the answer says so.
  state_save_step = nullptr;
  fs::remove(path);
  fs::create_directory(path);
  EXPECT_EQ(sync(), OK + "{\"ret\":false}\r\n");
}

// A registration is answered once the save that holds it is on disk, and
// refused when that save fails.
TEST_F(ServerTest, RegistrationIsAnsweredOnceItsSaveLands) {
  serve();
  std::string path = dir / "world.sav";
  server_opts.save = path;
  held = let_go = 0;
  hold_at = STATE_SAVE_WRITING;
  state_save_step = hold;
  saver_start();
  std::atomic<bool> answered{false};
  login_result r;
  std::thread t([&] {
    r = client_login(port, reg("Ann"));
    answered = true;
  });
  ASSERT_TRUE(within(20000, [&] { return held >= 1; }));
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(answered);
  let_go = 1 << 20;
  t.join();
  EXPECT_TRUE(r.ok());
  EXPECT_TRUE(fs::exists(path));
  fs::remove(path);
  fs::create_directory(path);
  login_result bad = client_login(port, reg("Bea"));
  EXPECT_EQ(bad.refused, 0);
  EXPECT_NE(user("Bea"), nullptr);  // kept for a later save
  saver_stop();
  state_save_step = nullptr;
}

// A request during the stop lands: one the saver was still to cover when
// it was told to stop, and one made after it ended.
TEST_F(Saver, RequestsDuringTheStopLand) {
  state_save_step = hold;
  saver_start();
  uint64_t first = server_save_ask();
  ASSERT_TRUE(within(20000, [&] { return held >= 1; }));
  add("late");
  uint64_t during = server_save_ask();
  std::atomic<bool> stopped{false};
  std::thread stop([&] {
    saver_stop();
    stopped = true;
  });
  std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(stopped);  // the saver is still at work
  let_go = 1 << 20;
  stop.join();
  EXPECT_TRUE(server_save_wait(first));
  EXPECT_TRUE(server_save_wait(during));
  EXPECT_EQ(on_disk().second, 2001);
  add("after");
  EXPECT_TRUE(server_save_wait(server_save_ask()));
  EXPECT_EQ(on_disk().second, 2002);
}

// A kill while the saver writes leaves the old file or the new one, whole:
// a child process saves over and over, and is killed as a write begins or
// a little later.
TEST_F(Saver, KilledWhileWritingLeavesAWholeFile) {
  ASSERT_EQ(server_save(), 1);
  std::mt19937 pace(3);
  for (int round = 0; round < 12; round++) {
    int pipefd[2];
    ASSERT_EQ(pipe(pipefd), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      static int tell;
      tell = pipefd[1];
      close(pipefd[0]);
      state_save_step = [](int step) {
        if (step == STATE_SAVE_WRITING && write(tell, "w", 1) != 1) _exit(2);
      };
      saver_start();
      for (int32_t v = 1;; v++) {
        set_global(v);
        server_save_ask();
        std::this_thread::sleep_for(1ms);
      }
    }
    close(pipefd[1]);
    char c;
    bool writing = read(pipefd[0], &c, 1) == 1;
    std::this_thread::sleep_for(std::chrono::microseconds(pace() % 3000));
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    close(pipefd[0]);
    ASSERT_TRUE(writing) << "round " << round;
    std::pair<int32_t, int> got = on_disk();
    EXPECT_GE(got.first, 0) << "round " << round;
    EXPECT_EQ(got.second, 2000) << "round " << round;
    files_remove_temporaries(path);
  }
}

}  // namespace
