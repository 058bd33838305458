// config.json: reading with its ranges, writing, and the round trip.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <span>
#include <string>

#include "capture.h"
#include "files.h"
#include "main.h"
#include "sweep.h"
#include "tmpdir.h"
#include "world.h"

namespace {

// Runs config_load and config_save against a real config.json in a temporary home directory. The
// helpers copy the configuration globals to and from one comparable value, so a test sets a state,
// writes or saves a file, resets to the start state, loads and compares. Loading fills the
// config_res_* globals, but saving takes the size from main_win_w and main_win_h, so tests that
// care about the saved size set those. The fixture sets HOME before files_init and restores the
// shared settings after each test.
struct settings {
  std::string lang;
  int res_w, res_h, musvol, sfxvol, spcvol, gptres;
  bool operator==(const settings &) const = default;
};

settings now() {
  return {main_lang, config_res_w, config_res_h, config_musvol, config_sfxvol, config_spcvol, config_gptres};
}

// The exact inverse of now(), so a field added to settings must be added to both. The code is
// copied with no length check; the tests pass two letters at most.
void set(const settings &s) {
  strcpy(main_lang, s.lang.c_str());
  config_res_w = s.res_w;
  config_res_h = s.res_h;
  config_musvol = s.musvol;
  config_sfxvol = s.sfxvol;
  config_spcvol = s.spcvol;
  config_gptres = s.gptres;
}

// The state start-up has before config_load: an English interface on a
// 1024 x 768 desktop with every default.
const settings start = {"en", 1024, 768, 128, 128, 128, 8000};

struct Config : testing::Test {
  tmpdir home;
  void SetUp() override {
    // HOME must point at the temporary directory before files_init runs, so that files_config
    // names the directory that write() fills.
    setenv("HOME", home.path.c_str(), 1);
    files_init();
    set(start);
    main_lang_forced = 0;
    // The desktop size is fixed because config_save compares the window with it: an equal size is
    // stored as 0 x 0.
    main_desk_w = 1024;
    main_desk_h = 768;
    world_free();
  }
  void TearDown() override {
    files_free();
    world_free();
    set(start);
    main_lang_forced = 0;
  }
  std::string path() const { return files_config + "/config.json"; }
  void write(const std::string &text) const { home.put(".config/Orvalind/config.json", text); }
  std::string saved() const {
    std::string s;
    files_load(path().c_str(), s);
    return s;
  }
};

// A size outside 1 to 16383, or with one half absent, is dropped whole, while the other numbers
// are pulled into range: volumes to 0 to 128, gptres to 1 to 32767. Quoted numbers count up to the
// first character that is not a digit, so "12abc" gives 12 and "abc" gives 0.
TEST_F(Config, LoadRules) {
  struct {
    const char *file;
    settings want;
  } cases[] = {
      {R"({"lang":"de","res_w":800,"res_h":600,"musvol":5,"sfxvol":6,"spcvol":7,"gptres":9})",
       {"de", 800, 600, 5, 6, 7, 9}},
      {R"({"res_w":800})", start},  // a size needs both
      {R"({"res_w":16384,"res_h":600})", start},
      {R"({"res_w":0,"res_h":600})", start},
      {R"({"res_w":16383,"res_h":1})", {"en", 16383, 1, 128, 128, 128, 8000}},
      {R"({"musvol":-5,"sfxvol":300,"spcvol":"64"})", {"en", 1024, 768, 0, 128, 64, 8000}},
      {R"({"gptres":0})", {"en", 1024, 768, 128, 128, 128, 1}},
      {R"({"gptres":40000})", {"en", 1024, 768, 128, 128, 128, 32767}},
      {R"({"gptres":99999999999999999999})", {"en", 1024, 768, 128, 128, 128, 32767}},
      {R"({"musvol":-99999999999999999999})", {"en", 1024, 768, 0, 128, 128, 8000}},
      {R"({"musvol":"12abc","sfxvol":"abc"})", {"en", 1024, 768, 12, 0, 128, 8000}},
      {R"({"lang":"d"})", start},
      {R"({"lang":"deu"})", {"de", 1024, 768, 128, 128, 128, 8000}},
      {R"({"lang":"hu",)", {"hu", 1024, 768, 128, 128, 128, 8000}},  // cut short: what was found counts
      {"not json at all", start},
      {"", start},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.file);
    set(start);
    // The state was just reset to start, so a key the file lacks shows up as its default and not
    // as a value from the previous case.
    write(c.file);
    config_load();
    EXPECT_EQ(now(), c.want);
  }
}

TEST_F(Config, MissingFileOrDirectoryChangesNothing) {
  config_load();
  EXPECT_EQ(now(), start);
  // With the directories forgotten there is nowhere to write, and the save has to report that.
  // TearDown calls files_free once more, so a second call must be accepted.
  files_free();
  EXPECT_FALSE(config_save());
}

TEST_F(Config, ForcedLanguageWins) {
  write(R"({"lang":"de"})");
  strcpy(main_lang, "hu");
  // This is the flag that -L sets on the command line; with it the "lang" in the file is ignored.
  main_lang_forced = 1;
  config_load();
  EXPECT_STREQ(main_lang, "hu");
}

TEST_F(Config, LogLines) {
  write("{}");
  EXPECT_EQ(output_of(1, config_load), "orvp: configuration loaded\r\n");
  EXPECT_EQ(output_of(0, config_load), "");
  // The lambda drops the result of config_save, which is of no interest here.
  EXPECT_EQ(output_of(1, [] { config_save(); }), "orvp: configuration saved\r\n");
}

TEST_F(Config, SavedFileLayout) {
  main_win_w = 800;
  main_win_h = 600;
  strcpy(main_lang, "fr");
  config_musvol = 1;
  config_sfxvol = 2;
  config_spcvol = 3;
  config_gptres = 4;
  ASSERT_TRUE(config_save());
  EXPECT_EQ(saved(),
            "{\r\n  \"lang\": \"fr\",\r\n  \"res_w\": 800,\r\n  \"res_h\": 600,\r\n  \"musvol\": 1,\r\n"
            "  \"sfxvol\": 2,\r\n  \"spcvol\": 3,\r\n  \"gptres\": 4\r\n}\r\n");
  struct stat st;
  // An assertion and not an expectation, because st holds nothing usable if the call fails.
  ASSERT_EQ(stat(path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// The rows sit on the limits that loading accepts, such as volumes 0 and 128, gptres 1 and 32767
// and sizes 1 and 16383, so a limit that is off by one on either side shows.
TEST_F(Config, RoundTrips) {
  settings cases[] = {
      {"de", 800, 600, 0, 64, 128, 1},
      {"hu", 1, 1, 128, 0, 5, 32767},
      {"vi", 16383, 16383, 7, 8, 9, 8000},
  };
  for (const settings &c : cases) {
    SCOPED_TRACE(c.lang);
    set(c);
    // The size is saved from the window but loaded into config_res_w and config_res_h, so the
    // window must match the row for the comparison to hold.
    main_win_w = c.res_w;
    main_win_h = c.res_h;
    ASSERT_TRUE(config_save());
    set(start);
    config_load();
    EXPECT_EQ(now(), c);
  }
}

TEST_F(Config, DesktopSizeIsSavedAsNone) {
  main_win_w = 1024;
  main_win_h = 768;
  ASSERT_TRUE(config_save());
  EXPECT_NE(saved().find("\"res_w\": 0,\r\n  \"res_h\": 0,"), std::string::npos);
  // The next machine's desktop is what the window then takes.
  config_res_w = 1920;
  config_res_h = 1080;
  // The stored zeros lie below the smallest accepted size, so loading leaves 1920 x 1080 alone.
  config_load();
  EXPECT_EQ(config_res_w, 1920);
  EXPECT_EQ(config_res_h, 1080);
}

TEST_F(Config, SavedLanguage) {
  // The game's current language; without languages, or with a code that is
  // not two lower-case letters, the interface's; else "en".
  struct {
    const char *game;  // none: a game without languages
    const char *ui;
    const char *want;
  } cases[] = {
      {"de", "hu", "de"}, {nullptr, "hu", "hu"}, {"D\"", "hu", "hu"}, {nullptr, "C", "en"}, {"x", "\"}", "en"},
  };
  for (auto &c : cases) {
    // Drops the language of the previous case; otherwise a row without a game language would still
    // find one.
    world_free();
    if (c.game) {
      world.lang.resize(1);
      // At most two characters are copied, so "x" becomes one letter and a zero byte, which does
      // not pass as a code.
      strncpy(world.lang[0].code, c.game, 2);
      world.numlang = 1;
    }
    strcpy(main_lang, c.ui);
    ASSERT_TRUE(config_save());
    set(start);
    config_load();
    EXPECT_STREQ(main_lang, c.want) << (c.game ? c.game : "(none)") << " / " << c.ui;
  }
}

TEST_F(Config, FailedWriteKeepsTheOldFile) {
  write(R"({"lang":"de"})");
  // Without write permission on the directory no file can be created in it, though an existing one
  // could still be overwritten. The expected failure therefore relies on the save creating a new
  // file first and leaving the old one untouched until then.
  chmod(files_config.c_str(), 0500);
  bool ok = config_save();
  // Restored before the checks, so the temporary directory can be emptied whatever they find.
  chmod(files_config.c_str(), 0700);
  if (geteuid() != 0) {  // root writes anyway
    EXPECT_FALSE(ok);
    EXPECT_EQ(saved(), R"({"lang":"de"})");
  }
}

// Damaged copies of a good file may lose settings or change them, but what is loaded must stay
// within the ranges.
TEST_F(Config, CutAndFlippedFilesOnlyFailCleanly) {
  main_win_w = 640;
  main_win_h = 480;
  ASSERT_TRUE(config_save());
  std::string good = saved();
  sweep_mutations(std::span(reinterpret_cast<const uint8_t *>(good.data()), good.size()),
                  [&](std::span<const uint8_t> b) {
                    // Each damaged copy replaces the file on disk, so it takes the same path
                    // through config_load as a real one.
                    write(std::string(b.begin(), b.end()));
                    set(start);
                    config_load();
                    settings s = now();
                    EXPECT_TRUE(s.musvol >= 0 && s.musvol <= 128 && s.gptres >= 1 && s.gptres <= 32767);
                    // Neither the start size nor an accepted one is ever zero, so a damaged size
                    // must leave a usable window size behind.
                    EXPECT_TRUE((s.res_w >= 1 && s.res_w <= 16383 && s.res_h >= 1 && s.res_h <= 16383));
                  });
}

}  // namespace
