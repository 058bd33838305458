// Test-only builder of game files, written from the container layout: a
// 64-byte header, a zlib-compressed section directory with the section bodies,
// and an asset area with map assets always last. Switches corrupt each part.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace gf {

using bytes = std::vector<uint8_t>;

bytes zlib(std::span<const uint8_t> data);
void put(bytes &b, uint64_t v, int n);  // little-endian

// A section body under construction. Asset list entries are written with a
// fix-up, since asset positions are known only once every asset is placed.
struct body {
  uint8_t kind = 0;
  bytes data;
  std::vector<std::pair<size_t, int>> fixups;  // (offset in data, asset handle)
  std::optional<uint32_t> offset_override;     // directory entry's body offset
  std::optional<uint32_t> size_override;       // directory entry's body size

  body &u8(uint8_t v) { return put(v, 1); }
  body &u16(uint16_t v) { return put(v, 2); }
  body &u24(uint32_t v) { return put(v, 3); }
  body &u32(uint32_t v) { return put(v, 4); }
  body &u64(uint64_t v) { return put(v, 8); }
  body &raw(std::span<const uint8_t> b) {
    data.insert(data.end(), b.begin(), b.end());
    return *this;
  }
  body &put(uint64_t v, int n) {
    gf::put(data, v, n);
    return *this;
  }
  // A 16-byte world list entry: u64 position, u32 stored size, u32 word.
  body &listent(int asset, uint32_t word);
};

// --- Encodings inside sections -------------------------------------------
// Names are string-table offsets (builder::str), NONE for none.

constexpr uint32_t NONE = 0xFFFFFF;

struct sprref {
  uint8_t cat = 0;
  uint16_t idx = 0xFFFF;
};

void put_num(bytes &b, int32_t v);  // 3 bytes, -1 as 0xFFFFFF
void put_sprref(bytes &b, sprref s);
void put_fontref(bytes &b, uint8_t style, uint8_t size, uint32_t name);

// Sprite descriptor asset: direction descriptors of 6 bytes, 14-byte frames.
struct frame {
  uint16_t atlas = 0;  // 12 bits, local to the file
  uint8_t transform = 0;
  uint16_t x = 0, y = 0, w = 0, h = 0, dx = 0, dy = 0;
};
struct descriptor {
  uint16_t w = 0, h = 0;
  uint8_t dir = 0, anim = 0;
  std::vector<frame> frames;
  std::optional<uint8_t> count;  // frame count written instead of frames.size()
};
bytes sprite_asset(const std::vector<descriptor> &descs);

// Attribute section entry: kinds 1 and 3 carry a default and a u24 script
// length, kinds 2 and 4 a u16 script length, the others neither.
struct attr {
  uint8_t kind = 0;
  uint32_t name = NONE;
  int32_t text = -1;
  int32_t def = 0;
  bytes script;
};

struct requirement {  // also an object's modifier (op = flags)
  uint8_t op = 0;
  uint32_t attr = NONE;
  int32_t value = 0;
};
struct startobj {
  uint8_t qty = 0;
  sprref obj;
};
struct option {
  int32_t name = -1, desc = -1;
  std::vector<requirement> req;
  std::vector<startobj> obj;
  std::vector<sprref> spr;
};
struct category {
  int32_t label = -1;
  sprref palette;
  std::vector<option> opts;
};
bytes category_asset(const category &c);

struct objrow {
  int32_t num = -1;
  std::vector<sprref> a, b;  // written k per half: cut, or padded with none
};
struct objevent {
  uint8_t event = 0;
  uint32_t param = 0;
  bytes code;
};
struct object {
  int32_t name = -1;
  uint16_t gridw = 0, gridh = 0;
  bytes grid;  // written as given
  uint8_t a = 0;
  sprref icon;
  uint32_t sound = NONE;
  uint32_t price = 0;
  uint16_t currency = 0xFFFF;
  uint8_t trade = 0;
  sprref sprb;
  uint32_t valc = 0;
  sprref companion;
  uint8_t d = 0;
  uint32_t eqmask = 0;
  sprref slot[32];
  std::vector<uint32_t> sounds;
  std::vector<requirement> req, mod;
  std::vector<objrow> rows;
  std::vector<objevent> events;
};
// k is the object row length of the header (byte 45).
bytes object_asset(const object &o, uint8_t k);

// An object-transition record: numtrn (value, sound name) pairs are written,
// cut or padded with (0, NONE).
struct transition {
  uint16_t id = 0;
  std::vector<std::pair<uint16_t, uint32_t>> pairs;
};

// A tiny real PNG of w x h RGBA pixels.
bytes png(int w, int h, const std::vector<uint32_t> &rgba);

struct asset {
  bytes stored;  // as written in the asset area
  bool compressed = false;
  bool map = false;
  std::optional<uint32_t> size_override;  // size written in list entries
};

struct builder {
  uint8_t hdr[64];

  // Corruption switches.
  std::optional<uint32_t> n_override;  // written instead of the true N
  bool flip_crc = false;               // flip one bit of the directory CRC
  bool bad_zlib = false;               // directory bytes that do not inflate
  bool no_strings = false;             // emit no string-table section
  bool strings_no_nul = false;         // drop the table's final NUL
  std::optional<bytes> raw_directory;  // inflated directory block, as given
  size_t truncate = 0;                 // bytes cut from the end of the file

  builder();

  // Interned string: its u24 offset. Offset 0 holds an empty dummy string.
  uint32_t str(std::string_view s);
  // Adds an asset, stored raw or zlib-compressed; returns its handle.
  int add_asset(std::span<const uint8_t> data, bool compress, bool map = false);
  asset &asset_at(int handle) { return assets[(size_t)handle]; }
  size_t num_assets() const { return assets.size(); }
  // Appends a section of a kind; the reference stays valid.
  body &section(uint8_t kind);
  // A section that is only a named list: (asset, name) pairs.
  body &named_list(uint8_t kind, const std::vector<std::pair<int, std::string>> &entries);
  // A section that is only an unnamed list of assets.
  body &unnamed_list(uint8_t kind, const std::vector<int> &entries);

  // Typed sections, written from their layouts.
  // LANG: code, text asset entry (word = language name), speech entries.
  body &lang(std::string_view code, int text_asset, std::string_view name,
             const std::vector<std::pair<int, std::string>> &speech);
  // A zlib sprite descriptor asset; its handle.
  int sprite(const std::vector<descriptor> &descs);
  // Sprite section of a category: (asset, descriptor count d) entries.
  body &sprite_list(uint8_t cat, const std::vector<std::pair<int, uint8_t>> &entries);
  // Sprite section with one asset per sprite, d = its descriptor count.
  body &sprites(uint8_t cat, const std::vector<std::vector<descriptor>> &sprites);
  body &attrs(uint16_t pool, uint16_t max, const std::vector<uint32_t> &specials, const std::vector<attr> &list);
  // ACTION or TIMER: (word, script) entries, each script a zlib asset.
  body &script_list(uint8_t kind, const std::vector<std::pair<uint32_t, bytes>> &entries);
  // CHAROPT: (category name, category) entries.
  body &charopts(const std::vector<std::pair<std::string, category>> &cats);
  // OBJECT: (local category-1 index, definition) entries, rows of hdr[45].
  body &objects(const std::vector<std::pair<uint32_t, object>> &objs);
  // OBJTRN: records of hdr[42] pairs.
  body &objtrn(const std::vector<transition> &recs);

  // Header field helpers.
  void set_id(std::string_view id);  // 16 bytes, NUL padded

  // Position of an asset relative to the asset area, once all are added.
  uint64_t asset_pos(int handle) const;
  bytes strings() const;
  bytes directory() const;  // the inflated directory block
  bytes build() const;
  bool write(const std::string &path) const;

 private:
  std::vector<uint64_t> positions() const;  // of every asset, by handle

  bytes strtab{0};
  std::map<std::string, uint32_t, std::less<>> interned;
  std::deque<body> sections;
  std::vector<asset> assets;
};

}  // namespace gf
