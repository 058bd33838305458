// An in-process server for the session tests: the test game loaded, the
// test identity, the sockets on a free loopback port and the accept thread.
// Each test is its own process, so the global world starts empty.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "client.h"
#include "game.h"
#include "harness.h"
#include "identity.h"
#include "map.h"
#include "server.h"
#include "state.h"
#include "test_platform.h"
#include "tmpdir.h"
#include "world.h"

constexpr const char *TEST_GAME_ID = "SERVERTEST000001";

struct ServerTest : ::testing::Test {
  tmpdir dir;
  gf::builder game;
  int port = 0;
  bool started = false;

  void SetUp() override {
    test_platform_reset();
    world_free();
    server_opts = server_opts_t{};
    server_adminlen = 0;
    tls_sessions_max = TLS_SESSIONS_DEFAULT;
    tls_per_address = TLS_PER_ADDRESS_DEFAULT;
    tls_handshake_ms = TLS_HANDSHAKE_DEFAULT;
    tls_idle_ms = TLS_IDLE_DEFAULT;
    tls_timeout_ms = TLS_TIMEOUT_DEFAULT;
    ASSERT_FALSE(test_identity().dir.empty()) << "openssl could not make the test identity";
  }

  void TearDown() override {
    if (started) {
      EXPECT_TRUE(tls_stop(5000));
    }
    tls_free();
    server_unbind();
    world_free();
  }

  // Loads the game as the server does and starts serving it on host.
  void serve(const server_game_opts &o = {}, const char *host = "127.0.0.1") {
    game = server_game(o);
    std::string path = write_game(game, dir / "game.orv");
    memcpy(&world.header, game.hdr, 64);
    ASSERT_EQ(world_load(path.c_str()), 1);
    world_setup(nullptr);
    map_init_geom();
    ASSERT_EQ(tls_load(test_identity().cert, test_identity().key), "");
    for (int i = 0; i < 5 && !port; i++) {
      int p = free_port();
      if (server_bind(host, std::to_string(p).c_str())) port = p;
    }
    ASSERT_NE(port, 0);
    ASSERT_TRUE(tls_start());
    started = true;
  }

  net_login_t reg(const std::string &name, const char *password = "secret", std::vector<int32_t> opts = {1 << 8, 0},
                  std::vector<int32_t> attrs = {2, 2}) {
    return login_msg(NET_REGISTER, name, password, TEST_GAME_ID, std::move(opts), std::move(attrs));
  }
  net_login_t login(const std::string &name, const char *password = "secret") {
    return login_msg(NET_LOGIN, name, password, TEST_GAME_ID);
  }
  // The user named name, or none.
  user_t *user(const std::string &name) {
    std::lock_guard<std::recursive_mutex> g(state_lock);
    for (user_t *u : world.user)
      if (u->name == name) return u;
    return nullptr;
  }
};
