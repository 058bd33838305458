// The player process: its state, the window with the built-in UI image, the
// settings, the fatal-error path and the frame loop. The services the shared
// core calls (main_alloc, main_realloc, main_clock, main_progname,
// main_verbose, main_trace, main_ticks) are declared in platform.h.
#pragma once

#include <SDL.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform.h"

// Command line.
extern int main_touch;       // count of -t letters: touchscreen mode when non-zero
extern int osk_enabled;      // 3 with -k: the on-screen keyboard
extern int main_mediatrace;  // count of -m letters: traces UI sound and media

// Language: two letters and a NUL, set from -L, LANG or the saved "lang".
extern char main_lang[3];
extern uint8_t main_lang_forced;     // 1 while -L chose it: config_load keeps it
extern const char *const *main_msg;  // the 12 texts of the chosen message row

extern int main_desk_w, main_desk_h;  // desktop size at start-up
extern int main_win_w, main_win_h;    // current window size

// Advance in pixels of every code point of the built-in UI font, 0 where the
// font has none. Read it through main_advance, which knows its bounds.
constexpr uint32_t MAIN_MAXCP = 0x10FFFF;
extern uint8_t main_uifont_adv[MAIN_MAXCP + 1];
inline int main_advance(uint32_t cp) { return cp <= MAIN_MAXCP ? main_uifont_adv[cp] : 0; }

// Frame loop.
extern std::atomic<int> main_foreground;  // 0 in the background: nothing drawn; set by the event watch
extern int main_running;                  // cleared by main_frame when the program is to stop
extern int main_frame_ms;                 // target frame time
extern SDL_Event main_event;              // the event being handled
extern int main_mouse_x, main_mouse_y;
extern int main_cursor_timer;               // frames left before the cursor hides
extern int main_cursor, main_cursor_saved;  // spr_cursors index in force, and the one before a button press
extern SDL_GameController *main_controller;
extern int main_capture;  // copy the next presented frame into main_preview
constexpr int MAIN_PREVIEW_SIDE = 256;
extern uint16_t *main_preview;          // 256 x 256 XBGR1555 capture, or none
extern std::string main_gamepath;       // the opened game file or orv:// address; empty: none
extern const char *const main_homeurl;  // the engine's home page

// Window and renderer, and the built-in UI image: a texture for drawing and
// the decoded pixels (ABGR8888, one u32 a pixel, row after row) for reading,
// because a locked texture is write-only.
extern SDL_Window *main_window;
extern SDL_Renderer *main_renderer;
extern SDL_Texture *main_uitex;
extern std::vector<uint32_t> main_uipixels;
extern int main_uipixels_w, main_uipixels_h;

// 1 while the audio device is open.
extern int media_audio_ok;

// Settings kept in config.json.
extern int config_musvol, config_sfxvol, config_spcvol;  // 0..128
extern int config_gptres;                                // 1..32767: stick threshold
extern int config_res_w, config_res_h;                   // requested window size

// Command line: fills the option globals, the language value and the game
// argument (none when not given). False when the usage is to be printed.
struct main_args_t {
  const char *lang = nullptr;  // -L value, else LANG, else none
  const char *game = nullptr;
};
bool main_parseargs(int argc, char **argv, main_args_t &args);
void main_usage();
void main_banner();
// Chooses the message row for a language value (none: "en") and sets
// main_lang and main_msg; main_repickrow follows a main_lang that
// config_load changed.
void main_pickrow(const char *value);
void main_repickrow();

// Start-up steps after the command line, up to the frame loop; the frame
// loop; one frame; the shutdown.
void main_start(const main_args_t &args, const char *progpath);
void main_loop();
// The sleep after a frame that started at start, now: what is left of
// frame_ms, or 0 when nothing (or more than 999 ms) is left.
int main_framedelay(uint32_t now, uint32_t start, int frame_ms);
void main_frame();
// Shows the frame drawn (SDL_RenderPresent).
void main_present();
void main_quit();
int main_eventwatch(void *userdata, SDL_Event *event);

// (Re)creates the window, the renderer and the UI image texture; success
// shows as main_window and main_renderer both set.
void main_openwindow(int w, int h);
// Destroys the UI image texture, the renderer and the window.
void main_closewindow();
// Prints message n of the current row and ends the process with status 1,
// after a box showing it when the font and the video are up.
[[noreturn]] void main_fatal(int n);

// Opens an http:// or https:// address with the desktop's opener; false
// when the address is refused or the opener could not be started.
bool main_openurl(const char *url);
// Reaps finished opener children; called once a frame.
void main_reapurl();

void config_load();
// False when there is no configuration directory or the write failed (the
// old file is then kept).
bool config_save();

// The deflate data of one gzip member, inflated; false on a bad header or
// bad data, or when the output would pass cap bytes.
bool main_gunzip(const uint8_t *data, size_t len, std::vector<uint8_t> &out, size_t cap);
// Fills main_uifont_adv from a QGF2 font's character table.
void main_buildadv(const uint8_t *font, size_t len);
// Inflates the built-in UI font into main_uifont and builds its advance
// table; a failure is fatal.
void main_loaduifont();
// The controller mappings: the user's file when it adds any, else the
// built-in ones. Returns the number of mappings added.
int main_loadmappings();
