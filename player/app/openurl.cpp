// Web addresses go to the desktop's URL opener, started directly (no shell)
// with the address as its one argument.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "main.h"

extern char **environ;

namespace {

std::vector<pid_t> openers;  // started and not yet reaped

// Only web addresses: a file:// or other scheme, an address read as an
// option, or one with control bytes could make the opener do something else.
bool url_ok(const char *url) {
  if (!url) return false;
  if (strncmp(url, "http://", 7) && strncmp(url, "https://", 8) && strcmp(url, main_homeurl)) return false;
  if (url[0] == '-') return false;
  for (const unsigned char *p = (const unsigned char *)url; *p; p++)
    if (*p < 0x20 || *p == 0x7F) return false;
  return true;
}

}  // namespace

bool main_openurl(const char *url) {
  if (!url_ok(url)) {
    if (main_verbose >= 1) printf("orvp: not opening a link that is not a web address\r\n");
    return false;
  }
  if (main_verbose >= 1) printf("orvp: opening %s\r\n", url);
  // Standard streams on /dev/null rather than closed, so that the first file
  // the opener opens cannot become its output.
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  for (int fd = 0; fd < 3; fd++) posix_spawn_file_actions_addopen(&fa, fd, "/dev/null", fd ? O_WRONLY : O_RDONLY, 0);
  char *argv[] = {const_cast<char *>("xdg-open"), const_cast<char *>(url), nullptr};
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, "xdg-open", &fa, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return false;
  openers.push_back(pid);
  return true;
}

void main_reapurl() {
  std::erase_if(openers, [](pid_t pid) { return waitpid(pid, nullptr, WNOHANG) != 0; });
}
