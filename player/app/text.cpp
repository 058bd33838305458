// Widths of texts in the built-in UI font, from its advance table.
#include <algorithm>

#include "main.h"
#include "qgf.h"
#include "screen.h"

int screen_textwidth(const char *text) {
  if (!text) return 0;
  int widest = 0, line = 0;
  while (*text) {
    const char *at = text;
    uint32_t cp = qgf_utf8(&text);
    if (text == at) text++;
    if (cp == '\n') {
      widest = std::max(widest, line);
      line = 0;
    } else {
      line += main_advance(cp);
    }
  }
  return std::max(widest, line);
}
