// User directories, thin file wrappers, a natural-order directory lister,
// whole-file reads, atomic writes, safe path names and a dotted-path JSON
// value reader.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Empty means none (HOME not set, or too long).
extern std::string files_games;
extern std::string files_cache;
extern std::string files_config;
extern std::string files_saves;

constexpr const char FILES_MAGIC[] = "#!/usr/bin/orvp\n";  // 16 bytes

struct files_closer {
  void operator()(FILE *f) const { fclose(f); }
};
using files_t = std::unique_ptr<FILE, files_closer>;

void files_init();
void files_free();
int64_t files_isfile(const char *path);
void files_mkdir(const char *path, unsigned mode = 0755);
files_t files_open(const char *path, const char *mode);
void files_setpos(FILE *f, int64_t position);
int64_t files_read(FILE *f, void *buffer, int64_t length);

std::vector<std::string> files_list(const char *dir, const char *suffix, int *count);
void files_free_list(std::vector<std::string> &list, int *count);

// The whole file; out.c_str() has the NUL after the data. False when the path
// is empty or the file cannot be opened (out is then empty).
bool files_load(const char *path, std::string &out);

int files_cmp(const char *a, const char *b);

// Writes data to path through a temporary file in the same directory, every
// write checked, fsync, rename, then fsync of the directory; the old file is
// untouched on failure, except when the directory alone cannot be synced:
// false then too, the new file in place but perhaps not yet lasting.
bool files_write_atomic(const std::string &path, const void *data, size_t length, unsigned mode = 0600);
// Removes the temporary files of path that a write cut short (a kill) left
// beside it, and only those: regular files named as files_write_atomic
// names them. The paths removed.
std::vector<std::string> files_remove_temporaries(const std::string &path);

// The one encoder of game ids and user names into path components.
std::string files_safename(std::string_view name);
// The directory name of a game's saves: its 16-byte id as a text (up to a
// NUL) through files_safename; "%00" for an empty id, so that it is always
// one path component of its own.
std::string files_gameid_dir(const uint8_t id[16]);

