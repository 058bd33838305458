// Draws the player's built-in UI image (440 x 384 RGBA) and writes it as a
// PNG: the logo with its launcher strip, the two badges, the window icon and
// its shadow, the title menu and option icons and the two touch pads.
// Everything is drawn from signed distance fields, so every edge is
// anti-aliased and the output depends on nothing but this file.
// Usage: orv_mkuiimage <out.png>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "stb_image_write.h"

namespace {

// Each drawing function builds fields, functions giving the distance from a point to a shape's
// edge, negative inside, and pairs them with a paint that gives a colour per point. fill turns the
// distance into coverage and canvas::over blends the result, so later calls lie on top of earlier
// ones and the order within an icon matters. main gives each piece its own area of one shared
// canvas, then converts the sum to 8-bit pixels. Nothing below fill checks bounds, so a box must
// lie inside the W x H canvas.
constexpr int W = 440, H = 384;
constexpr double PI = 3.14159265358979323846;

// Components run from 0 to 1 and the colour is not multiplied by alpha; canvas::over does that.
struct rgba {
  double r, g, b, a;
};

// The colour channels are given as 0 to 255, but alpha already as 0 to 1.
rgba rgb(int r, int g, int b, double a = 1) { return {r / 255.0, g / 255.0, b / 255.0, a}; }

// Clamping t makes a gradient hold its end colours beyond its range, which the ink rims and soft
// edges around a shape can reach. Alpha is blended too.
rgba mix(rgba p, rgba q, double t) {
  t = std::clamp(t, 0.0, 1.0);
  return {p.r + (q.r - p.r) * t, p.g + (q.g - p.g) * t, p.b + (q.b - p.b) * t, p.a + (q.a - p.a) * t};
}

// Premultiplied RGBA in doubles, composited with "over".
struct canvas {
  std::vector<double> px = std::vector<double>(W * H * 4, 0.0);
  // x and y are not checked: an x past the row's end would land in the next row. Half-covered
  // white over opaque black gives 0.5 in each colour and keeps alpha at 0.5 + 1 * 0.5 = 1.
  void over(int x, int y, rgba c, double cov) {
    double a = c.a * cov;
    if (a <= 0) return;
    double *p = &px[(y * W + x) * 4];
    p[0] = c.r * a + p[0] * (1 - a);
    p[1] = c.g * a + p[1] * (1 - a);
    p[2] = c.b * a + p[2] * (1 - a);
    p[3] = a + p[3] * (1 - a);
  }
};

using sdf = std::function<double(double, double)>;
using paint = std::function<rgba(double, double)>;

struct box {
  int x0, y0, x1, y1;  // pixels x0..x1-1, y0..y1-1
};

// Paints the inside of the field (d < 0) within the box; the edge is soft
// over `soft` pixels on either side (0.5: plain anti-aliasing).
void fill(canvas &cv, box b, const sdf &d, const paint &p, double soft = 0.5) {
  for (int y = b.y0; y < b.y1; y++)
    for (int x = b.x0; x < b.x1; x++) {
      // The field is sampled at the pixel's centre, so an edge on a whole coordinate falls between
      // two pixels and stays sharp.
      double px = x + 0.5, py = y + 0.5;
      // With soft 0.5 a distance of 0 gives coverage 0.5, 0.25 gives 0.25, and 0.5 or more gives
      // none. With soft 1.5 the fade reaches 1.5 pixels out, so the box needs that much more room.
      double cov = std::clamp(0.5 - d(px, py) / (2 * soft), 0.0, 1.0);
      if (cov > 0) cv.over(x, y, p(px, py), cov);
    }
}

paint solid(rgba c) {
  return [c](double, double) { return c; };
}

// y0 and y1 must differ, as their difference is the divisor. They are image rows, not offsets
// within the shape.
paint vgrad(rgba top, rgba bottom, double y0, double y1) {
  return [=](double, double y) { return mix(top, bottom, (y - y0) / (y1 - y0)); };
}

// Field shapes.
sdf circle(double cx, double cy, double r) {
  return [=](double x, double y) { return std::hypot(x - cx, y - cy) - r; };
}

// The half extents are reduced by r and the distance then by r again, which rounds the corners but
// leaves the sides in place. For (0, 0, 10, 10) with r 2, hx is 3; at point (10, 5) qx is 2 and qy
// is -3, so the result is 2 + 0 - 2 = 0, on the edge. r must not exceed half the shorter side, or
// a half extent turns negative.
sdf rbox(double x0, double y0, double x1, double y1, double r) {
  double cx = (x0 + x1) / 2, cy = (y0 + y1) / 2, hx = (x1 - x0) / 2 - r, hy = (y1 - y0) / 2 - r;
  return [=](double x, double y) {
    double qx = std::fabs(x - cx) - hx, qy = std::fabs(y - cy) - hy;
    return std::hypot(std::max(qx, 0.0), std::max(qy, 0.0)) + std::min(std::max(qx, qy), 0.0) - r;
  };
}

struct pt {
  double x, y;
};

// Clamping t to the segment measures points beyond an end from that end, which is what makes
// stroke's caps round. Two equal points have len2 0 and are treated as a single dot instead of
// dividing by zero.
double seg_dist(pt p, pt a, pt b) {
  double dx = b.x - a.x, dy = b.y - a.y;
  double len2 = dx * dx + dy * dy;
  double t = len2 > 0 ? std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / len2, 0.0, 1.0) : 0;
  return std::hypot(p.x - a.x - t * dx, p.y - a.y - t * dy);
}

using polyline = std::vector<pt>;

// A stroke of half-width hw along polylines (round caps and joins).
sdf stroke(std::vector<polyline> lines, double hw) {
  return [lines = std::move(lines), hw](double x, double y) {
    // The start value stands for very far away: with no segments at all, as for a blank, the field
    // covers nothing. A polyline of one point has no segment either.
    double d = 1e9;
    for (const polyline &l : lines)
      for (size_t i = 0; i + 1 < l.size(); i++) d = std::min(d, seg_dist({x, y}, l[i], l[i + 1]));
    return d - hw;
  };
}

// A filled polygon (even-odd rule).
sdf polygon(std::vector<pt> v) {
  return [v = std::move(v)](double x, double y) {
    double d = 1e9;
    bool in = false;
    for (size_t i = 0, j = v.size() - 1; i < v.size(); j = i++) {
      d = std::min(d, seg_dist({x, y}, v[j], v[i]));
      // An edge counts only if its ends lie on different sides of the row. That makes a vertex
      // shared by two edges count correctly and also keeps the division from meeting a zero
      // height, since the test before && fails for level edges.
      if ((v[i].y > y) != (v[j].y > y) && x < (v[j].x - v[i].x) * (y - v[i].y) / (v[j].y - v[i].y) + v[i].x) in = !in;
    }
    return in ? -d : d;
  };
}

// The smaller distance wins, so a point is inside if it is inside either shape. Here and in cut
// the edge stays right, while distances further from it may be only approximate.
sdf unite(sdf a, sdf b) {
  return [=](double x, double y) { return std::min(a(x, y), b(x, y)); };
}
// Inside a and outside b; negating b swaps its inside and outside.
sdf cut(sdf a, sdf b) {
  return [=](double x, double y) { return std::max(a(x, y), -b(x, y)); };
}
// Moves the edge outwards by r; a negative r shrinks the shape, as badge and icon use it for their
// inner lines.
sdf grow(sdf a, double r) {
  return [=](double x, double y) { return a(x, y) - r; };
}
// The point is moved back by the offset, so the shape itself moves by +dx, +dy.
sdf shift(sdf a, double dx, double dy) {
  return [=](double x, double y) { return a(x - dx, y - dy); };
}
// A band of width w centred on the edge of a, half of it inside and half outside.
sdf ring(sdf a, double w) {
  return [=](double x, double y) { return std::fabs(a(x, y)) - w / 2; };
}

// Points of an elliptic arc; angles in degrees, counter-clockwise on screen.
polyline arc(double cx, double cy, double rx, double ry, double a0, double a1, polyline start = {}) {
  // One segment for about every 6 degrees, but at least 8: a half circle gets 30 and a full one
  // 60. The loop includes both ends, so the arc meets its end angle exactly.
  int n = std::max(8, int(std::fabs(a1 - a0) / 6));
  for (int i = 0; i <= n; i++) {
    double a = (a0 + (a1 - a0) * i / n) * PI / 180;
    // Sine is subtracted because y runs downwards. Points go after those already in start, so a
    // straight line joins the last of them to the arc.
    start.push_back({cx + rx * std::cos(a), cy - ry * std::sin(a)});
  }
  return start;
}

// Takes and returns the line by value, so it can wrap arc inside the glyph literals below.
polyline then(polyline l, std::initializer_list<pt> more) {
  l.insert(l.end(), more);
  return l;
}

// The stroke alphabet: capitals in a box 10 units high, y downwards.
struct glyph {
  // Advance in glyph units, without the gap that layout adds.
  double w;
  std::vector<polyline> lines;
};

glyph letter(char c) {
  switch (c) {
    case 'A':
      return {8, {{{0, 10}, {4, 0}, {8, 10}}, {{1.6, 6.6}, {6.4, 6.6}}}};
    case 'B':
      return {7,
              {{{0, 0}, {0, 10}},
               then(arc(4, 2.5, 2.5, 2.5, 90, -90, {{0, 0}}), {{0, 5}}),
               then(arc(4.5, 7.5, 2.5, 2.5, 90, -90, {{0, 5}}), {{0, 10}})}};
    case 'D':
      // The second line runs along the top to (3, 0), round the arc through (8, 5) to (3, 10), and
      // back to the stem's foot. The letters with bowls are built the same way.
      return {8, {{{0, 0}, {0, 10}}, then(arc(3, 5, 5, 5, 90, -90, {{0, 0}}), {{0, 10}})}};
    case 'E':
      return {6, {{{6, 0}, {0, 0}, {0, 10}, {6, 10}}, {{0, 5}, {4.8, 5}}}};
    case 'G':
      // The arc starts 40 degrees up on the right and goes round through the top to (9, 5),
      // leaving the opening; the added point draws the bar inwards.
      return {9, {then(arc(4.5, 5, 4.5, 5, 40, 360), {{5.2, 5}})}};
    case 'I':
      // The width is 0 because the stem stands on the pen itself; only the gap separates it from
      // its neighbour.
      return {0, {{{0, 0}, {0, 10}}}};
    case 'L':
      return {5.5, {{{0, 0}, {0, 10}, {5.5, 10}}}};
    case 'M':
      return {9, {{{0, 10}, {0, 0}, {4.5, 6.5}, {9, 0}, {9, 10}}}};
    case 'N':
      return {8, {{{0, 10}, {0, 0}, {8, 10}, {8, 0}}}};
    case 'O':
      return {9.5, {arc(4.75, 5, 4.75, 5, 0, 360)}};
    case 'P':
      return {6.75, {then(arc(4, 2.75, 2.75, 2.75, 90, -90, {{0, 10}, {0, 0}}), {{0, 5.5}})}};
    case 'R':
      return {7, {then(arc(4, 2.75, 2.75, 2.75, 90, -90, {{0, 10}, {0, 0}}), {{0, 5.5}}), {{3.5, 5.5}, {7, 10}}}};
    case 'V':
      return {8, {{{0, 0}, {4, 10}, {8, 0}}}};
    case 'W':
      return {12, {{{0, 0}, {3, 10}, {6, 3}, {9, 10}, {12, 0}}}};
    case 'Y':
      return {8, {{{0, 0}, {4, 5}, {8, 0}}, {{4, 5}, {4, 10}}}};
    case '-':
      return {3.5, {{{0, 5.5}, {3.5, 5.5}}}};
    default:
      // Also taken by every character without a case, such as lower case, so a new caption needs
      // its letters added above or it shows gaps.
      return {3.5, {}};  // blank
  }
}

// A line of capitals: its strokes scaled to the cap height, with gap units
// between letters; x stretches the letters horizontally.
struct text_line {
  std::vector<polyline> lines;
  double width;
};

text_line layout(const std::string &s, double cap, double gap, double x = 1) {
  text_line t{{}, 0};
  double pen = 0, k = cap / 10;
  for (size_t i = 0; i < s.size(); i++) {
    glyph g = letter(s[i]);
    for (polyline l : g.lines) {
      // x stretches the letters but not the gaps. In ORVALIND at cap 44, gap 3.2 and x 1.12, k is
      // 4.4, the O takes 9.5 * 1.12 = 10.64 units, and the R starts at (10.64 + 3.2) * 4.4, about
      // 60.9 pixels.
      for (pt &p : l) p = {(pen + p.x * x) * k, p.y * k};
      t.lines.push_back(l);
    }
    // No gap follows the last letter; otherwise draw_text would centre the line too far left.
    pen += g.w * x + (i + 1 < s.size() ? gap : 0);
  }
  t.width = pen * k;
  return t;
}

// The text centred on (cx, top edge y): its outline, its fill and, when
// `shadow` is set, a soft shadow below it.
void draw_text(canvas &cv, const std::string &s, double cx, double y, double cap, double gap, double hw, double ow,
               const paint &p, rgba outline, double shadow = 0, double xs = 1) {
  text_line t = layout(s, cap, gap, xs);
  double x0 = cx - t.width / 2;
  for (polyline &l : t.lines)
    for (pt &q : l) q = {q.x + x0, q.y + y};
  sdf d = stroke(t.lines, hw);
  // The margin has to hold the half stroke, the outline, the shadow's offset and its 1.5 pixel
  // fade. A smaller one would cut the shadow off in a straight line.
  double m = hw + ow + shadow + 3;
  box b{int(x0 - m), int(y - m), int(x0 + t.width + m + 1), int(y + cap + m + 1)};
  // Clipping to the canvas is needed because the margin may reach past it and over does not check.
  b = {std::max(b.x0, 0), std::max(b.y0, 0), std::min(b.x1, W), std::min(b.y1, H)};
  // Shadow, outline and fill go down in this order, each covering the middle of the one before.
  // With ow 0 the outline colour is not used.
  if (shadow > 0) fill(cv, b, shift(grow(d, ow), shadow * 0.6, shadow), solid(rgb(0, 0, 0, 0.55)), 1.5);
  if (ow > 0) fill(cv, b, grow(d, ow), solid(outline));
  fill(cv, b, d, p);
}

// The engine's emblem: a four-pointed star with shorter diagonal points.
sdf star(double cx, double cy, double r, double inner, double diag) {
  std::vector<pt> v;
  for (int i = 0; i < 16; i++) {
    double a = i * PI / 8 - PI / 2;
    // The 16 points are 22.5 degrees apart, starting at the top. Every fourth is a long tip, those
    // halfway between are the diagonal tips, and the odd ones are the notches.
    double rr = i % 4 == 0 ? r : i % 4 == 2 ? diag : inner;
    v.push_back({cx + rr * std::cos(a), cy + rr * std::sin(a)});
  }
  return polygon(v);
}

const rgba INK = rgb(22, 26, 40);         // outlines of every icon
const rgba GOLD_HI = rgb(255, 236, 160);  // gold, lit top
const rgba GOLD_LO = rgb(214, 140, 32);   // gold, shaded bottom
const rgba NAVY_HI = rgb(48, 72, 128);
const rgba NAVY_LO = rgb(16, 22, 46);
const rgba SKY_HI = rgb(150, 210, 255);
const rgba SKY_LO = rgb(40, 110, 200);

// Pass the shape's own top and bottom rows, so the whole gradient shows on it.
paint gold(double y0, double y1) { return vgrad(GOLD_HI, GOLD_LO, y0, y1); }

// One outlined shape of an icon: ink around it, then its fill.
void part(canvas &cv, box b, const sdf &d, const paint &p, double ow = 1.1) {
  // The rim lies outside the shape, ow pixels wide, so the box needs that room around it or the
  // rim is clipped.
  fill(cv, b, grow(d, ow), solid(INK));
  fill(cv, b, d, p);
}

void emblem(canvas &cv, box b, double cx, double cy, double r) {
  sdf s = star(cx, cy, r, r * 0.24, r * 0.52);
  // The ink ring is wider by 0.06 r on each side: at r 30 the gold is 4.8 wide and the ink 8.4,
  // leaving 1.8 showing on either edge. The star comes later and covers the ring where they cross.
  fill(cv, b, ring(circle(cx, cy, r * 0.7), r * 0.16 + 2 * r * 0.06), solid(INK));
  fill(cv, b, ring(circle(cx, cy, r * 0.7), r * 0.16), gold(cy - r, cy + r));
  // The lower limit keeps the rim visible on small emblems: r 30 gives 2.1, but r 12 would give
  // only 0.84 and gets 1.1.
  fill(cv, b, grow(s, std::max(1.1, r * 0.07)), solid(INK));
  fill(cv, b, s, gold(cy - r, cy + r));
  // A lit facet on the upper left half of each point.
  fill(cv, b, cut(s, polygon({{cx - 2 * r, cy + 2 * r}, {cx + 2 * r, cy - 2 * r}, {cx + 2 * r, cy + 2 * r}})),
       solid(rgb(255, 250, 225, 0.55)));
}

void logo(canvas &cv) {
  box all{0, 0, W, 158};
  // Ornamental rules either side of the emblem, fading outwards.
  for (int side = -1; side <= 1; side += 2) {
    double xin = 220 + side * 40, xout = 220 + side * 190;
    sdf rule = stroke({{{xin, 34}, {xout, 34}}}, 1.0);
    paint fade = [=](double x, double) {
      rgba c = rgb(232, 190, 96);
      // One formula serves both sides, as numerator and divisor change sign together. On the left,
      // from 180 to 30, x 105 gives 1 - (-75 / -150) = 0.5.
      c.a = std::clamp(1 - (x - xin) / (xout - xin), 0.0, 1.0);
      return c;
    };
    fill(cv, all, rule, fade);
    sdf dia = polygon({{xin, 29}, {xin + side * 6, 34}, {xin, 39}, {xin - side * 6, 34}});
    part(cv, all, dia, gold(29, 39), 1.0);
  }
  // The box ends before row 67, which keeps the emblem out of the launcher strip.
  emblem(cv, {180, 0, 260, 67}, 220, 34, 30);

  // The name, alone in the launcher strip (rows 67-132) with its shadow.
  draw_text(cv, "ORVALIND", 220, 78, 44, 3.2, 3.6, 2.2, vgrad(rgb(255, 246, 200), rgb(226, 150, 36), 78, 122),
            rgb(36, 20, 6), 3.0, 1.12);

  // The tagline below it.
  draw_text(cv, "ROLE-PLAYING GAME ENGINE", 220, 140, 9, 4.5, 0.8, 0, solid(rgb(178, 200, 236)), INK);
}

// A badge: a raised plate with the emblem and its words.
void badge(canvas &cv, int x0, int w, bool powered) {
  box b{x0, 158, x0 + w, 200};
  sdf plate = rbox(x0 + 1.5, 159.5, x0 + w - 1.5, 198.5, 6);
  fill(cv, b, grow(plate, 1.0), solid(INK));
  fill(cv, b, plate, vgrad(NAVY_HI, NAVY_LO, 160, 198));
  // A line one pixel wide, set 1.5 pixels in from the plate's edge.
  fill(cv, b, ring(grow(plate, -1.5), 1.0), solid(rgb(222, 170, 70)));
  emblem(cv, b, x0 + 20, 179, 14);
  // The words are centred in what the emblem leaves, from x0 + 37 to 5 pixels before the right
  // end; for w 120 that is x0 + 76.
  double tx = x0 + 37 + (w - 42) / 2.0;
  if (powered) {
    draw_text(cv, "POWERED BY", tx, 167, 6, 2.2, 0.55, 0, solid(rgb(178, 200, 236)), INK);
    draw_text(cv, "ORVALIND", tx, 178, 11, 2.2, 1.05, 0, gold(178, 189), INK);
  } else {
    // The narrower badge has 58 pixels for the name. At 0.84 it takes 54 * 0.84 + 7 * 1.6, about
    // 56.6; unsqueezed it would need 65.2.
    draw_text(cv, "ORVALIND", tx, 174, 10, 1.6, 1.0, 0, gold(174, 184), INK, 0, 0.84);
  }
}

// The window icon (also the HUD's game-menu button) and its shadow layer.
void icon(canvas &cv) {
  // set_icon in window.cpp cuts this same 32 x 32 square at (224, 160) out of the decoded image,
  // so the two must move together.
  box b{224, 160, 256, 192};
  sdf plate = rbox(225, 161, 255, 191, 7);
  fill(cv, b, grow(plate, 1.0), solid(INK));
  fill(cv, b, plate, vgrad(NAVY_HI, NAVY_LO, 161, 191));
  fill(cv, b, ring(grow(plate, -1.2), 1.3), gold(161, 191));
  emblem(cv, b, 240, 176, 12);
  // The shadow has its own cell to the right, so it stays out of the window icon and can be drawn
  // separately.
  fill(cv, {256, 160, 288, 192}, rbox(257.5, 161.5, 286.5, 190.5, 7), solid(rgb(0, 0, 0, 0.5)), 1.4);
}

// 16 x 16 icons, drawn at their cell's origin (x, y) and clipped to it.
box cell(double x, double y) { return {int(x), int(y), int(x) + 16, int(y) + 16}; }

void icon_load(canvas &cv, double x, double y) {
  box b = cell(x, y);
  part(cv, b,
       polygon({{x + 1.5, y + 3},
                {x + 6, y + 3},
                {x + 7.5, y + 4.8},
                {x + 13.5, y + 4.8},
                {x + 13.5, y + 12.8},
                {x + 1.5, y + 12.8}}),
       vgrad(GOLD_LO, rgb(150, 90, 20), y + 3, y + 13));
  // The front goes over the darker back, and its ink rim separates the two.
  part(cv, b, polygon({{x + 4.2, y + 7.2}, {x + 15, y + 7.2}, {x + 12.8, y + 13}, {x + 1.5, y + 13}}),
       gold(y + 7, y + 13));
}

void icon_newchar(canvas &cv, double x, double y) {
  box b = cell(x, y);
  part(cv, b, circle(x + 6.5, y + 4.6, 3.1), gold(y + 1.5, y + 8));
  // The rounded box reaches below the wanted shape and is cut at y + 14.6 by a box running to the
  // image's bottom, which leaves round shoulders and a flat base.
  part(cv, b, cut(rbox(x + 1.5, y + 8.6, x + 11.5, y + 18, 4), rbox(0, y + 14.6, W, H, 0)), gold(y + 8.5, y + 15));
  part(cv, b, circle(x + 12.2, y + 11.6, 3.5), vgrad(rgb(150, 240, 150), rgb(40, 150, 60), y + 8, y + 15));
  fill(cv, b, stroke({{{x + 12.2, y + 9.6}, {x + 12.2, y + 13.6}}, {{x + 10.2, y + 11.6}, {x + 14.2, y + 11.6}}}, 0.65),
       solid(rgb(255, 255, 255)));
}

void icon_options(canvas &cv, double x, double y) {
  box b = cell(x, y);
  double cx = x + 8, cy = y + 8;
  sdf gear = circle(cx, cy, 4.8);
  for (int i = 0; i < 8; i++) {
    double a = i * PI / 4, c = std::cos(a), s = std::sin(a);
    sdf tooth = [=](double px, double py) {
      // Turns the point into the tooth's own axes, u along the spoke and v across it, so one
      // upright box serves all eight teeth. It starts at 4.2, inside the disc's radius of 4.8, so
      // no seam shows.
      double u = (px - cx) * c + (py - cy) * s, v = -(px - cx) * s + (py - cy) * c;
      return rbox(4.2, -1.35, 6.8, 1.35, 0.4)(u, v);
    };
    gear = unite(gear, tooth);
  }
  part(cv, b, cut(gear, circle(cx, cy, 2.0)), gold(y + 1, y + 15));
  fill(cv, b, ring(circle(cx, cy, 2.0), 1.1), solid(INK));
}

void icon_exit(canvas &cv, double x, double y) {
  box b = cell(x, y);
  part(cv, b, rbox(x + 1.5, y + 1.5, x + 9.5, y + 14.5, 0.8),
       vgrad(rgb(170, 110, 60), rgb(100, 60, 30), y + 1, y + 15));
  // The panel leaves 1.5 pixels of frame at each side, so a thinner rim is used; 0.7 of ink still
  // lets 0.8 of the frame show.
  part(cv, b, rbox(x + 3, y + 3, x + 8, y + 14.5, 0.4), gold(y + 3, y + 15), 0.7);
  part(cv, b,
       polygon({{x + 6.2, y + 6.9},
                {x + 10.4, y + 6.9},
                {x + 10.4, y + 4.2},
                {x + 15, y + 8.2},
                {x + 10.4, y + 12.2},
                {x + 10.4, y + 9.5},
                {x + 6.2, y + 9.5}}),
       vgrad(rgb(255, 140, 120), rgb(200, 40, 30), y + 4, y + 12.5), 1.0);
}

void icon_language(canvas &cv, double x, double y) {
  box b = cell(x, y);
  double cx = x + 8, cy = y + 8;
  part(cv, b, circle(cx, cy, 6.3), vgrad(rgb(210, 240, 255), SKY_LO, y + 2, y + 15));
  sdf lines =
      stroke({{{cx - 6.3, cy}, {cx + 6.3, cy}}, {{cx, cy - 6.3}, {cx, cy + 6.3}}, arc(cx, cy, 3.3, 6.3, 0, 360)}, 0.45);
  // The larger of two distances is their intersection, which stops the lines and their round caps
  // at the globe's edge.
  fill(
      cv, b, [=](double px, double py) { return std::max(lines(px, py), circle(cx, cy, 6.3)(px, py)); }, solid(INK));
}

void icon_resolution(canvas &cv, double x, double y) {
  box b = cell(x, y);
  // The stand is drawn before the screen, whose frame then hides its upper end.
  part(cv, b, rbox(x + 6.3, y + 10.5, x + 9.7, y + 14, 0), solid(rgb(150, 156, 170)));
  part(cv, b, rbox(x + 3.5, y + 13.2, x + 12.5, y + 14.6, 0.6), solid(rgb(150, 156, 170)));
  part(cv, b, rbox(x + 1.2, y + 2, x + 14.8, y + 11.6, 1.2), solid(rgb(70, 76, 92)));
  fill(cv, b, rbox(x + 2.8, y + 3.5, x + 13.2, y + 10.1, 0.3), vgrad(SKY_HI, SKY_LO, y + 3.5, y + 10));
  // Corner marks of the picture's size.
  fill(cv, b,
       stroke({{{x + 4.2, y + 6.6}, {x + 4.2, y + 4.9}, {x + 5.9, y + 4.9}},
               {{x + 11.8, y + 7}, {x + 11.8, y + 8.7}, {x + 10.1, y + 8.7}}},
              0.5),
       solid(rgb(255, 255, 255)));
}

void icon_music(canvas &cv, double x, double y) {
  box b = cell(x, y);
  auto head = [](double cx, double cy) {
    return [=](double px, double py) {
      // Rotates the point by about 30 degrees, 0.87 and 0.5 being its cosine and sine.
      double u = (px - cx) * 0.87 + (py - cy) * 0.5, v = -(px - cx) * 0.5 + (py - cy) * 0.87;
      // An ellipse scaled by its short radius, which is close to a true distance only across the
      // short axis. Along the long axis it reads low, so the ink rim is somewhat wider there,
      // about 1.5 pixels instead of 1.1.
      return (std::hypot(u / 2.6, v / 1.9) - 1) * 1.9;
    };
  };
  // Heads, stems and beam are joined into one field before part is called, so the ink runs round
  // the whole note and not across its joints.
  sdf note = unite(head(x + 4.4, y + 12.3), head(x + 11.6, y + 10.8));
  note =
      unite(note, stroke({{{x + 6.5, y + 12}, {x + 6.5, y + 3.6}}, {{x + 13.7, y + 10.5}, {x + 13.7, y + 2.1}}}, 0.7));
  note = unite(note, polygon({{x + 5.8, y + 3.2}, {x + 14.4, y + 1.4}, {x + 14.4, y + 4.4}, {x + 5.8, y + 6.2}}));
  part(cv, b, note, gold(y + 1, y + 15));
}

void icon_effects(canvas &cv, double x, double y) {
  box b = cell(x, y);
  part(cv, b,
       polygon({{x + 1.2, y + 5.6},
                {x + 4.2, y + 5.6},
                {x + 8.2, y + 2},
                {x + 8.2, y + 14},
                {x + 4.2, y + 10.4},
                {x + 1.2, y + 10.4}}),
       gold(y + 2, y + 14));
  for (double r : {3.4, 6.2}) {
    sdf wave = [=](double px, double py) {
      double d = std::fabs(std::hypot(px - (x + 8.2), py - (y + 8)) - r) - 0.6;
      // Keeps only what lies right of x + 9.6, turning the full ring into an arc that opens from
      // the speaker.
      return std::max(d, (x + 9.6) - px);
    };
    part(cv, b, wave, solid(rgb(255, 236, 160)), 0.9);
  }
}

void icon_speech(canvas &cv, double x, double y) {
  box b = cell(x, y);
  // Joining the tail to the bubble first keeps ink from being drawn between them.
  sdf bubble = unite(rbox(x + 1.2, y + 1.8, x + 14.8, y + 10.8, 3.4),
                     polygon({{x + 3.6, y + 9}, {x + 8.2, y + 9}, {x + 2.8, y + 14.6}}));
  part(cv, b, bubble, vgrad(rgb(255, 255, 255), rgb(200, 214, 236), y + 2, y + 14));
  for (int i = 0; i < 3; i++) fill(cv, b, circle(x + 4.9 + i * 3.1, y + 6.3, 1.05), solid(INK));
}

// The touch pads: a translucent base with an opaque cross, or four buttons.
void pad_base(canvas &cv, box b, double cx, double cy) {
  // The radius of 89 and its fade stay inside the pad's 183 pixel square, whose half side is 91.5.
  fill(cv, b, circle(cx, cy, 89), solid(rgb(10, 14, 28, 0.45)), 0.8);
  fill(cv, b, ring(circle(cx, cy, 87.5), 2.4), solid(rgb(200, 210, 235, 0.9)));
}

void pad_move(canvas &cv) {
  box b{0, 200, 183, 383};
  double cx = 91.5, cy = 291.5;
  pad_base(cv, b, cx, cy);
  sdf cross = unite(rbox(cx - 19, cy - 62, cx + 19, cy + 62, 7), rbox(cx - 62, cy - 19, cx + 62, cy + 19, 7));
  // Grown by 1.5 and moved 3 pixels down, the shadow shows mainly below the cross that is drawn
  // over it.
  fill(cv, b, shift(grow(cross, 1.5), 0, 3), solid(rgb(0, 0, 0, 0.5)), 1.5);
  part(cv, b, cross, vgrad(rgb(236, 240, 250), rgb(150, 160, 186), cy - 62, cy + 62), 2.0);
  fill(cv, b, circle(cx, cy, 8), solid(rgb(120, 130, 156)));
  for (int i = 0; i < 4; i++) {
    double c = std::cos(i * PI / 2), s = std::sin(i * PI / 2);
    // Rotates a point by quarter turns about the pad's centre, so one arrow pointing right becomes
    // those pointing down, left and up. The corners are computed at once, so capturing by
    // reference is enough.
    auto at = [&](double u, double v) { return pt{cx + u * c - v * s, cy + u * s + v * c}; };
    part(cv, b, polygon({at(52, 0), at(36, -11), at(36, 11)}), solid(rgb(60, 70, 100)), 0.01);
  }
}

void pad_action(canvas &cv) {
  box b{183, 200, 366, 383};
  double cx = 274.5, cy = 291.5;
  pad_base(cv, b, cx, cy);
  // Bottom, right, left, top: one hue each, so each button is told apart.
  const rgba hues[4][2] = {{rgb(150, 236, 228), rgb(20, 128, 130)},
                           {rgb(255, 200, 140), rgb(200, 96, 20)},
                           {rgb(236, 170, 236), rgb(130, 50, 150)},
                           {rgb(240, 240, 250), rgb(130, 140, 170)}};
  // Offsets from the pad's centre, in the same order as hues. Neighbouring centres are about 62
  // apart and two rimmed radii take 52, so the buttons do not touch.
  const pt at[4] = {{0, 44}, {44, 0}, {-44, 0}, {0, -44}};
  for (int i = 0; i < 4; i++) {
    double x = cx + at[i].x, y = cy + at[i].y;
    fill(cv, b, circle(x, y + 3, 25), solid(rgb(0, 0, 0, 0.5)), 1.5);
    part(cv, b, circle(x, y, 24), vgrad(hues[i][0], hues[i][1], y - 24, y + 24), 2.0);
    // A circle minus one shifted down and to the right leaves a crescent of light at the upper
    // left.
    fill(cv, b, cut(circle(x - 6, y - 8, 12), circle(x - 2, y - 3, 12)), solid(rgb(255, 255, 255, 0.45)));
  }
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: orv_mkuiimage <out.png>\n");
    return 2;
  }
  canvas cv;
  logo(cv);
  badge(cv, 0, 120, true);
  badge(cv, 120, 100, false);
  icon(cv);
  void (*const menu[])(canvas &, double, double) = {icon_load, icon_newchar, icon_options, icon_exit};
  // The table's order sets the cells: the first icon is at x 288 and the last at 336, so
  // reordering the table moves icons within the image.
  for (int i = 0; i < 4; i++) menu[i](cv, 288 + 16 * i, 160);
  void (*const options[])(canvas &, double, double) = {icon_language, icon_resolution, icon_music, icon_effects,
                                                       icon_speech};
  for (int r = 0; r < 5; r++) options[r](cv, 288 + 16 * r, 176);
  pad_move(cv);
  pad_action(cv);

  std::vector<uint8_t> out(W * H * 4);
  for (int i = 0; i < W * H; i++) {
    const double *p = &cv.px[i * 4];
    double a = p[3];
    uint8_t *o = &out[i * 4];
    o[3] = uint8_t(std::lround(std::clamp(a, 0.0, 1.0) * 255));
    // PNG stores colour not multiplied by alpha, so it is divided out again: half-covered white
    // holds 0.5 and 0.5 and becomes 255 with alpha 128. Pixels whose alpha rounds to 0 get black,
    // which also avoids dividing by zero.
    for (int c = 0; c < 3; c++) o[c] = o[3] ? uint8_t(std::lround(std::clamp(p[c] / a, 0.0, 1.0) * 255)) : 0;
  }
  // stbi_write_png returns 0 on failure; the last argument is the length of a row in bytes.
  if (!stbi_write_png(argv[1], W, H, 4, out.data(), W * 4)) {
    fprintf(stderr, "orv_mkuiimage: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
