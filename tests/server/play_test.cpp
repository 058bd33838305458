// Play against the real orvs on a 4 x 4 grid of linked maps, with simulated
// players on their own loopback addresses: moves reach exactly the users on
// the maps around, map requests return whole maps, chat reaches those in
// reach, quests follow their holder rules, user info and items have their
// layouts, denied addresses are ignored, silent users are kept alive and
// then logged out.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>

#include "client.h"
#include "game.h"
#include "harness.h"
#include "identity.h"
#include "inflate.h"
#include "map.h"
#include "play_client.h"
#include "reader.h"
#include "services.h"
#include "state.h"
#include "test_platform.h"
#include "tmpdir.h"
#include "world.h"

namespace {

constexpr int GRID = 4;
constexpr int BIG = GRID * GRID;  // the map "big"
constexpr int id(int x, int y) { return y * GRID + x; }

struct Play : ::testing::Test {
  tmpdir dir;
  orvs_proc srv;
  std::string path;
  std::vector<std::unique_ptr<play_client>> users;  // by user index

  void SetUp() override {
    ASSERT_FALSE(test_identity().dir.empty()) << "openssl could not make the test identity";
    test_platform_reset();
    world_free();
    gf::builder g = server_game({.grid = GRID});
    path = write_game(g, dir / "game.orv");
    // The same world in process, for tile sizes and the stored map assets.
    memcpy(&world.header, g.hdr, 64);
    ASSERT_EQ(world_load(path.c_str()), 1);
    map_init_geom();
  }
  void TearDown() override {
    users.clear();
    world_free();
  }
  void start(std::vector<std::string> extra = {}) { ASSERT_TRUE(srv.start(path, extra)); }
  // Registers the next user from its own address (127.0.0.<index + 2>).
  play_client &join(const std::string &name, const char lang[2] = "en") {
    play_opts o;
    std::string from = "127.0.0." + std::to_string(users.size() + 2);
    o.from = from.c_str();
    memcpy(o.lang, lang, 2);
    users.push_back(std::make_unique<play_client>());
    EXPECT_TRUE(users.back()->join(srv.port, name, o)) << name;
    return *users.back();
  }
  // Puts user u in the middle of tile (col, row) of map m and lets the
  // relays of that move arrive.
  void place(int u, int m, int col = 5, int row = 5) {
    users[(size_t)u]->send(NET_MOVE, play_move(m, (uint16_t)(col * world.tilew + world.tilew / 2),
                                               (uint16_t)(row * world.tileh + world.tileh / 2), 0));
  }
  void settle() {
    for (auto &c : users) c->pump(300);
  }
};

// The sender index of a relayed message (the i32 after the word, or after a
// NET_UPDATE subtype).
int32_t sender(const play_msg &m) { return rd_t(m.msg.data() + (m.type() == NET_UPDATE ? 3 : 2), 4).i32(); }

std::vector<int32_t> moves_from(const play_client &c, int32_t u) {
  std::vector<int32_t> maps;
  for (const play_msg &m : c.all(NET_UPDATE, NET_UPD_MOVE))
    if (sender(m) == u) maps.push_back(rd_t(m.msg.data() + 7, 4).i32());
  return maps;
}

TEST_F(Play, MovesReachTheUsersOnTheMapsAround) {
  start();
  // 0 moves on (1, 1); 1-3 stand around it, 4 and 5 do not.
  const int at[] = {id(1, 1), id(1, 2), id(2, 2), id(1, 1), id(3, 3), BIG};
  const char *names[] = {"mover", "south", "corner", "same", "far", "big"};
  for (int u = 0; u < 6; u++) join(names[u]);
  for (int u = 0; u < 6; u++) place(u, at[u]);
  settle();
  for (auto &c : users) c->forget();
  play_client &mover = *users[0];
  // A map the game lacks and a direction past the eight are dropped.
  mover.send(NET_MOVE, play_move(BIG + 1, 1, 1, 0));
  mover.send(NET_MOVE, play_move(-1, 1, 1, 0));
  mover.send(NET_MOVE, play_move(id(1, 1), 1, 1, 8));
  bytes_t cut = play_move(id(1, 1), 1, 1, 0);
  cut.pop_back();
  mover.send(NET_MOVE, cut);  // a byte short
  mover.send(NET_MOVE, play_move(id(1, 1), 300, 301, 7));
  for (int u : {1, 2, 3}) {
    auto m = users[(size_t)u]->next(NET_UPDATE, 3000, NET_UPD_MOVE);
    while (m && sender(*m) != 0) m = users[(size_t)u]->next(NET_UPDATE, 3000, NET_UPD_MOVE);
    ASSERT_TRUE(m) << names[u];
    bytes_t body = {NET_UPD_MOVE, 0, 0, 0, 0};
    bytes_t move = play_move(id(1, 1), 300, 301, 7);
    body.insert(body.end(), move.begin(), move.end());
    EXPECT_EQ(m->msg, net_message(NET_UPDATE, body)) << names[u];
  }
  settle();
  for (int u : {1, 2, 3}) EXPECT_EQ(moves_from(*users[(size_t)u], 0), std::vector<int32_t>{id(1, 1)}) << names[u];
  for (int u : {4, 5}) EXPECT_TRUE(moves_from(*users[(size_t)u], 0).empty()) << names[u];
  // The mover sees the moves of those around it, and not its own.
  place(1, at[1]);
  place(4, at[4]);
  settle();
  EXPECT_EQ(moves_from(mover, 1), std::vector<int32_t>{id(1, 2)});
  EXPECT_TRUE(moves_from(mover, 4).empty());
  EXPECT_TRUE(moves_from(mover, 0).empty());
  // Leaving tells those around.
  mover.send(NET_LEAVE, {});
  auto left = users[3]->next(NET_UPDATE, 3000, NET_UPD_LEAVE);
  ASSERT_TRUE(left);
  EXPECT_EQ(left->msg, (bytes_t{(uint8_t)net_word(5, NET_UPDATE), (uint8_t)(net_word(5, NET_UPDATE) >> 8), 1, 0, 0, 0, 0}));
  EXPECT_FALSE(users[4]->next(NET_UPDATE, 300, NET_UPD_LEAVE));
}

TEST_F(Play, MapRequestsReturnWholeMaps) {
  start();
  play_client &c = join("reader");
  for (int m : {-1, BIG + 1}) c.send(NET_MAPREQ, play_i32(m));  // not answered
  c.send(NET_MAPREQ, {1, 0, 0});                                 // cut short
  for (int m : {id(2, 1), BIG}) c.send(NET_MAPREQ, play_i32(m));
  net_mapbuf_t buf;
  std::vector<std::pair<int, bytes_t>> maps;
  std::vector<size_t> pieces;
  while (maps.size() < 2) {
    auto p = c.next(NET_MAPDATA, 5000);
    ASSERT_TRUE(p) << "after " << maps.size() << " maps";
    net_msg_t piece;
    ASSERT_TRUE(net_parse(p->msg, 0, piece));
    pieces.push_back(piece.data.size());
    bytes_t whole;
    if (net_map_collect(buf, world.nummap, piece, whole)) maps.emplace_back(piece.map, whole);
  }
  ASSERT_EQ(maps[0].first, id(2, 1));
  ASSERT_EQ(maps[1].first, BIG);
  EXPECT_EQ(maps[0].second, server_map_read(id(2, 1)));
  EXPECT_EQ(maps[1].second, server_map_read(BIG));
  EXPECT_GT(maps[1].second.size(), 16 * NET_PIECE_MAX) << "the big map must take more than 16 pieces";
  size_t big_pieces = (maps[1].second.size() + NET_PIECE_MAX - 1) / NET_PIECE_MAX;
  EXPECT_EQ(pieces.size(), 1 + big_pieces);
  EXPECT_FALSE(c.next(NET_MAPDATA, 300));
}

TEST_F(Play, ChatReachesThoseInReach) {
  start();
  join("talker");
  join("near");
  join("far");
  join("other", "de");  // another language, no translator: relayed as it is
  place(0, id(1, 1), 5, 5);
  place(1, id(1, 1), 7, 7);  // distance squared 8
  place(2, id(1, 1), 8, 5);  // 3 tiles
  place(3, id(0, 1), 15, 5);  // across the west edge: 6 tiles ...
  place(3, id(1, 1), 4, 5);   // ... then next to the talker
  settle();
  auto chat = [](const std::string &text) {
    bytes_t b = {0, 0, 0, 0};
    b.insert(b.end(), text.begin(), text.end());
    return b;
  };
  users[0]->send(NET_CHAT, chat("hello"));
  users[0]->send(NET_CHAT, chat("\"as it is"));
  users[0]->send(NET_CHAT, {9, 9, 9, 9});  // no text: dropped
  users[0]->send(NET_CHAT, chat("\""));    // nothing left once the quote goes
  for (int u : {1, 3}) {
    for (const char *want : {"hello", "as it is"}) {
      auto m = users[(size_t)u]->next(NET_CHAT);
      ASSERT_TRUE(m) << u << " " << want;
      bytes_t body = chat(want);
      body[0] = 0;  // the sender field holds the sender, 0
      EXPECT_EQ(m->msg, net_message(NET_CHAT, body)) << u;
    }
    EXPECT_FALSE(users[(size_t)u]->next(NET_CHAT, 300)) << u;
  }
  EXPECT_TRUE(users[2]->all(NET_CHAT).empty());
  EXPECT_TRUE(users[0]->all(NET_CHAT).empty());
  // Voice goes to the same players, whole, with the sender field set.
  bytes_t voice = {7, 7, 7, 7, 8, 1, 0x10, 0x20};
  users[0]->send(NET_VOICE, voice);
  auto v = users[1]->next(NET_VOICE);
  ASSERT_TRUE(v);
  voice[0] = 0;
  voice[1] = voice[2] = voice[3] = 0;
  EXPECT_EQ(v->msg, net_message(NET_VOICE, voice));
  EXPECT_FALSE(users[2]->next(NET_VOICE, 300));
}

TEST_F(Play, QuestHolderRules) {
  start({"-s", dir / "state.sav", "-S", "0"});
  join("first");
  join("second");
  auto quest = [](int q, int v) {
    bytes_t b = play_i32(q);
    b.push_back((uint8_t)v);
    return b;
  };
  auto echo = [&](int u) -> std::optional<bytes_t> {
    auto m = users[(size_t)u]->next(NET_QUEST, 1000);
    if (!m) return std::nullopt;
    return bytes_t(m->msg.begin() + 2, m->msg.end());
  };
  const int CROWN = 0;
  // The saves of the two log-ins come first.
  ASSERT_TRUE(srv.wait_output("player 'second' logged in."));
  ASSERT_TRUE(srv.wait_output("saving world state", 5000, srv.output().find("player 'second' logged in.")));
  size_t mark = srv.output().size();
  users[0]->send(NET_QUEST, quest(CROWN, 0));
  users[1]->send(NET_QUEST, quest(CROWN, 0));
  EXPECT_EQ(echo(0), quest(CROWN, 0));
  EXPECT_EQ(echo(1), quest(CROWN, 0));
  // The first completion takes the global quest: the other is told and
  // loses it.
  users[0]->send(NET_QUEST, quest(CROWN, 1));
  EXPECT_EQ(echo(0), quest(CROWN, 1));
  EXPECT_EQ(echo(1), quest(CROWN, 2));
  // Once held, a global quest is ignored, taken or completed.
  users[1]->send(NET_QUEST, quest(CROWN, 1));
  users[1]->send(NET_QUEST, quest(CROWN, 0));
  EXPECT_EQ(echo(1), std::nullopt);
  // Other quests: only 0 and 1 come from a player; unknown quests are ignored.
  users[1]->send(NET_QUEST, quest(QUEST_HERB, 2));
  users[1]->send(NET_QUEST, quest(QUEST_HERB, 255));
  users[1]->send(NET_QUEST, quest(7, 1));
  users[1]->send(NET_QUEST, quest(-1, 1));
  users[1]->send(NET_QUEST, play_i32(QUEST_HERB));  // no value
  users[1]->send(NET_QUEST, quest(QUEST_HERB, 1));
  EXPECT_EQ(echo(1), quest(QUEST_HERB, 1));
  EXPECT_EQ(echo(1), std::nullopt);
  // Repeats change nothing and are not saved; the changes are saved
  // together, at most once a second.
  for (int i = 0; i < 20; i++) users[1]->send(NET_QUEST, quest(QUEST_HERB, 1));
  for (int i = 0; i < 20; i++) ASSERT_EQ(echo(1), quest(QUEST_HERB, 1)) << i;
  users[0]->pump(2500);
  std::string out = srv.output().substr(mark);
  size_t saves = 0;
  for (size_t at = 0; (at = out.find("saving world state", at)) != std::string::npos; at++) saves++;
  EXPECT_GE(saves, 1u) << out;
  EXPECT_LE(saves, 3u) << out;  // four changes within well under three seconds
}

TEST_F(Play, UserInfoAndItems) {
  start();
  join("asker");
  join("shown");
  users[0]->send(NET_USERINFO, play_i32(1));
  for (int t : {-1, 2, 99}) users[0]->send(NET_USERINFO, play_i32(t));  // nobody: no answer
  auto info = users[0]->next(NET_UPDATE, 3000, NET_UPD_USERINFO);
  ASSERT_TRUE(info);
  // subtype, user, the option of each of the two categories, 32 equipment
  // values, the name with its NUL.
  ASSERT_EQ(info->msg.size(), 2 + 1 + 4 + 2 * 4 + 32 * 2 + 6u);
  rd_t r(info->msg.data() + 3, info->msg.size() - 3);
  EXPECT_EQ(r.i32(), 1);
  EXPECT_EQ(r.i32(), 1 << 8);
  EXPECT_EQ(r.i32(), 0);
  r.skip(64);
  EXPECT_EQ(std::string((const char *)info->msg.data() + 3 + r.pos), "shown");
  EXPECT_EQ(info->msg.back(), 0);
  EXPECT_FALSE(users[0]->next(NET_UPDATE, 300, NET_UPD_USERINFO));

  users[0]->send(NET_ITEMS, play_i32(-1));
  auto items = users[0]->next(NET_UPDATE, 3000, NET_UPD_ITEMS);
  ASSERT_TRUE(items);
  EXPECT_EQ(rd_t(items->msg.data() + 3, 4).i32(), 0);
  bytes_t raw;
  ASSERT_TRUE(core_inflate(items->msg.data() + 7, items->msg.size() - 7, raw, 1 << 16));
  // The mage's starting object: one entry of quantity and object.
  rd_t p(raw.data(), raw.size());
  ASSERT_EQ(p.u16(), 1);
  EXPECT_EQ(p.i32(), 1);
  EXPECT_EQ(p.u16(), 2);
  EXPECT_EQ(raw.size(), 8u);
  for (int t : {2, 99, -2}) users[0]->send(NET_ITEMS, play_i32(t));
  EXPECT_FALSE(users[0]->next(NET_UPDATE, 300, NET_UPD_ITEMS));
}

TEST_F(Play, DatagramsFromDeniedAddressesAreIgnored) {
  // A state whose deny list holds 127.0.0.9; -vvv logs every datagram taken.
  state_deny_t d;
  d.family = AF_INET;
  inet_pton(AF_INET, "127.0.0.9", d.addr);
  world.deny.push_back(d);
  std::string state = dir / "state.sav";
  ASSERT_EQ(state_write_save(state.c_str(), nullptr, 0, 0), 1);
  start({"-vvv", "-s", state});
  auto dgram_from = [&](const char *from) {
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    inet_pton(AF_INET, from, &a.sin_addr);
    EXPECT_EQ(bind(fd, (sockaddr *)&a, sizeof a), 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons((uint16_t)srv.port);
    inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    uint8_t junk[20] = {1, 2, 3};
    EXPECT_EQ(sendto(fd, junk, sizeof junk, 0, (sockaddr *)&to, sizeof to), (ssize_t)sizeof junk);
    close(fd);
  };
  size_t mark = srv.output().size();
  dgram_from("127.0.0.9");
  dgram_from("127.0.0.10");
  ASSERT_TRUE(srv.wait_output("udp message from [127.0.0.10]", 5000, mark));
  EXPECT_EQ(srv.output().find("[127.0.0.9]", mark), std::string::npos) << srv.output().substr(mark);
}

TEST_F(Play, SilentUsersAreKeptAliveThenLoggedOut) {
  start({"-v"});
  join("silent").mute = true;  // not even its queue answers
  join("talking");
  // Both stand on map 0. Silent for more than 5 seconds: empty updates,
  // about one a second.
  auto keep = users[0]->next(NET_UPDATE, 8000, PLAY_KEEPALIVE);
  ASSERT_TRUE(keep);
  EXPECT_EQ(keep->msg, net_message(NET_UPDATE, bytes_t{}));
  users[1]->send(NET_MOVE, play_move(0, 1, 1, 0));
  auto seen = users[0]->next(NET_UPDATE, 3000, NET_UPD_MOVE);
  ASSERT_TRUE(seen);
  // After more than 10 silent seconds the first is logged out (about 11
  // seconds after the hello, at a second's turn): its keep-alives stop, no
  // more relays come, and its datagrams come from no active client. The
  // end of the keep-alives is waited for (none for 2.5 seconds), so a busy
  // machine only makes it later.
  size_t kept = users[0]->all(NET_UPDATE, PLAY_KEEPALIVE).size();
  auto last = std::chrono::steady_clock::now();
  for (int i = 0; i < 80 && std::chrono::steady_clock::now() - last < std::chrono::milliseconds(2500); i++) {
    users[0]->pump(250);
    size_t n = users[0]->all(NET_UPDATE, PLAY_KEEPALIVE).size();
    if (n != kept) kept = n, last = std::chrono::steady_clock::now();
  }
  EXPECT_GE(kept, 3u);
  users[1]->send(NET_MOVE, play_move(0, 2, 2, 0));
  EXPECT_FALSE(users[0]->next(NET_UPDATE, 1000, NET_UPD_MOVE));
  size_t mark = srv.output().size();
  users[0]->mute = false;
  users[0]->send(NET_MOVE, play_move(id(1, 1), 3, 3, 0));
  EXPECT_TRUE(srv.wait_output("udp message without active client?", 5000, mark));
}

}  // namespace
