// The theme metrics and the game's own UI fonts come with the widget
// toolkit. Until then no screen lays anything out with metrics, so there is
// nothing to compute, and every slot uses the built-in font.
#include "theme.h"

#include "qgf.h"

void ui_calcmetrics() {}

qgf_t *ui_font(int) {
  // Built on first use, once the built-in font is there; kept for the process.
  static qgf_t builtin{};
  static const uint8_t *loaded = nullptr;
  if (!main_uifont) return nullptr;
  if (loaded != main_uifont) {
    qgf_free(&builtin);
    builtin = qgf_t{};
    if (qgf_load(&builtin, main_uifont, main_uifont_len) != QGF_OK ||
        qgf_select(&builtin, QGF_FAMILY_ANY, nullptr, 0, 16) != QGF_OK)
      return nullptr;
    loaded = main_uifont;
  }
  return &builtin;
}
