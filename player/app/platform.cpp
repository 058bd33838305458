// The player's services for the shared engine core: the process values and
// memory. The clock is the program's own (clock.cpp) so that tests can drive
// it.
#include <cstdlib>

#include "main.h"
#include "msgtab.h"

const char *main_progname = "orvp";
int main_verbose = 0;
int main_trace = 0;
uint32_t main_ticks = 0;
bool main_server = false;

void *main_alloc(size_t size) {
  void *p = calloc(1, size ? size : 1);
  if (!p) main_fatal(MSG_NO_MEMORY);
  return p;
}

void *main_realloc(void *block, size_t size) {
  void *p = realloc(block, size ? size : 1);
  if (!p) main_fatal(MSG_NO_MEMORY);
  return p;
}
