// The terminal launcher: relaunching the server inside a terminal emulator,
// and the one-screen form that picks the address, the port and an installed
// game before running the server in the foreground in that terminal.
#pragma once

#include <ifaddrs.h>

#include <string>
#include <vector>

// Where installed games live: one directory per game holding game.orv.
constexpr const char *TUI_GAMES = "/usr/share/games";
constexpr size_t TUI_BIND_MAX = 45;
constexpr size_t TUI_PORT_MAX = 7;

// The terminal programs tried, in order.
extern const std::vector<std::string> tui_terminals;

// Replaces the process with the first terminal of list that exists (lstat)
// and can be executed, running "p --tui" in it: 1 when none could be.
int tui_relaunch_list(const std::vector<std::string> &list, const char *p);
int tui_relaunch(const char *p);

enum tui_field_t { TUI_BIND, TUI_PORT, TUI_WORLD, TUI_BUTTON };

// Keys after decoding: printable bytes are themselves.
enum tui_keycode_t {
  TUI_KEY_NONE = 0,
  TUI_KEY_TAB = '\t',
  TUI_KEY_ENTER = '\n',
  TUI_KEY_BACKSPACE = 127,
  TUI_KEY_UP = 256,
  TUI_KEY_DOWN,
  TUI_KEY_RIGHT,
  TUI_KEY_LEFT,
  TUI_KEY_ESCAPE,
};

struct tui_form_t {
  std::string bind;
  std::string port = "4433";
  std::vector<std::string> games;
  int focus = TUI_BIND;
  size_t cursor = 0;  // in the focused text field, 0 to its length
  int sel = 0;        // the selected game
  bool open = false;  // the drop-down list is shown
};

enum tui_action_t { TUI_STAY, TUI_START, TUI_LEAVE };

// The default bind address from an interface list: the first global IPv6
// address of a non-loopback interface, else its first IPv4 address, else
// "127.0.0.1". Link-local IPv6 addresses cannot be bound without a scope.
std::string tui_default_bind(const ifaddrs *list);

// Decodes the bytes of one read into keys: an escape with nothing after it
// is Escape, an escape sequence is its final byte's key.
std::vector<int> tui_keys(const char *buf, size_t n);
// Applies one key; TUI_START only when the form can start (a game selected,
// a bind address, a port of 1 to 65535).
tui_action_t tui_key(tui_form_t &f, int key);
// The whole form for a terminal of rows x cols; clear first repaints the
// background.
std::string tui_draw(const tui_form_t &f, int rows, int cols, bool clear);

// The server settings of a form that can start: its address and port, the
// selected game below games, a state file named after it in the saves
// directory, the launcher flag, log level 1, the foreground.
void tui_settings(const tui_form_t &f, const std::string &games);

// The form on the terminal on standard input and output, then the server
// with the chosen settings: 0.
int tui_main(const std::string &games = TUI_GAMES);
