// Saved-game and world-state files: the magic with its NUL, the game id, an
// optional 32-byte "PRVW" head with the compressed preview, then the blob.
//
// Saves are written atomically (temporary file, fsync, rename) with mode
// 0600, since the files hold password hashes, one at a time. Only the
// snapshot holds the state lock; a save waits for an earlier one before it
// takes the lock, never while it holds it. A file that exists but does not
// load is moved aside, never overwritten.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "files.h"
#include "platform.h"
#include "state_blob.h"
#include "world.h"

namespace {

constexpr size_t HEAD = 32;  // magic and game id
constexpr size_t PREVIEW_HEAD = 32;
constexpr size_t BLOB_MIN = 8;
constexpr size_t FILE_MIN = 48;

// Saves land one at a time, in the order of their snapshots.
std::mutex save_lock;
// The snapshot and the file of the last save, kept under save_lock: the
// next save writes into memory already in place, instead of growing new
// buffers (under the state lock, for the snapshot).
std::vector<uint8_t> snapshot_buf, file_buf;

using clk = std::chrono::steady_clock;
double ms_between(clk::time_point a, clk::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

void step(int s) {
  if (state_save_step) state_save_step(s);
}

void make_parents(const std::string &path) {
  for (size_t i = path.find('/', 1); i != std::string::npos; i = path.find('/', i + 1))
    files_mkdir(path.substr(0, i).c_str(), 0700);
}

void put(std::vector<uint8_t> &b, uint64_t v, size_t n) {
  size_t at = b.size();
  b.resize(at + n);
  wr_le(b.data() + at, v, n);
}

// The head of the file a blob follows, in f.
void file_head(std::vector<uint8_t> &f, const uint8_t *preview, size_t plen, uint32_t playtime) {
  f.resize(HEAD);
  memcpy(f.data(), STATE_MAGIC, sizeof STATE_MAGIC);
  memcpy(f.data() + sizeof STATE_MAGIC, world.header.id, sizeof world.header.id);
  if (preview) {
    f.insert(f.end(), {'P', 'R', 'V', 'W'});
    put(f, plen + PREVIEW_HEAD, 4);
    put(f, playtime, 4);
    f.resize(f.size() + 19);
    f.push_back(1);
    f.insert(f.end(), preview, preview + plen);
  }
}

// Moves an existing file aside as path.bad-UNIXTIME (a later suffix when that
// name is taken), so that the next save cannot replace it: the line that
// says what was done, empty when there was no file.
std::string set_aside(const char *path) {
  struct stat st;
  if (stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return {};
  std::string bad = std::string(path) + ".bad-" + std::to_string((long long)time(nullptr));
  for (int k = 1; k < 100; k++) {
    std::string to = k == 1 ? bad : bad + "-" + std::to_string(k);
    int r = renameat2(AT_FDCWD, path, AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
    // Filesystems without the flag: a hard link never replaces either.
    if (r != 0 && errno == EINVAL && link(path, to.c_str()) == 0) r = unlink(path);
    if (r == 0) return std::string("unable to load ") + path + ", moved it to " + to;
    if (errno != EEXIST) break;
  }
  return std::string("unable to load ") + path + ", and unable to move it aside: " + strerror(errno);
}

// Offset of the blob in a loaded file, 0 when the file is not one of ours.
size_t blob_offset(const std::string &f) {
  if (f.size() < FILE_MIN || memcmp(f.data(), STATE_MAGIC, sizeof STATE_MAGIC) != 0 ||
      memcmp(f.data() + 16, world.header.id, sizeof world.header.id) != 0)
    return 0;
  if (memcmp(f.data() + HEAD, "PRVW", 4) != 0) return HEAD;
  // The preview head's length counts itself and must leave room for a blob.
  uint32_t len = rd_t(f.data() + HEAD + 4, 4).u32();
  if (len < PREVIEW_HEAD || len > f.size() - HEAD - BLOB_MIN) return 0;
  return HEAD + len;
}

}  // namespace

void (*state_save_step)(int step) = nullptr;

int state_write_save(const char *path, const uint8_t *preview, size_t plen, uint32_t playtime,
                     state_save_times_t *times) {
  if (!path || !*path) return 0;
  if (!plen) preview = nullptr;
  if (preview && plen > UINT32_MAX - PREVIEW_HEAD) return 0;
  std::lock_guard<std::mutex> one(save_lock);
  clk::time_point t0 = clk::now();
  std::vector<uint8_t> &f = file_buf;
  file_head(f, preview, plen, playtime);
  clk::time_point t1, t2, t3;
  {
    std::lock_guard<std::recursive_mutex> state(state_lock);
    t1 = clk::now();
    if (!state_snapshot(preview ? STATE_LOCAL : STATE_FULL, -1, snapshot_buf)) return 0;
    t2 = clk::now();
  }
  step(STATE_SAVE_PACKING);
  bool ok = state_pack(snapshot_buf, f);
  t3 = clk::now();
  step(STATE_SAVE_WRITING);
  if (ok) {
    make_parents(path);
    ok = files_write_atomic(path, f.data(), f.size(), 0600);
  }
  if (times) *times = {ms_between(t0, t1), ms_between(t1, t2), ms_between(t2, t3), ms_between(t3, clk::now())};
  return ok ? 1 : 0;
}

void state_save_prepare() {
  std::lock_guard<std::mutex> one(save_lock);
  std::lock_guard<std::recursive_mutex> state(state_lock);
  state_snapshot(STATE_FULL, -1, snapshot_buf);
}

int state_load_save(const char *path, std::string *note) {
  if (note) note->clear();
  if (!path || !*path) return 0;
  std::string f;
  bool read = files_load(path, f);
  size_t at = read ? blob_offset(f) : 0;
  if (!at) {
    if (main_verbose >= 2) printf("%s: not a valid world state file\r\n", main_progname);
  } else if (state_read_blob(reinterpret_cast<const uint8_t *>(f.data()) + at, f.size() - at, true)) {
    return 1;
  }
  std::string said = set_aside(path);
  if (note) *note = said;
  else if (!said.empty()) printf("%s: %s\r\n", main_progname, said.c_str());
  return 0;
}
