// Other TLS implementations against the in-process server: openssl's
// client gets the hello reply to a raw hello, curl the not-found reply, and
// a client that offers nothing newer than TLS 1.1 gets no session.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "fixture.h"
#include "shell.h"

namespace {

using Peers = ServerTest;

TEST_F(Peers, OpensslClientGetsTheHelloReply) {
  if (!have_tool("openssl")) GTEST_SKIP() << "openssl is not installed: real-peer check skipped";
  tls_timeout_ms = 1000;  // s_client waits for the server to close
  serve();
  std::string out = run_output("printf '\\000\\001\\000\\000ORVP' | openssl s_client -connect 127.0.0.1:" +
                        std::to_string(port) + " -CAfile " + shell_quote(test_identity().ca_pem) +
                        " -verify_return_error -verify_ip 127.0.0.1 -quiet 2>/dev/null");
  ASSERT_EQ(out.size(), 64u);
  uint64_t size = 0;
  ASSERT_TRUE(net_hello_reply_parse(std::span((const uint8_t *)out.data(), out.size()), &size));
  EXPECT_EQ(size, game_datasize(game));
}

TEST_F(Peers, CurlGetsNotFound) {
  if (!have_tool("curl")) GTEST_SKIP() << "curl is not installed: real-peer check skipped";
  serve();
  std::string base = "curl -s --max-time 10 --cacert " + shell_quote(test_identity().ca_pem) + " ";
  std::string url = "https://127.0.0.1:" + std::to_string(port) + "/status";
  EXPECT_EQ(run_output(base + "-o /dev/null -w '%{http_code}' " + url), "404");
  EXPECT_EQ(run_output(base + "-i " + url), "HTTP/1.0 404 Not found\r\n\r\n");
}

TEST_F(Peers, NothingBelowTls12) {
  serve();
  tls_client old;
  EXPECT_FALSE(old.connect(port, nullptr, MBEDTLS_SSL_MINOR_VERSION_2));  // TLS 1.0 and 1.1 only
  EXPECT_NE(old.handshake, 0);
  tls_client ok;
  EXPECT_TRUE(ok.connect(port));
}

}  // namespace
