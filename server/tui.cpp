// The terminal launcher. Started from a desktop without a terminal, the
// server reopens itself in a terminal emulator; with "--tui" it shows a form
// and then becomes the server in the foreground in that terminal.
#include "tui.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "files.h"
#include "platform.h"
#include "server.h"

// Two entry paths: the relaunch functions replace the process with a terminal running the program
// again, and tui_main runs the form. Its loop passes each read through tui_keys, applies the keys
// one by one to a single tui_form_t with tui_key, and repaints the text tui_draw builds from that
// form. The drawing functions only read the form, and put is what writes to the terminal. Once
// tui_key answers TUI_START, the terminal modes are restored first, then tui_settings fills
// server_opts, and only then does server_start run.
const std::vector<std::string> tui_terminals = {
    "/usr/bin/st",   "/usr/bin/urxvt",  "/usr/bin/xterm",          "/usr/bin/kitty",
    "/usr/bin/gnome-terminal", "/usr/bin/konsole", "/usr/bin/cool-retro-term",
};

int tui_relaunch_list(const std::vector<std::string> &list, const char *p) {
  // A path that exists but cannot be run (a dangling link, a broken
  // install) does not stop the search.
  for (const std::string &term : list) {
    struct stat st;
    if (lstat(term.c_str(), &st) != 0) continue;
    // A successful exec never returns, so reaching the next pass means this terminal could not be
    // run. The names hold a slash, so PATH is not searched.
    execlp(term.c_str(), term.c_str(), "-T", "Orvalind Server", "-e", p, "--tui", (char *)nullptr);
  }
  return 1;
}

int tui_relaunch(const char *p) { return tui_relaunch_list(tui_terminals, p); }

std::string tui_default_bind(const ifaddrs *list) {
  char text[INET6_ADDRSTRLEN];
  // The family is the outer loop, so an IPv6 address on the last interface still wins over an IPv4
  // address on the first.
  for (int family : {AF_INET6, AF_INET}) {
    for (const ifaddrs *i = list; i; i = i->ifa_next) {
      // An interface without an address has a null ifa_addr, which must be tested before its
      // family is read.
      if ((i->ifa_flags & IFF_LOOPBACK) || !i->ifa_addr || i->ifa_addr->sa_family != family) continue;
      const void *a = nullptr;
      if (family == AF_INET6) {
        const in6_addr *a6 = &((const sockaddr_in6 *)i->ifa_addr)->sin6_addr;
        if (IN6_IS_ADDR_LINKLOCAL(a6)) continue;
        a = a6;
      } else {
        a = &((const sockaddr_in *)i->ifa_addr)->sin_addr;
      }
      if (inet_ntop(family, a, text, sizeof text)) return text;
    }
  }
  return "127.0.0.1";
}

namespace {

constexpr int FORM_W = 68, FORM_H = 7;
constexpr int LIST_W = 57, NAME_W = 53;
constexpr const char *SHADOW = "37;40";
constexpr const char *RULE = "\xe2\x94\x80";  // U+2500

std::string at(int row, int col) { return "\33[" + std::to_string(row) + ";" + std::to_string(col) + "H"; }
std::string sgr(const char *colour) { return std::string("\33[") + colour + "m"; }

// Text for width columns: cut or padded with blanks; a UTF-8 sequence
// counts as one column, and control bytes of a directory name are shown
// as '?' so that they cannot drive the terminal.
std::string cell(const std::string &s, int width) {
  std::string out;
  int cols = 0;
  for (unsigned char c : s) {
    bool cont = (c & 0xC0) == 0x80;
    // Only a byte that starts a character can end the loop: the continuation bytes of the last
    // character that fits are still copied, so it is never cut in half. cols thus never exceeds
    // width, and the padding below cannot be negative.
    if (!cont && cols == width) break;
    out += c < 0x20 || c == 0x7F ? '?' : (char)c;
    cols += !cont;
  }
  out.append((size_t)(width - cols), ' ');
  return out;
}

// Accepts 1 to 65535 in decimal digits; out is written only on success and may be null. The length
// limit comes first and keeps v at 9999999 or less, so the sum cannot overflow.
bool port_ok(const std::string &s, long *out) {
  if (s.empty() || s.size() > TUI_PORT_MAX) return false;
  long v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  if (v < 1 || v > 65535) return false;
  if (out) *out = v;
  return true;
}

// The string being edited, or null when the focus is on the world or the button; tui_key uses the
// null to tell the two kinds of field apart.
std::string *text_field(tui_form_t &f) {
  return f.focus == TUI_BIND ? &f.bind : f.focus == TUI_PORT ? &f.port : nullptr;
}

// Moves the focus and puts the cursor at the end of a text field, so a position left over from a
// longer field is not carried into a shorter one.
void focus(tui_form_t &f, int field) {
  f.focus = field;
  if (std::string *t = text_field(f)) f.cursor = t->size();
}

// Filters characters, not meaning: the address takes hex digits, dots and colons up to its limit,
// so "1.2:f" can be typed. The port is checked as a number only in start.
bool insertable(const tui_form_t &f, int key) {
  bool digit = key >= '0' && key <= '9';
  bool hex = (key >= 'a' && key <= 'f') || (key >= 'A' && key <= 'F');
  if (f.focus == TUI_PORT) return digit && f.port.size() < TUI_PORT_MAX;
  return f.focus == TUI_BIND && (digit || hex || key == '.' || key == ':') && f.bind.size() < TUI_BIND_MAX;
}

// The last gate before tui_settings, which indexes games and converts the port without checking
// again. A port of "70000" can be typed but is stopped here, and the focus goes back to it.
tui_action_t start(tui_form_t &f) {
  if (f.games.empty() || f.sel < 0 || (size_t)f.sel >= f.games.size() || f.bind.empty()) return TUI_STAY;
  if (!port_ok(f.port, nullptr)) {
    // The server would refuse it, or bind a random port: show the field.
    focus(f, TUI_PORT);
    return TUI_STAY;
  }
  return TUI_START;
}

// The form's top-left corner, kept on screen on small terminals.
void origin(int rows, int cols, int *top, int *left) {
  *top = std::max((rows - FORM_H) / 2 + 1, 1);
  *left = std::max((cols - FORM_W) / 2 + 1, 1);
}

// The columns add up to FORM_W: 10 of label, 48 of address, the colon and 7 of port make 66, and
// the blanks painted first supply the rest. draw_cursor relies on the same offsets, so a change of
// widths here must be made there too.
void draw_box(std::string &o, const tui_form_t &f, int top, int left) {
  const char *box = f.open ? "34;100" : "30;47";
  for (int r = 0; r < FORM_H; r++) {
    o += at(top + r, left) + sgr(box) + std::string(FORM_W, ' ');
    if (r > 0) o += sgr(SHADOW) + "  ";
  }
  // The shadow row is shifted two columns right, to meet the two shadow columns drawn beside every
  // row but the first.
  o += at(top + FORM_H, left + 2) + sgr(SHADOW) + std::string(FORM_W, ' ');
  auto field = [&](const std::string &text, int width, bool focused) {
    o += sgr(focused ? "37;44" : "30;46") + cell(text, width) + sgr(box);
  };
  o += at(top + 1, left) + sgr(box) + "  Bind IP ";
  field(f.bind, 48, f.focus == TUI_BIND);
  o += ":";
  field(f.port, 7, f.focus == TUI_PORT);
  o += at(top + 3, left) + sgr(box) + "  World   ";
  bool have = f.sel >= 0 && (size_t)f.sel < f.games.size();
  field(have ? f.games[(size_t)f.sel] : "", NAME_W, f.focus == TUI_WORLD);
  o += "[v]";
  o += at(top + 5, left) + sgr(box) + std::string(25, ' ') + sgr(f.focus == TUI_BUTTON ? "93;44" : "30;47") +
       " < Start Server > " + sgr(box) + std::string(25, ' ');
}

// Scrolls just enough to keep the selection visible. With 24 rows, 18 entries are shown; selecting
// index 20 makes first 20 - 17 = 3, so the selection sits on the bottom row. The list starts at
// left + 8, and its two-column border lines the names up with the world field.
void draw_list(std::string &o, const tui_form_t &f, int rows, int left) {
  int shown = std::max(rows - 6, 1);
  int first = f.sel >= shown ? f.sel - (shown - 1) : 0;
  int col = left + 8;
  o += at(3, col) + sgr("30;47") + std::string(LIST_W, ' ');
  for (int r = 0; r < shown; r++) {
    size_t i = (size_t)(first + r);
    o += at(4 + r, col) + sgr("30;47") + "  ";
    // Rows past the list stay blank.
    if (i < f.games.size()) o += sgr((int)i == f.sel ? "37;44" : "30;46") + cell(f.games[i], NAME_W) + sgr("30;47");
    else o += std::string(NAME_W, ' ');
    o += "  " + sgr(SHADOW) + "  ";
  }
  o += at(4 + shown, col) + sgr("30;47") + std::string(LIST_W, ' ') + sgr(SHADOW) + "  ";
  o += at(5 + shown, col + 2) + sgr(SHADOW) + std::string(LIST_W, ' ');
}

// The terminal's own cursor is hidden, so one is painted by redrawing the character under it in
// other colours, or a blank at the end of the text. Column 10 is where the address starts, and 59
// is 10 + 48 + 1 for the port.
void draw_cursor(std::string &o, const tui_form_t &f, int top, int left) {
  const std::string *t = f.focus == TUI_BIND ? &f.bind : f.focus == TUI_PORT ? &f.port : nullptr;
  if (!t) return;
  size_t c = std::min(f.cursor, t->size());
  char under = c < t->size() ? (*t)[c] : ' ';
  o += at(top + 1, left + (f.focus == TUI_BIND ? 10 : 59) + (int)c) + "\33[1;33;42m" + under + "\33[D";
}

// --- The terminal -------------------------------------------------------------

struct terminal_t {
  termios saved{};
  bool tty = false;
  int flags = -1;
};

// Standard input and output usually share one open file, so the
// non-blocking flag set for input applies to output too: wait when full.
void put(const std::string &s) {
  size_t done = 0;
  while (done < s.size()) {
    ssize_t n = write(1, s.data() + done, s.size() - done);
    if (n > 0) {
      done += (size_t)n;
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      pollfd p{1, POLLOUT, 0};
      // The wait is bounded, and the write is tried again whatever poll returns.
      poll(&p, 1, 100);
    } else {
      // Any other error drops the rest of the text, so a closed terminal cannot keep this loop
      // spinning.
      return;
    }
  }
}

// Saves the modes and flags before changing them, for term_leave to put back. Without ICANON and
// ECHO keys arrive at once and unprinted; signal keys such as Ctrl-C keep working because ISIG is
// untouched.
void term_enter(terminal_t &t) {
  t.flags = fcntl(0, F_GETFL);
  t.tty = tcgetattr(0, &t.saved) == 0;
  if (t.tty) {
    termios raw = t.saved;
    raw.c_lflag &= ~(tcflag_t)(ICANON | ECHO);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    tcsetattr(0, TCSANOW, &raw);
  }
  if (t.flags >= 0) fcntl(0, F_SETFL, t.flags | O_NONBLOCK);
  put("\33]0;Orvalind Server\a\33[?25l");
}

// Undoes only what term_enter managed to read: no modes when input is not a terminal, no flags
// when fcntl failed.
void term_leave(const terminal_t &t) {
  if (t.tty) tcsetattr(0, TCSANOW, &t.saved);
  if (t.flags >= 0) fcntl(0, F_SETFL, t.flags);
  put("\33[?25h");
}

// Asks output first, then input. A failure or a zero dimension gives 24 x 80, so the caller never
// gets a zero size.
void term_size(int *rows, int *cols) {
  winsize ws{};
  if ((ioctl(1, TIOCGWINSZ, &ws) != 0 && ioctl(0, TIOCGWINSZ, &ws) != 0) || !ws.ws_row || !ws.ws_col) {
    ws.ws_row = 24;
    ws.ws_col = 80;
  }
  *rows = ws.ws_row;
  *cols = ws.ws_col;
}

// The server runs in this terminal and only comes back when it could not
// start.
int run_server(const tui_form_t &f, const std::string &games) {
  tui_settings(f, games);
  server_start();
  printf("\r\nPress Enter to close the window...");
  fflush(stdout);
  // Waits only because term_leave has already made input blocking again; on a non-blocking
  // descriptor this would return at once and the message could vanish with the window.
  getchar();
  return 0;
}

}  // namespace

// Needs a form that start has accepted: f.sel is used as an index unchecked.
void tui_settings(const tui_form_t &f, const std::string &games) {
  server_opts_t &o = server_opts;
  // Starts from the defaults, so no option set earlier survives into this run.
  o = server_opts_t{};
  long port = 0;
  port_ok(f.port, &port);
  const std::string &name = f.games[(size_t)f.sel];
  o.bind = f.bind;
  // Going through the number drops leading zeros: "0004433" becomes "4433".
  o.port = std::to_string(port);
  o.game = games + "/" + name + "/game.orv";
  files_init();
  // Without a home there is no saves directory, and no state file.
  if (!files_saves.empty()) o.save = files_saves + "/" + files_safename(name) + ".sav";
  files_free();
  o.launcher = true;
  o.verbose = main_verbose = 1;
  o.foreground = true;
}

std::vector<int> tui_keys(const char *buf, size_t n) {
  std::vector<int> keys;
  for (size_t i = 0; i < n; i++) {
    unsigned char c = (unsigned char)buf[i];
    // For "\33[1;5A" the loop below skips the parameter bytes "1;5" and stops at the final byte
    // 'A', giving one Up key. A sequence with an unknown final byte is consumed whole, so its
    // bytes are not typed into a field.
    if (c == 27 && i + 1 < n && (buf[i + 1] == '[' || buf[i + 1] == 'O')) {
      size_t j = i + 2;
      while (j < n && (unsigned char)buf[j] >= 0x20 && (unsigned char)buf[j] < 0x40) j++;
      if (j == n) break;  // cut short: nothing
      switch (buf[j]) {
        case 'A': keys.push_back(TUI_KEY_UP); break;
        case 'B': keys.push_back(TUI_KEY_DOWN); break;
        case 'C': keys.push_back(TUI_KEY_RIGHT); break;
        case 'D': keys.push_back(TUI_KEY_LEFT); break;
        default: break;
      }
      i = j;
    } else if (c == 27) {
      keys.push_back(TUI_KEY_ESCAPE);
    } else if (c == '\r' || c == '\n') {
      keys.push_back(TUI_KEY_ENTER);
    } else if (c == 8 || c == 127) {
      keys.push_back(TUI_KEY_BACKSPACE);
    } else {
      // c is unsigned, so these keys stay within 0 to 255 and cannot collide with the arrow codes,
      // which start at 256. Tab arrives here too, its code being the byte itself.
      keys.push_back(c);
    }
  }
  return keys;
}

tui_action_t tui_key(tui_form_t &f, int key) {
  // With no games last is 0, so the selection stays at 0 and start refuses the form.
  int last = std::max((int)f.games.size() - 1, 0);
  std::string *text = text_field(f);
  switch (key) {
    case TUI_KEY_UP:
      if (f.open) f.sel = std::max(f.sel - 1, 0);
      else focus(f, (f.focus + 3) % 4);
      break;
    case TUI_KEY_DOWN:
      if (f.open) f.sel = std::min(f.sel + 1, last);
      else focus(f, (f.focus + 1) % 4);
      break;
    case TUI_KEY_TAB:
      focus(f, (f.focus + 1) % 4);
      break;
    case TUI_KEY_RIGHT:
      if (text) f.cursor = std::min(f.cursor + 1, text->size());
      else if (f.focus == TUI_WORLD) f.sel = std::max(f.sel - 1, 0);
      break;
    case TUI_KEY_LEFT:
      if (text) f.cursor = f.cursor > 0 ? f.cursor - 1 : 0;
      else if (f.focus == TUI_WORLD) f.sel = std::min(f.sel + 1, last);
      break;
    case TUI_KEY_BACKSPACE:
      if (text && f.cursor > 0 && f.cursor <= text->size()) text->erase(--f.cursor, 1);
      break;
    case TUI_KEY_ENTER:
      if (f.open) {
        f.open = false;
        focus(f, TUI_BUTTON);
      } else if (text) {
        // The next field in enum order: address to port, port to world.
        focus(f, f.focus + 1);
      } else if (f.focus == TUI_WORLD) {
        f.open = true;
      } else {
        return start(f);
      }
      break;
    case TUI_KEY_ESCAPE:
      if (!f.open) return TUI_LEAVE;
      f.open = false;
      break;
    default:
      // Inserts at the old cursor and leaves the cursor after the new character: '9' typed at
      // position 1 of "12" gives "192" with the cursor at 2.
      if (text && insertable(f, key)) text->insert(std::min(f.cursor++, text->size()), 1, (char)key);
      break;
  }
  return TUI_STAY;
}

// Later parts paint over earlier ones, so the list must follow the box. Without clear everything
// is overwritten in place, and whatever lies outside the new drawing stays on the screen.
std::string tui_draw(const tui_form_t &f, int rows, int cols, bool clear) {
  std::string o;
  if (clear) o += "\33[36;44;1m\33[H\33[J";
  o += "\33[36;44;1m\33[H Orvalind Server Launcher\n ";
  for (int i = 0; i < cols - 2; i++) o += RULE;
  int top, left;
  origin(rows, cols, &top, &left);
  draw_box(o, f, top, left);
  if (f.open) draw_list(o, f, rows, left);
  draw_cursor(o, f, top, left);
  return o;
}

int tui_main(const std::string &games) {
  tui_form_t f;
  ifaddrs *ifs = nullptr;
  f.bind = getifaddrs(&ifs) == 0 ? tui_default_bind(ifs) : "127.0.0.1";
  // The address was copied into f.bind as a string, so the list can go.
  if (ifs) freeifaddrs(ifs);
  f.cursor = f.bind.size();
  f.games = files_list(games.c_str(), nullptr, nullptr);
  terminal_t term;
  term_enter(term);
  // term_size never reports zero, so the first pass sees a changed size and paints with a full
  // clear.
  int rows = 0, cols = 0;
  bool dirty = true, clear = false;
  for (;;) {
    int r, c;
    term_size(&r, &c);
    clear = clear || r != rows || c != cols;
    rows = r, cols = c;
    // Drawn again only when something changed.
    if (clear || dirty) put(tui_draw(f, rows, cols, clear));
    dirty = clear = false;
    pollfd p{0, POLLIN, 0};
    // The short timeout brings the loop back to term_size, so a resized window is redrawn without
    // a key press.
    if (poll(&p, 1, 10) <= 0) continue;
    char buf[64];
    ssize_t n = read(0, buf, sizeof buf);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n <= 0) {
      // The terminal is gone: nobody is left to fill in the form.
      term_leave(term);
      return 0;
    }
    for (int key : tui_keys(buf, (size_t)n)) {
      dirty = true;
      bool was_open = f.open;
      tui_action_t a = tui_key(f, key);
      // A closed list would stay on the screen below the form.
      clear = clear || (was_open && !f.open);
      if (a == TUI_LEAVE) {
        term_leave(term);
        return 0;
      }
      if (a == TUI_START) {
        // Must come before the server starts, which then gets a terminal with its original modes,
        // blocking input and a visible cursor. Keys left over from the same read are dropped.
        term_leave(term);
        put("\33[0;37;40m\33[H\33[J");
        return run_server(f, games);
      }
    }
  }
}
