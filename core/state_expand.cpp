// Text templates: a player's name and attribute values inserted into game
// texts.
#include <cstdio>
#include <cstring>
#include <string_view>

#include "world.h"

namespace {

// The value a brace group names; 0 without values or such an attribute.
int32_t attr_value(std::string_view name, const int32_t *values) {
  if (!values) return 0;
  for (const world_attr_t &a : world.attr) {
    if (!a.name || name != a.name) continue;
    if (a.kind <= WORLD_ATTR_CALC)
      return a.slot >= 0 && a.slot < world.numslots ? values[a.slot] : 0;
    if (a.kind <= WORLD_ATTR_GLOBALCALC)
      return a.slot >= 0 && (size_t)a.slot < world.global.size() ? world.global[(size_t)a.slot] : 0;
    return 0;
  }
  return 0;
}

}  // namespace

std::string state_expand(const char *tmpl, const char *name, const int32_t *values) {
  std::string out;
  if (!tmpl) return out;
  if (!name) name = world.numtext > 6 && world.text[6] ? world.text[6] : "";
  for (const char *p = tmpl; *p;) {
    if (*p != '{') {
      out += *p++;
      continue;
    }
    if (*++p == '}') {
      out += name;
      p++;
      continue;
    }
    int width = 1;
    if (*p >= '2' && *p <= '9') width = *p++ - '0';
    const char *end = strchr(p, '}');
    std::string_view attr(p, end ? (size_t)(end - p) : strlen(p));
    char num[16];
    snprintf(num, sizeof num, "%*d", width, end ? attr_value(attr, values) : 0);
    out += num;
    // A group without its closing brace ends the text.
    if (!end) break;
    p = end + 1;
  }
  return out;
}
