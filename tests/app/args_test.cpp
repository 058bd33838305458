// The command line and the choice of the message row.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "capture.h"
#include "main.h"
#include "msgtab.h"

namespace {

// Checks how a command line turns into option counters, a language and a game, then how a language
// value selects a row of messages, and last the printed usage text. The helper clears the option
// globals, runs main_parseargs and packs the outcome into one value that a table row can be
// compared with. The globals outlive a test, so the option test clears them again at its end. The
// language tests go through main_pickrow and main_repickrow, which leave their result in main_lang
// and main_msg.
struct parsed {
  bool ok;
  int verbose, touch, trace, media, osk;
  std::string lang, game;  // "-" for none
  int forced;
};

// The options count upwards (-vvv gives 3), so the counters must start from zero here or one case
// would leak into the next. The arguments come by value because the parser needs writable strings
// and the table rows must stay as they are.
parsed parse(std::vector<std::string> args, const char *lang_env) {
  main_verbose = main_touch = main_trace = main_mediatrace = osk_enabled = 0;
  main_lang_forced = 0;
  if (lang_env)
    setenv("LANG", lang_env, 1);
  else
    unsetenv("LANG");
  // The program name takes slot 0, as in a real argv. It has to go in before the pointers are
  // taken, since an insert moves the strings.
  args.insert(args.begin(), "orvp");
  std::vector<char *> argv;
  for (std::string &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  main_args_t a;
  bool ok = main_parseargs((int)args.size(), argv.data(), a);
  // The language and game are copied into strings here, while args and the environment value they
  // may point into still exist. The order must match the fields of parsed, as nothing names them.
  return {ok,
          main_verbose,
          main_touch,
          main_trace,
          main_mediatrace,
          osk_enabled,
          a.lang ? a.lang : "-",
          a.game ? a.game : "-",
          main_lang_forced};
}

// Each row gives the arguments without the program name, the LANG value and the expected result in
// the field order of parsed. For example -kt sets touch to 1 and osk to 3 from one group.
TEST(Args, OptionGroupsLanguageAndGame) {
  struct {
    std::vector<std::string> args;
    const char *lang_env;
    parsed want;
  } cases[] = {
      {{}, nullptr, {true, 0, 0, 0, 0, 0, "-", "-", 0}},
      {{}, "hu_HU.UTF-8", {true, 0, 0, 0, 0, 0, "hu_HU.UTF-8", "-", 0}},
      {{"-vvv"}, nullptr, {true, 3, 0, 0, 0, 0, "-", "-", 0}},
      {{"-kt"}, nullptr, {true, 0, 1, 0, 0, 3, "-", "-", 0}},
      {{"-v", "-TT", "-m", "-t"}, nullptr, {true, 1, 1, 2, 1, 0, "-", "-", 0}},
      // L takes the next argument; the rest of its group is ignored.
      {{"-Lhu", "de", "game.orv"}, "fr_FR", {true, 0, 0, 0, 0, 0, "de", "game.orv", 1}},
      {{"-L", "de", "-v"}, nullptr, {true, 1, 0, 0, 0, 0, "de", "-", 1}},
      // With no value, LANG stays and argv[argc] is never read.
      {{"-L"}, "es_ES", {true, 0, 0, 0, 0, 0, "es_ES", "-", 0}},
      {{"a.orv", "orv://127.0.0.1:4433"}, nullptr, {true, 0, 0, 0, 0, 0, "-", "orv://127.0.0.1:4433", 0}},
      {{"-"}, nullptr, {true, 0, 0, 0, 0, 0, "-", "-", 0}},
      // The usage: help in its three spellings, L not first, other letters.
      {{"--help"}, nullptr, {false, 0, 0, 0, 0, 0, "-", "-", 0}},
      {{"--helpme"}, nullptr, {false, 0, 0, 0, 0, 0, "-", "-", 0}},
      {{"-h"}, nullptr, {false, 0, 0, 0, 0, 0, "-", "-", 0}},
      {{"-?"}, nullptr, {false, 0, 0, 0, 0, 0, "-", "-", 0}},
      {{"-vL", "de"}, nullptr, {false, 1, 0, 0, 0, 0, "-", "-", 0}},
      {{"-x"}, nullptr, {false, 0, 0, 0, 0, 0, "-", "-", 0}},
  };
  for (auto &c : cases) {
    std::string label;
    for (auto &a : c.args) label += a + " ";
    parsed p = parse(c.args, c.lang_env);
    SCOPED_TRACE(label);
    EXPECT_EQ(p.ok, c.want.ok);
    EXPECT_EQ(p.verbose, c.want.verbose);
    EXPECT_EQ(p.touch, c.want.touch);
    EXPECT_EQ(p.trace, c.want.trace);
    EXPECT_EQ(p.media, c.want.media);
    EXPECT_EQ(p.osk, c.want.osk);
    // After a refusal only the flag and the counters are compared. The counters keep what was read
    // before the bad letter: -vL fails with verbose already at 1.
    if (c.want.ok) {
      EXPECT_EQ(p.lang, c.want.lang);
      EXPECT_EQ(p.game, c.want.game);
      EXPECT_EQ(p.forced, c.want.forced);
    }
  }
  main_verbose = main_touch = main_trace = main_mediatrace = osk_enabled = 0;
  main_lang_forced = 0;
}

// main_lang takes the part of the value before the underscore even when no row has that code,
// while the messages then fall back to English. So cs_CZ gives "cs" with the "en" row, because the
// table's code is "cz".
TEST(Args, LanguageRow) {
  struct {
    const char *value;
    const char *lang;  // main_lang
    const char *row;   // code of the row main_msg points into
  } cases[] = {
      {nullptr, "en", "en"}, {"hu_HU.UTF-8", "hu", "hu"}, {"C", "C", "en"}, {"de", "de", "de"},
      {"vi", "vi", "vi"},    {"xx_YY", "xx", "en"},       {"", "", "en"},   {"cz", "cz", "cz"},
      {"cs_CZ", "cs", "en"}, {"pt_BR", "pt", "pt"},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(none)");
    main_pickrow(c.value);
    EXPECT_STREQ(main_lang, c.lang);
    // main_msg is a bare pointer, so the row is found by comparing addresses. If nothing matches,
    // row stays -1 and the assertion stops the test before it is used as an index.
    int row = -1;
    for (int r = 0; r < (int)std::size(main_msgtab); r++)
      if (main_msg == main_msgtab[r].msg) row = r;
    ASSERT_GE(row, 0);
    EXPECT_STREQ(main_msgtab[row].code, c.row);
  }
}

TEST(Args, RowFollowsTheSavedLanguage) {
  // Starting from Hungarian makes the later move to row 2, the German one, a visible change.
  main_pickrow("hu_HU");
  strcpy(main_lang, "de");  // as config_load applies a saved "lang"
  main_repickrow();
  EXPECT_EQ(main_msg, main_msgtab[2].msg);
  strcpy(main_lang, "zz");  // no such row: the row stays
  main_repickrow();
  EXPECT_EQ(main_msg, main_msgtab[2].msg);
  // Puts the English row back, since main_msg is shared with tests that run later in the same
  // process.
  main_pickrow("en");
}

TEST(Args, UsageText) {
  std::string out = output_of(0, main_usage);
  std::string want =
      "  orvp [-L <xx>] [-t] [-k] [-v|-vv] [-T|-TT|-TTT] [orv]\r\n\r\n"
      "  -L <xx>       force a language (en, hu, de, fr, es, pt, ru, zh, ja, ar, bg, \r\n"
      "                  bn, ca, cz, da, el, et, fi, ga, he, hi, hr, it, ko, lt, lv, \r\n"
      "                  mk, mt, nl, no, pl, ro, sk, sl, sq, sr, sv, tr, uk, vi)\r\n"
      "  -t            touchscreen controls (default on handhelds)\r\n"
      "  -k            on-screen keyboard (default if game controller detected)\r\n"
      "  -v|-vv        set verbosity level\r\n"
      "  -T|-TT|-TTT   enable script trace\r\n"
      "  orv           game.orv file or \"orv://(ip):(port)\" url (defaults to launcher)\r\n\r\n";
  std::string banner = output_of(0, main_banner);
  EXPECT_TRUE(banner.starts_with("\r\nOrvalind Player v1.0beta (build 2022360)"));
  // The usage is the banner followed directly by the option list, so a change to the banner text
  // needs no second edit here.
  EXPECT_EQ(out, banner + want);
  // The three notice lines, each indented, then an empty line.
  size_t line = banner.find("\r\n\r\n") + 4;
  // The search above skips the banner's leading line break, because text follows it, and lands
  // just behind the first empty line. Each turn then moves past one line ending, so after three
  // turns only the closing empty line may be left.
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(banner.substr(line, 2), "  ");
    line = banner.find("\r\n", line) + 2;
  }
  EXPECT_EQ(banner.substr(line), "\r\n");
}

}  // namespace
