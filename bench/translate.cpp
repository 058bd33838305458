// Translated chat: the time one chat line takes on the sender's worker
// against the number of target languages, each a full HTTPS exchange with
// the loopback service of the server tests (its own handshake), with and
// without a cookie URL fetched first; and the time of a line that falls back
// to the untranslated text when the translator is off.
#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "bench.h"
#include "identity.h"
#include "map.h"
#include "server.h"
#include "state.h"
#include "test_platform.h"
#include "tmpdir.h"
#include "translate.h"
#include "web_standin.h"
#include "world.h"

namespace {

const char *const langs[] = {"de", "fr", "es", "it", "nl", "pl", "pt", "sv"};

void add_user(const char *name, const char *lang, int col) {
  user_t *u = new user_t;
  u->name = name;
  memcpy(u->lang, lang, 2);
  u->ent.map = 0;
  u->ent.x = col * 32 + 16;
  u->ent.y = 16;
  u->net.family = AF_INET;
  world.user.push_back(u);
  user_bind((int32_t)world.user.size() - 1, htons((uint16_t)(40000 + world.user.size())));
}

}  // namespace

int main() {
  web_standin_t svc;
  if (!svc.start([](const std::string &) {
        return web_standin_t::reply_t{"HTTP/1.0 200 OK\r\nSet-Cookie: s=1\r\n\r\n[\"translated line\"]"};
      })) {
    printf("translate: no loopback service (openssl could not make the test identity)\n");
    return 1;
  }
  world.mapkind = MAP_KIND_ORTHO;
  world.tilew = world.tileh = 32;
  world.mapsize = 16;
  world.nummap = 1;
  world.map.resize(1);
  server_udp = socket(AF_INET, SOCK_DGRAM, 0);
  // Frames go nowhere: only the worker's side is timed.
  test_xmit_hook = [](void *, const uint8_t *, int n) { return n; };
  tmpdir dir;
  std::string base = "https://127.0.0.1:" + std::to_string(svc.port);
  std::string ca = test_identity().ca_pem;
  add_user("sender", "en", 0);
  const int reps = 20;
  printf("%-10s %-8s %12s %12s\n", "languages", "cookies", "ms/line", "ms/request");
  for (int cookie = 0; cookie < 2; cookie++) {
    std::string json = R"({"URL":")" + base + R"(/t?sl={f}&tl={t}","Param":"q={m}","CAFile":")" + ca + "\"" +
                       (cookie ? R"(,"CookieURL":")" + base + R"(/c")" : std::string()) + "}";
    translate_load(dir.put("tr.json", json).c_str());
    while (world.user.size() > 1) user_remove((int32_t)world.user.size() - 1);
    for (int n = 1; n <= 8; n++) {
      add_user(langs[n - 1], langs[n - 1], 1);
      if (n != 1 && n != 2 && n != 4 && n != 8) continue;
      auto t0 = clk::now();
      for (int i = 0; i < reps; i++) translate_send(0, n, "hello there, how are you?", 25);
      double ms = ms_since(t0) / reps;
      printf("%-10d %-8s %12.2f %12.2f\n", n, cookie ? "yes" : "no", ms, ms / (n + cookie));
    }
  }
  translate_free();
  auto t0 = clk::now();
  for (int i = 0; i < 1000; i++) translate_send(0, 8, "hello there, how are you?", 25);
  printf("translator off, 8 languages: %.4f ms/line\n", ms_since(t0) / 1000);
  svc.stop();
  test_xmit_hook = nullptr;
  close(server_udp);
  server_udp = 0;
  world_free();
  return 0;
}
