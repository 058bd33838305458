// orvp, the player.
#include "main.h"

#include <cstdio>

int main(int argc, char **argv) {
  main_args_t args;
  // On false, only the usage prints: status is 0, and main_start and main_quit never run.
  if (!main_parseargs(argc, argv, args)) {
    main_usage();
    return 0;
  }
  main_start(args, argv[0]);
  main_loop();
  main_quit();
  if (main_verbose >= 1) printf("orvp: done.\r\n");
  return 0;
}
