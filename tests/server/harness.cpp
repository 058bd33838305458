/*
 * Runs the orvs binary as a child process and collects what it prints. spawn() puts both output
 * streams on one pipe, which a reader thread drains into out under lock, so the child does not
 * stall on a full pipe. start() adds a port and the test identity and relies on ready() to see the
 * server answer. status stays negative until a waitpid() has reaped the child, and the methods
 * test it before they signal or wait for the pid again.
 */
#include "harness.h"

#include <fcntl.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <cstdio>
#include <cstring>

#include "client.h"
#include "identity.h"

extern char **environ;

namespace {

using clock_type = std::chrono::steady_clock;

// The environment with HOME replaced.
std::vector<std::string> env_with_home(const std::string &home) {
  std::vector<std::string> env;
  // The inherited HOME has to go, since a lookup could find it before the one added below.
  // Comparing the "=" too keeps variables whose names merely start with HOME.
  for (char **e = environ; *e; e++)
    if (strncmp(*e, "HOME=", 5) != 0) env.emplace_back(*e);
  env.push_back("HOME=" + home);
  return env;
}

// The pointers lead into the strings of v, which must stay alive and unchanged while they are
// used. The null at the end is what posix_spawn expects.
std::vector<char *> pointers(std::vector<std::string> &v) {
  std::vector<char *> p;
  for (std::string &s : v) p.push_back(s.data());
  p.push_back(nullptr);
  return p;
}

// The socket is closed again, so the answer holds only for this moment; another process may take
// the port before the server does.
bool bind_free(int type, int port, int *bound) {
  int fd = socket(AF_INET, type, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons((uint16_t)port);
  socklen_t n = sizeof a;
  bool ok = fd >= 0 && bind(fd, (sockaddr *)&a, sizeof a) == 0 && getsockname(fd, (sockaddr *)&a, &n) == 0;
  if (ok && bound) *bound = ntohs(a.sin_port);
  if (fd >= 0) close(fd);
  return ok;
}

}  // namespace

// An exit with code 2 gives 2; death by SIGKILL, or a status still at -1, gives -1.
int exit_code(int status) { return status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

int free_port() {
  // Below the kernel's ephemeral range: a port it hands out for port 0 is
  // also what other tests' outgoing connections take as their source port
  // in the moment before the server binds it.
  static std::mt19937 pick((unsigned)getpid() ^ (unsigned)clock_type::now().time_since_epoch().count());
  // pick is seeded from the pid and the clock, so test processes running side by side try
  // different ports.
  std::uniform_int_distribution<int> range(20000, 32000);
  for (int i = 0; i < 50; i++) {
    int port = range(pick);
    // Both protocols must be free, because players use the same port number for TLS and for UDP.
    if (bind_free(SOCK_STREAM, port, nullptr) && bind_free(SOCK_DGRAM, port, nullptr)) return port;
  }
  return 0;
}

int loopback_listener(int backlog, int *port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t n = sizeof a;
  // The port was left at 0, so the kernel chooses one and getsockname() reads it back.
  if (fd < 0 || bind(fd, (sockaddr *)&a, sizeof a) != 0 || listen(fd, backlog) != 0 ||
      getsockname(fd, (sockaddr *)&a, &n) != 0) {
    if (fd >= 0) close(fd);
    return -1;
  }
  *port = ntohs(a.sin_port);
  return fd;
}

orvs_proc::~orvs_proc() {
  if (pid > 0 && status < 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  // The reader ends once the pipe's write end is closed, so the child is killed first, and out_fd
  // is closed only when nobody reads it any more.
  if (reader.joinable()) reader.join();
  if (out_fd >= 0) close(out_fd);
}

bool orvs_proc::spawn(const std::vector<std::string> &args) {
  int fds[2];
  if (pipe(fds) != 0) return false;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
  posix_spawn_file_actions_adddup2(&fa, fds[1], 2);
  posix_spawn_file_actions_addclose(&fa, fds[0]);
  posix_spawn_file_actions_addclose(&fa, fds[1]);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  std::vector<std::string> argv = {ORVS_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<std::string> env = env_with_home(home.path);
  std::vector<char *> av = pointers(argv), ev = pointers(env);
  int r = posix_spawn(&pid, ORVS_BINARY, &fa, nullptr, av.data(), ev.data());
  posix_spawn_file_actions_destroy(&fa);
  // The parent must drop its copy of the write end, or the reader would never see the end of the
  // output and joining it would hang.
  close(fds[1]);
  if (r != 0) {
    close(fds[0]);
    pid = -1;
    return false;
  }
  status = -1;
  out_fd = fds[0];
  if (reader.joinable()) reader.join();
  {
    std::lock_guard<std::mutex> g(lock);
    out.clear();
  }
  reader = std::thread([this] {
    char buf[4096];
    // The lock is taken for each chunk and not during the blocking read, so output() does not have
    // to wait for the child to print.
    for (ssize_t n; (n = read(out_fd, buf, sizeof buf)) > 0;) {
      std::lock_guard<std::mutex> g(lock);
      out.append(buf, (size_t)n);
    }
  });
  return true;
}

bool orvs_proc::start(const std::string &game, const std::vector<std::string> &extra) {
  const test_identity_t &id = test_identity();
  for (int attempt = 0; attempt < 5; attempt++) {
    port = free_port();
    std::vector<std::string> args = {"-f", "-p", std::to_string(port), "-b", "127.0.0.1", "-c", id.cert, "-k", id.key};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(game);
    if (!spawn(args)) return false;
    if (ready()) return true;
    wait(5000);
    // Only a port taken in the meantime is worth another attempt; any other failure would repeat
    // itself and is returned at once.
    if (output().find("unable to bind") == std::string::npos) return false;
    if (reader.joinable()) reader.join();
    close(out_fd);
    out_fd = -1;
  }
  return false;
}

bool orvs_proc::ready(int wait_ms) {
  auto end = clock_type::now() + std::chrono::milliseconds(wait_ms);
  while (clock_type::now() < end) {
    // Notices a child that died during start-up without waiting out the time limit, and keeps its
    // status for wait().
    if (pid > 0 && status < 0 && waitpid(pid, &status, WNOHANG) == pid) return false;
    tls_client c;
    if (c.connect(port) && client_hello(c)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// A child that was reaped earlier gives its stored code at once. After a -1, status tells the
// cases apart: it is still negative if the process has not been reaped.
int orvs_proc::wait(int wait_ms) {
  auto end = clock_type::now() + std::chrono::milliseconds(wait_ms);
  while (status < 0 && pid > 0) {
    if (waitpid(pid, &status, WNOHANG) == pid) break;
    if (clock_type::now() >= end) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return exit_code(status);
}

int orvs_proc::stop(int sig, int wait_ms) {
  // Once reaped, the pid may belong to another process, so it is not signalled again.
  if (pid > 0 && status < 0) kill(pid, sig);
  return wait(wait_ms);
}

std::string orvs_proc::output() {
  std::lock_guard<std::mutex> g(lock);
  return out;
}

bool orvs_proc::wait_output(const std::string &text, int wait_ms, size_t from) {
  auto end = clock_type::now() + std::chrono::milliseconds(wait_ms);
  while (clock_type::now() < end) {
    // If the output is still shorter than from, find() reports no match and the wait goes on.
    if (output().find(text, from) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

std::string orvs_proc::final_output() {
  // Joining the reader guarantees that the last bytes are in out. While the child has not been
  // reaped, this returns what has arrived so far instead of blocking.
  if (status >= 0 && reader.joinable()) reader.join();
  return output();
}

orvs_run_t orvs_run(const std::vector<std::string> &args) {
  orvs_proc p;
  orvs_run_t r;
  if (!p.spawn(args)) return r;
  r.code = p.wait();
  r.out = p.final_output();
  return r;
}
