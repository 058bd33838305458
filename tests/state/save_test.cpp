// Saved-game and world-state files: the layout with and without a preview,
// loading into a fresh world, files that do not load (kept aside, state
// untouched), the atomic write under a failure at every byte, saves from
// several threads, and a save that waits for another without locking the
// state.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "fixture.h"

namespace {

using Saves = StateTest;
namespace fs = std::filesystem;

bytes read_file(const std::string &p) {
  std::ifstream f(p, std::ios::binary);
  return bytes(std::istreambuf_iterator<char>(f), {});
}

void write_file(const std::string &p, const bytes &b) {
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char *>(b.data()), (std::streamsize)b.size());
}

std::vector<std::string> files_in(const std::string &dir) {
  std::vector<std::string> names;
  for (const auto &e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

unsigned mode_of(const std::string &p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
}

TEST_F(Saves, WithPreview) {
  open_game();
  populate();
  state_snapshot_t want = snapshot();
  want.rest.deny.clear();  // a local save carries no deny list
  bytes preview(1000);
  for (size_t i = 0; i < preview.size(); i++) preview[i] = (uint8_t)(i * 7);
  std::string path = dir / "saves/TESTGAME00000001/Ann.sav";
  ASSERT_EQ(state_write_save(path.c_str(), preview.data(), preview.size(), 4321), 1);
  EXPECT_EQ(mode_of(path), 0600u);
  EXPECT_EQ(mode_of(dir / "saves/TESTGAME00000001"), 0700u);

  bytes f = read_file(path);
  ASSERT_GT(f.size(), 64 + preview.size());
  EXPECT_EQ(bytes(f.begin(), f.begin() + 16), bytes(STATE_MAGIC, STATE_MAGIC + 16));
  EXPECT_EQ(std::string(f.begin() + 16, f.begin() + 32), "TESTGAME00000001");
  bytes head = {'P', 'R', 'V', 'W', 0x08, 0x04, 0, 0, 0xE1, 0x10, 0, 0};  // L 1032, 4321 s
  head.resize(31);
  head.push_back(1);
  EXPECT_EQ(bytes(f.begin() + 32, f.begin() + 64), head);
  EXPECT_EQ(bytes(f.begin() + 64, f.begin() + 1064), preview);
  std::vector<uint8_t> blob(f.begin() + 1064, f.end());
  EXPECT_EQ(tags_of_blob(blob)[2], "BELT");

  // Into a fresh world of the same game.
  open_game();
  ASSERT_EQ(state_load_save(path.c_str()), 1);
  expect_state_eq(want.rest, copy_state());
}

TEST_F(Saves, WithoutPreview) {
  open_game();
  populate();
  state_snapshot_t want = snapshot();
  want.rest.belt.fill(-1);  // the full state carries no belt
  std::string path = dir / "world.sav";
  bytes unused(5, 1);
  ASSERT_EQ(state_write_save(path.c_str(), unused.data(), 0, 9), 1);  // no length: no preview
  bytes f = read_file(path);
  std::vector<uint8_t> blob(f.begin() + 32, f.end());
  EXPECT_EQ(tags_of_blob(blob)[0], "DENY");
  open_game();
  ASSERT_EQ(state_load_save(path.c_str()), 1);
  expect_state_eq(want.rest, copy_state());
}

TEST_F(Saves, NothingToSave) {
  std::string path = dir / "x.sav";
  EXPECT_EQ(state_write_save(path.c_str(), nullptr, 0, 0), 0);  // no game, empty state
  EXPECT_FALSE(fs::exists(path));
  open_game();
  EXPECT_EQ(state_write_save("", nullptr, 0, 0), 0);
  EXPECT_EQ(state_write_save(nullptr, nullptr, 0, 0), 0);
  EXPECT_EQ(state_load_save(""), 0);
  EXPECT_EQ(state_load_save(nullptr), 0);
}

// Files built independently of the writer: where the blob starts, and the
// files that are refused.
TEST_F(Saves, FilesFromTheBuilder) {
  struct row {
    const char *what;
    sb::file file;
    size_t cut;  // bytes cut from the end of the file
    bool ok;
    const char *message;  // at verbosity 2, for a failure
  };
  bytes good = sb::blob({{"USER", sb::user_payload({.name = "Eve"})}});
  bytes bad_crc = sb::blob({{"USER", sb::user_payload({.name = "Eve"})}}, true, false);
  const char *invalid = "test: not a valid world state file\r\n";
  const char *inflate = "test: uncompression error\r\n";
  size_t plain = 32 + good.size();
  std::vector<row> rows = {
      {"no preview", {.id = "TESTGAME00000001", .blob = good}, 0, true, ""},
      {"preview", {.id = "TESTGAME00000001", .preview = bytes(10, 3), .blob = good}, 0, true, ""},
      {"empty preview", {.id = "TESTGAME00000001", .preview = bytes{}, .blob = good}, 0, true, ""},
      {"other game", {.id = "TESTGAME00000002", .blob = good}, 0, false, invalid},
      {"magic without its NUL", {.magic = "ORV Saved Game\nX", .id = "TESTGAME00000001", .blob = good}, 0, false,
       invalid},
      {"other magic", {.magic = std::string("ORV Saved Gamf\n", 16), .id = "TESTGAME00000001", .blob = good}, 0,
       false, invalid},
      {"shorter than 48 bytes", {.id = "TESTGAME00000001", .blob = good}, plain - 47, false, invalid},
      {"preview length below its head",
       {.id = "TESTGAME00000001", .preview = bytes(10, 3), .preview_len = 31, .blob = good}, 0, false, invalid},
      {"preview length past the end",
       {.id = "TESTGAME00000001", .preview = bytes(10, 3), .preview_len = 42 + (uint32_t)good.size() - 7, .blob = good}, 0, false, invalid},
      {"preview length at 4 GiB",
       {.id = "TESTGAME00000001", .preview = bytes(10, 3), .preview_len = 0xFFFFFFFF, .blob = good}, 0, false,
       invalid},
      {"preview length leaving 8 bytes",
       {.id = "TESTGAME00000001", .preview = bytes(10, 3), .preview_len = 42 + (uint32_t)good.size() - 8,
        .blob = good},
       0, false, inflate},
      {"bad blob", {.id = "TESTGAME00000001", .blob = bad_crc}, 0, false, inflate},
      {"truncated", {.id = "TESTGAME00000001", .blob = good}, 5, false, inflate},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.what);
    open_game();
    populate();
    state_snapshot_t before = snapshot();
    bytes f = sb::file_bytes(r.file);
    f.resize(f.size() - r.cut);
    tmpdir d;
    std::string path = d / "w.sav";
    write_file(path, f);
    int ret = -1;
    std::string out = output_of(2, [&] { ret = state_load_save(path.c_str()); });
    EXPECT_EQ(ret, r.ok ? 1 : 0);
    if (r.ok) {
      ASSERT_EQ(world.user.size(), 1u);
      EXPECT_EQ(user_at(0).name, "Eve");
      EXPECT_TRUE(world.deny.empty());  // the state was replaced
      EXPECT_EQ(files_in(d.path), std::vector<std::string>{"w.sav"});
      continue;
    }
    // Nothing changed, and the file is kept aside under a new name.
    expect_state_eq(before.rest, copy_state());
    EXPECT_EQ(out.rfind(r.message, 0), 0u) << out;
    std::vector<std::string> names = files_in(d.path);
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(names[0].rfind("w.sav.bad-", 0), 0u) << names[0];
    EXPECT_NE(out.find("moved it to " + d / names[0]), std::string::npos) << out;
    EXPECT_EQ(read_file(d / names[0]), f);
  }
}

TEST_F(Saves, MissingFileIsNotMoved) {
  open_game();
  tmpdir d;
  std::string out = output_of(2, [&] { EXPECT_EQ(state_load_save((d / "none.sav").c_str()), 0); });
  EXPECT_EQ(out, "test: not a valid world state file\r\n");
  EXPECT_TRUE(files_in(d.path).empty());
}

// A name already taken is never replaced: the next free one is used.
TEST_F(Saves, AsideNameTaken) {
  open_game();
  std::string path = dir / "w.sav";
  long long now = (long long)time(nullptr);
  std::vector<std::string> taken;
  for (long long t = now; t < now + 3; t++) {
    taken.push_back(path + ".bad-" + std::to_string(t));
    write_file(taken.back(), {1, 2, 3});
  }
  write_file(path, {9});
  EXPECT_EQ(state_load_save(path.c_str()), 0);
  EXPECT_FALSE(fs::exists(path));
  for (const std::string &t : taken) EXPECT_EQ(read_file(t), (bytes{1, 2, 3}));
  size_t moved = 0;
  for (const std::string &t : taken) moved += fs::exists(t + "-2") && read_file(t + "-2") == bytes{9};
  EXPECT_EQ(moved, 1u);
}

// A write that fails at any byte of the file leaves the old file whole and
// no temporary file behind.
TEST_F(Saves, AtomicWriteFailingAtEveryByte) {
  open_game();
  populate();
  tmpdir d;
  std::string path = d / "world.sav";
  ASSERT_EQ(state_write_save(path.c_str(), nullptr, 0, 0), 1);
  bytes old = read_file(path);
  user_add("Newcomer", nullptr, nullptr, nullptr);
  bytes preview(300, 0x5A);
  ASSERT_EQ(state_write_save((d / "probe.sav").c_str(), preview.data(), preview.size(), 1), 1);
  size_t size = read_file(d / "probe.sav").size();
  fs::remove(d / "probe.sav");

  struct rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  sighandler_t old_handler = signal(SIGXFSZ, SIG_IGN);
  for (size_t limit = 0; limit < size; limit++) {
    struct rlimit r = saved;
    r.rlim_cur = limit;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &r), 0);
    int ret = state_write_save(path.c_str(), preview.data(), preview.size(), 1);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
    ASSERT_EQ(ret, 0) << limit;
    ASSERT_EQ(read_file(path), old) << limit;
    ASSERT_EQ(files_in(d.path), std::vector<std::string>{"world.sav"}) << limit;
  }
  signal(SIGXFSZ, old_handler);
  ASSERT_EQ(state_write_save(path.c_str(), preview.data(), preview.size(), 1), 1);
  EXPECT_EQ(read_file(path).size(), size);
}

// Threads that change the state under its lock and save once they let it
// go, beside threads that only save: no deadlock, and the file ends with
// the last change.
TEST_F(Saves, SavesFromManyThreads) {
  open_game();
  populate();
  std::string path = dir / "world.sav";
  int32_t counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; t++)
    threads.emplace_back([&] {
      for (int i = 0; i < 15; i++) {
        {
          std::lock_guard<std::recursive_mutex> g(state_lock);
          world.global[0] = ++counter;
          user_add(("t" + std::to_string(counter)).c_str(), nullptr, nullptr, nullptr);
        }
        EXPECT_EQ(state_write_save(path.c_str(), nullptr, 0, 0), 1);
      }
    });
  for (int t = 0; t < 2; t++)
    threads.emplace_back([&] {
      for (int i = 0; i < 15; i++) EXPECT_EQ(state_write_save(path.c_str(), nullptr, 0, 0), 1);
    });
  for (std::thread &t : threads) t.join();
  open_game();
  ASSERT_EQ(state_load_save(path.c_str()), 1);
  EXPECT_EQ(world.global[0], 45);
  EXPECT_EQ(world.user.size(), 3u + 45);
}

}  // namespace

namespace {

// A save held between its snapshot and its compression, until told.
std::atomic<int> held{0}, let_go{0};
void hold_packing(int step) {
  if (step != STATE_SAVE_PACKING) return;
  int n = ++held;
  for (int i = 0; i < 20000 && let_go < n; i++) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Polls for a while: true when every attempt found the state lock free.
bool state_stays_free(int ms) {
  for (int i = 0; i < ms; i++) {
    if (!state_lock.try_lock()) return false;
    state_lock.unlock();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

bool wait_held(int n) {
  for (int i = 0; i < 20000 && held < n; i++) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return held >= n;
}

// Two saves at once: while the first compresses and writes, the second
// waits for it without holding the state lock, and each holds it for its
// snapshot only. Both land, the second with the change made meanwhile.
TEST_F(Saves, ASaveWaitingForAnotherLeavesTheStateFree) {
  open_game();
  populate();
  std::string path = dir / "world.sav";
  held = let_go = 0;
  state_save_step = hold_packing;
  std::thread first([&] { EXPECT_EQ(state_write_save(path.c_str(), nullptr, 0, 0), 1); });
  ASSERT_TRUE(wait_held(1));
  std::thread second([&] { EXPECT_EQ(state_write_save(path.c_str(), nullptr, 0, 0), 1); });
  EXPECT_TRUE(state_stays_free(150));
  {
    std::lock_guard<std::recursive_mutex> g(state_lock);
    world.global[0] = 777;
  }
  let_go = 1;
  ASSERT_TRUE(wait_held(2));
  EXPECT_TRUE(state_stays_free(50));
  let_go = 2;
  first.join();
  second.join();
  state_save_step = nullptr;
  world.global[0] = 0;
  ASSERT_EQ(state_load_save(path.c_str()), 1);
  EXPECT_EQ(world.global[0], 777);
}

}  // namespace
