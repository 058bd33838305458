// Entry points of the player parts that the game view calls and that are
// built by their own issues: until then effects.cpp holds placeholders that
// show nothing and answer as a player without that part would.
#pragma once

#include <cstdint>

// HUD.
void hud_init();
void hud_free();
void hud_maptitle(const char *text);
// -1 when the HUD leaves the event to the view.
int hud_event();
void hud_render();
void hud_drawalert();
// Media.
void media_moviehook();
void media_moviestop();
void media_fadeall(int ms);
void media_micstart();
void media_micstop();
// Cutscenes: one waiting for the view's fade-out, and entering it.
bool cutscene_pending();
void cutscene_enter();
