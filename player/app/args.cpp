// The command line, the usage, the banner and the choice of the message row.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "main.h"
#include "msgtab.h"

namespace {

// Turns the arguments into settings and a language value, and that value into a row of the message
// table. Parsing only records the value; main_pickrow derives main_lang and the row from it, and
// main_repickrow matches again once main_lang has been changed, as config_load can do. Both switch
// rows through set_row, which keeps main_row and main_msg in step.
constexpr const char *MAIN_VERSION = "1.0beta";
constexpr unsigned MAIN_BUILD = 2022360;
constexpr int MAIN_ROWS = (int)std::size(main_msgtab);
int main_row = 0;  // the row main_msg points into

void set_row(int row) {
  main_row = row;
  main_msg = main_msgtab[row].msg;
}

}  // namespace

void main_banner() {
  printf("\r\nOrvalind Player v%s (build %u) - the Orvalind developers, free software\r\n\r\n", MAIN_VERSION,
         MAIN_BUILD);
  static const char *const notices[3] = {
      "Plays the games made for the Orvalind engine, from a file or from a server.",
      "Settings and saved games are kept in ~/.config/Orvalind, downloads in ~/.cache/Orvalind.",
      "Built on SDL, SDL_mixer, zlib, mbed TLS, Ogg Vorbis, Theora, stb and GNU Unifont.",
  };
  for (const char *n : notices) printf("  %s\r\n", n);
  printf("\r\n");
  fflush(stdout);
}

void main_usage() {
  main_banner();
  printf("  orvp [-L <xx>] [-t] [-k] [-v|-vv] [-T|-TT|-TTT] [orv]\r\n\r\n");
  printf("  -L <xx>       force a language (");
  for (int i = 0; i < MAIN_ROWS; i++) {
    if (i) printf(", ");
    // Breaks the line before the 12th and 27th codes, after the comma is out.
    if (i == 11 || i == 26) printf("\r\n                  ");
    printf("%s", main_msgtab[i].code);
  }
  printf(")\r\n");
  printf("  -t            touchscreen controls (default on handhelds)\r\n");
  printf("  -k            on-screen keyboard (default if game controller detected)\r\n");
  printf("  -v|-vv        set verbosity level\r\n");
  printf("  -T|-TT|-TTT   enable script trace\r\n");
  printf("  orv           game.orv file or \"orv://(ip):(port)\" url (defaults to launcher)\r\n\r\n");
  fflush(stdout);
}

bool main_parseargs(int argc, char **argv, main_args_t &args) {
  // May be null when LANG is unset; main_pickrow reads null as "en".
  args.lang = getenv("LANG");
  for (int i = 1; i < argc; i++) {
    const char *a = argv[i];
    if (!strncmp(a, "--help", 6) || !strcmp(a, "-h") || !strcmp(a, "-?")) return false;
    // The last argument without a dash wins. A lone "-" passes this test and is then ignored, its
    // group being empty.
    if (a[0] != '-') {
      args.game = a;
      continue;
    }
    for (const char *c = a + 1; *c; c++) {
      if (*c == 'L') {
        // L must lead its group, and its value is the next argument: "-vL" is refused, and "-Lde
        // fr" takes "fr".
        if (c != a + 1) return false;
        // With no value after it, LANG stays.
        if (i + 1 < argc) {
          args.lang = argv[++i];
          main_lang_forced = 1;
        }
        break;  // the rest of the group is ignored
      }
      switch (*c) {
        case 'v': main_verbose++; break;
        case 't': main_touch++; break;
        case 'T': main_trace++; break;
        case 'm': main_mediatrace++; break;
        case 'k': osk_enabled = 3; break;
        default: return false;
      }
    }
  }
  return true;
}

void main_pickrow(const char *value) {
  if (!value) value = "en";
  main_lang[0] = value[0];
  // An empty value has nothing after its terminator to read.
  main_lang[1] = value[0] ? value[1] : 0;
  main_lang[2] = 0;
  for (int r = 0; r < MAIN_ROWS; r++) {
    const char *code = main_msgtab[r].code;
    // Compares only the code's own length, so "de_DE.UTF-8" matches a row coded "de". The first
    // match wins; without one, row 0 gives the messages while main_lang keeps the letters asked
    // for.
    if (!strncmp(value, code, strlen(code))) return set_row(r);
  }
  set_row(0);
}

void main_repickrow() {
  // Here the whole code must match, and without a match the current row stays.
  if (!strcmp(main_lang, main_msgtab[main_row].code)) return;
  for (int r = 0; r < MAIN_ROWS; r++)
    if (!strcmp(main_lang, main_msgtab[r].code)) return set_row(r);
}
