// Writes the demo game: orv_demo_game <path>.
#include <cstdio>

#include "demo.h"

int main(int argc, char **argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: orv_demo_game <game file>\n");
    return 2;
  }
  // The game is built in memory before the output file is opened; misuse exits with 2, a failed
  // write with 1.
  if (!demo::game().write(argv[1])) {
    fprintf(stderr, "orv_demo_game: unable to write '%s'\n", argv[1]);
    return 1;
  }
  printf("demo game written to %s\n", argv[1]);
  return 0;
}
