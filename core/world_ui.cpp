// The presentation sections, decoded inline into the world record: UI theme,
// title, HUD, HUD values, alerts and credits. Each overwrites the settings it
// holds; HUD entries and credit names add up across game files.
#include <algorithm>

#include "files.h"
#include "world.h"

namespace {

constexpr const char CREDIT_LETTERS[] = "gcdafmsvtp";
constexpr size_t HUD_MAX = 32;

// Fields in layout order. A section cut short is read only as far as its
// body goes: the first field it does not hold whole ends the section, and
// every field from there keeps the value it had.
struct fields {
  rd_t r;
  int f;

  bool fits(size_t n) {
    if (r.has(n)) return true;
    r.skip(n);
    return false;
  }
  void skip(size_t n) { r.skip(n); }
  void u8(uint8_t &v) {
    if (fits(1)) v = r.u8();
  }
  void i16(int16_t &v) {
    if (fits(2)) v = r.i16();
  }
  void u16(int32_t &v) {
    if (fits(2)) v = r.u16();
  }
  void u32(uint32_t &v) {
    if (fits(4)) v = r.u32();
  }
  void spr(world_sprref_t &v) {
    if (fits(3)) v = world_ref_sprcat(r, f);
  }
  void font(world_fontref_t &v) {
    if (fits(5)) v = world_ref_font(r, f);
  }
  void asset(int32_t &v, const std::vector<world_asset_t> &list) {
    if (fits(3)) v = world_ref_asset(r, f, list);
  }
  // A count byte; false when the section ends before it.
  bool count(size_t &n) {
    if (!fits(1)) return false;
    n = r.u8();
    return true;
  }
};

void sort_names(std::vector<const char *> &list) {
  std::stable_sort(list.begin(), list.end(), [](const char *a, const char *b) { return files_cmp(a, b) < 0; });
}

}  // namespace

void world_read_ui(int f, rd_t body) {
  fields in{body, f};
  size_t n;
  if (!in.count(n)) return;
  for (size_t i = 0; i < n; i++) i < 10 ? in.u32(world.colour[i]) : in.skip(4);
  if (!in.count(n)) return;
  for (size_t i = 0; i < n; i++)
    if (i < 6) {
      in.font(world.uifont[i]);
      in.i16(world.fontoff[i]);
    } else {
      in.skip(7);
    }
  if (!in.count(n)) return;
  std::fill(std::begin(world.uisound), std::end(world.uisound), -1);
  for (size_t i = 0; i < n; i++) i < 3 ? in.asset(world.uisound[i], world.sound) : in.skip(3);
  for (world_sprref_t &s : world.theme) in.spr(s);
}

void world_read_title(int f, rd_t body) {
  if (body.size < 3) {
    world.intro = -1;
  } else {
    rd_t r = body;
    world.intro = world_ref_cutscene(r, f);
  }
  if (body.size < 4) {
    world.charworld = 0;
    return;
  }
  world.charworld = 1;
  fields in{body, f};
  in.skip(3);
  in.asset(world.titlemusic, world.music);
  in.asset(world.titlemovie, world.movie);
  in.spr(world.titlebg);
  size_t n;
  if (!in.count(n)) return;
  for (world_layer_t &l : world.layer) l.image.idx = WORLD_NOSPR;
  for (size_t i = 0; i < n; i++) {
    if (i >= 16) {
      in.skip(9);
      continue;
    }
    world_layer_t &l = world.layer[i];
    in.i16(l.dx);
    in.i16(l.dy);
    in.u16(l.interval);
    in.spr(l.image);
  }
  in.spr(world.titlelogo);
  in.u8(world.titleflags);
  in.u32(world.colour[10]);
  in.u32(world.colour[11]);
  in.font(world.uifont[6]);
  if (in.fits(3)) world.weblink = world_str(f, in.r.u24());
  in.i16(world.fontoff[6]);
  in.font(world.uifont[7]);
  if (!in.count(n)) return;
  for (size_t i = 0; i < n; i++) {
    if (i >= 5) {
      in.skip(13);
      continue;
    }
    in.u32(world.colour[12 + i]);
    for (world_sprref_t &s : world.button[i]) in.spr(s);
  }
  in.u32(world.colour[17]);
  in.u32(world.colour[18]);
}

void world_read_hud(int f, rd_t body) {
  fields in{body, f};
  for (int i = 0; i < 4; i++) in.spr(world.hudspr[i]);
  for (int i = 0; i < 8; i++) in.u8(world.hudbyte[i]);
  for (int i = 4; i < 8; i++) in.spr(world.hudspr[i]);
  for (int i = 8; i < 12; i++) in.u8(world.hudbyte[i]);
  in.font(world.uifont[8]);
  for (int i = 8; i < 11; i++) in.spr(world.hudspr[i]);
  world.hudbyte[0] = std::min<uint8_t>(world.hudbyte[0], 32);
  size_t e;
  if (!in.count(e)) return;
  // Entries of every game file add up, to the 32 the HUD lays out; only
  // whole entries are taken.
  e = std::min(e, HUD_MAX - std::min(HUD_MAX, world.hud.size()));
  for (size_t i = 0; i < e && in.r.has(17); i++) {
    world_hudent_t h;
    h.kind = in.r.u8();
    h.x = in.r.u16();
    h.y = in.r.u16();
    h.valattr = world_ref_attr(in.r, f);
    h.maxattr = world_ref_attr(in.r, f);
    h.bar = world_ref_sprcat(in.r, f);
    h.bg = world_ref_sprcat(in.r, f);
    world.hud.push_back(h);
  }
}

void world_read_hudval(int, rd_t body) {
  size_t n = std::min<size_t>(body.size, 128) / 2;
  for (size_t i = 0; i < n; i++) world.hudval[i] = body.u16();
}

void world_read_alert(int f, rd_t body) {
  fields in{body, f};
  in.font(world.uifont[9]);
  for (int32_t &t : world.alerttime) in.u16(t);
  size_t a;
  if (!in.count(a)) return;
  // The count is of the alerts the body holds whole, at most 16.
  int32_t n = 0;
  for (size_t i = 0; i < a && i < 16 && in.r.has(10); i++, n++) {
    world_alert_t &al = world.alert[i];
    al.colour = in.r.u32();
    al.sound = world_ref_asset(in.r, f, world.sound);
    al.text = world_ref_num(in.r);
  }
  world.numalert = n;
}

void world_read_credits(int f, rd_t body) {
  fields in{body, f};
  in.asset(world.credmusic, world.music);
  in.spr(world.credbg);
  in.u32(world.colour[19]);
  in.font(world.uifont[10]);
  in.u32(world.colour[20]);
  in.font(world.uifont[11]);
  rd_t &r = in.r;
  bool added = false;
  while (r.left() > 0) {
    uint8_t letter = r.u8();
    size_t n = r.u16();
    n = std::min(n, r.left() / 3);
    // A NUL letter is none of the ten, though strchr would find it.
    const char *at = letter ? strchr(CREDIT_LETTERS, letter) : nullptr;
    if (!at) {
      r.skip(n * 3);
      continue;
    }
    std::vector<const char *> &list = world.credits[at - CREDIT_LETTERS];
    for (size_t i = 0; i < n; i++)
      // A name that does not resolve is no name.
      if (const char *s = world_str(f, r.u24())) {
        list.push_back(s);
        added = true;
      }
    sort_names(list);
  }
  if (!added) {
    world.credmusic = -1;
    world.credbg.idx = WORLD_NOSPR;
  }
}
