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

struct asset {
  bytes stored;  // as written in the asset area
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
  // Appends a section of a kind; the reference stays valid.
  body &section(uint8_t kind);
  // A section that is only a named list: (asset, name) pairs.
  body &named_list(uint8_t kind, const std::vector<std::pair<int, std::string>> &entries);
  // A section that is only an unnamed list of assets.
  body &unnamed_list(uint8_t kind, const std::vector<int> &entries);

  // Header field helpers.
  void set_id(std::string_view id);  // 16 bytes, NUL padded

  // Position of an asset relative to the asset area, once all are added.
  uint64_t asset_pos(int handle) const;
  bytes strings() const;
  bytes directory() const;  // the inflated directory block
  bytes build() const;
  bool write(const std::string &path) const;

 private:
  bytes strtab{0};
  std::map<std::string, uint32_t, std::less<>> interned;
  std::deque<body> sections;
  std::vector<asset> assets;
};

}  // namespace gf
