// Language sections, the switch of the current language, and the choice of
// the language by the world set-up.
#include "fixture.h"

namespace {

using Lang = DefsTest;

// One language as a test states it. The order of the speech list matters, because recordings of
// different languages match by position; empty bytes stand for a recording the language lacks.
struct lang_def {
  std::string code;
  std::vector<std::string> texts;
  std::vector<std::pair<bytes, std::string>> speech;  // raw speech data, name
};

// One LANG section per language, each with its text asset and speech.
void add_langs(gf::builder &g, const std::vector<lang_def> &langs) {
  for (const lang_def &l : langs) {
    std::vector<std::pair<int, std::string>> speech;
    // The speech assets are added before the text asset in the call below, so the first language's
    // first recording is asset 0 of its file. ExtensionRedefinesALanguageInItsSlot relies on that
    // when it compares positions.
    for (auto &[data, name] : l.speech) speech.emplace_back(g.add_asset(data, false), name);
    g.lang(l.code, g.add_asset(text_asset(l.texts), true), "name of " + l.code, speech);
  }
}

// Two texts that begin with the code, and no speech: simple("hu") holds "hu zero" and "hu one", so
// text 0 alone tells which language was loaded.
lang_def simple(const std::string &code) { return {code, {code + " zero", code + " one"}, {}}; }

// Each row sets up a game with the given languages and a code. "hu_HU" matches "hu" although it is
// longer; an unknown or one-letter code falls back to "en" in whichever slot it lies, and without
// "en" to the first language. A null or empty code loads nothing.
TEST_F(Lang, CodeTable) {
  struct row {
    std::vector<std::string> langs;
    const char *code;
    const char *picked;  // none: no translation loaded
    std::vector<const char *> log;
  };
  const row rows[] = {
      {{"en", "hu"}, "hu_HU", "hu", {"detected language 'hu_HU'", "loading translation 'hu' ok"}},
      {{"en", "hu"}, "ja", "en", {"detected language 'ja'", "dictionary not found, fallback", "translation 'en' ok"}},
      {{"hu", "en"}, "ja", "en", {"fallback"}},
      {{"de", "fr"}, "ja", "de", {"fallback", "loading translation 'de' ok"}},
      {{"en", "hu"}, "h", "en", {"fallback"}},
      {{"en", "hu"}, nullptr, nullptr, {}},
      {{"en", "hu"}, "", nullptr, {}},
      {{}, "hu", nullptr, {"no dictionaries in game"}},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.code ? r.code : "(none)");
    // The rows share one world, and SetUp empties it only once per test, so each row has to
    // release what the last one loaded.
    world_free();
    gf::builder g;
    std::vector<lang_def> defs;
    for (const std::string &c : r.langs) defs.push_back(simple(c));
    add_langs(g, defs);
    ASSERT_EQ(load_main(g), 1);
    std::string log = output_of(2, [&] { world_setup(r.code); });
    for (const char *line : r.log) EXPECT_NE(log.find(line), std::string::npos) << log;
    if (!r.picked) {
      EXPECT_EQ(world.numtext, 0);
      EXPECT_TRUE(world.text.empty());
      EXPECT_TRUE(world.speech.empty());
      // The loop above proves nothing for an empty list, so silence is checked here. The row
      // without languages picks nothing either, but it does log a line.
      if (r.log.empty()) {
        EXPECT_EQ(log, "");
      }
      continue;
    }
    EXPECT_STREQ(world.lang[(size_t)world.curlang].code, r.picked);
    ASSERT_EQ(world.numtext, 2);
    EXPECT_EQ(std::string(world.text[0]), std::string(r.picked) + " zero");
    // Two texts fill entries 0 and 1; the null entry that closes the table isn't counted in
    // numtext.
    EXPECT_EQ(world.text[2], nullptr);
  }
}

TEST_F(Lang, LogLines) {
  gf::builder g;
  add_langs(g, {simple("en")});
  ASSERT_EQ(load_main(g), 1);
  // The translation line ends in "\n" alone; the others in "\r\n".
  EXPECT_EQ(output_of(2, [] { world_setup("en_GB"); }),
            "test: detected language 'en_GB'\r\ntest: loading translation 'en' ok\n");
  EXPECT_EQ(output_of(1, [] { world_set_lang(0); }), "");
}

TEST_F(Lang, TextTable) {
  gf::builder g;
  // text_asset drops the final NUL here, so the data hold three ended strings and the tail "no
  // end".
  int good = g.add_asset(text_asset({"first", "", "third", "no end"}, false), true);
  int raw = g.add_asset(text_asset({"not compressed"}), false);
  int empty = g.add_asset(bytes{'x'}, true);  // no NUL at all
  g.lang("aa", good, "A", {});
  g.lang("bb", raw, "B", {});
  g.lang("cc", empty, "C", {});
  ASSERT_EQ(load_main(g), 1);

  world_set_lang(0);
  ASSERT_EQ(world.numtext, 3);  // the last string lacks its NUL: not a text
  ASSERT_EQ(world.text.size(), 4u);
  EXPECT_STREQ(world.text[0], "first");
  EXPECT_STREQ(world.text[1], "");
  EXPECT_STREQ(world.text[2], "third");
  EXPECT_EQ(world.text[3], nullptr);

  std::string log = output_of(2, [] { world_set_lang(1); });
  EXPECT_TRUE(log.ends_with("test: loading translation 'bb' failed\n")) << log;
  EXPECT_EQ(world.numtext, 0);
  EXPECT_TRUE(world.text.empty());
  // The switch takes effect even though its texts fail to load.
  EXPECT_EQ(world.curlang, 1);

  world_set_lang(2);
  EXPECT_EQ(world.numtext, 0);
  // This asset unpacks but holds no ended string. Zero texts still give the closing null entry,
  // whereas the failed load above left the table with no entry at all.
  EXPECT_EQ(world.text.size(), 1u);

  // Outside the table nothing changes.
  for (int n : {-1, 3}) {
    world_set_lang(n);
    EXPECT_EQ(world.curlang, 2);
  }
}

TEST_F(Lang, SpeechFallsBackToTheFirstLanguage) {
  gf::builder g;
  // Every recording with data has its own length, 3 and 4 for en, 5 for hu and 6 to 9 for de, so
  // the size alone shows which one was taken.
  add_langs(g, {{"en", {"e"}, {{bytes(3, 1), "hello"}, {bytes(4, 2), "bye"}, {bytes(), "silent"}}},
                {"hu", {"h"}, {{bytes(5, 3), "szia"}, {bytes(), "hole"}}},
                {"de", {"d"}, {{bytes(6, 4), "a"}, {bytes(7, 5), "b"}, {bytes(8, 6), "c"}, {bytes(9, 7), "d"}}}});
  ASSERT_EQ(load_main(g), 1);
  ASSERT_EQ(world.numspc, 3);  // the first language's k
  // Shorter lists are filled up and longer ones cut to the count: hu has two entries and de four,
  // yet both end with three.
  for (const world_lang_t &l : world.lang) EXPECT_EQ(l.speech.size(), 3u);

  world_set_lang(1);
  ASSERT_EQ(world.speech.size(), 3u);
  EXPECT_EQ(world.speech[0].size, 5u);
  EXPECT_STREQ(world.speech[0].name, "szia");
  // An empty entry and a missing one both take language 0's.
  EXPECT_EQ(world.speech[1].size, 4u);
  EXPECT_STREQ(world.speech[1].name, "bye");
  EXPECT_EQ(world.speech[1].pos, world.lang[0].speech[1].pos);
  EXPECT_EQ(world.speech[2].size, 0u);  // empty in both: stays empty
  EXPECT_STREQ(world.speech[2].name, "silent");

  world_set_lang(2);  // surplus entries are ignored
  EXPECT_STREQ(world.speech[2].name, "c");
  EXPECT_EQ(world.speech[2].size, 8u);
  EXPECT_EQ(world.speech[2].file, 0);
}

TEST_F(Lang, FirstLanguageWithoutSpeechLeavesTheCountOpen) {
  gf::builder g;
  // As en has no recordings, the count is still 0 when hu is read and becomes 2 there; en's list
  // then has two empty entries.
  add_langs(g, {simple("en"), {"hu", {}, {{bytes(2, 1), "x"}, {bytes(2, 2), "y"}}}});
  ASSERT_EQ(load_main(g), 1);
  EXPECT_EQ(world.numspc, 2);
  world_set_lang(0);
  ASSERT_EQ(world.speech.size(), 2u);
  EXPECT_EQ(world.speech[0].size, 0u);  // en has none of its own, nor a fallback
  world_set_lang(1);
  EXPECT_STREQ(world.speech[1].name, "y");
}

TEST_F(Lang, ExtensionRedefinesALanguageInItsSlot) {
  gf::builder main;
  add_langs(main, {{"en", {"old"}, {{bytes(3, 1), "hello"}}}, simple("hu")});
  ASSERT_EQ(load_main(main), 1);
  gf::builder ext;
  add_langs(ext, {{"en", {"new", "texts"}, {{bytes(9, 2), "hi"}, {bytes(9, 3), "surplus"}}}, simple("de")});
  ASSERT_EQ(load_ext(ext, "ext.orv"), 1);

  // The extension's en stays in slot 0 and de is appended, so the slots are en, hu, de.
  ASSERT_EQ(world.numlang, 3);
  ASSERT_EQ(world.langnames.size(), 4u);
  EXPECT_STREQ(world.lang[0].code, "en");
  EXPECT_EQ(world.lang[0].file, 1);
  // EXPECT_EQ on char pointers compares addresses, so this proves that the name lies in the string
  // table of file 1 and isn't merely equal text.
  EXPECT_EQ(world.langnames[0], world_str(1, ext.str("name of en")));
  EXPECT_STREQ(world.langnames[1], "name of hu");
  EXPECT_EQ(world.langnames[1], world_str(0, main.str("name of hu")));
  EXPECT_STREQ(world.langnames[2], "name of de");
  EXPECT_EQ(world.langnames[3], nullptr);
  ASSERT_EQ(world.lang[0].speech.size(), 1u);  // numspc comes from the main file

  world_setup("en");
  ASSERT_EQ(world.numtext, 2);
  EXPECT_STREQ(world.text[0], "new");
  EXPECT_EQ(world.speech[0].file, 1);
  EXPECT_EQ(world.speech[0].size, 9u);
  EXPECT_EQ(world.speech[0].pos, abs_pos(ext, 0));
  EXPECT_EQ(world.speech[0].name, world_str(1, ext.str("hi")));
}

TEST_F(Lang, SectionFields) {
  gf::builder g;
  int text = g.add_asset(text_asset({"t"}), true);
  int spc = g.add_asset(bytes(11, 1), false);
  g.lang("xy", text, "Name", {{spc, "voice"}});
  // The fixed part takes 2 bytes for the code, 8 for the position, 4 for the size and 4 for the
  // name, 18 in all. These 17 bytes are one short, so the section must add nothing.
  section_of(g, 1, cut(bytes{'z', 'z', 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17}, 17));
  ASSERT_EQ(load_main(g), 1);
  ASSERT_EQ(world.numlang, 1);  // a body without its whole text entry names no language
  const world_lang_t &l = world.lang[0];
  EXPECT_STREQ(l.code, "xy");
  EXPECT_EQ(l.file, 0);
  EXPECT_EQ(l.textpos, abs_pos(g, text));
  EXPECT_EQ(l.textsize, g.asset_at(text).stored.size());
  ASSERT_EQ(l.speech.size(), 1u);
  EXPECT_EQ(l.speech[0], (world_listent_t{abs_pos(g, spc), 11, g.str("voice")}));
  EXPECT_STREQ(world.langnames[0], "Name");
}

TEST_F(Lang, NamesWithoutAStringTable) {
  gf::builder g;
  // Without the table every name resolves to null, but texts and speech are found by position and
  // size and so still load.
  g.no_strings = true;
  add_langs(g, {{"en", {"t"}, {{bytes(2, 1), "s"}}}});
  ASSERT_EQ(load_main(g), 1);
  ASSERT_EQ(world.numlang, 1);
  EXPECT_EQ(world.langnames[0], nullptr);
  world_setup("en");
  EXPECT_EQ(world.numtext, 1);
  EXPECT_EQ(world.speech[0].name, nullptr);
  EXPECT_EQ(world.speech[0].size, 2u);
}

// Opened as the player opens a game: the main file and an extension, three
// languages, a switch through each, and an empty world after release.
TEST_F(Lang, OpenSetUpSwitchAndRelease) {
  gf::builder main;
  add_langs(main, {{"en", {"Start", "Quit"}, {{bytes(3, 1), "hello"}, {bytes(3, 2), "bye"}}},
                   {"hu", {"Indul"}, {{bytes(4, 3), "hello"}}}});
  gf::builder ext;
  add_langs(ext, {{"de", {"Los", "Ende", "Mehr"}, {{bytes(5, 4), "hallo"}, {bytes(5, 5), "tschau"}}}});
  // The extension has to be on disk before world_open, which gets only the main file's path and
  // yet must end up with the languages of both files.
  put(ext, "ext.orv");
  take_header(main);
  std::string log = output_of(2, [&] {
    ASSERT_EQ(world_open(put(main, "game.orv").c_str()), 1);
    world_setup("hu_HU");
  });
  EXPECT_NE(log.find("test: detected language 'hu_HU'\r\ntest: loading translation 'hu' ok\n"), std::string::npos)
      << log;
  ASSERT_EQ(world.numlang, 3);

  struct slot {
    int file;
    uint32_t size;
    const char *name;
  };
  struct expect {
    std::vector<const char *> texts;
    std::vector<slot> speech;
  };
  // Indexed by slot. The hu row takes "bye" from en, and the recordings of de come from file 1.
  const expect per_lang[] = {{{"Start", "Quit"}, {{0, 3, "hello"}, {0, 3, "bye"}}},
                             {{"Indul"}, {{0, 4, "hello"}, {0, 3, "bye"}}},
                             {{"Los", "Ende", "Mehr"}, {{1, 5, "hallo"}, {1, 5, "tschau"}}}};
  EXPECT_EQ(world.curlang, 1);
  // Starts with the language the set-up chose, which needs no switch, and returns to it at the end
  // to show that a switch leaves nothing of the language before.
  for (int n : {1, 0, 2, 1}) {
    SCOPED_TRACE(n);
    if (world.curlang != n) {
      EXPECT_EQ(output_of(2, [n] { world_set_lang(n); }),
                "test: loading translation '" + std::string(world.lang[(size_t)n].code) + "' ok\n");
    }
    const expect &e = per_lang[n];
    ASSERT_EQ(world.numtext, (int)e.texts.size());
    for (size_t i = 0; i < e.texts.size(); i++) EXPECT_STREQ(world.text[i], e.texts[i]);
    ASSERT_EQ(world.speech.size(), 2u);
    for (size_t i = 0; i < 2; i++) {
      EXPECT_EQ(world.speech[i].file, e.speech[i].file);
      EXPECT_EQ(world.speech[i].size, e.speech[i].size);
      EXPECT_STREQ(world.speech[i].name, e.speech[i].name);
    }
  }
  world_free();
  // Compares the whole state with a new world_t, so a field that world_free leaves set shows here.
  EXPECT_EQ(world, world_t{});
}

}  // namespace
