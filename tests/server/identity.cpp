/*
 * Provides the certificates and keys by running a script under a file lock, so that test processes
 * starting together make them only once. The paths are filled in only when the script succeeded or
 * had run before; otherwise every field stays empty.
 */
#include "identity.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "shell.h"

namespace {

test_identity_t make() {
  test_identity_t id;
  std::string dir = ORV_TEST_IDENTITY;
  int lock = open((dir + ".lock").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
  if (lock < 0) return id;
  // Blocks while another process makes the identity; closing the descriptor releases the lock.
  flock(lock, LOCK_EX);
  // The last file the script moves into place marks a complete identity.
  if (!std::filesystem::exists(dir + "/other.key")) {
    std::string cmd = shell_quote(ORV_SOURCE_DIR + std::string("/scripts/make_identity.sh")) + " " + shell_quote(dir) +
                      " >/dev/null 2>&1";
    if (system(cmd.c_str()) != 0) {
      close(lock);
      return id;
    }
  }
  close(lock);
  id.dir = dir;
  id.ca_crt = dir + "/ca.crt";
  id.ca_pem = dir + "/ca.pem";
  id.cert = dir + "/server.crt";
  id.key = dir + "/server.key";
  id.cert_pem = dir + "/server.pem";
  id.key_pem = dir + "/server.key.pem";
  id.other_key = dir + "/other.key";
  return id;
}

}  // namespace

const test_identity_t &test_identity() {
  // make() runs once per process, even with several threads calling, and a failure is kept as
  // well.
  static const test_identity_t id = make();
  return id;
}

bool have_tool(const char *name) {
  std::string cmd = std::string("command -v ") + name + " >/dev/null 2>&1";
  return system(cmd.c_str()) == 0;
}
