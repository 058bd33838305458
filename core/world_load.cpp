// Game file container: header check, the compressed section directory, the
// three loader passes, extension files, positioned asset reads and release.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <string>

#include "files.h"
#include "inflate.h"
#include "platform.h"
#include "world.h"

world_t world;

namespace {

// Body of one directory entry that lies wholly inside the inflated block.
struct section_t {
  int kind;
  rd_t body;
};

bool geometry_ok(const world_hdr_t &h) {
  int tilew = h.tilew | ((h.type >> 4) & 3) << 8;
  int tileh = h.tileh | (h.type >> 6) << 8;
  return (h.mapsize & 31) <= WORLD_MAPSIZE_MAX && tilew != 0 && tileh != 0;
}

void say(const char *msg) {
  if (main_verbose >= 2) printf("%s: %s\r\n", main_progname, msg);
}

// Why the last world_load refused its file.
std::string refusal;

void refuse(const char *msg) {
  refusal = msg;
  say(msg);
}

int64_t pread_all(int fd, uint64_t position, void *buffer, size_t length) {
  if (position > (uint64_t)INT64_MAX) return 0;
  size_t done = 0;
  while (done < length) {
    ssize_t n = pread(fd, static_cast<char *>(buffer) + done, length - done, (off_t)(position + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += (size_t)n;
  }
  return (int64_t)done;
}

// Entries whose body lies inside the block; the count comes from the first
// entry's offset, never more than the block holds. A body that overlaps an
// earlier one (by offset) is refused: shared bodies would let a small file
// count its list entries many times over.
std::vector<section_t> parse_directory(const std::vector<uint8_t> &block) {
  std::vector<section_t> out;
  rd_t r(block.data(), block.size());
  size_t n = std::min<size_t>(r.u32() / 8, block.size() / 8);
  r.seek(0);
  for (size_t i = 0; i < n; i++) {
    uint32_t off = r.u32(), ks = r.u32();
    uint32_t size = ks & 0xFFFFFF;
    if (off > block.size() || size > block.size() - off) continue;
    out.push_back({(int)(ks >> 24), rd_t(block.data() + off, size)});
  }
  std::vector<size_t> by_offset(out.size());
  for (size_t i = 0; i < out.size(); i++) by_offset[i] = i;
  std::stable_sort(by_offset.begin(), by_offset.end(),
                   [&](size_t a, size_t b) { return out[a].body.data < out[b].body.data; });
  std::vector<bool> refused(out.size(), false);
  const uint8_t *end = block.data();
  for (size_t i : by_offset) {
    const rd_t &b = out[i].body;
    if (b.size == 0) continue;
    if (b.data < end) refused[i] = true;
    else end = b.data + b.size;
  }
  size_t kept = 0;
  for (size_t i = 0; i < out.size(); i++)
    if (!refused[i]) out[kept++] = out[i];
  out.resize(kept);
  return out;
}

// The bytes inflated for the game being opened, against a budget that grows
// with its files: a small file cannot make the loader inflate without end
// by naming one large asset over and over.
struct inflate_budget_t {
  int depth = 0;       // world_open and world_load calls in progress
  bool loading = false;
  uint64_t used = 0, files = 0;
  bool said = false;
};
inflate_budget_t budget;

struct budget_scope {
  budget_scope() {
    if (budget.depth++ == 0) budget = {1, false, 0, 0, false};
  }
  ~budget_scope() { budget.depth--; }
};

uint64_t budget_limit() { return std::max<uint64_t>(world_inflate_floor, WORLD_INFLATE_PER_BYTE * budget.files); }

int pass_of(int kind) {
  if (world_defsec(kind)) return 2;
  switch (kind) {
    case WORLD_SEC_LANG:
    case WORLD_SEC_FONT:
    case WORLD_SEC_MUSIC:
    case WORLD_SEC_SOUND:
    case WORLD_SEC_MOVIE:
    case WORLD_SEC_ATLAS:
    case WORLD_SEC_SPRITE0:
    case WORLD_SEC_SPRITE0 + 1:
    case WORLD_SEC_SPRITE0 + 2:
    case WORLD_SEC_SPRITE0 + 3:
    case WORLD_SEC_IMAGE:
    case WORLD_SEC_ATTR:
    case WORLD_SEC_ACTION:
    case WORLD_SEC_MAP:
      return 1;
    case WORLD_SEC_ALERT:
    case WORLD_SEC_CREDITS:
      return 2;
    case WORLD_SEC_UI:
    case WORLD_SEC_TITLE:
    case WORLD_SEC_HUD:
    case WORLD_SEC_HUDVAL:
    case WORLD_SEC_TIMER:
    case WORLD_SEC_CHAROPT:
    case WORLD_SEC_OBJECT:
    case WORLD_SEC_OBJTRN:
      return 3;
    default:
      return 0;  // the string table, and kinds this engine ignores
  }
}

// A definition section: its kind's reader once per list entry.
void read_defs(const world_defsec_t &d, int f, uint32_t n_dir, rd_t body) {
  for (size_t i = body.size / 16; i > 0; i--) {
    uint64_t pos = body.u64() + 68 + n_dir;
    uint32_t size = body.u32();
    d.read(f, pos, size, world_str(f, body.u32() & 0xFFFFFF), d.min);
  }
}

void read_section(int kind, int f, uint32_t n_dir, rd_t body) {
  if (const world_defsec_t *d = world_defsec(kind)) return read_defs(*d, f, n_dir, body);
  int entries = (int)(body.size / 16);
  switch (kind) {
    case WORLD_SEC_LANG: world_read_lang(f, n_dir, body); break;
    case WORLD_SEC_FONT:
    case WORLD_SEC_MUSIC:
    case WORLD_SEC_SOUND:
    case WORLD_SEC_MOVIE:
    case WORLD_SEC_MAP: world_read_named(kind, f, n_dir, body); break;
    case WORLD_SEC_ATLAS: world_add_assets(world.atlas, world.numatlas, f, n_dir, entries, body); break;
    case WORLD_SEC_IMAGE: world_add_assets(world.img, world.numimg, f, n_dir, entries, body); break;
    case WORLD_SEC_SPRITE0:
    case WORLD_SEC_SPRITE0 + 1:
    case WORLD_SEC_SPRITE0 + 2:
    case WORLD_SEC_SPRITE0 + 3: {
      world_read_sprites(kind - WORLD_SEC_SPRITE0, f, n_dir, entries, body);
      break;
    }
    case WORLD_SEC_UI: world_read_ui(f, body); break;
    case WORLD_SEC_TITLE: world_read_title(f, body); break;
    case WORLD_SEC_HUD: world_read_hud(f, body); break;
    case WORLD_SEC_HUDVAL: world_read_hudval(f, body); break;
    case WORLD_SEC_ALERT: world_read_alert(f, body); break;
    case WORLD_SEC_CREDITS: world_read_credits(f, body); break;
    case WORLD_SEC_TIMER: world_read_timers(f, n_dir, body); break;
    case WORLD_SEC_ATTR: world_read_attrs(f, body); break;
    case WORLD_SEC_ACTION: world_read_actions(f, n_dir, body); break;
    case WORLD_SEC_CHAROPT: world_read_charopt_list(f, n_dir, body); break;
    case WORLD_SEC_OBJECT: world_read_objects(f, n_dir, body); break;
    case WORLD_SEC_OBJTRN: world_read_objtrn(f, body); break;
  }
}

// Geometry and the directory facts only the main file sets.
void read_main(uint32_t n_dir, const std::vector<section_t> &secs) {
  const world_hdr_t &h = world.header;
  world.mapkind = h.type & 0x0F;
  world.tilew = h.tilew | ((h.type >> 4) & 3) << 8;
  world.tileh = h.tileh | (h.type >> 6) << 8;
  world.mapsize = (int32_t)(int64_t(1) << (h.mapsize & 31));  // within the limit: checked on load
  world.numnbr = world.mapkind > 1 ? 6 : 4;
  for (const section_t &s : secs) {
    rd_t b = s.body;
    // A map list entry must be whole before its position means anything.
    if (s.kind == WORLD_SEC_MAP && b.size >= 16) world.datasize = b.u64() + n_dir + 4;
    if (s.kind == WORLD_SEC_LANG && world.numspc == 0 && b.size >= 18) world.numspc = (int32_t)((b.size - 18) / 16);
  }
}

// Reads and inflates the directory block of an open file; false after
// printing the failure.
bool read_directory(int fd, int64_t fsize, uint32_t &n_dir, std::vector<uint8_t> &block) {
  uint8_t nb[4];
  if (pread_all(fd, 64, nb, 4) != 4) {
    refuse("compressed section table too big");
    return false;
  }
  n_dir = (uint32_t)rd_t(nb, 4).u32();
  if (n_dir < 8 || n_dir > INT_MAX) {
    refuse("compressed section table too big");
    return false;
  }
  std::vector<uint8_t> raw;
  if (fsize < 68 || n_dir > (uint64_t)(fsize - 68)) {
    refuse("error reading section table");
    return false;
  }
  raw.resize(n_dir);
  if (pread_all(fd, 68, raw.data(), n_dir) != (int64_t)n_dir ||
      crc32(0, raw.data(), n_dir - 4) != rd_t(raw.data() + n_dir - 4, 4).u32()) {
    refuse("error reading section table");
    return false;
  }
  // A block too short for one directory entry holds nothing to load.
  if (!core_inflate(raw.data(), n_dir - 4, block) || block.size() < 8) {
    refuse("uncompression error");
    return false;
  }
  return true;
}

}  // namespace

int world_check_header(const world_hdr_t *h) {
  if (!h) return 0;
  if (main_verbose >= 2)
    printf("%s: checking compatibility: rev %u==0, type %u<=%u, numact %u<=9, numlyr %2u==11, numtrn %u<=5, "
           "maxbc %u<=%u\r\n",
           main_progname, h->rev, h->type & 0x0F, 1u, h->numact, h->numlyr, h->numtrn, h->maxbc, 42u);
  return h->rev == 0 && (h->type & 0x0E) == 0 && h->numact <= 9 && h->numlyr == 11 && h->numtrn <= 5 &&
         h->maxbc <= 42 && geometry_ok(*h);
}

uint64_t world_inflate_floor = WORLD_INFLATE_FLOOR;

int world_load(const char *path) {
  budget_scope in_budget;
  refusal.clear();
  if (!path || !*path) return 0;
  if (main_verbose >= 2) printf("%s: loading %s\r\n", main_progname, path);
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    refusal = strerror(errno);
    return 0;
  }
  struct stat st;
  uint8_t hdr[64];
  // The main file's geometry becomes the world's: it must be playable size.
  if (fstat(fd, &st) != 0 || pread_all(fd, 0, hdr, 64) != 64 ||
      memcmp(hdr, &world.header, WORLD_HDR_MATCH) != 0 || (world.numfiles == 0 && !geometry_ok(world.header))) {
    refuse("bad magic or not compatible with world");
    close(fd);
    return 0;
  }
  uint32_t n_dir = 0;
  std::vector<uint8_t> block;
  if (!read_directory(fd, st.st_size, n_dir, block)) {
    close(fd);
    return 0;
  }

  // Register the file: nothing below fails, so a failed load changed nothing.
  int f = world.numfiles;
  world_file_t file;
  file.fd = fd;
  file.size = st.st_size;
  file.pos[0] = 64;
  for (int c = 0; c < 4; c++) file.base[c] = world.numspr[c];
  file.base[WORLD_BASE_IMG] = world.numimg;
  file.base[WORLD_BASE_ATLAS] = world.numatlas;
  std::vector<section_t> secs = parse_directory(block);
  for (const section_t &s : secs)
    if (s.kind == WORLD_SEC_STRINGS) {
      file.str.assign(s.body.data, s.body.data + s.body.size);
      file.str.push_back(0);
      break;
    }
  world.files.push_back(std::move(file));
  world.numfiles++;

  if (f == 0) read_main(n_dir, secs);
  budget.files += (uint64_t)st.st_size;
  budget.loading = true;
  for (int pass = 1; pass <= 3; pass++)
    for (const section_t &s : secs)
      if (pass_of(s.kind) == pass) read_section(s.kind, f, n_dir, s.body);
  budget.loading = false;
  return 1;
}

const std::string &world_load_refusal() { return refusal; }

int world_open(const char *path) {
  budget_scope in_budget;
  if (!path || !*path || !world_load(path)) return 0;
  std::string p = path;
  size_t slash = p.rfind('/');
  std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : p.substr(0, slash);
  std::string self = slash == std::string::npos ? p : p.substr(slash + 1);
  std::vector<std::string> names = files_list(dir.c_str(), "orv", nullptr);
  for (const std::string &name : names) {
    // The main file is one of the listed names when it is not "game.orv".
    if (name == "game.orv" || name == self) continue;
    std::string ext = dir + "/" + name;
    if (!world_load(ext.c_str()) && main_verbose >= 1)
      printf("%s: unable to load extension '%s'\r\n", main_progname, ext.c_str());
  }
  return 1;
}

void world_seek(int f, int s, int64_t position) {
  if (f < 0 || f >= world.numfiles || s < 0 || s > 2) return;
  world.files[(size_t)f].pos[s] = position;
}

int world_read(int f, int s, void *buffer, int length) {
  if (f < 0 || f >= world.numfiles || s < 0 || s > 2 || !buffer || length <= 0) return 0;
  world_file_t &file = world.files[(size_t)f];
  if (file.pos[s] < 0) return 0;
  int64_t n = pread_all(file.fd, (uint64_t)file.pos[s], buffer, (size_t)length);
  if (n <= 0) return 0;
  file.pos[s] += n;
  return (int)n;
}

int64_t world_pread(int f, uint64_t position, void *buffer, size_t length) {
  if (f < 0 || f >= world.numfiles || !buffer) return 0;
  return pread_all(world.files[(size_t)f].fd, position, buffer, length);
}

bool world_read_asset(const world_asset_t &a, std::vector<uint8_t> &out) {
  out.clear();
  // The stored size is checked against the file before anything is allocated.
  if (a.file < 0 || a.file >= world.numfiles || a.size == 0 || a.pos > (uint64_t)world.files[(size_t)a.file].size ||
      a.size > (uint64_t)world.files[(size_t)a.file].size - a.pos)
    return false;
  out.resize(a.size);
  if (world_pread(a.file, a.pos, out.data(), a.size) == (int64_t)a.size) return true;
  out.clear();
  return false;
}

int world_asset_eof(int s, const world_asset_t *a) {
  if (!a || a->file < 0 || a->file >= world.numfiles || s < 0 || s > 2) return 1;
  int64_t p = world.files[(size_t)a->file].pos[s];
  return p >= 0 && (uint64_t)p >= a->pos + a->size;
}

namespace {

// What every inflated asset is checked for before its bytes are read: it
// lies inside its file and the budget is not spent. False, with the line
// said, otherwise.
bool inflatable(int f, uint64_t position, uint32_t size) {
  // The size is checked against the file before anything is allocated.
  if (f < 0 || f >= world.numfiles || size > INT_MAX || position > (uint64_t)world.files[(size_t)f].size ||
      size > (uint64_t)world.files[(size_t)f].size - position) {
    say("error reading asset");
    return false;
  }
  if (budget.loading && budget.used >= budget_limit()) {
    if (!budget.said) printf("%s: inflate budget of the game spent, skipping its remaining assets\r\n", main_progname);
    budget.said = true;
    return false;
  }
  return true;
}

bool inflate_stored(const uint8_t *in, uint32_t size, std::vector<uint8_t> &out) {
  if (!core_inflate(in, size, out) || out.empty()) {
    out.clear();
    say("uncompression error");
    return false;
  }
  if (budget.loading) budget.used += out.size();
  return true;
}

bool area_holds(const world_area_t &a, int f, uint64_t position, uint32_t size) {
  return a.file == f && position >= a.pos && size <= a.bytes.size() && position - a.pos <= a.bytes.size() - size;
}

// Fills the area from position with the asset there and those of the
// entries in next that follow it closely, up to WORLD_AREA_MAX bytes; the
// run stops at the first entry that lies before it, too far after it, or
// outside the file. False when the read comes short.
bool area_fill(world_area_t &a, int f, uint32_t n_dir, uint64_t position, uint32_t size, rd_t next) {
  const uint64_t file_size = (uint64_t)world.files[(size_t)f].size;
  uint64_t end = position + size;  // inside the file: checked by inflatable
  while (next.has(16)) {
    uint64_t p = next.u64() + 68 + n_dir;
    uint32_t s = next.u32();
    next.skip(4);
    if (s == 0) continue;  // reads nothing
    if (p < position || p > end + WORLD_AREA_GAP || p > file_size || s > file_size - p) break;
    if (p + s <= end) continue;
    if (p + s - position > WORLD_AREA_MAX) break;
    end = p + s;
  }
  a.file = -1;
  a.pos = position;
  a.bytes.resize(end - position);
  if (world_pread(f, position, a.bytes.data(), a.bytes.size()) != (int64_t)a.bytes.size()) {
    a.bytes.clear();
    a.failed = true;
    return false;
  }
  a.file = f;
  return true;
}

}  // namespace

bool world_inflate_asset(int f, uint64_t position, uint32_t size, std::vector<uint8_t> &out) {
  out.clear();
  if (size == 0 || !inflatable(f, position, size)) return false;
  std::vector<uint8_t> in(size);
  if (world_pread(f, position, in.data(), size) != (int64_t)size) {
    say("error reading asset");
    return false;
  }
  return inflate_stored(in.data(), size, out);
}

bool world_inflate_listed(world_area_t &area, int f, uint32_t n_dir, uint64_t position, uint32_t size, rd_t next,
                          std::vector<uint8_t> &out) {
  out.clear();
  if (size == 0 || !inflatable(f, position, size)) return false;
  if (!area_holds(area, f, position, size) && (area.failed || !area_fill(area, f, n_dir, position, size, next)))
    return world_inflate_asset(f, position, size, out);
  return inflate_stored(area.bytes.data() + (position - area.pos), size, out);
}

const char *world_str(int f, uint32_t off) {
  if (off == WORLD_NONE24 || f < 0 || f >= world.numfiles) return nullptr;
  const std::vector<char> &s = world.files[(size_t)f].str;
  if (s.empty() || off >= s.size() - 1) return nullptr;
  return s.data() + off;
}

void world_free() {
  for (world_file_t &file : world.files)
    if (file.fd >= 0) close(file.fd);
  for (size_t i = 0; i < world.obj.size(); i++) world_free_object((int64_t)i);
  state_reset();
  world = world_t{};
}
