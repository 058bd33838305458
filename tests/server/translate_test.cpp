// The chat translator: its configuration, templates, URL encoding and
// result decoding in tables; the HTTPS client against a loopback service
// with scripted routes; translated chat reaching the players in range.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "capture.h"
#include "identity.h"
#include "tmpdir.h"
#include "translate.h"
#include "web.h"
#include "web_standin.h"

namespace {

TEST(Translate, WebEncode) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"a b/c", "a+b%2Fc"},
      {"\xC3", "%C3"},
      {"A", "A"},
      {"", ""},
      {":?%=&'\"*", "%3A%3F%25%3D%26%27%22%2A"},
      {"\r\n\t\x7F", "%0D%0A%09%7F"},
      {std::string("a\0b", 3), "a%00b"},
      {"-_.~!()", "-_.~!()"},
  };
  for (const auto &c : cases) EXPECT_EQ(web_encode(c.in), c.out) << c.in;
}

TEST(Translate, Expand) {
  const struct {
    const char *tpl, *from, *to;
    std::string text;
    bool body;
    std::string out;
  } cases[] = {
      {"q={m}&sl={f}&tl={t}&x={F}", "en", "de", "hi you", false, "q=hi+you&sl=en&tl=de&x=eng"},
      {"{F}>{T}", "de", "fr", "x", false, "deu>fra"},  // the terminology codes
      {"{F}>{T}", "zh", "cs", "x", false, "zho>ces"},
      {"{F}>{T}", "aa", "zu", "x", false, "aar>zul"},  // first and last rows
      {"[{F}]", "xx", "de", "x", false, "[]"},         // not in the table
      {"[{f}{F}]", "e\n", "de", "x", false, "[]"},     // not two letters
      {"a{m}b{", "en", "de", "x", false, "axb"},       // an unclosed brace ends it
      {"a{Q}b{}c", "en", "de", "x", false, "abc"},     // unknown or empty groups give nothing
      {"{MM}", "en", "de", "x", false, "x"},           // the group runs to its brace
      {"{M}", "en", "de", "a\r\nHost: b\x7F", false, "aHost: b"},
      {"{M}", "en", "de", "a\r\n\"b\"", true, "a\r\n\"b\""},  // a body takes the text as it is
      {"{m}", "en", "de", "a\r\n", true, "a%0D%0A"},
      {"q={m}", "en", "de", "", false, "q={m}"},       // no text: the template
      {"q={m}", nullptr, "de", "x", false, "q={m}"},   // no language: the template
  };
  for (const auto &c : cases) {
    std::optional<std::string> r = translate_expand(c.tpl, c.from, c.to, c.text, c.body);
    ASSERT_TRUE(r) << c.tpl;
    EXPECT_EQ(*r, c.out) << c.tpl << " " << c.text;
  }
  EXPECT_FALSE(translate_expand(nullptr, "en", "de", "x"));
}

TEST(Translate, ParseUrl) {
  const struct {
    const char *url;
    bool ok;
    std::string host;
    int port;
    std::string path;
  } cases[] = {
      {"https://tr.example/a/b?q=1", true, "tr.example", 443, "a/b?q=1"},
      {"  https://h:8443", true, "h", 8443, ""},
      {"https://h:70000/x", true, "h", 65534, "x"},
      {"https://h:99999999999999999999/x", true, "h", 65534, "x"},
      {"https://h/a b", true, "h", 443, "a"},
      {"https://h/a\r\nX: y", true, "h", 443, "a"},
      {"https://h/a#frag", true, "h", 443, "a"},
      {"https://h/a\xC3\xA9", true, "h", 443, "a"},
      {"https://h:0/", false, "", 0, ""},
      {"http://h/", false, "", 0, ""},
      {"HTTPS://h/", false, "", 0, ""},
      {"https:///x", false, "", 0, ""},
      {"https://a b/", false, "", 0, ""},
      {"https://h\r\nX: y/", false, "", 0, ""},
      {"https://user@h/", false, "", 0, ""},
      {"", false, "", 0, ""},
  };
  for (const auto &c : cases) {
    web_url_t u;
    ASSERT_EQ(web_parse_url(c.url, u), c.ok) << c.url;
    if (!c.ok) continue;
    EXPECT_EQ(u.host, c.host) << c.url;
    EXPECT_EQ(u.port, c.port) << c.url;
    EXPECT_EQ(u.path, c.path) << c.url;
  }
  web_url_t u;
  EXPECT_FALSE(web_parse_url(nullptr, u));
}

TEST(Translate, Unescape) {
  const struct {
    std::string in, out;
  } cases[] = {
      {R"(Gr\u00fc\u00dfe)", "Gr\xC3\xBC\xC3\x9F" "e"},
      {R"(\"a\" \\ \/ \b\f\n\r\t)", "\"a\" \\ / \b\f\n\r\t"},
      {R"(\u20ac)", "\xE2\x82\xAC"},
      {R"(\ud83d\ude00)", "\xF0\x9F\x98\x80"},  // a surrogate pair
      {R"(\ud83dx)", "\xEF\xBF\xBDx"},          // a lone high surrogate
      {R"(\ude00)", "\xEF\xBF\xBD"},
      {R"(a\u0000b)", "ab"},
      {R"(\u12)", "\\u12"},
      {R"(\q)", "\\q"},
      {"end\\", "end\\"},
      {"plain", "plain"},
  };
  for (const auto &c : cases) EXPECT_EQ(translate_unescape(c.in), c.out) << c.in;
}

// The translator reset around every test: the settings are process-wide.
struct TranslateConfig : ::testing::Test {
  tmpdir dir;
  void TearDown() override { translate_free(); }
  std::shared_ptr<const translate_settings_t> load(const std::string &json) {
    EXPECT_TRUE(translate_load(dir.put("tr.json", json).c_str()));
    return translate_settings();
  }
};

TEST_F(TranslateConfig, EveryKey) {
  auto s = load(R"({"URL":"https://t.example/x?a={m}","Method":"POST","Param":"q={M}","Result":"data.text",)"
                R"("CookieURL":"https://t.example/c","Cookies":["a=1","b=2"],"Headers":["X-Key: k","X-Other: o"],)"
                R"("CAFile":"/tmp/ca.pem"})");
  ASSERT_TRUE(s);
  EXPECT_TRUE(translate_on());
  EXPECT_EQ(s->url, "https://t.example/x?a={m}");
  EXPECT_EQ(s->method, "POST");
  EXPECT_EQ(s->param, "q={M}");
  EXPECT_EQ(s->result, "data.text");
  EXPECT_EQ(s->cookieurl, "https://t.example/c");
  EXPECT_EQ(s->cookies, "a=1; b=2");
  EXPECT_EQ(s->headers, "X-Key: k\r\nX-Other: o\r\n");
  EXPECT_EQ(s->cafile, "/tmp/ca.pem");
  translate_free();
  EXPECT_FALSE(translate_on());
  EXPECT_TRUE(s->url.size());  // a snapshot in use outlives the free
}

TEST_F(TranslateConfig, DefaultsAndGaps) {
  auto s = load(R"({"URL":"https://t.example/","Cookies":["a=1","","c=3"]})");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->method, "");
  EXPECT_EQ(s->cookies, "a=1");  // up to the first missing one
  EXPECT_EQ(s->headers, "");
  EXPECT_EQ(s->cafile, TRANSLATE_CAFILE);
  // Without a URL the translator is off.
  EXPECT_FALSE(load(R"({"Method":"GET"})"));
  EXPECT_FALSE(translate_on());
}

TEST_F(TranslateConfig, UnreadableFileTurnsItOff) {
  load(R"({"URL":"https://t.example/"})");
  for (const std::string &path : {dir / "missing.json", dir.put("empty.json", ""), dir.path}) {
    load(R"({"URL":"https://t.example/"})");
    bool ok = true;
    std::string out = output_of(0, [&] { ok = translate_load(path.c_str()); });
    EXPECT_FALSE(ok) << path;
    EXPECT_EQ(out, "orvs: unable to open translator configuration '" + path + "'\r\n");
    EXPECT_FALSE(translate_on()) << path;
  }
  // No path is no translator, and no message.
  EXPECT_EQ(output_of(0, [] { EXPECT_TRUE(translate_load("")); }), "");
}

}  // namespace
