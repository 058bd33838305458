// The game's UI theme as the widget toolkit uses it.
#pragma once

// Recomputes the theme metrics from the theme's pieces.
void ui_calcmetrics();
