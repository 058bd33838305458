/*
 * Sets up the per-user directories and does the file work on top of stdio and POSIX calls: sizes,
 * listings, whole-file reads, durable replacement and path-safe names. The four directory strings
 * are shared state that files_init fills and files_free empties; the other functions take their
 * paths as arguments. Listings go through one natural-order comparison. An atomic write and the
 * later sweep for its leftovers share one temporary-name pattern, so the two must change together.
 */
#include "files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform.h"

std::string files_games, files_cache, files_config, files_saves;

namespace {

constexpr size_t PATH_BUF = 8192;

bool is_digit(char c) { return c >= '0' && c <= '9'; }
// The signed parameter makes bytes from 0x80 up negative on every platform, so files_cmp sorts
// them before ASCII.
int ascii_lower(signed char c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }

// True when path names a readable file whose first bytes are the game magic.
bool has_magic(const std::string &path) {
  files_t f = files_open(path.c_str(), "rb");
  // Holds the magic without its NUL; a file shorter than 16 bytes fails the fread count and is no
  // game.
  char buf[16];
  return f && fread(buf, 1, 16, f.get()) == 16 && memcmp(buf, FILES_MAGIC, 16) == 0;
}

}  // namespace

// Clears first, so that without a usable HOME all four strings end up empty. Each parent is made
// before its child because mkdir creates one level at a time, and its result is ignored since the
// directory usually exists already.
void files_init() {
  files_free();
  const char *home = getenv("HOME");
  // The directories and their log lines fit one path buffer, as they always did.
  if (home && strlen(home) + strlen("/.config/Orvalind/saves") < PATH_BUF) {
    std::string p = std::string(home) + "/.cache";
    files_mkdir(p.c_str());
    p += "/Orvalind";
    files_mkdir(p.c_str());
    files_cache = p;
    // The configuration holds saved games and world states with password
    // hashes: only the owner may read it.
    p = std::string(home) + "/.config";
    files_mkdir(p.c_str(), 0700);
    p += "/Orvalind";
    files_mkdir(p.c_str(), 0700);
    files_config = p;
    p += "/saves";
    files_mkdir(p.c_str(), 0700);
    files_saves = p;
    files_games = "/usr/share/games";
  }
  if (main_verbose >= 2) {
    printf("%s: files_games  '%s'\r\n", main_progname, files_games.c_str());
    printf("%s: files_cache  '%s'\r\n", main_progname, files_cache.c_str());
    printf("%s: files_config '%s'\r\n", main_progname, files_config.c_str());
    printf("%s: files_saves  '%s'\r\n", main_progname, files_saves.c_str());
  }
}

void files_free() {
  files_games.clear();
  files_cache.clear();
  files_config.clear();
  files_saves.clear();
}

// Returns the size rather than a flag, so an empty regular file gives 0 just like a missing one.
int64_t files_isfile(const char *path) {
  struct stat st;
  if (!path || stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  return st.st_size;
}

void files_mkdir(const char *path, unsigned mode) {
  if (path) mkdir(path, mode);
}

files_t files_open(const char *path, const char *mode) {
  if (!path || !*path || !mode) return nullptr;
  return files_t(fopen(path, mode));
}

void files_setpos(FILE *f, int64_t position) {
  if (f) fseeko(f, (off_t)position, SEEK_SET);
}

int64_t files_read(FILE *f, void *buffer, int64_t length) {
  if (!f || !buffer || length <= 0) return 0;
  return (int64_t)fread(buffer, 1, (size_t)length, f);
}

// Works in two modes: a null suffix lists subdirectories whose game.orv starts with the magic, any
// other suffix lists names ending in it.
std::vector<std::string> files_list(const char *dir, const char *suffix, int *count) {
  std::vector<std::string> list;
  if (count) *count = 0;
  if (!dir || !*dir) return list;
  DIR *d = opendir(dir);
  if (!d) return list;
  std::string base = dir;
  if (base.back() != '/') base += '/';
  size_t slen = suffix ? strlen(suffix) : 0;
  while (struct dirent *e = readdir(d)) {
    std::string name = e->d_name;
    if (name.empty() || name[0] == '.') continue;
    std::string path = base + name;
    struct stat st;
    if (stat(path.c_str(), &st) != 0) continue;
    if (!suffix) {
      if (!S_ISDIR(st.st_mode) || !has_magic(path + "/game.orv")) continue;
    } else {
      // The length test must come first: for a name shorter than the suffix the subtraction would
      // wrap.
      if (name.size() < slen || name.compare(name.size() - slen, slen, suffix) != 0) continue;
      // Applies only to the suffix spelled without a dot; with ".orv" game.orv stays in the list.
      if (strcmp(suffix, "orv") == 0 && name == "game.orv") continue;
    }
    list.push_back(std::move(name));
  }
  closedir(d);
  std::sort(list.begin(), list.end(),
            [](const std::string &a, const std::string &b) { return files_cmp(a.c_str(), b.c_str()) < 0; });
  if (count) *count = (int)list.size();
  return list;
}

void files_free_list(std::vector<std::string> &list, int *count) {
  list.clear();
  if (count) *count = 0;
}

bool files_load(const char *path, std::string &out) {
  out.clear();
  files_t f = files_open(path, "rb");
  if (!f) return false;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f.get())) > 0) out.append(buf, n);
  return true;
}

int files_cmp(const char *a, const char *b) {
  for (;;) {
    // At the end of either name the shorter one comes first: "a" against "ab" gives 0 - 98.
    if (!*a || !*b) return (signed char)*a - (signed char)*b;
    if (is_digit(*a) && is_digit(*b)) {
      size_t la = 0, lb = 0;
      while (is_digit(a[la])) la++;
      while (is_digit(b[lb])) lb++;
      // A longer digit run counts as the larger number, so "map2" sorts before "map10" without any
      // conversion that could overflow. Leading zeros count as digits: "02" sorts after "9".
      if (la != lb) return la < lb ? -1 : 1;
      for (size_t i = 0; i < la; i++)
        if (a[i] != b[i]) return a[i] - b[i];
      a += la;
      b += lb;
      continue;
    }
    int ca = ascii_lower(*a), cb = ascii_lower(*b);
    if (ca != cb) return ca - cb;
    a++;
    b++;
  }
}

namespace {

constexpr const char *TMP_SUFFIX = ".tmp-XXXXXX";
constexpr size_t TMP_RANDOM = 6;

bool is_alnum(char c) { return is_digit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// name is base's temporary as files_write_atomic makes it: ".tmp-" and the
// six letters or digits mkstemp put in place of the X's.
bool is_temporary(const std::string &name, const std::string &base) {
  // Length of the fixed part: for base "a.sav" it is 5 + 11 - 6 = 10, so a temporary's name has
  // exactly 16 characters.
  size_t stem = base.size() + strlen(TMP_SUFFIX) - TMP_RANDOM;
  if (name.size() != stem + TMP_RANDOM || name.compare(0, base.size(), base) != 0 ||
      name.compare(base.size(), stem - base.size(), TMP_SUFFIX, stem - base.size()) != 0)
    return false;
  return std::all_of(name.begin() + (long)stem, name.end(), is_alnum);
}

// The directory a path names a file in.
std::string dir_of(const std::string &path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

// Must not run while files_write_atomic is writing the same path: it would unlink the live
// temporary and the rename would then fail.
std::vector<std::string> files_remove_temporaries(const std::string &path) {
  std::vector<std::string> removed;
  size_t slash = path.rfind('/');
  std::string dir = dir_of(path);
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  if (base.empty()) return removed;
  DIR *d = opendir(dir.c_str());
  if (!d) return removed;
  while (struct dirent *e = readdir(d)) {
    std::string name = e->d_name;
    if (!is_temporary(name, base)) continue;
    std::string full = slash == std::string::npos ? name : path.substr(0, slash + 1) + name;
    struct stat st;
    // lstat does not follow links, so a symbolic link with a matching name is left alone.
    if (lstat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode) && unlink(full.c_str()) == 0)
      removed.push_back(std::move(full));
  }
  closedir(d);
  return removed;
}

bool files_write_atomic(const std::string &path, const void *data, size_t length, unsigned mode) {
  if (path.empty() || (!data && length)) return false;
  // Beside the target, hence on the same file system, where rename can replace the old file in one
  // step.
  std::string tmp = path + TMP_SUFFIX;
  int fd = mkstemp(tmp.data());
  if (fd < 0) return false;
  // mkstemp creates the file readable by its owner only; fchmod then sets the exact mode,
  // unaffected by the umask.
  bool ok = fchmod(fd, mode) == 0;
  const char *p = static_cast<const char *>(data);
  size_t left = length;
  while (ok && left) {
    ssize_t n = write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    // A write of 0 bytes counts as failure, or the loop might never end; a short write just
    // continues with the rest.
    if (n <= 0) ok = false;
    else {
      p += n;
      left -= (size_t)n;
    }
  }
  // The data must reach the disk before the rename, or a crash could leave the final name on an
  // incomplete file.
  ok = ok && fsync(fd) == 0;
  // close stands on the left so that the descriptor is released even after an earlier failure.
  ok = (close(fd) == 0) && ok;
  ok = ok && rename(tmp.c_str(), path.c_str()) == 0;
  if (!ok) {
    unlink(tmp.c_str());
    return false;
  }
  // The rename is on disk only once its directory is: until then a power
  // cut could bring back the old file after the caller was told otherwise.
  int dfd = open(dir_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0) return false;
  ok = fsync(dfd) == 0;
  close(dfd);
  return ok;
}

// "%" is itself encoded, so different names never give the same result. A leading dot is encoded
// too, which rules out "." and "..": "../a" becomes "%2E.%2Fa".
std::string files_safename(std::string_view name) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  for (size_t i = 0; i < name.size(); i++) {
    unsigned char c = (unsigned char)name[i];
    bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || is_digit((char)c) || c == ' ' || c == '_' ||
                c == '-' || (c == '.' && i > 0);
    if (keep) {
      out += (char)c;
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

std::string files_gameid_dir(const uint8_t id[16]) {
  // An id may fill all 16 bytes without a NUL, hence the bounded strnlen.
  const char *text = reinterpret_cast<const char *>(id);
  std::string dir = files_safename(std::string_view(text, strnlen(text, 16)));
  return dir.empty() ? "%00" : dir;
}
