// One-pass reader of a single scalar at a dotted key path. It never decodes
// escapes, never returns containers, and never reads past the terminating NUL.
#include <cstring>
#include <string>
#include <vector>

#include "json.h"

namespace {

constexpr int JSON_MAXDEPTH = 32;

struct level {
  bool object;
  bool want_key;  // in an object, the next string is a key
  int member;     // member counter, advanced at each comma
  const char *key;
  size_t keylen;
};

bool is_space(char c) { return c >= 1 && c <= 32; }

// Skips a string starting at its opening quote; returns the position of the
// closing quote, or none when the text ends first.
const char *skip_string(const char *s) {
  for (s++; *s; s++) {
    if (*s == '\\') {
      if (!s[1]) return nullptr;
      s++;
    } else if (*s == '"') {
      return s;
    }
  }
  return nullptr;
}

// Does the scalar at the current nesting match the requested components?
bool path_matches(const std::vector<std::string_view> &want, const level *lv, int depth) {
  if ((int)want.size() != depth) return false;
  for (int i = 0; i < depth; i++) {
    std::string_view c = want[i];
    if (!c.empty() && c[0] >= '0' && c[0] <= '9') {
      if (atoi(std::string(c).c_str()) != lv[i].member) return false;
    } else if (!lv[i].object || !lv[i].key || c != std::string_view(lv[i].key, lv[i].keylen)) {
      return false;
    }
  }
  return true;
}

}  // namespace

std::string json_get(const char *text, const char *path) {
  if (!text || !path || !*path) return {};
  std::vector<std::string_view> want;
  for (const char *p = path;;) {
    const char *dot = strchr(p, '.');
    want.emplace_back(p, dot ? (size_t)(dot - p) : strlen(p));
    if (!dot) break;
    p = dot + 1;
  }
  level lv[JSON_MAXDEPTH] = {};
  int depth = 0;
  for (const char *s = text; *s;) {
    char c = *s;
    if (is_space(c)) {
      s++;
    } else if (c == '{' || c == '[') {
      if (depth == JSON_MAXDEPTH) return {};
      lv[depth++] = level{c == '{', c == '{', 0, nullptr, 0};
      s++;
    } else if (c == '}' || c == ']') {
      if (depth > 0) depth--;
      s++;
    } else if (c == ',') {
      if (depth > 0) {
        lv[depth - 1].member++;
        lv[depth - 1].want_key = lv[depth - 1].object;
        lv[depth - 1].key = nullptr;
      }
      s++;
    } else if (c == ':') {
      if (depth > 0) lv[depth - 1].want_key = false;
      s++;
    } else if (c == '"') {
      const char *end = skip_string(s);
      if (!end) return {};
      if (depth > 0 && lv[depth - 1].want_key) {
        lv[depth - 1].key = s + 1;
        lv[depth - 1].keylen = (size_t)(end - s - 1);
      } else if (path_matches(want, lv, depth)) {
        return std::string(s + 1, end);
      }
      s = end + 1;
    } else {
      const char *start = s;
      while (*s && !is_space(*s) && *s != ',' && *s != ']' && *s != '}' && *s != ':') s++;
      std::string tok(start, s);
      if (!(depth > 0 && lv[depth - 1].want_key) && path_matches(want, lv, depth))
        return tok == "null" ? std::string() : tok;
    }
  }
  return {};
}
