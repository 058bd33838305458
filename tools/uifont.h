// The generator of the player's built-in UI font: Debian's unifont glyphs
// (a .hex source of 8x16 and 16x16 bitmaps) with the project's own glyphs
// U+0000-U+0004, written as a family-3 bitmap font and gzipped reproducibly.
#pragma once

#include <string>

#include "qgf_writer.h"

namespace uifont {

constexpr const char *SOURCE = "/usr/share/unifont/unifont.hex";

// The font, or empty with *err set when the source cannot be read or parsed.
qw::bytes font(const std::string &hex_path, std::string *err);
// The font as one gzip member: mtime 0, no optional fields, level 9.
qw::bytes member(const qw::bytes &font);

}  // namespace uifont
