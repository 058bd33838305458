/*
 * Checks json_get, which walks JSON text along a dotted path and returns the scalar found there as
 * text. A table covers lookups and malformed text, a second test pins the nesting limit, and a
 * sweep runs lookups over altered bytes. Failure has no separate signal: a missing key, a null, a
 * container and an empty string all give "".
 */
#include <gtest/gtest.h>

#include <string>

#include "json.h"
#include "sweep.h"

namespace {

TEST(JsonGet, Table) {
  // Each path component steps one level down. For a.1.b the walk enters the array under a, takes
  // its second element {"b":2} and returns 2. Strings lose their outer quotes but keep their
  // backslashes, so the escaped quote case yields four characters.
  struct {
    const char *text, *path, *want;
  } cases[] = {
      {"{\"lang\":\"de\",\"res_w\":1280}", "res_w", "1280"},
      {"{\"lang\":\"de\",\"res_w\":1280}", "lang", "de"},
      {"{\"lang\":\"de\",\"res_w\":1280}", "x", ""},
      {"{\"a\":[{\"b\":1},{\"b\":2}]}", "a.1.b", "2"},
      {"{\"a\":[{\"b\":1},{\"b\":2}]}", "a.0.b", "1"},
      {"{\"a\":[{\"b\":1},{\"b\":2}]}", "a.2.b", ""},
      {"{\"a\":[{\"b\":1},{\"b\":2}]}", "a", ""},  // containers are never returned
      {"{\"a\":[{\"b\":1},{\"b\":2}]}", "a.1", ""},
      {"{\"k\":null}", "k", ""},
      {"{\"k\":\"\"}", "k", ""},
      {"{\"s\":\"a\\\"b\"}", "s", "a\\\"b"},  // escapes stay as written
      {"{\"s\":\"\\\\\",\"t\":3}", "t", "3"},
      {" { \"x\" : true , \"y\" : -1.5e3 } ", "y", "-1.5e3"},
      {" { \"x\" : true , \"y\" : -1.5e3 } ", "x", "true"},
      {"{\"x\":1,\"y\":2}", "1", "2"},  // a member by position in an object
      {"[10,[20,30],40]", "1.1", "30"},
      {"[10,[20,30],40]", "2", "40"},
      {"{\"Cookies\":[\"c0\",\"c1\"]}", "Cookies.1", "c1"},
      {"{\"Cookies\":{\"x\":\"c0\",\"y\":\"c1\"}}", "Cookies.1", "c1"},  // digits count members
      {"{\"ab\":1,\"a\":2}", "a", "2"},  // whole component, not a prefix
      {"{\"a\":{\"b\":7}}", "a.bc", ""},
      {"{\"a\":{\"b\":7}}", "a.b.c", ""},
      {"{\"k\":\"unterminated", "k", ""},
      {"{\"k\":\"ends after a backslash\\", "k", ""},
      {"{\"k\":12", "k", "12"},  // the end of the text ends the scalar
      {"", "k", ""},
      {"5", "k", ""},
      {"{\"a\":1}", "", ""},
  };
  for (auto &c : cases) EXPECT_EQ(json_get(c.text, c.path), c.want) << c.text << " @ " << c.path;
  EXPECT_EQ(json_get(nullptr, "a"), "");
  EXPECT_EQ(json_get("{}", nullptr), "");
}

TEST(JsonGet, DepthLimit) {
  auto nested = [](int depth) {
    std::string s;
    for (int i = 0; i < depth; i++) s += "[";
    s += "7";
    for (int i = 0; i < depth; i++) s += "]";
    return s;
  };
  // One "0" per array level, so the path for depth 32 ends exactly on the 7. One level more, with
  // a path to match, gives nothing, which puts the limit at 32 levels.
  std::string path32;
  for (int i = 0; i < 32; i++) path32 += i ? ".0" : "0";
  EXPECT_EQ(json_get(nested(32).c_str(), path32.c_str()), "7");
  EXPECT_EQ(json_get(nested(33).c_str(), (path32 + ".0").c_str()), "");
  EXPECT_EQ(json_get(nested(1000).c_str(), "0"), "");
}

TEST(JsonGet, MutationSweep) {
  std::string text =
      "{\"URL\":\"https://example.invalid/t?q=%s\",\"Method\":\"POST\",\"Headers\":{\"0\":\"A: b\\\"c\",\"1\":null},"
      "\"list\":[1,[2,{\"x\":\"y\"}],\"\\\\\"],\"n\":-3}";
  // Shows that the longest path used in the sweep resolves in the unaltered text: list.1 is
  // [2,{"x":"y"}], its element 1 is the object, and x is y.
  ASSERT_EQ(json_get(text.c_str(), "list.1.1.x"), "y");
  // Results are dropped because altered text may give any value; what is exercised is that each
  // lookup returns. A zero byte among the input ends the text early, as json_get takes no length.
  sweep_mutations({reinterpret_cast<const uint8_t *>(text.data()), text.size()}, [](std::span<const uint8_t> b) {
    std::string s(b.begin(), b.end());  // the caller's NUL
    for (const char *p : {"URL", "Headers.0", "list.1.1.x", "n", "list.2"}) json_get(s.c_str(), p);
  });
}

}  // namespace
