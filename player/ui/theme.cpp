// The theme metrics come with the widget toolkit; until it exists no screen
// lays anything out with them, so there is nothing to compute.
#include "theme.h"

void ui_calcmetrics() {}
