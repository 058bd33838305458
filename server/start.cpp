// Start-up: the game file, the identity, the sockets, the log, the world and
// its state, then the loop in the foreground or as a daemon.
#include <arpa/inet.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>

#include "files.h"
#include "map.h"
#include "server.h"
#include "services.h"
#include "state.h"
#include "world.h"

uint8_t server_admin[16] = {};
int server_adminlen = 0;

namespace {

int failed(const char *fmt, const std::string &arg) {
  printf(fmt, arg.c_str());
  fflush(stdout);
  return 1;
}

// Reads the 64-byte header into the world: 0 opened and valid, else the
// failing step's exit.
int read_header(const std::string &path) {
  if (path.rfind("orv://", 0) == 0) return failed("orvs: unable to open game file '%s'\r\n", path);
  files_t f = files_open(path.c_str(), "rb");
  if (!f) return failed("orvs: unable to open game file '%s'\r\n", path);
  if (fread(&world.header, 1, 64, f.get()) != 64 || memcmp(world.header.magic, FILES_MAGIC, 16) != 0)
    return failed("orvs: not a valid game file '%s'\r\n", path);
  if (!world_check_header(&world.header))
    return failed("orvs: you need the latest server software to play '%s'\r\n", path);
  return 0;
}

bool parse_admin(const std::string &text) {
  server_adminlen = 0;
  if (text.empty()) return true;
  if (inet_pton(AF_INET, text.c_str(), server_admin) == 1) server_adminlen = 4;
  else if (inet_pton(AF_INET6, text.c_str(), server_admin) == 1) server_adminlen = 16;
  return server_adminlen != 0;
}

// The identity files: as given, else beside the configuration.
std::string identity_path(const std::string &given, const char *name) {
  if (!given.empty()) return given;
  files_init();
  return files_config.empty() ? std::string(name) : files_config + "/" + name;
}

// The game data a player downloads must lie inside the file.
bool datasize_ok() {
  return world.numfiles > 0 && world.datasize <= (uint64_t)world.files[0].size &&
         64 + world.datasize <= (uint64_t)world.files[0].size;
}

// Double fork: the starting process and the first child return; the second
// child, in a session of its own and detached from the terminal, runs the
// loop.
int daemonise() {
  fflush(nullptr);  // nothing buffered may be written twice by the children
  pid_t pid = fork();
  if (pid < 0) {
    log_close();
    server_unbind();
    printf("orvs: unable to fork\r\n");
    return 1;
  }
  if (pid > 0) {
    // Closed, not shut down: the sockets live on in the daemon.
    net_close(&server_listener);
    close(server_udp);
    server_udp = 0;
    world_free();
    tls_free();
    return 0;
  }
  signal(SIGCHLD, SIG_IGN);
  signal(SIGHUP, SIG_IGN);
  if (setsid() < 0 || (pid = fork()) < 0) {
    log_close();
    server_unbind();
    printf(pid < 0 ? "orvs: unable to fork\r\n" : "orvs: setsid failed\r\n");
    fflush(stdout);
    _exit(1);
  }
  if (pid > 0) {
    printf("orvs: daemon started pid %u\n", (unsigned)pid);
    fflush(stdout);
    _exit(0);
  }
  close(0);
  close(1);
  close(2);
  if (!freopen("/dev/null", "r", stdin) || !freopen("/dev/null", "w+", stdout) || !freopen("/dev/null", "w+", stderr))
    _exit(1);
  server_loop();
}

// The world state of the -s file. What a kill during a save left beside it
// goes first; a file that does not load is set aside, and the log says so
// (a daemon has no terminal).
void load_state(const std::string &save) {
  for (const std::string &tmp : files_remove_temporaries(save))
    log_msg(0, "removed the leftover temporary file %s", tmp.c_str());
  std::string note;
  if (state_load_save(save.c_str(), &note)) return;
  if (!note.empty()) log_msg(0, "%s", note.c_str());
  if (!server_opts.launcher) failed("orvs: unable to load the world state from '%s'\r\n", save);
}

}  // namespace

int server_start() {
  server_opts_t &o = server_opts;
  world_free();
  std::string path = o.game.rfind("file://", 0) == 0 ? o.game.substr(7) : o.game;
  o.game = path;
  if (int r = read_header(path)) return r;
  if (!parse_admin(o.admin)) return failed("orvs: unable to interpret admin address '%s'\r\n", o.admin);
  // The identity is checked before anything reports a start: a server that
  // cannot complete a handshake must not run.
  std::string err = tls_load(identity_path(o.cert, "server.crt"), identity_path(o.key, "server.key"));
  if (!err.empty()) return failed("%s\r\n", err);
  if (!server_bind(o.bind.empty() ? nullptr : o.bind.c_str(), o.port.c_str())) {
    printf("orvs: unable to bind to 'orv://[%s]:%s'\r\n", o.bind.empty() ? "*" : o.bind.c_str(), o.port.c_str());
    return 1;
  }
  if (!o.log.empty() && !log_open(o.log.c_str())) {
    server_unbind();
    return failed("orvs: unable to open logfile '%s'\r\n", o.log);
  }
  bool loaded = world_load(path.c_str());
  if (!loaded || !datasize_ok()) {
    std::string why = !loaded ? world_load_refusal() : "game data past the end of the file";
    world_free();
    log_close();
    server_unbind();
    return failed("%s\r\n", "orvs: unable to load the world from the game file '" + path + "'" +
                                  (why.empty() ? "" : ": " + why));
  }
  world_setup(nullptr);
  world.regclosed = o.regclosed;
  map_init_geom();
  server_neighbours();
  if (!o.save.empty()) load_state(o.save);
  if (o.foreground) server_loop();
  return daemonise();
}
