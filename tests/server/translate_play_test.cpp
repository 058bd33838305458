// Translated chat through the real orvs started with -t: players of two
// languages on their own loopback addresses each receive the other's line
// in their own language from the loopback service; a player of the
// sender's language gets the line as typed, one out of range nothing.
#include <gtest/gtest.h>

#include <memory>

#include "game.h"
#include "harness.h"
#include "identity.h"
#include "map.h"
#include "play_client.h"
#include "reader.h"
#include "test_platform.h"
#include "tmpdir.h"
#include "web_standin.h"
#include "world.h"

namespace {

constexpr int GRID = 4;

// "/t?tl=xx&q=text" answered with "[xx] text".
web_standin_t::reply_t translation(const std::string &req) {
  size_t tl = req.find("tl="), q = req.find("&q=");
  if (tl == std::string::npos || q == std::string::npos) return {web_reply("400 Bad request", "", "")};
  std::string lang = req.substr(tl + 3, 2), text = req.substr(q + 3, req.find(' ', q) - q - 3);
  return {web_reply("200 OK", "", R"({"text":"[)" + lang + "] " + text + R"("})")};
}

bytes_t chat(const std::string &text) {
  bytes_t b(4 + text.size(), 0);
  std::copy(text.begin(), text.end(), b.begin() + 4);
  return b;
}

bytes_t chat_from(int32_t sender, const std::string &text) {
  bytes_t b = chat(text);
  for (int i = 0; i < 4; i++) b[(size_t)i] = (uint8_t)((uint32_t)sender >> (8 * i));
  return net_message(NET_CHAT, b);
}

TEST(TranslatePlay, EachReadsTheOtherInItsLanguage) {
  ASSERT_FALSE(test_identity().dir.empty()) << "openssl could not make the test identity";
  web_standin_t svc;
  ASSERT_TRUE(svc.start(translation));
  tmpdir dir;
  test_platform_reset();
  world_free();
  gf::builder g = server_game({.grid = GRID});
  std::string game = write_game(g, dir / "game.orv");
  memcpy(&world.header, g.hdr, 64);
  ASSERT_EQ(world_load(game.c_str()), 1);
  map_init_geom();
  std::string cfg = dir.put("tr.json", R"({"URL":"https://127.0.0.1:)" + std::to_string(svc.port) +
                                           R"(/t?tl={t}","Param":"q={m}","Result":"text","CAFile":")" +
                                           test_identity().ca_pem + "\"}");
  orvs_proc srv;
  ASSERT_TRUE(srv.start(game, {"-t", cfg}));
  const struct {
    const char *name, *lang;
    int col;
  } who[] = {{"ann", "en", 5}, {"dora", "de", 6}, {"bert", "en", 4}, {"emil", "de", 14}};
  std::vector<std::unique_ptr<play_client>> users;
  for (const auto &w : who) {
    play_opts o;
    std::string from = "127.0.0." + std::to_string(users.size() + 2);
    o.from = from.c_str();
    memcpy(o.lang, w.lang, 2);
    users.push_back(std::make_unique<play_client>());
    ASSERT_TRUE(users.back()->join(srv.port, w.name, o)) << w.name;
  }
  for (size_t u = 0; u < users.size(); u++)
    users[u]->send(NET_MOVE, play_move(5, (uint16_t)(who[u].col * world.tilew + world.tilew / 2),
                                       (uint16_t)(5 * world.tileh + world.tileh / 2), 0));
  for (auto &c : users) c->pump(300);

  users[0]->send(NET_CHAT, chat("hello+there"));
  auto m = users[1]->next(NET_CHAT, 5000);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->msg, chat_from(0, "[de] hello%2Bthere"));  // the service saw the line URL-encoded
  m = users[2]->next(NET_CHAT, 3000);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->msg, chat_from(0, "hello+there"));
  users[1]->send(NET_CHAT, chat("hallo"));
  m = users[0]->next(NET_CHAT, 5000);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->msg, chat_from(1, "[en] hallo"));
  m = users[2]->next(NET_CHAT, 3000);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->msg, chat_from(1, "[en] hallo"));
  for (auto &c : users) c->pump(300);
  // One request per line and language: bert shares ann's language.
  EXPECT_EQ(svc.requests().size(), 2u);
  EXPECT_TRUE(users[3]->all(NET_CHAT).empty());
  EXPECT_EQ(users[1]->all(NET_CHAT).size(), 1u);
  EXPECT_EQ(users[2]->all(NET_CHAT).size(), 2u);
  srv.stop();
  world_free();
}

}  // namespace
