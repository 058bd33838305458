// Writes the starting corpus of every harness into DIR/<harness>/, made by
// the project's own builders (the demo game, the script assembler, the
// protocol's writers, the state writer), so that the fuzzers begin from
// inputs that get past the first checks of each reader.
//
//   orv_fuzz_seeds DIR
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fuzz.h"
#include "inflate.h"
#include "platform.h"
#include "proto.h"
#include "qgf_writer.h"
#include "rle.h"
#include "script_asm.h"
#include "state.h"
#include "test_platform.h"
#include "world.h"
#include "yarv.h"

namespace fs = std::filesystem;

namespace {

std::string root;

// Writes one seed as root/harness/seedN. The directory is made first because ofstream creates
// none, and a repeated number overwrites the earlier seed, so callers keep the numbers within one
// harness apart.
void put(const std::string &harness, int n, std::span<const uint8_t> b) {
  fs::create_directories(root + "/" + harness);
  std::ofstream(root + "/" + harness + "/seed" + std::to_string(n), std::ios::binary)
      .write(reinterpret_cast<const char *>(b.data()), (std::streamsize)b.size());
}
// Takes the length from the string, not from a terminator, so a zero byte inside survives; the
// first translate seed begins with one.
void put(const std::string &harness, int n, const std::string &s) {
  put(harness, n, std::span<const uint8_t>(reinterpret_cast<const uint8_t *>(s.data()), s.size()));
}
bytes with_lead(uint8_t lead, std::span<const uint8_t> b) {
  bytes out{lead};
  out.insert(out.end(), b.begin(), b.end());
  return out;
}

// Seeds are numbered by asset index. A map asset is written twice for the map harness: inflated
// under lead byte 0, and as stored under lead byte 1 with 1000 added, so asset 3 gives seed3 and
// seed1003.
void game_seeds(const gf::builder &g) {
  put("gamefile", 0, g.directory());
  gf::builder copy = g;
  for (size_t h = 0; h < g.num_assets(); h++) {
    const gf::asset &a = copy.asset_at((int)h);
    bytes source = a.stored;
    if (a.compressed) {
      std::vector<uint8_t> out;
      // An asset that does not inflate gives no seed at all, and the loop goes on to the next.
      if (!core_inflate(a.stored.data(), a.stored.size(), out)) continue;
      source = out;
    }
    put("asset", (int)h, with_lead((uint8_t)h, source));
    if (a.map) {
      put("map", (int)h, with_lead(0, source));
      put("map", 1000 + (int)h, with_lead(1, a.stored));
    }
  }
}

// Needs the loaded world: it adds two users and gives the first an item before anything is
// written, so that the blobs and the save have users to describe.
void state_seeds() {
  uint8_t hash[32] = {1};
  int32_t u = user_add("Ann", hash, nullptr, nullptr);
  user_add("Bob", hash, nullptr, nullptr);
  if (u >= 0) entity_add_item(&world.user[(size_t)u]->ent, 3, 2);
  std::vector<uint8_t> blob;
  for (int mode = 0; mode < 2; mode++)
    if (state_serialize(mode, mode ? 0 : -1, blob)) put("state", mode, blob);
  // The state writer takes a path, so the save passes through a temporary file; the process id
  // keeps two runs at once apart.
  std::string path = fs::temp_directory_path() / ("orv-seed-" + std::to_string(getpid()));
  if (state_write_save(path.c_str(), nullptr, 0, 0)) {
    std::ifstream f(path, std::ios::binary);
    put("save", 0, std::string(std::istreambuf_iterator<char>(f), {}));
  }
  fs::remove(path);
}

void proto_seeds() {
  int n = 0;
  put("proto", n++, net_hello());
  uint8_t header[64] = {};
  put("proto", n++, net_hello_reply(std::span<const uint8_t, 64>(header), 12345));
  net_login_t login;
  login.name = "Ann";
  // net_login_parse refuses a hash whose first 8 bytes are zero, so one of them is set.
  login.hash[0] = 1;
  put("proto", n++, net_login_build(login));
  login.type = NET_REGISTER;
  // Two options and five attributes are the counts the harness gives net_login_parse, so all seven
  // values are read back.
  login.opts = {1, 2};
  login.attrs = {3, 4, 5, 6, 7};
  put("proto", n++, net_login_build(login));
  put("proto", n++, net_refused(1));
  put("proto", n++, net_session(net_session_t{.size = 99}));
  uint8_t token[NET_TOKEN_SIZE] = {1, 2, 3, 4, 5, 6, 7, 8};
  put("proto", n++, udp_hello(std::span<const uint8_t, NET_TOKEN_SIZE>(token)));
  const uint8_t text[] = {'h', 'i', '!', 0, 1};
  for (int type = NET_UPDATE; type <= NET_ITEMS; type++) {
    net_msg_t m;
    m.type = type;
    m.user = 1;
    m.map = 2;
    // Equal to the five bytes of text, so net_map_collect takes the NET_MAPDATA seed as a whole
    // map at once.
    m.total = 5;
    m.data = text;
    m.name = "Ann";
    m.opts = {1, 2};
    // An update runs through sub -1 (keep-alive) to 3, the other types run once: 5 + 9 = 14
    // messages, which follow the seven above as seeds 7 to 20.
    for (int sub = type == NET_UPDATE ? -1 : 0; sub < (type == NET_UPDATE ? 4 : 1); sub++) {
      m.sub = sub;
      std::vector<uint8_t> body;
      if (net_body(m, body)) put("proto", n++, net_message(type, body));
    }
  }
}

void yarv_seeds() {
  // The frames one queue sends, each led by its length, as another takes them.
  auto q = std::make_unique<yarv_t>();
  // Emptied so that the run holds just the frames sent below.
  test_xmits.clear();
  const uint8_t msg[] = {3 << 5 | 12, 0, 1, 0, 0, 0, 'h', 'i'};
  for (int i = 0; i < 20; i++) yarv_send(q.get(), msg, sizeof msg, nullptr);
  yarv_ack(q.get(), nullptr);
  bytes run;
  for (const std::vector<uint8_t> &f : test_xmits) {
    run.push_back((uint8_t)f.size());
    run.insert(run.end(), f.begin(), f.end());
  }
  put("yarv", 0, run);
  test_xmits.clear();
}

void small_seeds() {
  std::vector<uint16_t> values = {1, 1, 1, 1, 7, 8, 9, 9, 9, 0xFFFF, 0xFFFF, 3};
  std::vector<uint8_t> out(values.size() * 3 + 8);
  int len = 0;
  rle_encode(values.data(), (int)values.size(), out.data(), &len);
  out.resize((size_t)len);
  // Two lead bytes give the count, low byte first: 12 values become 12, 0, which the harness joins
  // as 12 | 0 << 8 = 12.
  put("rle", 0, with_lead((uint8_t)values.size(), with_lead(0, out)));

  // The first line is the path, the rest the document. Counted from zero, list.1.1.x leads through
  // the inner array and its object to "y".
  put("json", 0, "list.1.1.x\n{\"URL\":\"https://t.example/\",\"Headers\":[\"A: b\"],\"list\":[1,[2,{\"x\":\"y\"}]],\"n\":-1.5e3}");
  put("json", 1, "a.b.1\n{\"a\":{\"b\":[true,null,\"\\u00e9\\\"\"]}}");

  const char *scripts[] = {
      "PUSH8 3\nPUSH8 4\nADD\nEND",
      "l: PUSH8 1\nJZ e\nJMP l\ne: END",
      "PUSH16 100\nCALL delay\nEND",
      "PUSH8 2\nPUSH8 1\nCALL give\nEND",
  };
  int n = 0;
  for (const char *s : scripts) put("script", n++, sa::assemble(s));

  n = 0;
  for (const char *line : {"GET /status HTTP/1.0\r\n\r\n", "GET /users HTTP/1.0\r\n", "GET /user?u=Ann HTTP/1.0\r\n",
                           "GET /kick?u=Bob%20B HTTP/1.0\r\n", "GET /ban?u=Ann&x=1 HTTP/1.0\r\n",
                           "GET /denyip?u=127.0.0.3 HTTP/1.0\r\n", "GET /denied HTTP/1.0\r\n", "GET /regoff\r\n",
                           "GET /orv HTTP/1.0\r\n"})
    put("admin", n++, line);

  // Made with std::string(1, '\0') because a literal starting with a zero byte would end there.
  // The even byte selects the harness's configuration branch; the odd one below selects the reply
  // branch, where path "0" finds the text.
  put("translate", 0,
      std::string(1, '\0') +
          R"({"URL":"https://t.example/x?a={m}","Method":"POST","Param":"q={M}","Result":"data.text",)"
          R"("Headers":["Content-Type: text/plain","X: {f}{t}"],"CookieURL":"https://t.example/c","CAFile":"ca.pem"})");
  put("translate", 1, std::string(1, '\1') + R"(["Hallo \"Welt\" \u00e9\ud83d\ude00\n"])");
}

// A box and a frame inside an 8 x 8 page, in each transform.
void sprite_seeds() {
  std::vector<uint32_t> px;
  // The multiplier adds 4, 3 and 2 to the three colour bytes per pixel without a carry, so all 64
  // pixels differ; pixel 63 is 0xFFFCBD7E.
  for (uint32_t i = 0; i < 64; i++) px.push_back(0xFF000000 | i * 0x040302);
  bytes png = gf::png(8, 8, px);
  for (uint8_t t = 0; t < 6; t++) {
    bytes b;
    for (uint16_t v : {6, 5, 1, 2, 4, 3, 1, 1}) gf::put(b, v, 2);
    // The high four bits of the sixteenth byte carry the transform, which the harness reads as
    // data[15] >> 4. For t = 5 the byte is 0x50 and dy stays 1.
    b.back() |= (uint8_t)(t << 4);
    b.insert(b.end(), png.begin(), png.end());
    put("sprite", t, b);
  }
}

// Fonts: a bitmap font, a contour font with kerning, a ligature and a
// colour map, a collection of both and that collection gzipped.
void font_seeds() {
  qw::font bm;
  bm.family = 3;
  bm.baseline = bm.underline = 14;
  qw::glyph a;
  a.w = a.adv_x = 8;
  a.h = 16;
  a.refs = {qw::at(0, 4, bm.frag(qw::bitmap_art({"..##..", ".#..#.", "######", "#....#"})))};
  bm.glyphs['A'] = bm.glyphs[0] = a;
  qw::font ol;
  ol.ligatures = {"fi"};
  ol.colours = {0x80FF0000};
  qw::glyph g;
  g.w = 12;
  g.h = 16;
  g.adv_x = 11;
  g.refs = {qw::at(0, 0, ol.frag(qw::contour({qw::move(1, 12), qw::quad(10, 12, 5, 0), qw::line(1, 12)}))),
            qw::colour(0), qw::at(2, 2, ol.frag(qw::pixmap(3, 3, {0, 0xFE, 0xFF, 0, 0, 0, 0xFE, 0xFE, 0xFE}))),
            qw::at(1, 0, ol.frag(qw::kern_group({{'A', 'V', ol.kern({-1, 2, 2})}})))};
  ol.glyphs['A'] = ol.glyphs['V'] = ol.glyphs[0xF000] = g;
  bytes c = qw::collection({ol.build(), bm.build()});
  put("font", 0, bm.build());
  put("font", 1, ol.build());
  put("font", 2, c);
  put("font", 3, qw::gzip(c));
  put("uifont", 0, qw::gzip(bm.build()));
  put("uifont", 1, qw::gzip(c));
  // Not gzipped: the harness also reads its input directly as a font, and this seed serves that
  // route.
  put("uifont", 2, bm.build());
}

// The player's settings file as the player writes it, and a mapping file
// with a comment, two pads and a line SDL refuses.
void player_seeds() {
  put("config", 0,
      "{\r\n  \"lang\": \"de\",\r\n  \"res_w\": 800,\r\n  \"res_h\": 600,\r\n  \"musvol\": 64,\r\n"
      "  \"sfxvol\": 128,\r\n  \"spcvol\": 0,\r\n  \"gptres\": 8000\r\n}\r\n");
  put("config", 1, R"({"lang":"fr","res_w":-5,"res_h":99999999999,"musvol":"300","gptres":0})");
  put("mappings", 0,
      "# a comment\n"
      "03000000de2800000000000000000000,Orv Test Pad,a:b0,b:b1,x:b2,y:b3,leftx:a0,lefty:a1,start:b7,"
      "dpup:h0.1,platform:Linux,\n"
      "030000005e0400000000000000000000,Orv Pad 2,a:b1,b:b0,lefttrigger:a2,+righty:+a4,platform:Linux,\n"
      "not a mapping\n");
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2) return 2;
  root = argv[1];
  test_platform_reset();
  const gf::builder &g = fuzz_game();
  // Needs only the builder, so it can run before fuzz_load; state_seeds adds users to the world
  // and must come after it. When the load fails, the game seeds have already been written.
  game_seeds(g);
  if (!fuzz_load(g)) return 1;
  state_seeds();
  proto_seeds();
  yarv_seeds();
  small_seeds();
  sprite_seeds();
  font_seeds();
  player_seeds();
  world_free();
  return 0;
}
