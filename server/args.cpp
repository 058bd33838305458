// Entry point, command line, banner and usage.
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform.h"
#include "server.h"
#include "translate.h"
#include "tui.h"

// Turns the command line into a choice of what the process does: run the launcher, serve a game,
// print the usage, or start itself again through tui_relaunch. server_main picks the route; on the
// server route server_args has server_parse fill the global server_opts, then calls server_start.
// Parsing has to come first, because other code reads its settings from that global, as the log
// does to choose its destination.
server_opts_t server_opts;

namespace {

// A whole decimal number within lo..hi: no blanks, no trailing bytes.
bool decimal(const char *s, long lo, long hi, long &out) {
  // strtol itself would skip leading blanks and take a '+', so the first character is checked
  // here. A lone "-" passes but converts nothing and fails below.
  if (!s || !*s || (!(*s >= '0' && *s <= '9') && *s != '-')) return false;
  char *end = nullptr;
  errno = 0;
  long v = strtol(s, &end, 10);
  // errno catches values too large for a long, and *end catches trailing text: "80x" stops at 'x'.
  // out is written only on success.
  if (errno || *end || end == s || v < lo || v > hi) return false;
  out = v;
  return true;
}

bool starts(const char *s, const char *prefix) { return strncmp(s, prefix, strlen(prefix)) == 0; }

// The running program as an absolute path: a relative or PATH-found argv[0]
// may name nothing, or another program, in the terminal that runs it again.
std::string self_path(const char *argv0) {
  char buf[4096];
  // readlink adds no terminating zero, so the string is built from the returned length.
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return argv0 ? argv0 : "orvs";
  return std::string(buf, (size_t)n);
}

}  // namespace

void server_banner() { printf("\r\nOrvalind Server v%s (build %u)\r\n\r\n", SERVER_VERSION, SERVER_BUILD); }

void server_usage() {
  server_banner();
  static const char *const lines[] = {
      ("  orvs [-f] [-p <port>] [-b <ip>] [-a <ip>] [-m <num>] [-l <log>] [-s <save>] [-S <sec>] [-t <config>] "
       "[-c <cert>] [-k <key>] [-r] [-v|-vv] <game file>\r\n\r"),
      "  -f            run in foreground, do not daemonize\r",
      "  -p <port>     port to listen on (default 4433)\r",
      "  -b <ip>       bind server to this IP\r",
      "  -a <ip>       allow admin connection from this IP\r",
      "  -m <num>      number of maximum player connections\r",
      "  -l <log>      redirect log to this file\r",
      "  -s <save>     save game state to this file\r",
      "  -S <sec>      autosave game every N seconds (default 3600)\r",
      "  -t <config>   use translator config file (in JSON format)\r",
      "  -c <cert>     TLS certificate in DER format (default server.crt in the config dir)\r",
      "  -k <key>      TLS private key in DER format (default server.key in the config dir)\r",
      "  -r            disable new player registration\r",
      "  -v|-vv        set verbosity level\r",
  };
  for (const char *l : lines) printf("%s\n", l);
  fflush(stdout);
}

bool server_parse(int argc, char **argv) {
  server_opts_t &o = server_opts;
  // Start from the defaults, so nothing from an earlier parse remains.
  o = server_opts_t{};
  long port = 4433;
  for (int i = 1; i < argc; i++) {
    const char *a = argv[i];
    if (starts(a, "--help") || strcmp(a, "-h") == 0 || strcmp(a, "-?") == 0) return false;
    if (a[0] != '-') {
      // With several bare arguments the last one is the game file.
      o.game = a;
      continue;
    }
    char letter = a[1];
    switch (letter) {
      case 'f': o.foreground = true; continue;
      case 'r': o.regclosed = true; continue;
      case 'v':
        // Each 'v' counts, so "-vv" and "-v -v" both add 2.
        for (const char *p = a + 1; *p; p++) o.verbose += *p == 'v';
        continue;
      case 'p': case 'b': case 'a': case 'm': case 'l': case 's': case 'S': case 't': case 'c': case 'k':
        break;
      default:
        return false;
    }
    // Every other option takes the next argument, even one that starts
    // with '-'.
    if (i + 1 >= argc) return false;
    const char *v = argv[++i];
    long n = 0;
    switch (letter) {
      case 'p':
        if (!decimal(v, 1, 65535, port)) return false;
        break;
      case 'm':
        // The int range makes the cast below lossless; too small a count is refused at the end.
        if (!decimal(v, INT_MIN, INT_MAX, n)) return false;
        o.maxplayers = (int)n;
        break;
      case 'S':
        if (!decimal(v, INT_MIN, INT_MAX, n)) return false;
        o.autosave = (int)n;
        break;
      case 'b': o.bind = v; break;
      case 'a': o.admin = v; break;
      case 'l': o.log = v; break;
      case 's': o.save = v; break;
      case 't':
        // Read at once, so a bad file is reported before anything starts.
        o.translator = v;
        translate_load(v);
        break;
      case 'c': o.cert = v; break;
      case 'k': o.key = v; break;
    }
  }
  // Rebuilt from the number, so "0080" becomes "80".
  o.port = std::to_string(port);
  // A game file is required, and "-m 1" is refused: the limit must be at least 2.
  return !o.game.empty() && o.maxplayers > 1;
}

int server_args(int argc, char **argv) {
  // A request for help and a bad command line both end here, with exit value 0.
  if (!server_parse(argc, argv)) {
    server_usage();
    return 0;
  }
  // Set before the start, since log_msg drops messages above this level.
  main_verbose = server_opts.verbose;
  return server_start();
}

// --tui is looked for in every position before normal parsing, so it overrides all other options.
int server_main(int argc, char **argv) {
  // "--tui=<dir>" names the games directory the launcher lists.
  for (int i = 1; i < argc; i++)
    if (starts(argv[i], "--tui")) return tui_main(starts(argv[i], "--tui=") ? argv[i] + 6 : TUI_GAMES);
  // Without arguments on a terminal this ends in the usage, as no game file is given.
  if (argc > 1 || isatty(0)) return server_args(argc, argv);
  return tui_relaunch(self_path(argv[0]).c_str());
}
