// The server log: one formatted line per call, written whole under a lock
// so that lines of different threads never interleave.
#include <fcntl.h>
#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <cstdarg>
#include <mutex>
#include <string>

#include "platform.h"
#include "server.h"

namespace {

std::mutex log_lock;
FILE *log_file = nullptr;

FILE *destination() { return server_opts.foreground ? stdout : log_file; }

}  // namespace

// The log names players and their addresses: a new file is the owner's
// alone whatever the umask, and an existing one keeps its mode.
bool log_open(const char *path) {
  log_close();
  int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  log_file = fdopen(fd, "a");
  if (!log_file) close(fd);
  return log_file != nullptr;
}

void log_close() {
  std::lock_guard<std::mutex> g(log_lock);
  if (log_file) fclose(log_file);
  log_file = nullptr;
}

unsigned long log_tid() { return (unsigned long)pthread_self(); }

void log_msg(int level, const char *fmt, ...) {
  if (level > main_verbose) return;
  time_t now = (time_t)server_now();
  tm t{};
  gmtime_r(&now, &t);
  char head[64];
  int n = snprintf(head, sizeof head, "\r%04u-%02u-%02uT%02u:%02u:%02u %u: ", (unsigned)t.tm_year + 1900,
                   (unsigned)t.tm_mon + 1, (unsigned)t.tm_mday, (unsigned)t.tm_hour, (unsigned)t.tm_min,
                   (unsigned)t.tm_sec, (unsigned)getpid());
  std::string line(head, (size_t)n);
  va_list ap;
  va_start(ap, fmt);
  va_list copy;
  va_copy(copy, ap);
  int m = vsnprintf(nullptr, 0, fmt, copy);
  va_end(copy);
  if (m > 0) {
    line.resize((size_t)n + (size_t)m + 1);
    vsnprintf(line.data() + n, (size_t)m + 1, fmt, ap);
    line.resize((size_t)n + (size_t)m);
  }
  va_end(ap);
  line += '\n';
  std::lock_guard<std::mutex> g(log_lock);
  FILE *f = destination();
  if (!f) return;
  fwrite(line.data(), 1, line.size(), f);
  fflush(f);
}
