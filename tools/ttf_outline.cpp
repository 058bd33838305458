/*
 * Rescales TrueType outlines to a small pixel grid and writes them as contour fragments of a QGF
 * font. The font's vertical metrics give one scale, which then places the baseline, the advances
 * and each outline point. Every glyph's vertices are gathered contour by contour, and the finished
 * fragments are referenced from the glyph before the font is built.
 */
#include "ttf_outline.h"

#include <cmath>
#include <fstream>
#include <iterator>

#include "stb_truetype.h"

namespace ttf {

std::vector<uint8_t> read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

qw::bytes qgf_from_ttf(const std::string &path, const std::vector<uint32_t> &cps, uint8_t height, std::string *err) {
  std::vector<uint8_t> file = read_file(path);
  stbtt_fontinfo info;
  // The empty test comes first, so stb_truetype is never handed a null buffer.
  if (file.empty() || !stbtt_InitFont(&info, file.data(), stbtt_GetFontOffsetForIndex(file.data(), 0))) {
    *err = "unable to read the TrueType font '" + path + "'";
    return {};
  }
  int ascent, descent, gap;
  stbtt_GetFontVMetrics(&info, &ascent, &descent, &gap);
  // Descent is normally negative, so the difference spans the full height: ascent 1900, descent
  // -500 and height 24 give 0.01, a baseline of 19 and an underline at 19 + 1 + 1 = 21.
  double scale = (double)height / (ascent - descent);
  auto clamp = [](long v) { return (uint8_t)(v < 0 ? 0 : v > 255 ? 255 : v); };

  qw::font f;
  f.family = 0;
  f.height = height;
  f.baseline = clamp(std::lround(ascent * scale));
  f.underline = clamp(f.baseline + 1 + height / 16);
  f.strings = {"Outline " + path.substr(path.rfind('/') + 1)};
  for (uint32_t cp : cps) {
    int x0, y0, x1, y1, adv, lsb;
    stbtt_GetCodepointHMetrics(&info, (int)cp, &adv, &lsb);
    // A code point without an outline, such as a space, leaves the box unset; zeroes keep the
    // width below defined.
    if (!stbtt_GetCodepointBox(&info, (int)cp, &x0, &y0, &x1, &y1)) x0 = x1 = 0;
    // The box starts at the pen or at a negative bearing; one pixel to the
    // right of the outline, since points on the box's edge are not drawn.
    int left = x0 < 0 ? (int)std::ceil(-x0 * scale) : 0;
    // Rounding the shift up keeps the leftmost point on the grid: x0 = -120 at scale 0.01 gives
    // left 2, and X(-120) is -1 + 2 = 1.
    if (left > 63) left = 63;
    auto X = [&](int x) { return clamp(std::lround(x * scale) + left); };
    // Font y grows upwards and grid rows grow downwards, so y = ascent lands on row 0 and y = 0 on
    // the baseline.
    auto Y = [&](int y) { return clamp(std::lround((ascent - y) * scale)); };
    qw::glyph g;
    g.left = (uint8_t)left;
    g.w = clamp(std::lround(x1 * scale) + left + 2);
    g.h = height;
    g.adv_x = clamp(std::lround(adv * scale) + left);
    stbtt_vertex *v = nullptr;
    int n = stbtt_GetCodepointShape(&info, (int)cp, &v);
    std::vector<qw::cmd> contour;
    auto flush = [&] {
      // A lone move draws nothing, so it is dropped.
      if (contour.size() > 1) g.refs.push_back(qw::at(0, 0, f.frag(qw::contour(contour))));
      contour.clear();
    };
    for (int i = 0; i < n; i++) {
      const stbtt_vertex &p = v[i];
      switch (p.type) {
        case STBTT_vmove:
          flush();
          contour.push_back(qw::move(X(p.x), Y(p.y)));
          break;
        case STBTT_vline: contour.push_back(qw::line(X(p.x), Y(p.y))); break;
        case STBTT_vcurve: contour.push_back(qw::quad(X(p.x), Y(p.y), X(p.cx), Y(p.cy))); break;
        case STBTT_vcubic:
          contour.push_back(qw::cubic(X(p.x), Y(p.y), X(p.cx), Y(p.cy), X(p.cx1), Y(p.cy1)));
          break;
      }
    }
    // No move follows the last contour, so it has to be flushed here.
    flush();
    stbtt_FreeShape(&info, v);
    f.glyphs[cp] = g;
  }
  return f.build();
}

}  // namespace ttf
