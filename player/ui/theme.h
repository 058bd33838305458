// The game's UI theme as the widget toolkit uses it.
#pragma once

// Recomputes the theme metrics from the theme's pieces.
void ui_calcmetrics();

struct qgf_t;

// The font context of UI font slot 0-11; slot 12 and any other value give
// the built-in font at 16 pixels. None while the built-in font is missing.
qgf_t *ui_font(int slot);
