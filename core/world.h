// The world record: everything loaded from the game files of one game, and
// the dynamic world state that hangs off it. One global record, `world`,
// built by world_open / world_load and released by world_free.
//
// Owned arrays are std::vector and owned strings std::vector<char>, so that
// releasing the record is assigning a fresh one. Each count in the counts
// block of world_t equals the length of its list; the code that grows a list
// updates its count. Nested records carry no separate counts: a vector's size
// is its count. Names are pointers into a file's string table (world_str).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "reader.h"
#include "state.h"

// The 64-byte header of a game file; in a network game the server's hello
// reply stands in for it.
struct world_hdr_t {
  uint8_t magic[16];  // "#!/usr/bin/orvp\n"
  uint8_t id[16];     // game id, no NUL
  uint8_t rev;        // 32: must be 0
  uint8_t type;       // 33: map kind bits 0-3, tile width bits 8-9 in 4-5, height bits 8-9 in 6-7
  uint8_t tilew;      // 34: low 8 bits of the tile width
  uint8_t tileh;      // 35: low 8 bits of the tile height
  uint8_t mapsize;    // 36: maps are 2^(n & 31) tiles a side
  uint8_t atlaswh;    // 37: atlas pages are 2^(n & 31) pixels a side
  uint8_t freq;       // 38: audio rate 44100 << (n & 31)
  uint8_t fps;        // 39
  uint8_t numact;     // 40: at most 9
  uint8_t numlyr;     // 41: must be 11
  uint8_t numtrn;     // 42: at most 5
  uint8_t maxbc;      // 43: at most 42
  uint8_t deltay;     // 44
  uint8_t rowlen;     // 45: sprite references per half row of an object
  uint8_t unused[10];
  uint8_t datasize[8];  // 56: game-data size in a hello reply
  bool operator==(const world_hdr_t &) const = default;
};
static_assert(sizeof(world_hdr_t) == 64);

// Bytes of the header every game file of one world agrees on.
constexpr size_t WORLD_HDR_MATCH = 38;
// The largest map-size exponent the engine plays: 2^10 tiles a side.
constexpr int WORLD_MAPSIZE_MAX = 10;

enum {
  WORLD_SEC_STRINGS = 0,
  WORLD_SEC_LANG = 1,
  WORLD_SEC_FONT = 2,
  WORLD_SEC_MUSIC = 3,
  WORLD_SEC_SOUND = 4,
  WORLD_SEC_MOVIE = 5,
  WORLD_SEC_ATLAS = 6,
  WORLD_SEC_SPRITE0 = 7,  // + category 0-3
  WORLD_SEC_IMAGE = 11,
  WORLD_SEC_UI = 16,
  WORLD_SEC_TITLE = 17,
  WORLD_SEC_HUD = 18,
  WORLD_SEC_HUDVAL = 19,
  WORLD_SEC_ALERT = 20,
  WORLD_SEC_CREDITS = 21,
  WORLD_SEC_CHOOSER = 22,
  WORLD_SEC_CUTSCENE = 23,
  WORLD_SEC_TIMER = 24,
  WORLD_SEC_ATTR = 25,
  WORLD_SEC_ACTION = 26,
  WORLD_SEC_CHAROPT = 27,
  WORLD_SEC_NPC = 28,
  WORLD_SEC_SPAWNER = 29,
  WORLD_SEC_DIALOG = 30,
  WORLD_SEC_OBJECT = 31,
  WORLD_SEC_CRAFT = 32,
  WORLD_SEC_OBJTRN = 33,
  WORLD_SEC_QUEST = 34,
  WORLD_SEC_MAP = 35,
};

enum {
  WORLD_ATTR_PRIMARY = 0,
  WORLD_ATTR_VAR = 1,
  WORLD_ATTR_CALC = 2,
  WORLD_ATTR_GLOBAL = 3,
  WORLD_ATTR_GLOBALCALC = 4,
};

// Index bases of a file: sprite categories 0-3, images, atlases.
enum { WORLD_BASE_IMG = 4, WORLD_BASE_ATLAS = 5, WORLD_NBASE = 6 };

constexpr uint32_t WORLD_NONE24 = 0xFFFFFF;
constexpr int32_t WORLD_NOSPR = 0xFFFF;

// One directory entry: body offset in the inflated block, (kind << 24) | size.
struct world_dirent_t {
  uint32_t offset = 0;
  uint32_t kindsize = 0;
  bool operator==(const world_dirent_t &) const = default;
};

// A 16-byte asset list entry; in memory also a language's speech entry
// (absolute position, size, name offset).
struct world_listent_t {
  uint64_t pos = 0;
  uint32_t size = 0;
  uint32_t word = 0;
  bool operator==(const world_listent_t &) const = default;
};

// One loaded game file. The three read streams are remembered positions on
// one descriptor read with pread(2): 0 the loader, 1 the movie player, 2 the
// music reader. Whole-asset reads (world_pread) use no stream at all, so
// threads never share a position.
struct world_file_t {
  int fd = -1;
  int64_t size = 0;    // file size when opened
  int64_t pos[3] = {}; // remembered stream positions
  std::vector<char> str;  // string table plus a NUL of its own; empty: none
  int32_t base[WORLD_NBASE] = {};
  bool operator==(const world_file_t &) const = default;
};

struct world_asset_t {
  int32_t file = 0;
  uint64_t pos = 0;  // absolute file position
  uint32_t size = 0; // as stored
  const char *name = nullptr;
  bool operator==(const world_asset_t &) const = default;
};

// A decoded sprite reference: category 0-3, 4 for the image list; world
// index or WORLD_NOSPR. World indices are local u16 indices plus a file's
// base, so a category holding more than 65535 sprites across its files has
// a real sprite at index 0xFFFF that reads as none.
struct world_sprref_t {
  int32_t cat = 0;
  int32_t idx = 0;
  bool operator==(const world_sprref_t &) const = default;
};

constexpr int WORLD_THEME_ELEMENTS = 69;
constexpr int WORLD_THEME_INPUT = 41;  // first of the three input frame elements
template <size_t N>
constexpr std::array<world_sprref_t, N> world_nosprs() {
  std::array<world_sprref_t, N> a{};
  for (world_sprref_t &s : a) s.idx = WORLD_NOSPR;
  return a;
}

struct world_fontref_t {
  uint8_t style = 0;
  uint8_t size = 0;  // 8..192
  int32_t font = 0;  // font list index, -1 none
  bool operator==(const world_fontref_t &) const = default;
};

struct world_frame_t {
  int32_t atlas = 0;  // world atlas index
  int32_t x = 0, y = 0, w = 0, h = 0;
  int32_t dx = 0, dy = 0;
  int32_t transform = 0;  // 0-15
  bool operator==(const world_frame_t &) const = default;
};
static_assert(sizeof(world_frame_t) == 32);

// One direction of a sprite; sprite s direction d is record s * 8 + d. A
// direction without frames is empty.
struct world_sprite_t {
  int32_t w = 0, h = 0;
  int32_t anim = 0;  // 0-3
  std::vector<world_frame_t> frame;
  bool operator==(const world_sprite_t &) const = default;
};

// --- Languages -------------------------------------------------------------

struct world_lang_t {
  char code[3] = {};
  int32_t file = 0;
  uint64_t textpos = 0;
  uint32_t textsize = 0;
  std::vector<world_listent_t> speech;  // numspc entries
  bool operator==(const world_lang_t &) const = default;
};

// --- Attributes, scripts, character options, objects ------------------------

struct world_attr_t {
  uint8_t kind = 0;
  const char *name = nullptr;
  int32_t text = 0;
  int32_t def = 0;
  int32_t slot = 0;
  std::vector<uint8_t> script;  // owned; the interpreter rewrites it in place
  int32_t file = 0;
  bool operator==(const world_attr_t &) const = default;
};

struct world_action_t {
  int32_t attr = 0;
  std::vector<uint8_t> script;
  int32_t file = 0;
  bool operator==(const world_action_t &) const = default;
};

struct world_timer_t {
  int32_t interval = 0;  // ms; 0 marks a start script
  std::vector<uint8_t> script;
  int32_t file = 0;
  bool operator==(const world_timer_t &) const = default;
};

// A requirement (operators 0-5, 255 sets) or, for objects, a modifier (bit 0
// of op: the value is a percentage).
struct world_req_t {
  uint8_t op = 0;
  int32_t attr = 0;
  int32_t value = 0;
  bool operator==(const world_req_t &) const = default;
};

struct world_startobj_t {
  int32_t qty = 0;
  world_sprref_t obj;
  bool operator==(const world_startobj_t &) const = default;
};

struct world_option_t {
  int32_t name = 0;
  int32_t desc = 0;
  std::vector<world_req_t> req;
  std::vector<world_startobj_t> obj;
  std::vector<world_sprref_t> spr;
  bool operator==(const world_option_t &) const = default;
};

struct world_charopt_t {
  const char *name = nullptr;
  int32_t text = 0;
  world_sprref_t palette;
  std::vector<world_option_t> opt;
  bool operator==(const world_charopt_t &) const = default;
};

// Rows keep at most this many sprite references per half.
constexpr int WORLD_ROWMAX = 20;

struct world_objrow_t {
  int32_t num = 0;
  world_sprref_t a[WORLD_ROWMAX];
  world_sprref_t b[WORLD_ROWMAX];
  bool operator==(const world_objrow_t &) const = default;
};

// An event handler of an object or NPC type.
struct world_event_t {
  uint8_t event = 0;
  int32_t param = 0;  // the file's u24, taken as is
  std::vector<uint8_t> code;
  int32_t file = 0;
  bool operator==(const world_event_t &) const = default;
};

struct world_object_t {
  int32_t name = 0;
  int32_t gridw = 0, gridh = 0;
  std::vector<uint8_t> grid;  // gridw * gridh bytes, or empty
  uint8_t a = 0;
  world_sprref_t icon;
  int32_t sound = 0;
  int32_t price = 0;
  world_sprref_t currency;
  uint8_t trade = 0;
  world_sprref_t sprb;
  int32_t valc = 0;
  world_sprref_t companion;
  uint8_t d = 0;
  uint32_t eqmask = 0;  // 0xFFFFFFFF: a skill
  world_sprref_t slot[32];
  std::vector<int32_t> snd;
  std::vector<world_req_t> req;
  std::vector<world_req_t> mod;
  std::vector<world_objrow_t> row;
  std::vector<world_event_t> ev;
  bool operator==(const world_object_t &) const = default;
};

struct world_trnpair_t {
  int32_t value = 0;
  int32_t sound = 0;
  bool operator==(const world_trnpair_t &) const = default;
};

// --- Definitions read from named asset lists -------------------------------
// Entries a short asset does not reach stay zero. A speech reference keeps
// its name as well: it is resolved against the current language's speech
// list whenever that list changes (world_set_lang), -1 while there is none.

// A condition or attribute entry: u8 code, attribute index, value.
struct world_cond_t {
  uint8_t code = 0;
  int32_t attr = 0;
  int32_t value = 0;
  bool operator==(const world_cond_t &) const = default;
};

struct world_chropt_t {
  uint8_t kind = 0;  // 0-127
  uint8_t flag = 0;  // 0 or 1
  int32_t p = 0, q = 0, r = 0, s = 0;  // kind 13
  world_sprref_t spr[3];               // other kinds, category 0
  world_cond_t cond[3];
  bool operator==(const world_chropt_t &) const = default;
};

struct world_chooser_t {
  const char *name = nullptr;
  int32_t a = 0, b = 0, c = 0, d = 0;
  std::vector<world_chropt_t> opt;
  bool operator==(const world_chooser_t &) const = default;
};

// Times in 1/100 s from the cutscene's start.
struct world_slide_t {
  int32_t start = 0, end = 0, full = 0, fadeout = 0;
  uint32_t colour = 0;  // 0: use the image
  world_sprref_t image;
  bool operator==(const world_slide_t &) const = default;
};

struct world_tspeech_t {
  int32_t time = 0;
  int32_t speech = -1;  // slot of the current language's speech list
  const char *speechname = nullptr;
  bool operator==(const world_tspeech_t &) const = default;
};

struct world_subtitle_t {
  int32_t start = 0, end = 0, full = 0, fadeout = 0;
  int32_t x = 0, y = 0;  // percent of the picture area
  int32_t align = 0;     // 0 left, 1 centred, 2 right
  uint32_t colour = 0;
  world_fontref_t font;
  int32_t text = 0;
  bool operator==(const world_subtitle_t &) const = default;
};

struct world_cutscene_t {
  const char *name = nullptr;
  int32_t movie_intro = -1, music_intro = -1, movie_loop = -1, music_loop = -1;
  std::vector<world_slide_t> slide;
  std::vector<world_tspeech_t> speech;
  std::vector<world_subtitle_t> sub;
  std::vector<uint8_t> script;
  int32_t file = 0;
  bool operator==(const world_cutscene_t &) const = default;
};

// f and g are the first and the second u24 of the entry in the file.
struct world_npcitem_t {
  uint8_t e = 0;
  int32_t g = 0;
  int32_t f = 0;
  world_sprref_t spr;
  bool operator==(const world_npcitem_t &) const = default;
};

struct world_npctype_t {
  const char *name = nullptr;
  int32_t text = 0;
  uint8_t a = 0;
  int32_t b = 0, c = 0;
  uint8_t d = 0;
  std::vector<world_cond_t> attr;
  std::vector<world_npcitem_t> inv;
  std::vector<world_sprref_t> spr;
  std::vector<world_event_t> ev;
  bool operator==(const world_npctype_t &) const = default;
};

struct world_spawnent_t {
  uint8_t code = 0;
  int32_t attr1 = 0, value1 = 0;
  int32_t attr2 = 0, value2 = 0;
  world_sprref_t spr1, spr2;
  bool operator==(const world_spawnent_t &) const = default;
};

struct world_spawner_t {
  const char *name = nullptr;
  int32_t a = 0;
  int32_t b = 0;
  int32_t live = 0;  // kept by the world state, not read from the file
  std::vector<world_spawnent_t> ent;
  bool operator==(const world_spawner_t &) const = default;
};

struct world_answer_t {
  uint8_t code = 0;
  int32_t attr1 = 0, value1 = 0;
  int32_t attr2 = 0, value2 = 0;
  int32_t speech = -1;
  const char *speechname = nullptr;
  int32_t text = 0;
  bool operator==(const world_answer_t &) const = default;
};

struct world_dialog_t {
  uint8_t flags = 0;
  const char *name = nullptr;
  int32_t texta = 0, textb = 0;
  int32_t speech = -1;
  const char *speechname = nullptr;
  world_sprref_t spr;
  std::vector<world_answer_t> ans;
  bool operator==(const world_dialog_t &) const = default;
};

// Products and ingredients are category-1 sprites: object ids.
struct world_ingr_t {
  int32_t qty = 0;
  world_sprref_t obj;
  bool operator==(const world_ingr_t &) const = default;
};

struct world_recipe_t {
  int32_t qty = 0;
  world_sprref_t product;
  world_ingr_t ingr[16];
  bool operator==(const world_recipe_t &) const = default;
};

struct world_craft_t {
  uint8_t flags = 0;
  const char *name = nullptr;
  int32_t texta = 0, textb = 0;
  int32_t sound = 0;
  world_sprref_t spr;
  std::vector<world_recipe_t> recipe;
  bool operator==(const world_craft_t &) const = default;
};

struct world_quest_t {
  uint8_t global = 0;  // non-zero: one holder at a time
  const char *name = nullptr;
  int32_t title = 0, desc = 0;
  int32_t holder = -1;  // user index
  std::vector<uint8_t> script;  // run when the quest completes
  int32_t file = 0;
  bool operator==(const world_quest_t &) const = default;
};

// --- Presentation settings --------------------------------------------------

struct world_layer_t {
  int16_t dx = 0, dy = 0;
  int32_t interval = 0;
  world_sprref_t image;
  bool operator==(const world_layer_t &) const = default;
};

struct world_hudent_t {
  uint8_t kind = 0;
  int32_t x = 0, y = 0;
  int32_t valattr = 0, maxattr = 0;
  world_sprref_t bar, bg;
  int32_t layout[3] = {};  // filled by the HUD
  bool operator==(const world_hudent_t &) const = default;
};

struct world_alert_t {
  uint32_t colour = 0;
  int32_t sound = 0;
  int32_t text = 0;
  bool operator==(const world_alert_t &) const = default;
};

// --- The world record -------------------------------------------------------

// The loader's name indexes, one per list it searches (keyed by the list's
// address), so that a game's thousands of names load in linear time. Each
// is caught up with its list when used and checked on every hit; a list
// that shrank is indexed again. A cache, so no part of what a world holds.
struct world_index_t {
  std::unordered_map<std::string_view, int32_t> text;  // first entry of each name
  std::unordered_map<const char *, int32_t> same;      // first entry of each name pointer
  size_t text_done = 0, same_done = 0;                 // entries indexed so far
};
struct world_indexes_t {
  std::unordered_map<const void *, world_index_t> of;
  bool operator==(const world_indexes_t &) const { return true; }
};

// The attributes of each calculated kind, in attribute order: what a set
// recomputes, so that a set need not walk every attribute. A cache, rebuilt
// when the attribute list it was made from is no longer the world's.
struct world_formulas_t {
  const world_attr_t *of = nullptr;
  size_t count = 0;
  std::vector<int32_t> calc, globalcalc;
  bool operator==(const world_formulas_t &) const { return true; }
};

struct world_t {
  world_hdr_t header{};
  uint64_t datasize = 0;  // bytes from position 64 up to the first map asset
  int32_t deflt = 0;      // the default game file beside the program was opened
  int32_t regclosed = 0;
  int32_t mapkind = 0;
  int32_t tilew = 0, tileh = 0;
  int32_t mapsize = 0;
  int32_t numnbr = 0;

  // Counts block.
  int32_t numfiles = 0;
  int32_t numlang = 0, numtext = 0, numspc = 0;
  int32_t numfont = 0, nummusic = 0, numsound = 0, nummovie = 0;
  int32_t numchr = 0, numcut = 0;
  int32_t numcharopt = 0;
  int32_t numnpc = 0, numswr = 0, numdlg = 0, numcft = 0, numqst = 0;
  int32_t nummap = 0;
  int32_t numatlas = 0;
  int32_t numspr[4] = {};  // sprites per category (8 records each)
  int32_t numimg = 0;
  int32_t numobjtrn = 0, numobj = 0;  // lengths of the transition and object tables
  int32_t curlang = 0;

  std::vector<world_file_t> files;
  std::vector<world_lang_t> lang;
  std::vector<const char *> langnames;  // numlang + 1, the last none
  std::vector<char> textbuf;
  std::vector<const char *> text;  // numtext + 1, the last none
  std::vector<world_asset_t> speech;
  std::vector<world_asset_t> font, music, sound, movie, map, atlas, img;
  std::vector<world_charopt_t> charopt;
  std::vector<world_sprite_t> spr[4];

  // Presentation settings.
  uint32_t colour[21] = {};
  world_fontref_t uifont[12];
  int16_t fontoff[7] = {};
  int32_t uisound[3] = {};
  // Theme elements; one no UI section sets is none, so a theme without
  // pieces draws nothing rather than whatever sprite 0 of category 0 is.
  // Elements 41-43 are the text input frame (left, middle, right).
  std::array<world_sprref_t, WORLD_THEME_ELEMENTS> theme = world_nosprs<WORLD_THEME_ELEMENTS>();
  int32_t intro = 0;
  int32_t charworld = 0;
  uint8_t titleflags = 0;
  int32_t titlemusic = 0, titlemovie = 0;
  const char *weblink = nullptr;
  world_sprref_t titlebg, titlelogo;
  world_layer_t layer[16];
  world_sprref_t button[5][3];
  std::array<world_sprref_t, 11> hudspr = world_nosprs<11>();  // none until a HUD section sets them
  uint8_t hudbyte[12] = {};
  uint16_t hudval[64] = {};
  std::vector<world_hudent_t> hud;
  int32_t alerttime[3] = {};
  int32_t numalert = 0;
  world_alert_t alert[16];
  int32_t credmusic = 0;
  world_sprref_t credbg;
  std::vector<const char *> credits[10];  // categories "gcdafmsvtp"

  world_timer_t timer[16];

  // Attribute block.
  int32_t pointpool = 0;
  int32_t maxprimary = 0;
  int32_t special[4] = {};  // entry 3: the points attribute
  int32_t numattr = 0;
  int32_t numprimary = 0, numslots = 0, numglobal = 0;
  std::vector<int32_t> global;
  std::vector<world_attr_t> attr;
  world_formulas_t formulas;  // script machine only

  world_action_t action[9];

  std::vector<world_chooser_t> chr;
  std::vector<world_cutscene_t> cut;
  std::vector<world_npctype_t> npc;
  std::vector<world_spawner_t> swr;
  // Indexed by category-1 sprite: an empty entry has no transitions.
  std::vector<std::vector<world_trnpair_t>> objtrn;
  // Indexed by category-1 sprite, none where no definition exists; owned,
  // released by world_free_object. Look up through world_object().
  std::vector<world_object_t *> obj;
  std::vector<world_dialog_t> dlg;
  std::vector<world_craft_t> cft;
  std::vector<world_quest_t> qst;
  std::vector<int32_t> mapnbr;  // server only

  // World state, released by state_reset (state.h). User records have stable
  // addresses: the table holds pointers to records it owns.
  std::vector<state_deny_t> deny;
  std::vector<user_t *> user;
  std::vector<state_npc_t> npcinst;
  std::vector<std::vector<uint16_t>> ground;  // nummap entries, empty: none

  world_indexes_t index;  // loader only

  bool operator==(const world_t &) const = default;
};

extern world_t world;

// --- Container and loader ---------------------------------------------------

int world_check_header(const world_hdr_t *h);
int world_load(const char *path);
int world_open(const char *path);
// The reason the last world_load refused its file ("error reading section
// table", ...); empty after a load that succeeded or gave none.
const std::string &world_load_refusal();
void world_seek(int f, int s, int64_t position);
int world_read(int f, int s, void *buffer, int length);
// Positioned read of file f that touches no stream position: the bytes read.
int64_t world_pread(int f, uint64_t position, void *buffer, size_t length);
// Asset a read whole as stored; false (and out empty) when it is empty, does
// not lie inside its file or cannot be read.
bool world_read_asset(const world_asset_t &a, std::vector<uint8_t> &out);
int world_asset_eof(int s, const world_asset_t *a);
bool world_inflate_asset(int f, uint64_t position, uint32_t size, std::vector<uint8_t> &out);
// The stored bytes of a section's assets that lie together, read with one
// positioned read instead of one per asset. A section reader keeps one
// while it walks its list.
struct world_area_t {
  int file = -1;
  uint64_t pos = 0;  // file position of bytes[0]
  std::vector<uint8_t> bytes;
  bool failed = false;  // a read came short: one read per asset from then on
};
// An area holds at most this many bytes, unless one asset alone is larger;
// assets further apart than WORLD_AREA_GAP are not read together.
constexpr uint64_t WORLD_AREA_MAX = 1u << 20;
constexpr uint64_t WORLD_AREA_GAP = 4096;
// world_inflate_asset for a list entry, the entries that follow it in next
// (16-byte list entries of the same file, N its directory size): when area
// does not hold the asset, it is filled with it and with those of the
// following entries that lie right after it.
bool world_inflate_listed(world_area_t &area, int f, uint32_t n_dir, uint64_t position, uint32_t size, rd_t next,
                          std::vector<uint8_t> &out);
// What the assets of one world_open (or a world_load on its own) may inflate
// in all: world_inflate_floor, or WORLD_INFLATE_PER_BYTE times the size of
// the files loaded, whichever is larger. Past it the remaining assets are
// skipped as bad ones, with one line saying so.
constexpr uint64_t WORLD_INFLATE_FLOOR = 1ull << 30;
constexpr uint64_t WORLD_INFLATE_PER_BYTE = 64;
extern uint64_t world_inflate_floor;
void world_free();
// The string at offset off of file f's string table, or none.
const char *world_str(int f, uint32_t off);

// --- Asset lists, sprites and references -----------------------------------

// Index of the first record whose name has the same text, else -1.
template <class T>
int world_find_name(const std::vector<T> &list, const char *name) {
  if (!name) return -1;
  for (size_t i = 0; i < list.size(); i++)
    if (list[i].name && strcmp(list[i].name, name) == 0) return (int)i;
  return -1;
}

// The first entry of list under name's key in one of its index maps, the
// map caught up first; holds tells whether a hit is still right, else the
// map is built again once.
template <class Key, class T, class Holds>
int world_index_find(std::unordered_map<Key, int32_t> &map, size_t &done, const std::vector<T> &list,
                     const char *name, Holds holds) {
  if (!name) return -1;
  for (int round = 0; round < 2; round++) {
    if (done > list.size() || round == 1) map.clear(), done = 0;
    for (; done < list.size(); done++)
      if (const char *n = list[done].name) map.emplace(n, (int32_t)done);
    auto at = map.find(name);
    if (at == map.end()) return -1;
    if (holds(list[(size_t)at->second].name)) return at->second;
  }
  return -1;
}

// world_find_name through the list's index: the loader's every search.
template <class T>
int world_lookup(const std::vector<T> &list, const char *name) {
  world_index_t &ix = world.index.of[&list];
  return world_index_find(ix.text, ix.text_done, list, name,
                          [name](const char *n) { return n && strcmp(n, name) == 0; });
}

// The first entry whose name is this very pointer, through the list's index.
template <class T>
int world_lookup_same(const std::vector<T> &list, const char *name) {
  world_index_t &ix = world.index.of[&list];
  return world_index_find(ix.same, ix.same_done, list, name, [name](const char *n) { return n == name; });
}

int world_add_asset(std::vector<world_asset_t> &list, int32_t &count, int file, uint64_t position, uint32_t size,
                    const char *name);
int world_add_assets(std::vector<world_asset_t> &list, int32_t &count, int file, uint32_t n_dir, int n, rd_t entries);
// A sprite section of a category: at most WORLD_SPRITES_PER_FILE sprites of
// each category per file, as many as its 16-bit local indices address.
int world_read_sprites(int category, int file, uint32_t n_dir, int n, rd_t entries);
constexpr int WORLD_SPRITES_PER_FILE = 65536;
void world_read_named(int kind, int f, uint32_t n_dir, rd_t body);

// Reference decoders: each consumes its bytes from the cursor; a reference cut
// short decodes to none.
world_sprref_t world_ref_sprite(rd_t &r, int category, int file);
world_sprref_t world_ref_sprcat(rd_t &r, int file);
int world_ref_asset(rd_t &r, int file, const std::vector<world_asset_t> &list);
int world_ref_cutscene(rd_t &r, int file);
int world_ref_attr(rd_t &r, int file);
world_fontref_t world_ref_font(rd_t &r, int file);
int world_ref_num(rd_t &r);

// --- Attributes, scripts, character options, objects ------------------------

void world_read_attrs(int f, rd_t body);
void world_read_actions(int f, uint32_t n_dir, rd_t body);
void world_read_timers(int f, uint32_t n_dir, rd_t body);
void world_read_charopt_list(int f, uint32_t n_dir, rd_t body);
int world_read_charopts(int f, uint64_t position, uint32_t size, const char *name);
void world_free_charopt(int c);
void world_read_objects(int f, uint32_t n_dir, rd_t body);
int world_read_object(int f, uint64_t position, uint32_t size, int64_t id);
void world_free_object(int64_t id);
void world_read_objtrn(int f, rd_t body);
// The definition of object id, or none (also for ids outside the table).
world_object_t *world_object(int64_t id);

// --- Languages, world set-up, definitions and presentation sections ---------

void world_read_lang(int f, uint32_t n_dir, rd_t body);
void world_set_lang(int n);
// Completes the world once every game file is loaded; code is the player's
// language ("hu_HU", "en") or none.
void world_setup(const char *code);
// The definition sections: kind, the reader of one list entry (0 when the
// name is missing, else 1) and the smallest inflated asset that holds the
// kind's fixed part.
struct world_defsec_t {
  int kind;
  int (*read)(int f, uint64_t position, uint32_t size, const char *name, size_t min);
  size_t min;
};
// The row of a definition kind, or none.
const world_defsec_t *world_defsec(int kind);
// Reads one definition of the kind; 0 for a missing name or another kind.
int world_read_def(int kind, int f, uint64_t position, uint32_t size, const char *name);
// The reader of each kind by its own name.
template <int KIND>
int world_read_kind(int f, uint64_t position, uint32_t size, const char *name) {
  return world_read_def(KIND, f, position, size, name);
}
inline constexpr auto world_read_chooser = world_read_kind<WORLD_SEC_CHOOSER>;
inline constexpr auto world_read_cutscene = world_read_kind<WORLD_SEC_CUTSCENE>;
inline constexpr auto world_read_npctype = world_read_kind<WORLD_SEC_NPC>;
inline constexpr auto world_read_spawner = world_read_kind<WORLD_SEC_SPAWNER>;
inline constexpr auto world_read_dialog = world_read_kind<WORLD_SEC_DIALOG>;
inline constexpr auto world_read_craft = world_read_kind<WORLD_SEC_CRAFT>;
inline constexpr auto world_read_quest = world_read_kind<WORLD_SEC_QUEST>;
void world_read_ui(int f, rd_t body);
void world_read_title(int f, rd_t body);
void world_read_hud(int f, rd_t body);
void world_read_hudval(int f, rd_t body);
void world_read_alert(int f, rd_t body);
void world_read_credits(int f, rd_t body);
