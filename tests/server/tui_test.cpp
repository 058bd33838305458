// The terminal launcher: the key decoder and the form's rules in process,
// the default bind address over made-up interface lists, the relaunch over
// a fake terminal, and the real orvs on a pseudo-terminal, read back
// through a small screen model: the form, its keys, the list, a resize,
// Escape, and Start running the server until SIGTERM and Enter.
#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

#include "files.h"
#include "fixture.h"
#include "platform.h"
#include "tui.h"

extern char **environ;

namespace {

namespace fs = std::filesystem;
using clock_type = std::chrono::steady_clock;

// The part of a terminal the launcher drives: cursor positioning, colours,
// clearing, cursor-left, newlines and UTF-8 text; one character and one
// colour per cell, rows and columns counted from 1.
struct screen_t {
  static constexpr int ROWS = 60, COLS = 200;
  std::vector<std::vector<std::string>> ch, attr;
  int r = 1, c = 1;
  std::string cur;

  explicit screen_t(const std::string &bytes) {
    ch.assign(ROWS + 1, std::vector<std::string>(COLS + 1, " "));
    attr.assign(ROWS + 1, std::vector<std::string>(COLS + 1, ""));
    feed(bytes);
  }
  void put(const std::string &g) {
    if (r >= 1 && r <= ROWS && c >= 1 && c <= COLS) {
      ch[r][c] = g;
      attr[r][c] = cur;
    }
    c++;
  }
  void csi(const std::string &params, char final) {
    switch (final) {
      case 'H': {
        r = c = 1;
        if (!params.empty()) sscanf(params.c_str(), "%d;%d", &r, &c);
        break;
      }
      case 'J':
        for (int y = r; y <= ROWS; y++)
          for (int x = y == r ? c : 1; x <= COLS; x++) ch[y][x] = " ", attr[y][x] = cur;
        break;
      case 'm': cur = params; break;
      case 'D': c = std::max(1, c - (params.empty() ? 1 : atoi(params.c_str()))); break;
      default: break;
    }
  }
  void feed(const std::string &s) {
    for (size_t i = 0; i < s.size(); i++) {
      unsigned char b = (unsigned char)s[i];
      if (b == 27 && i + 1 < s.size() && s[i + 1] == ']') {
        size_t end = s.find('\a', i);
        i = end == std::string::npos ? s.size() : end;
      } else if (b == 27 && i + 1 < s.size() && s[i + 1] == '[') {
        size_t j = i + 2;
        while (j < s.size() && (unsigned char)s[j] >= 0x20 && (unsigned char)s[j] < 0x40) j++;
        if (j < s.size()) csi(s.substr(i + 2, j - i - 2), s[j]);
        i = j;
      } else if (b == '\r') {
        c = 1;
      } else if (b == '\n') {
        r++;
      } else if (b >= 0xC0) {
        size_t j = i + 1;
        while (j < s.size() && ((unsigned char)s[j] & 0xC0) == 0x80) j++;
        put(s.substr(i, j - i));
        i = j - 1;
      } else if (b >= 0x20) {
        put(std::string(1, (char)b));
      }
    }
  }
  std::string text(int row, int col, int n) const {
    std::string out;
    for (int x = col; x < col + n; x++) out += ch[row][x];
    return out;
  }
  const std::string &colour(int row, int col) const { return attr[row][col]; }
};

// --- In process -----------------------------------------------------------------

TEST(TuiKeys, Decoding) {
  struct row {
    std::string in;
    std::vector<int> keys;
  } rows[] = {
      {"\33", {TUI_KEY_ESCAPE}},
      {"\33\33", {TUI_KEY_ESCAPE, TUI_KEY_ESCAPE}},
      {"\33[A\33[B", {TUI_KEY_UP, TUI_KEY_DOWN}},
      {"\33OC\33[1;5D", {TUI_KEY_RIGHT, TUI_KEY_LEFT}},
      {"\33[3~x", {'x'}},  // another sequence: nothing
      {"\33[1;", {}},      // cut short: nothing
      {"1\r\n\t", {'1', TUI_KEY_ENTER, TUI_KEY_ENTER, TUI_KEY_TAB}},
      {"\x7f\b", {TUI_KEY_BACKSPACE, TUI_KEY_BACKSPACE}},
  };
  for (const row &r : rows) EXPECT_EQ(tui_keys(r.in.data(), r.in.size()), r.keys) << r.in.size();
}

tui_form_t typed(int field, const std::string &keys) {
  tui_form_t f;
  f.bind.clear();
  f.port.clear();
  f.focus = field;
  for (char k : keys) tui_key(f, (unsigned char)k);
  return f;
}

TEST(TuiForm, TextFields) {
  // Hex digits, '.' and ':' go into the address only; the port takes digits.
  EXPECT_EQ(typed(TUI_BIND, "fd00::A:b.9zg-").bind, "fd00::A:b.9");
  EXPECT_EQ(typed(TUI_PORT, "8a.:0F8").port, "808");
  EXPECT_EQ(typed(TUI_PORT, "123456789").port, "1234567");
  EXPECT_EQ(typed(TUI_BIND, std::string(50, '1')).bind, std::string(TUI_BIND_MAX, '1'));
  tui_form_t f = typed(TUI_BIND, "1234");
  tui_key(f, TUI_KEY_LEFT);
  tui_key(f, TUI_KEY_LEFT);
  tui_key(f, ':');
  tui_key(f, TUI_KEY_BACKSPACE);
  tui_key(f, TUI_KEY_BACKSPACE);
  tui_key(f, '.');
  EXPECT_EQ(f.bind, "1.34");
  for (int i = 0; i < 9; i++) tui_key(f, TUI_KEY_RIGHT);
  EXPECT_EQ(f.cursor, 4u);
  for (int i = 0; i < 9; i++) tui_key(f, TUI_KEY_LEFT);
  tui_key(f, TUI_KEY_BACKSPACE);  // nothing before the cursor
  EXPECT_EQ(f.bind, "1.34");
  EXPECT_EQ(f.cursor, 0u);
}

TEST(TuiForm, SelectionStaysInTheList) {
  struct row {
    size_t games;
    std::vector<int> keys;
    int sel;
  } rows[] = {
      {3, {TUI_KEY_RIGHT}, 0},
      {3, {TUI_KEY_LEFT, TUI_KEY_LEFT, TUI_KEY_LEFT, TUI_KEY_LEFT}, 2},
      {3, {TUI_KEY_LEFT, TUI_KEY_RIGHT}, 0},
      {0, {TUI_KEY_LEFT, TUI_KEY_RIGHT, TUI_KEY_LEFT}, 0},
      {2, {TUI_KEY_ENTER, TUI_KEY_DOWN, TUI_KEY_DOWN, TUI_KEY_DOWN}, 1},
      {2, {TUI_KEY_ENTER, TUI_KEY_DOWN, TUI_KEY_UP, TUI_KEY_UP}, 0},
      {0, {TUI_KEY_ENTER, TUI_KEY_DOWN}, 0},
  };
  for (const row &r : rows) {
    tui_form_t f;
    for (size_t i = 0; i < r.games; i++) f.games.push_back("g" + std::to_string(i));
    f.focus = TUI_WORLD;
    for (int k : r.keys) tui_key(f, k);
    EXPECT_EQ(f.sel, r.sel) << r.games << " games, " << r.keys.size() << " keys";
    // Every drawing of it stays in the list.
    f.open = false;
    screen_t s(tui_draw(f, 24, 80, true));
    EXPECT_EQ(s.text(12, 17, 2), r.games ? "g" + std::to_string(r.sel) : "  ");
  }
}

TEST(TuiForm, Start) {
  struct row {
    std::string bind, port;
    size_t games;
    tui_action_t action;
    int focus;
  } rows[] = {
      {"127.0.0.1", "4433", 1, TUI_START, TUI_BUTTON},
      {"::1", "65535", 1, TUI_START, TUI_BUTTON},
      {"127.0.0.1", "0080", 1, TUI_START, TUI_BUTTON},
      {"127.0.0.1", "0", 1, TUI_STAY, TUI_PORT},
      {"127.0.0.1", "65536", 1, TUI_STAY, TUI_PORT},
      {"127.0.0.1", "", 1, TUI_STAY, TUI_PORT},
      {"", "4433", 1, TUI_STAY, TUI_BUTTON},
      {"127.0.0.1", "4433", 0, TUI_STAY, TUI_BUTTON},
  };
  for (const row &r : rows) {
    tui_form_t f;
    f.bind = r.bind, f.port = r.port;
    f.games.assign(r.games, "g");
    f.focus = TUI_BUTTON;
    EXPECT_EQ(tui_key(f, TUI_KEY_ENTER), r.action) << r.bind << " " << r.port;
    EXPECT_EQ(f.focus, r.focus) << r.bind << " " << r.port;
  }
  tui_form_t f;
  EXPECT_EQ(tui_key(f, TUI_KEY_ESCAPE), TUI_LEAVE);
}

TEST(TuiForm, DropDown) {
  tui_form_t f;
  f.games = {"alpha", "beta\33[2J"};
  f.focus = TUI_WORLD;
  tui_key(f, TUI_KEY_ENTER);
  tui_key(f, TUI_KEY_DOWN);
  screen_t s(tui_draw(f, 24, 80, true));
  EXPECT_EQ(s.colour(9, 7), "34;100");  // the form behind the open list
  EXPECT_EQ(s.text(4, 17, 6), "alpha ");
  EXPECT_EQ(s.colour(4, 17), "30;46");
  // A name's control bytes are shown, not sent to the terminal.
  EXPECT_EQ(s.text(5, 17, 8), "beta?[2J");
  EXPECT_EQ(s.colour(5, 17), "37;44");
  // Rows past the list are blank, down to the list's bottom row.
  for (int row = 6; row < 22; row++) {
    EXPECT_EQ(s.text(row, 17, 53), std::string(53, ' ')) << row;
    EXPECT_EQ(s.colour(row, 17), "30;47") << row;
  }
  EXPECT_EQ(s.colour(22, 15), "30;47");  // bottom row
  EXPECT_EQ(s.colour(23, 17), "37;40");  // its shadow
  // On a short terminal the list scrolls to keep the selection shown.
  f.games.clear();
  for (int i = 0; i < 12; i++) f.games.push_back("g" + std::to_string(i));
  f.sel = 11;
  screen_t small(tui_draw(f, 10, 80, true));
  EXPECT_EQ(small.text(4, 17, 3), "g8 ");
  EXPECT_EQ(small.text(7, 17, 3), "g11");
  EXPECT_EQ(small.colour(7, 17), "37;44");
}

TEST(TuiForm, SmallTerminalKeepsTheFormOnScreen) {
  tui_form_t f;
  struct row {
    int rows, cols, top, left;
  } rows[] = {{24, 80, 9, 7}, {7, 68, 1, 1}, {5, 40, 1, 1}, {30, 100, 12, 17}};
  for (const row &r : rows) {
    screen_t s(tui_draw(f, r.rows, r.cols, true));
    EXPECT_EQ(s.text(r.top + 1, r.left, 10), "  Bind IP ") << r.rows << "x" << r.cols;
    EXPECT_EQ(s.colour(r.top, r.left), "30;47") << r.rows << "x" << r.cols;
  }
}

TEST(TuiForm, Settings) {
  tmpdir home;
  std::string old_home = getenv("HOME") ? getenv("HOME") : "";
  int old_verbose = main_verbose;
  setenv("HOME", home.path.c_str(), 1);
  tui_form_t f;
  f.bind = "::1";
  f.port = "0080";
  f.games = {"plain", "odd:name?%"};
  f.sel = 1;
  tui_settings(f, "/srv/games");
  const server_opts_t &o = server_opts;
  EXPECT_EQ(o.bind, "::1");
  EXPECT_EQ(o.port, "80");
  EXPECT_EQ(o.game, "/srv/games/odd:name?%/game.orv");
  // The game's directory name becomes a file name through the one encoder.
  EXPECT_EQ(o.save, home.path + "/.config/Orvalind/saves/odd%3Aname%3F%25.sav");
  EXPECT_TRUE(fs::is_directory(home.path + "/.config/Orvalind/saves"));
  EXPECT_TRUE(files_saves.empty());
  EXPECT_TRUE(o.launcher);
  EXPECT_TRUE(o.foreground);
  EXPECT_EQ(o.verbose, 1);
  EXPECT_EQ(main_verbose, 1);
  EXPECT_TRUE(o.admin.empty());
  f.sel = 0;
  unsetenv("HOME");
  tui_settings(f, "/srv/games");
  EXPECT_EQ(o.game, "/srv/games/plain/game.orv");
  EXPECT_EQ(o.save, "");  // no saves directory: no state file
  if (!old_home.empty()) setenv("HOME", old_home.c_str(), 1);
  main_verbose = old_verbose;
  server_opts = server_opts_t{};
}

// One interface entry of a made-up list.
struct iface_t {
  ifaddrs entry{};
  sockaddr_storage addr{};
};

std::vector<iface_t> ifaces(const std::vector<std::pair<const char *, bool>> &list) {
  std::vector<iface_t> out(list.size());
  for (size_t i = 0; i < list.size(); i++) {
    iface_t &e = out[i];
    e.entry.ifa_name = (char *)"if";
    e.entry.ifa_flags = list[i].second ? IFF_LOOPBACK : 0;
    const char *text = list[i].first;
    if (!text) continue;  // an interface without an address
    auto *a4 = (sockaddr_in *)&e.addr;
    auto *a6 = (sockaddr_in6 *)&e.addr;
    if (inet_pton(AF_INET, text, &a4->sin_addr) == 1) a4->sin_family = AF_INET;
    else if (inet_pton(AF_INET6, text, &a6->sin6_addr) == 1) a6->sin6_family = AF_INET6;
    e.entry.ifa_addr = (sockaddr *)&e.addr;
  }
  for (size_t i = 0; i + 1 < out.size(); i++) out[i].entry.ifa_next = &out[i + 1].entry;
  return out;
}

TEST(TuiForm, DefaultBindAddress) {
  struct row {
    std::vector<std::pair<const char *, bool>> list;
    const char *want;
  } rows[] = {
      {{}, "127.0.0.1"},
      {{{"127.0.0.1", true}, {"::1", true}}, "127.0.0.1"},
      {{{nullptr, false}, {"10.0.0.5", false}}, "10.0.0.5"},
      {{{"fe80::1", false}, {"10.0.0.5", false}}, "10.0.0.5"},
      {{{"10.0.0.5", false}, {"fe80::1", false}, {"2001:db8::5", false}}, "2001:db8::5"},
      {{{"::1", true}, {"fd00::2", false}}, "fd00::2"},
  };
  for (const row &r : rows) {
    std::vector<iface_t> l = ifaces(r.list);
    EXPECT_EQ(tui_default_bind(l.empty() ? nullptr : &l[0].entry), r.want) << r.want;
  }
}

TEST(TuiRelaunch, FirstTerminalThatRuns) {
  tmpdir dir;
  EXPECT_EQ(tui_relaunch_list({dir / "none", dir / "other"}, "/opt/orvs"), 1);
  std::string term = dir.put("term", "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > \"$(dirname \"$0\")/argv\"\n");
  chmod(term.c_str(), 0755);
  // A dangling link exists for lstat but cannot run: the next one is tried.
  fs::create_symlink(dir / "gone", dir / "dangling");
  std::vector<std::string> list = {dir / "none", dir / "dangling", term};
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) _exit(tui_relaunch_list(list, "/opt/orv s/orvs") + 100);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_EQ(exit_code(status), 0);
  std::ifstream f(dir / "argv");
  std::string got((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  EXPECT_EQ(got, term + "\n-T\nOrvalind Server\n-e\n/opt/orv s/orvs\n--tui\n");
  EXPECT_EQ(tui_terminals.size(), 7u);
  EXPECT_EQ(tui_terminals.front(), "/usr/bin/st");
  EXPECT_EQ(tui_terminals.back(), "/usr/bin/cool-retro-term");
}

// --- The real program on a pseudo-terminal ----------------------------------------

// orvs on a pseudo-terminal of its own, with a temporary HOME; its output
// collected by a thread. Always started with arguments.
struct pty_proc {
  tmpdir home;
  pid_t pid = -1;
  int master = -1;
  int status = -1;
  std::thread reader;
  std::mutex lock;
  std::string out;

  bool spawn(const std::vector<std::string> &args, int rows = 24, int cols = 80) {
    std::vector<std::string> argv = {ORVS_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> env;
    for (char **e = environ; *e; e++)
      if (strncmp(*e, "HOME=", 5) != 0 && strncmp(*e, "TERM=", 5) != 0) env.emplace_back(*e);
    env.push_back("HOME=" + home.path);
    env.push_back("TERM=xterm");
    std::vector<char *> av, ev;
    for (std::string &s : argv) av.push_back(s.data());
    for (std::string &s : env) ev.push_back(s.data());
    av.push_back(nullptr);
    ev.push_back(nullptr);
    winsize ws{};
    ws.ws_row = (unsigned short)rows;
    ws.ws_col = (unsigned short)cols;
    pid = forkpty(&master, nullptr, nullptr, &ws);
    if (pid < 0) return false;
    if (pid == 0) {
      execve(av[0], av.data(), ev.data());
      _exit(127);
    }
    reader = std::thread([this] {
      char buf[4096];
      for (ssize_t n; (n = read(master, buf, sizeof buf)) > 0;) {
        std::lock_guard<std::mutex> g(lock);
        out.append(buf, (size_t)n);
      }
    });
    return true;
  }
  ~pty_proc() {
    if (pid > 0 && status < 0) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
    }
    if (reader.joinable()) reader.join();
    if (master >= 0) close(master);
  }
  void send(const std::string &keys) {
    ASSERT_EQ(write(master, keys.data(), keys.size()), (ssize_t)keys.size());
    // One key per read of the launcher, as a person types.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  }
  std::string output() {
    std::lock_guard<std::mutex> g(lock);
    return out;
  }
  screen_t screen() { return screen_t(output()); }
  bool until(const std::function<bool(const screen_t &)> &ok, int wait_ms = 10000) {
    auto end = clock_type::now() + std::chrono::milliseconds(wait_ms);
    while (clock_type::now() < end) {
      if (ok(screen())) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  bool has(const std::string &text, int wait_ms = 10000) {
    auto end = clock_type::now() + std::chrono::milliseconds(wait_ms);
    while (clock_type::now() < end) {
      if (output().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  bool running() { return status < 0 && waitpid(pid, &status, WNOHANG) == 0; }
  // Waits until the program is blocked reading its terminal (read on
  // descriptor 0, as the kernel shows its main thread's system call).
  bool reading_terminal(int wait_ms = 10000) {
    auto end = clock_type::now() + std::chrono::milliseconds(wait_ms);
    while (clock_type::now() < end && running()) {
      std::ifstream f("/proc/" + std::to_string(pid) + "/syscall");
      std::string call, fd;
      if (f >> call >> fd && call == "0" && fd == "0x0") return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }
  int wait(int wait_ms = 10000) {
    auto end = clock_type::now() + std::chrono::milliseconds(wait_ms);
    while (status < 0) {
      if (waitpid(pid, &status, WNOHANG) == pid) break;
      if (clock_type::now() >= end) return -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return exit_code(status);
  }
  tcflag_t lflag() {
    termios t{};
    tcgetattr(master, &t);
    return t.c_lflag;
  }
};

const char *UP = "\33[A", *DOWN = "\33[B", *RIGHT = "\33[C", *LEFT = "\33[D";

// A games tree: two games and a directory whose game.orv is too short.
struct games_t {
  tmpdir root;
  games_t() {
    for (const char *name : {"beta", "alpha"}) {
      fs::create_directories(root / name);
      write_game(server_game(), root / name + "/game.orv");
    }
    root.put("broken/game.orv", "#!/usr/bin/o");
  }
  std::string arg() const { return "--tui=" + root.path; }
};

// At 80 x 24 the form's corner is at row 9, column 7: the fields start at
// column 17, the port at 66, the button at 32.
constexpr int T = 9, L = 7;
bool bind_focused(const screen_t &s) { return s.colour(T + 1, L + 57) == "37;44"; }
bool port_focused(const screen_t &s) { return s.colour(T + 1, L + 65) == "37;44"; }
bool world_focused(const screen_t &s) { return s.colour(T + 3, L + 62) == "37;44"; }
bool button_focused(const screen_t &s) { return s.colour(T + 5, L + 25) == "93;44"; }
std::string port_text(const screen_t &s) { return s.text(T + 1, L + 59, 7); }
std::string world_text(const screen_t &s) { return s.text(T + 3, L + 10, 6); }

TEST(TuiProgram, FormKeysListAndEscape) {
  games_t g;
  pty_proc p;
  ASSERT_TRUE(p.spawn({g.arg()}));
  ASSERT_TRUE(p.has("\33[9;7H"));
  ASSERT_TRUE(p.until([](const screen_t &s) { return s.text(T + 5, L + 25, 18) == " < Start Server > "; }));
  screen_t s = p.screen();
  EXPECT_EQ(s.text(1, 1, 25), " Orvalind Server Launcher");
  EXPECT_EQ(s.text(2, 2, 3), "\xe2\x94\x80\xe2\x94\x80\xe2\x94\x80");
  EXPECT_EQ(s.ch[2][79], "\xe2\x94\x80");
  EXPECT_EQ(s.colour(T, L), "30;47");
  EXPECT_EQ(s.colour(T, L - 1), "36;44;1");
  EXPECT_EQ(s.text(T + 1, L, 10), "  Bind IP ");
  EXPECT_EQ(s.text(T + 1, L + 58, 1), ":");
  EXPECT_EQ(port_text(s), "4433   ");
  EXPECT_EQ(s.text(T + 3, L, 10), "  World   ");
  EXPECT_EQ(world_text(s), "alpha ");
  EXPECT_EQ(s.text(T + 3, L + 63, 3), "[v]");
  EXPECT_EQ(s.colour(T + 1, L + 68), "37;40");  // the shadow on the right
  EXPECT_EQ(s.colour(T + 7, L + 2), "37;40");   // and below
  EXPECT_EQ(s.colour(T + 7, L + 1), "36;44;1");
  EXPECT_TRUE(bind_focused(s));
  EXPECT_EQ(p.lflag() & (ICANON | ECHO), 0u);

  // Tab to the port: the cursor glyph after its text; a letter, '.' and an
  // eighth digit do nothing.
  p.send("\t");
  ASSERT_TRUE(p.until([](const screen_t &s) { return port_focused(s) && !bind_focused(s); }));
  EXPECT_EQ(p.screen().colour(T + 1, L + 63), "1;33;42");
  for (const char *k : {"x", ".", ":", "a", "5", "6", "7"}) p.send(k);
  ASSERT_TRUE(p.until([](const screen_t &s) { return port_text(s) == "4433567"; }));
  p.send("8");
  p.send(LEFT);
  ASSERT_TRUE(p.until([](const screen_t &s) { return s.colour(T + 1, L + 65) == "1;33;42"; }));
  EXPECT_EQ(port_text(p.screen()), "4433567");
  p.send("\x7f");
  ASSERT_TRUE(p.until([](const screen_t &s) { return port_text(s) == "443357 "; }));

  // Up and down move the focus round the four fields.
  p.send(UP);
  ASSERT_TRUE(p.until(bind_focused));
  p.send(UP);
  ASSERT_TRUE(p.until(button_focused));
  p.send(DOWN);
  ASSERT_TRUE(p.until(bind_focused));
  p.send(DOWN);
  p.send(DOWN);
  ASSERT_TRUE(p.until(world_focused));

  // On the world field left and right step through the games, held at
  // both ends.
  p.send(RIGHT);
  p.send(LEFT);
  ASSERT_TRUE(p.until([](const screen_t &s) { return world_text(s) == "beta  "; }));
  p.send(LEFT);
  p.send(RIGHT);
  ASSERT_TRUE(p.until([](const screen_t &s) { return world_text(s) == "alpha "; }));

  // Enter opens the list (the short game file is not in it), down moves the
  // selection, Enter closes it on the button.
  p.send("\n");
  ASSERT_TRUE(p.until([](const screen_t &s) { return s.colour(T, L) == "34;100"; }));
  s = p.screen();
  EXPECT_EQ(s.text(4, L + 10, 6), "alpha ");
  EXPECT_EQ(s.colour(4, L + 10), "37;44");
  EXPECT_EQ(s.text(5, L + 10, 6), "beta  ");
  EXPECT_EQ(s.colour(5, L + 10), "30;46");
  EXPECT_EQ(s.text(6, L + 10, 53), std::string(53, ' '));
  p.send(DOWN);
  p.send(DOWN);
  ASSERT_TRUE(p.until([](const screen_t &s) { return s.colour(5, L + 10) == "37;44"; }));
  p.send("\n");
  ASSERT_TRUE(p.until([](const screen_t &s) { return button_focused(s) && s.colour(T, L) == "30;47"; }));
  s = p.screen();
  EXPECT_EQ(world_text(s), "beta  ");
  // The closed list leaves nothing behind.
  EXPECT_EQ(s.colour(20, L + 10), "36;44;1");
  EXPECT_EQ(s.text(5, L + 10, 6), "      ");

  // Escape closes an open list, a second one leaves with the terminal as
  // it was.
  p.send(UP);
  p.send("\n");
  ASSERT_TRUE(p.until([](const screen_t &s) { return s.colour(T, L) == "34;100"; }));
  p.send("\33");
  ASSERT_TRUE(p.until([](const screen_t &s) { return s.colour(T, L) == "30;47"; }));
  EXPECT_TRUE(p.running());
  p.send("\33");
  EXPECT_EQ(p.wait(), 0);
  EXPECT_EQ(p.lflag() & (ICANON | ECHO), (tcflag_t)(ICANON | ECHO));
  EXPECT_NE(p.output().find("\33[?25h"), std::string::npos);
}

TEST(TuiProgram, ResizeRedrawsCentred) {
  games_t g;
  pty_proc p;
  ASSERT_TRUE(p.spawn({g.arg()}));
  ASSERT_TRUE(p.until([](const screen_t &s) { return s.text(T + 1, L, 10) == "  Bind IP "; }));
  struct row {
    int rows, cols, top, left;
  } sizes[] = {{30, 100, 12, 17}, {20, 60, 7, 1}};
  for (const row &r : sizes) {
    winsize ws{};
    ws.ws_row = (unsigned short)r.rows;
    ws.ws_col = (unsigned short)r.cols;
    ASSERT_EQ(ioctl(p.master, TIOCSWINSZ, &ws), 0);
    ASSERT_TRUE(p.until([&](const screen_t &s) {
      return s.text(r.top + 1, r.left, 10) == "  Bind IP " && s.colour(r.top, r.left) == "30;47";
    })) << r.rows << "x" << r.cols;
    screen_t s = p.screen();
    // Cleared first: the old form is gone.
    if (r.left > L) {
      EXPECT_EQ(s.colour(T + 1, L), "36;44;1");
    }
    EXPECT_EQ(s.ch[2][r.cols - 1], "\xe2\x94\x80");
  }
  p.send("\33");
  EXPECT_EQ(p.wait(), 0);
}

// Types into a text field: its old text removed first.
void retype(pty_proc &p, const std::string &text) { p.send(std::string(TUI_BIND_MAX, '\x7f') + text); }

TEST(TuiProgram, StartRunsTheServerUntilEnter) {
  games_t g;
  pty_proc p;
  fs::path conf = fs::path(p.home.path) / ".config/Orvalind";
  fs::create_directories(conf);
  fs::copy_file(test_identity().cert, conf / "server.crt");
  fs::copy_file(test_identity().key, conf / "server.key");
  int port = free_port();
  ASSERT_NE(port, 0);
  ASSERT_TRUE(p.spawn({g.arg()}));
  ASSERT_TRUE(p.until(bind_focused));
  retype(p, "127.0.0.1");
  p.send("\t");
  retype(p, "0");
  // A port the server would refuse does not start it: the focus goes back
  // to the port.
  p.send("\t");
  p.send("\n");
  p.send("\33[B");
  p.send("\n");
  ASSERT_TRUE(p.until(button_focused));
  p.send("\n");
  ASSERT_TRUE(p.until(port_focused));
  EXPECT_TRUE(p.running());
  retype(p, std::to_string(port));
  p.send("\n");
  ASSERT_TRUE(p.until(world_focused));
  p.send(LEFT);
  p.send(DOWN);
  ASSERT_TRUE(p.until([](const screen_t &s) { return button_focused(s) && world_text(s) == "beta  "; }));
  p.send("\n");
  ASSERT_TRUE(p.has("----- orvs started")) << p.output();
  ASSERT_TRUE(p.has("world " + g.root.path + "/beta/game.orv"));
  EXPECT_TRUE(p.has("listening on [127.0.0.1] port " + std::to_string(port)));
  EXPECT_TRUE(p.has("state " + (conf / "saves/beta.sav").string()));
  EXPECT_EQ(p.lflag() & (ICANON | ECHO), (tcflag_t)(ICANON | ECHO));
  // Serving the chosen game, logging at level 1 but not 2.
  {
    tls_client c;
    ASSERT_TRUE(c.connect(port));
    ASSERT_TRUE(client_hello(c));
  }
  EXPECT_TRUE(p.has("tcp connection closed"));
  EXPECT_EQ(p.output().find("ssl hello"), std::string::npos);
  kill(p.pid, SIGTERM);
  ASSERT_TRUE(p.has("----- orvs gracefully stopped -----"));
  ASSERT_TRUE(p.has("\r\nPress Enter to close the window..."));
  // Still there, waiting for the key.
  EXPECT_TRUE(p.reading_terminal());
  p.send("\n");
  EXPECT_EQ(p.wait(), 0);
}

TEST(TuiProgram, FailedStartWaitsForEnter) {
  games_t g;
  pty_proc p;  // no identity in its HOME
  ASSERT_TRUE(p.spawn({g.arg()}));
  ASSERT_TRUE(p.until(bind_focused));
  p.send(UP);
  ASSERT_TRUE(p.until(button_focused));
  p.send("\n");
  ASSERT_TRUE(p.has("orvs: unable to read certificate"));
  ASSERT_TRUE(p.has("\r\nPress Enter to close the window..."));
  // Still there, waiting for the key.
  EXPECT_TRUE(p.reading_terminal());
  p.send("\n");
  EXPECT_EQ(p.wait(), 0);
}

TEST(TuiProgram, WhichWayItStarts) {
  // Without arguments on a terminal: the command line, so the usage.
  {
    pty_proc p;
    ASSERT_TRUE(p.spawn({}));
    EXPECT_EQ(p.wait(), 0);
    EXPECT_TRUE(p.has("Orvalind Server v1.0beta (build 2022360)"));
    EXPECT_TRUE(p.has("  -v|-vv        set verbosity level"));
  }
  // Any argument beginning "--tui" is the launcher, which leaves at once
  // when nobody can type into it.
  games_t g;
  for (std::vector<std::string> args : {std::vector<std::string>{"--tui"}, {"g.orv", g.arg()}, {"--tuix", "-f"}}) {
    orvs_run_t r = orvs_run(args);
    EXPECT_EQ(r.code, 0) << args[0];
    EXPECT_EQ(r.out.rfind("\33]0;Orvalind Server\a\33[?25l", 0), 0u) << args[0];
    EXPECT_EQ(r.out.find("Orvalind Server v"), std::string::npos) << args[0];
    EXPECT_EQ(r.out.substr(r.out.size() - 6), "\33[?25h") << args[0];
  }
}

}  // namespace
