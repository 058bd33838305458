// The player's process-wide state, with its initial values.
#include "main.h"

// Defines the state that the command line, the settings file, the frame loop and the screens
// share, with the values that hold until one of them writes it.
int main_touch = 0;
int osk_enabled = 0;
int main_mediatrace = 0;

char main_lang[3] = "en";
uint8_t main_lang_forced = 0;
const char *const *main_msg = nullptr;

int main_desk_w = 0, main_desk_h = 0;
int main_win_w = 0, main_win_h = 0;
uint8_t main_uifont_adv[MAIN_MAXCP + 1];

std::atomic<int> main_foreground{1};
int main_running = 0;
int main_frame_ms = 33;
SDL_Event main_event;
int main_mouse_x = 0, main_mouse_y = 0;
int main_cursor_timer = 0;
int main_cursor = 0, main_cursor_saved = 0;
SDL_GameController *main_controller = nullptr;
int main_capture = 0;
// Allocated by the first capture that needs it, then reused by later ones.
uint16_t *main_preview = nullptr;
std::string main_gamepath;
const char *const main_homeurl = "https://orvalind.example/";

SDL_Window *main_window = nullptr;
SDL_Renderer *main_renderer = nullptr;
SDL_Texture *main_uitex = nullptr;
std::vector<uint32_t> main_uipixels;
int main_uipixels_w = 0, main_uipixels_h = 0;

int config_musvol = 128, config_sfxvol = 128, config_spcvol = 128;
int config_gptres = 8000;
// 0 means no stored size: config_load accepts only 1 to 16383 for both sides, and config_save
// writes 0 for a desktop-sized window.
int config_res_w = 0, config_res_h = 0;
