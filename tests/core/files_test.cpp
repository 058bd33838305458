/*
 * Checks file listing, reading and writing on real files in temporary directories, and the
 * ordering and encoding of names on plain strings. The standard directories are process globals
 * that files_init derives from HOME and files_free empties, so the tests that call files_init
 * share a fixture that restores both afterwards. Failure paths are tested beside the normal ones:
 * missing files, null arguments, an unusable HOME and a target that cannot be replaced.
 */
#include "files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include "json.h"
#include "platform.h"
#include "test_platform.h"
#include "tmpdir.h"

namespace {

// Reduces a comparison result to -1, 0 or 1, so the tests depend on the sign of files_cmp and not
// on its size.
int sign(int v) { return (v > 0) - (v < 0); }

TEST(FilesCmp, NaturalOrder) {
  // Digit runs compare by value, so A2 comes before a10, and letter case is ignored. At equal
  // value the run with more leading zeros comes later (007 after 7). A lone \xC3 byte sorts even
  // before the end of the name, which gives a\xC3, a, ab.
  struct {
    const char *a, *b;
    int want;
  } cases[] = {
      {"a1", "A2", -1},     {"A2", "a10", -1},   {"a10", "a1", 1},  {"9", "10", -1},     {"007", "7", 1},
      {"7", "007", -1},     {"x07", "x7", 1},    {"abc", "ABC", 0}, {"abc", "abd", -1},  {"ab", "abc", -1},
      {"a", "a\xC3", 1},    {"a\xC3", "ab", -1}, {"", "", 0},       {"b9.orv", "b10.orv", -1},
      {"B2.orv", "b9.orv", -1}, {"a2b", "a2c", -1}, {"12", "12", 0},
  };
  for (auto &c : cases) EXPECT_EQ(sign(files_cmp(c.a, c.b)), c.want) << c.a << " vs " << c.b;
}

TEST(FilesCmp, SortIsConsistent) {
  std::vector<std::string> v = {"a10", "A2", "a1", "b", "a\xC3", "ab", "a", "007", "7", "x"};
  std::sort(v.begin(), v.end(), [](auto &a, auto &b) { return files_cmp(a.c_str(), b.c_str()) < 0; });
  // Every later element is compared, not just the neighbour, so an order that is not transitive
  // shows up too.
  for (size_t i = 0; i < v.size(); i++)
    for (size_t j = i + 1; j < v.size(); j++) EXPECT_LE(files_cmp(v[i].c_str(), v[j].c_str()), 0) << v[i] << " " << v[j];
}

TEST(FilesList, GamesAndSuffix) {
  tmpdir t;
  std::string magic = FILES_MAGIC;
  t.put("good/game.orv", magic + "rest of a game");
  // The magic alone, with nothing after it, is enough for a directory to count as a game.
  t.put("Good2/game.orv", magic);
  t.put("short/game.orv", "#!/usr/bin");  // 10 bytes: not a game
  t.put("none/readme.txt", "x");
  t.put("plain.orv", magic);
  // Starts at a value no listing can give, so the 2 below must have been written by the call.
  int count = -1;
  auto games = files_list(t.path.c_str(), nullptr, &count);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(games, (std::vector<std::string>{"good", "Good2"}));

  tmpdir e;
  // The suffix is matched without a dot, so aorv is listed, while game.orv and names with a
  // leading dot are left out. That leaves 5 of the 8 files; their content is not the magic, so it
  // plays no part here.
  for (const char *n : {"b.orv", "aorv", "game.orv", ".x.orv", "orv.txt", "b10.orv", "b9.orv", "B2.orv"}) e.put(n, "x");
  auto ext = files_list((e.path + "/").c_str(), "orv", &count);
  EXPECT_EQ(ext, (std::vector<std::string>{"aorv", "b.orv", "B2.orv", "b9.orv", "b10.orv"}));
  EXPECT_EQ(count, 5);
  files_free_list(ext, &count);
  EXPECT_TRUE(ext.empty());
  EXPECT_EQ(count, 0);

  count = 7;
  EXPECT_TRUE(files_list((t.path + "/missing").c_str(), "orv", &count).empty());
  EXPECT_EQ(count, 0);
  EXPECT_TRUE(files_list("", nullptr, &count).empty());
}

TEST(FilesLoad, WholeFileWithNul) {
  tmpdir t;
  std::string s;
  EXPECT_TRUE(files_load(t.put("empty", "").c_str(), s));
  EXPECT_EQ(s.size(), 0u);
  EXPECT_EQ(s.c_str()[0], 0);
  std::string big(200000, 'q');
  // A NUL in the middle catches any length taken from the text: that would stop at 123456 of the
  // 200000 bytes.
  big[123456] = 0;
  EXPECT_TRUE(files_load(t.put("big", big).c_str(), s));
  EXPECT_EQ(s, big);
  EXPECT_FALSE(files_load((t / "missing").c_str(), s));
  EXPECT_FALSE(files_load("", s));
  EXPECT_FALSE(files_load(nullptr, s));

  EXPECT_EQ(files_isfile((t / "big").c_str()), 200000);
  // The result is the file's size, so an empty file gives the same 0 as a directory or a missing
  // path.
  EXPECT_EQ(files_isfile((t / "empty").c_str()), 0);
  EXPECT_EQ(files_isfile(t.path.c_str()), 0);
  EXPECT_EQ(files_isfile((t / "missing").c_str()), 0);
}

TEST(FilesRead, PositionedReads) {
  tmpdir t;
  files_t f = files_open(t.put("f", "0123456789").c_str(), "rb");
  ASSERT_TRUE(f);
  char buf[8] = {};
  files_setpos(f.get(), 6);
  // From position 6 the 10-byte file has 4 bytes left, so a request for 8 returns the short count
  // 4.
  EXPECT_EQ(files_read(f.get(), buf, 8), 4);
  EXPECT_EQ(std::string(buf, 4), "6789");
  EXPECT_EQ(files_read(f.get(), buf, 0), 0);
  EXPECT_EQ(files_read(nullptr, buf, 4), 0);
  EXPECT_EQ(files_read(f.get(), nullptr, 4), 0);
  files_setpos(nullptr, 3);  // no effect, no crash
  EXPECT_FALSE(files_open((t / "missing").c_str(), "rb"));
}

// Keeps HOME and the directory globals from leaking between tests. had_home tells an unset HOME
// from an empty one, and the value is copied because setenv may invalidate the pointer getenv
// returned.
class FilesInit : public ::testing::Test {
 protected:
  std::string old_home;
  bool had_home = false;
  void SetUp() override {
    if (const char *h = getenv("HOME")) {
      had_home = true;
      old_home = h;
    }
    test_platform_reset();
  }
  void TearDown() override {
    if (had_home) setenv("HOME", old_home.c_str(), 1);
    else unsetenv("HOME");
    // Runs after a failed assertion too, so no later test sees paths into a temporary directory
    // that is already gone.
    files_free();
    test_platform_reset();
  }
};

// Permission bits of a path, or 0xFFFF if stat fails. A masked mode is at most 07777, which is
// 0xFFF, so the two cannot be confused.
unsigned mode_of(const std::string &p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0xFFFF;
}

TEST_F(FilesInit, CreatesDirectoriesPrivateWhereSecretsLive) {
  tmpdir t;
  setenv("HOME", t.path.c_str(), 1);
  main_verbose = 2;
  // The capture encloses files_init alone, so the exact comparison below covers just what it
  // prints, in the order games, cache, config, saves.
  testing::internal::CaptureStdout();
  files_init();
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(files_cache, t / ".cache/Orvalind");
  EXPECT_EQ(files_config, t / ".config/Orvalind");
  EXPECT_EQ(files_saves, t / ".config/Orvalind/saves");
  EXPECT_EQ(files_games, "/usr/share/games");
  EXPECT_EQ(out, "test: files_games  '/usr/share/games'\r\n"
                 "test: files_cache  '" + files_cache + "'\r\n"
                 "test: files_config '" + files_config + "'\r\n"
                 "test: files_saves  '" + files_saves + "'\r\n");
  umask(0);
  EXPECT_EQ(mode_of(files_config), 0700u);
  EXPECT_EQ(mode_of(files_saves), 0700u);
  EXPECT_NE(mode_of(files_cache), 0xFFFFu);
  umask(022);

  // A config.json written there reads back through the JSON reader.
  ASSERT_TRUE(files_write_atomic(files_config + "/config.json", "{\"lang\":\"de\",\"res_w\":1280}", 27));
  std::string s;
  ASSERT_TRUE(files_load((files_config + "/config.json").c_str(), s));
  EXPECT_EQ(json_get(s.c_str(), "lang"), "de");
  EXPECT_EQ(json_get(s.c_str(), "res_w"), "1280");
  // Under the umask 022 set above, a file created with 0666 would end up 0644, so 0600 has to come
  // from the writer itself.
  EXPECT_EQ(mode_of(files_config + "/config.json"), 0600u);

  files_free();
  EXPECT_TRUE(files_config.empty() && files_saves.empty() && files_cache.empty() && files_games.empty());
}

TEST_F(FilesInit, NoHomeOrTooLongLeavesNone) {
  unsetenv("HOME");
  files_init();
  // files_games stays empty as well, although its path does not lie under HOME.
  EXPECT_TRUE(files_config.empty() && files_saves.empty() && files_cache.empty() && files_games.empty());
  std::string longhome = "/tmp/" + std::string(8200, 'h');
  setenv("HOME", longhome.c_str(), 1);
  files_init();
  EXPECT_TRUE(files_config.empty() && files_saves.empty() && files_cache.empty());
}

TEST(FilesWriteAtomic, ReplacesOrLeavesOldFile) {
  tmpdir t;
  std::string p = t.put("state", "old");
  ASSERT_TRUE(files_write_atomic(p, "new contents", 12));
  std::string s;
  files_load(p.c_str(), s);
  EXPECT_EQ(s, "new contents");
  // A directory that does not exist: failure, nothing left behind.
  EXPECT_FALSE(files_write_atomic(t / "no/such/dir/file", "x", 1));
  // The target is a directory: rename fails, the temporary is removed.
  std::filesystem::create_directory(t / "adir");
  // An entry inside keeps the directory from being cleared by a plain remove, so it cannot make
  // way for the new file.
  std::filesystem::create_directory(t / "adir/sub");
  EXPECT_FALSE(files_write_atomic(t / "adir", "x", 1));
  int n = 0;
  // Looks at the top level only, which is the directory that holds both state and adir.
  for (auto &e : std::filesystem::directory_iterator(t.path)) n += e.path().filename().string().find(".tmp-") != std::string::npos;
  EXPECT_EQ(n, 0);
}

TEST(FilesSafename, EncodesUnsafeBytes) {
  // A dot is encoded only at the start of the name, so ../ becomes %2E.%2F. The percent sign is
  // encoded too: %41 turns into %2541 and cannot be mistaken for an encoded A.
  struct {
    std::string in, out;
  } cases[] = {
      {"TESTGAME", "TESTGAME"},
      {"My game_1.2-x", "My game_1.2-x"},
      {"../etc/passwd", "%2E.%2Fetc%2Fpasswd"},
      {".hidden", "%2Ehidden"},
      {"a/b\\c", "a%2Fb%5Cc"},
      {std::string("n\0ul", 4), "n%00ul"},
      {"\xC3\xA9t\xC3\xA9", "%C3%A9t%C3%A9"},
      {"%41", "%2541"},
      {"", ""},
  };
  for (auto &c : cases) EXPECT_EQ(files_safename(c.in), c.out) << c.in;
}

TEST(FilesGameidDir, OneComponentForEveryId) {
  // The 16 id bytes as a text up to a NUL; never empty, never a path.
  struct {
    // ORVALIND-DEMO-01 fills all 16 bytes and has no terminator, so reading must stop at the
    // array's end.
    std::string id, dir;
  } cases[] = {
      {"ORVALIND-DEMO-01", "ORVALIND-DEMO-01"},
      {std::string("TESTGAME\0\0\0\0\0\0\0\0", 16), "TESTGAME"},
      {std::string("AB\0CD", 5), "AB"},
      {"..", "%2E."},
      {".", "%2E"},
      {"a/../../b", "a%2F..%2F..%2Fb"},
      {"\x01\x7F\xFF", "%01%7F%FF"},
      {std::string(16, '\0'), "%00"},
  };
  for (auto &c : cases) {
    // Zeroed first, so an id shorter than 16 bytes is padded with NULs; the copy is capped at 16.
    uint8_t id[16] = {};
    memcpy(id, c.id.data(), std::min<size_t>(c.id.size(), 16));
    EXPECT_EQ(files_gameid_dir(id), c.dir) << c.id;
  }
}

}  // namespace
