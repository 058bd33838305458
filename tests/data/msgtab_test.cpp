// The message table: its shape, the texts other code relies on, and that
// each row is in its own language's script and drawable without shaping.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "msgtab.h"

namespace {

const char *const CODES[MSGTAB_ROWS] = {"en", "hu", "de", "fr", "es", "pt", "ru", "zh", "ja", "ar",
                                        "bg", "bn", "ca", "cz", "da", "el", "et", "fi", "ga", "he",
                                        "hi", "hr", "it", "ko", "lt", "lv", "mk", "mt", "nl", "no",
                                        "pl", "ro", "sk", "sl", "sq", "sr", "sv", "tr", "uk", "vi"};

// Decodes strict UTF-8 (no overlong forms, surrogates or values past
// U+10FFFF); false on any bad sequence.
bool decode(const char *s, std::vector<uint32_t> &out) {
  out.clear();
  const auto *p = reinterpret_cast<const unsigned char *>(s);
  while (*p) {
    uint32_t c = *p++;
    int more = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
    if (more < 0) return false;
    c &= 0x7F >> more;
    for (int i = 0; i < more; i++, p++) {
      if ((*p & 0xC0) != 0x80) return false;
      c = c << 6 | (*p & 0x3F);
    }
    static const uint32_t least[] = {0, 0x80, 0x800, 0x10000};
    if (c < least[more] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
    out.push_back(c);
  }
  return true;
}

std::vector<uint32_t> cps(const char *s) {
  std::vector<uint32_t> v;
  EXPECT_TRUE(decode(s, v)) << s;
  return v;
}

int row_of(const char *code) {
  for (int r = 0; r < MSGTAB_ROWS; r++)
    if (!strcmp(main_msgtab[r].code, code)) return r;
  return -1;
}

TEST(MsgTab, RowsAndEntries) {
  for (int r = 0; r < MSGTAB_ROWS; r++) {
    EXPECT_STREQ(main_msgtab[r].code, CODES[r]) << "row " << r;
    for (int i = 0; i < MSG_COUNT; i++) {
      const char *t = main_msgtab[r].msg[i];
      ASSERT_NE(t, nullptr) << CODES[r] << " " << i;
      std::vector<uint32_t> v;
      EXPECT_TRUE(decode(t, v)) << CODES[r] << " " << i;
      if (i == 8) {
        EXPECT_STREQ(t, "") << CODES[r] << ": index 8 is reserved";
      } else {
        EXPECT_STRNE(t, "") << CODES[r] << " " << i;
      }
    }
  }
}

TEST(MsgTab, StrictDecoderRefusesBadSequences) {
  std::vector<uint32_t> v;
  for (const char *bad :
       {"\xC0\xAF", "\xE0\x80\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\x80", "\xC3", "\xF8\x88\x80\x80\x80"})
    EXPECT_FALSE(decode(bad, v)) << bad;
  ASSERT_TRUE(decode("a\xC3\xA9\xE2\x94\x82\xF0\x9F\x98\x80", v));
  EXPECT_EQ(v, (std::vector<uint32_t>{'a', 0xE9, 0x2502, 0x1F600}));
}

TEST(MsgTab, EnglishRowIsExact) {
  const char *const en[MSG_COUNT] = {"Unable to initialize SDL",
                                     "Memory allocation error",
                                     "Not a valid ORV file",
                                     "Upgrade to the latest player to play this game",
                                     "No games found, download some first",
                                     "No cache directory, should never happen",
                                     "Unable to connect, retry later",
                                     "Error downloading assets",
                                     "",
                                     "Connecting to server",
                                     "Downloading assets",
                                     "A"};
  for (int i = 0; i < MSG_COUNT; i++) EXPECT_STREQ(main_msgtab[0].msg[i], en[i]) << i;
}

// The on-screen keyboard picks its default page by this name.
TEST(MsgTab, KeyboardPageNames) {
  struct {
    const char *page;
    std::vector<const char *> codes;
  } const pages[] = {{"Б", {"ru", "bg", "mk", "sr", "uk"}},
                     {"あ", {"ja"}},
                     {"Γ", {"el"}},
                     {"א", {"he"}},
                     {"ऄ", {"hi"}},
                     {"অ", {"bn"}},
                     {"ᄀ", {"ko"}}};
  for (int r = 0; r < MSGTAB_ROWS; r++) {
    const char *want = "A";
    for (const auto &p : pages)
      for (const char *c : p.codes)
        if (!strcmp(c, CODES[r])) want = p.page;
    EXPECT_STREQ(main_msgtab[r].msg[MSG_KEYBOARD_PAGE], want) << CODES[r];
  }
}

// Every row is translated: no text left as the English one.
TEST(MsgTab, EveryRowIsTranslated) {
  for (int r = 1; r < MSGTAB_ROWS; r++)
    for (int i = 0; i < MSG_KEYBOARD_PAGE; i++)
      if (i != 8) {
        EXPECT_STRNE(main_msgtab[r].msg[i], main_msgtab[0].msg[i]) << CODES[r] << " " << i;
      }
}

// The names SDL and ORV stay as they are and read left to right in every
// row, right-to-left ones included.
TEST(MsgTab, NamesKept) {
  for (int r = 0; r < MSGTAB_ROWS; r++) {
    EXPECT_NE(strstr(main_msgtab[r].msg[MSG_SDL_INIT], "SDL"), nullptr) << CODES[r];
    EXPECT_NE(strstr(main_msgtab[r].msg[MSG_BAD_FILE], "ORV"), nullptr) << CODES[r];
  }
}

struct range {
  uint32_t lo, hi;
};
const std::vector<range> LATIN = {{0xC0, 0x24F}, {0x1E00, 0x1EFF}};
const std::vector<range> CYRILLIC = {{0x400, 0x4FF}};
const std::vector<range> GREEK = {{0x370, 0x3FF}};
const std::vector<range> HEBREW = {{0x5D0, 0x5EA}};
const std::vector<range> ARABIC = {{0xFE70, 0xFEFC}, {0x60C, 0x60C}};
const std::vector<range> DEVANAGARI = {{0x900, 0x97F}};
const std::vector<range> BENGALI = {{0x980, 0x9FF}};
const std::vector<range> HAN = {{0x4E00, 0x9FFF}, {0xFF0C, 0xFF0C}};
const std::vector<range> KANA_HAN = {{0x3002, 0x3002}, {0x3040, 0x30FF}, {0x4E00, 0x9FFF}};
const std::vector<range> HANGUL = {{0xAC00, 0xD7A3}, {0x1100, 0x1100}};

const std::vector<range> &script_of(const char *code) {
  struct {
    const char *code;
    const std::vector<range> &script;
  } const rows[] = {{"ru", CYRILLIC}, {"bg", CYRILLIC}, {"mk", CYRILLIC}, {"sr", CYRILLIC},   {"uk", CYRILLIC},
                    {"el", GREEK},    {"he", HEBREW},   {"ar", ARABIC},   {"hi", DEVANAGARI}, {"bn", BENGALI},
                    {"zh", HAN},      {"ja", KANA_HAN}, {"ko", HANGUL}};
  for (const auto &r : rows)
    if (!strcmp(r.code, code)) return r.script;
  return LATIN;
}

bool in(const std::vector<range> &s, uint32_t c) {
  for (const range &r : s)
    if (c >= r.lo && c <= r.hi) return true;
  return false;
}

// Each row's characters are printable ASCII or of its own script; rows in
// another script keep ASCII letters only in the names SDL and ORV (so no
// look-alike Latin letter hides in a Cyrillic or Greek word), and every
// text of theirs has letters of the script. No combining marks: the texts
// are drawn without stacking.
TEST(MsgTab, EachRowInItsScript) {
  for (int r = 0; r < MSGTAB_ROWS; r++) {
    const std::vector<range> &script = script_of(CODES[r]);
    bool latin = &script == &LATIN;
    for (int i = 0; i < MSG_KEYBOARD_PAGE; i++) {
      std::string t = main_msgtab[r].msg[i];
      for (const char *name : {"SDL", "ORV"})
        for (size_t at; (at = t.find(name)) != std::string::npos;) t.replace(at, 3, " ");
      int own = 0;
      for (uint32_t c : cps(t.c_str())) {
        bool ascii_letter = (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
        if (c >= 0x20 && c < 0x7F && (latin || !ascii_letter)) continue;
        EXPECT_TRUE(in(script, c)) << CODES[r] << " " << i << ": U+" << std::hex << c;
        EXPECT_FALSE(c >= 0x300 && c <= 0x36F) << CODES[r] << " " << i << ": combining U+" << std::hex << c;
        own++;
      }
      if (!latin && i != 8) {
        EXPECT_GT(own, 0) << CODES[r] << " " << i;
      }
    }
  }
}

// Arabic presentation forms B, U+FE80-U+FEFC: per letter, how many forms it
// has, in the order isolated, final, initial, medial (one: joins neither
// side; two: joins only the letter before it; four: both).
struct arabic_form {
  int forms, form;
};
arabic_form arabic(uint32_t c) {
  static const int counts[] = {1, 2, 2, 2, 2, 4, 2, 4, 2, 4, 4, 4, 4, 4, 2, 2, 2, 2, 4, 4,
                               4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 2, 2, 4, 2, 2, 2, 2};
  uint32_t first = 0xFE80;
  for (int n : counts) {
    if (c >= first && c < first + n) return {n, int(c - first)};
    first += n;
  }
  return {0, 0};
}
bool joins_before(arabic_form f) { return f.form == 1 || f.form == 3; }
bool joins_after(arabic_form f) { return f.form == 2 || f.form == 3; }

// Stored in visual order, a word is read from its right end. Written order:
// each letter takes the form that joins the letter before it exactly when
// that one joins on, and joins on whenever it can and a joinable letter
// follows; a word's ends join nothing outside.
TEST(MsgTab, ArabicShapedInVisualOrder) {
  int r = row_of("ar");
  ASSERT_GE(r, 0);
  for (int i = 0; i < MSG_KEYBOARD_PAGE; i++) {
    std::vector<uint32_t> v = cps(main_msgtab[r].msg[i]);
    std::vector<std::vector<arabic_form>> words(1);
    for (auto c = v.rbegin(); c != v.rend(); ++c) {
      arabic_form f = arabic(*c);
      if (f.forms)
        words.back().push_back(f);
      else if (!words.back().empty())
        words.emplace_back();
    }
    for (const auto &w : words) {
      for (size_t k = 0; k < w.size(); k++) {
        bool next = k + 1 < w.size();
        bool should = w[k].forms == 4 && next && w[k + 1].forms >= 2;
        EXPECT_EQ(joins_after(w[k]), should) << "text " << i << " letter " << k;
        EXPECT_EQ(joins_before(w[k]), k > 0 && joins_after(w[k - 1])) << "text " << i << " letter " << k;
      }
    }
  }
}

// Hebrew in visual order: a word's written end is its left end, so the final
// letters stand there and only there.
TEST(MsgTab, HebrewInVisualOrder) {
  int r = row_of("he");
  ASSERT_GE(r, 0);
  const std::u32string finals = U"ךםןףץ", plain = U"כמנפצ";
  for (int i = 0; i < MSG_KEYBOARD_PAGE; i++) {
    std::vector<uint32_t> v = cps(main_msgtab[r].msg[i]);
    for (size_t k = 0; k < v.size(); k++) {
      bool hebrew = v[k] >= 0x5D0 && v[k] <= 0x5EA;
      bool left_end = hebrew && (k == 0 || !(v[k - 1] >= 0x5D0 && v[k - 1] <= 0x5EA));
      bool alone = left_end && (k + 1 == v.size() || !(v[k + 1] >= 0x5D0 && v[k + 1] <= 0x5EA));
      if (!hebrew || alone) continue;
      if (finals.find(char32_t(v[k])) != std::u32string::npos) {
        EXPECT_TRUE(left_end) << "text " << i << " at " << k;
      }
      if (plain.find(char32_t(v[k])) != std::u32string::npos) {
        EXPECT_FALSE(left_end) << "text " << i << " at " << k;
      }
    }
  }
}

}  // namespace
