// Converts the outlines of a TrueType font (read with stb_truetype's glyph
// shape API) into a QGF contour font, so that benchmarks draw the same
// shapes with both rasterisers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "qgf_writer.h"

namespace ttf {

constexpr const char *DEJAVU = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// A family-0 font with a design grid of height rows (ascent to descent)
// holding one contour fragment per outline contour of each code point;
// empty with *err set when the file cannot be read.
qw::bytes qgf_from_ttf(const std::string &path, const std::vector<uint32_t> &cps, uint8_t height, std::string *err);

// The file's bytes (empty when unreadable).
std::vector<uint8_t> read_file(const std::string &path);

}  // namespace ttf
