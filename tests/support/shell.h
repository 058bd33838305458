// A word for a shell command line (popen, system): the text in single
// quotes, each quote inside closed, escaped and opened again, so that no
// path or argument is ever read as shell syntax.
#pragma once

#include <string>
#include <string_view>

inline std::string shell_quote(std::string_view s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}
