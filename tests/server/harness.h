// Runs the real orvs binary for a test: a free loopback port, a temporary
// HOME, standard output and error collected, readiness when a TLS hello is
// answered, and a stop by SIGTERM. The destructor kills what is left.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "run_output.h"
#include "tmpdir.h"

// A port free on 127.0.0.1 for TCP and UDP just now.
int free_port();
// A TCP socket listening on 127.0.0.1 with the given backlog, its port in
// port; -1 on failure. Nobody accepts on it.
int loopback_listener(int backlog, int *port);

struct orvs_proc {
  tmpdir home;
  pid_t pid = -1;
  int port = 0;
  int status = -1;  // wait status once exited

  orvs_proc() = default;
  ~orvs_proc();
  orvs_proc(const orvs_proc &) = delete;
  orvs_proc &operator=(const orvs_proc &) = delete;

  // Starts orvs with args as given (no options added).
  bool spawn(const std::vector<std::string> &args);
  // Starts "orvs -f -p P -b 127.0.0.1 -c C -k K extra... game" on a free
  // port and waits until it answers a hello; retries another port when the
  // one picked was taken meanwhile.
  bool start(const std::string &game, const std::vector<std::string> &extra = {});
  // Waits until a TLS hello on port is answered (or the process ends).
  bool ready(int wait_ms = 20000);
  // Waits for the exit: the exit status, or -1 (signal, or still running).
  int wait(int wait_ms = 20000);
  // A stop signal (SIGTERM unless told), then wait.
  int stop(int sig = SIGTERM, int wait_ms = 20000);
  std::string output();
  // The whole output once the process has exited and closed it.
  std::string final_output();
  // Waits until the output holds text after its first from bytes.
  bool wait_output(const std::string &text, int wait_ms = 10000, size_t from = 0);

 private:
  int out_fd = -1;
  std::thread reader;
  std::mutex lock;
  std::string out;
};

// The exit code and output of one short run of orvs (command line and
// start-up checks) with a temporary HOME.
struct orvs_run_t {
  int code = -1;
  std::string out;
};
orvs_run_t orvs_run(const std::vector<std::string> &args);

// Exit code of a wait status, -1 when it did not exit normally.
int exit_code(int status);
