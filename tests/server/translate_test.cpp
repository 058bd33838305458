// The chat translator: its configuration, templates, URL encoding and
// result decoding in tables; the HTTPS client against a loopback service
// with scripted routes; translated chat reaching the players in range.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "capture.h"
#include "harness.h"
#include "identity.h"
#include "map.h"
#include "proto.h"
#include "server.h"
#include "state.h"
#include "test_platform.h"
#include "tmpdir.h"
#include "translate.h"
#include "web.h"
#include "web_standin.h"
#include "world.h"
#include "yarv.h"

namespace {

// A blank turns into "+", so a literal "+" has to become %2B or the service would read it back as
// a blank. Bytes are escaped one at a time with uppercase hex digits, which is why the lone byte
// C3 gives "%C3" although it is no complete character.
TEST(Translate, WebEncode) {
  const struct {
    // These are std::string because one row holds a NUL between two letters; as a C string it
    // would end after the "a".
    std::string in, out;
  } cases[] = {
      {"a b/c", "a+b%2Fc"},
      {"\xC3", "%C3"},
      {"A", "A"},
      {"", ""},
      {":?%=&'\"*", "%3A%3F%25%3D%26%27%22%2A"},
      {"\r\n\t\x7F", "%0D%0A%09%7F"},
      {std::string("a\0b", 3), "a%00b"},
      {"1+1 #2", "1%2B1+%232"},  // not read back as a blank, not cut as a fragment
      {"-_.~!()", "-_.~!()"},
  };
  for (const auto &c : cases) EXPECT_EQ(web_encode(c.in), c.out) << c.in;
}

// Lower-case {f} and {t} give the two-letter codes, {F} and {T} the three-letter ones; {m} gives
// the text URL-encoded and {M} the text itself. With no text or no language the template comes
// back unexpanded, while a null template gives no value at all.
TEST(Translate, Expand) {
  const struct {
    const char *tpl, *from, *to;
    std::string text;
    // Tells whether the result is meant for a request body. When false, {M} loses its control
    // characters, since a line end there would start a new header line: "a\r\nHost: b\x7F" becomes
    // "aHost: b". When true, the line ends are kept.
    bool body;
    std::string out;
  } cases[] = {
      {"q={m}&sl={f}&tl={t}&x={F}", "en", "de", "hi you", false, "q=hi+you&sl=en&tl=de&x=eng"},
      {"{F}>{T}", "de", "fr", "x", false, "deu>fra"},  // the terminology codes
      {"{F}>{T}", "zh", "cs", "x", false, "zho>ces"},
      {"{F}>{T}", "aa", "zu", "x", false, "aar>zul"},  // first and last rows
      {"[{F}]", "xx", "de", "x", false, "[]"},         // not in the table
      {"[{f}{F}]", "e\n", "de", "x", false, "[]"},     // not two letters
      {"a{m}b{", "en", "de", "x", false, "axb"},       // an unclosed brace ends it
      {"a{Q}b{}c", "en", "de", "x", false, "abc"},     // unknown or empty groups give nothing
      {"{MM}", "en", "de", "x", false, "x"},           // the group runs to its brace
      {"{M}", "en", "de", "a\r\nHost: b\x7F", false, "aHost: b"},
      {"{M}", "en", "de", "a\r\n\"b\"", true, "a\r\n\"b\""},  // a body takes the text as it is
      {"{m}", "en", "de", "a\r\n", true, "a%0D%0A"},
      {"q={m}", "en", "de", "", false, "q={m}"},       // no text: the template
      {"q={m}", nullptr, "de", "x", false, "q={m}"},   // no language: the template
  };
  for (const auto &c : cases) {
    std::optional<std::string> r = translate_expand(c.tpl, c.from, c.to, c.text, c.body);
    // The value is dereferenced on the next line, so an empty optional has to end the test here.
    ASSERT_TRUE(r) << c.tpl;
    EXPECT_EQ(*r, c.out) << c.tpl << " " << c.text;
  }
  EXPECT_FALSE(translate_expand(nullptr, "en", "de", "x"));
}

// The path comes back without its leading slash and stops at the first blank, control character,
// "#" or non-ASCII byte. A host with a blank, a line end or an "@" is refused instead of cut.
// Ports too large are clamped to 65534, even the twenty-digit one that would overflow an int,
// while port 0 is refused.
TEST(Translate, ParseUrl) {
  const struct {
    const char *url;
    bool ok;
    std::string host;
    int port;
    std::string path;
  } cases[] = {
      {"https://tr.example/a/b?q=1", true, "tr.example", 443, "a/b?q=1"},
      {"  https://h:8443", true, "h", 8443, ""},
      {"https://h:70000/x", true, "h", 65534, "x"},
      {"https://h:99999999999999999999/x", true, "h", 65534, "x"},
      {"https://h/a b", true, "h", 443, "a"},
      {"https://h/a\r\nX: y", true, "h", 443, "a"},
      {"https://h/a#frag", true, "h", 443, "a"},
      {"https://h/a\xC3\xA9", true, "h", 443, "a"},
      {"https://h:0/", false, "", 0, ""},
      {"http://h/", false, "", 0, ""},
      {"HTTPS://h/", false, "", 0, ""},
      {"https:///x", false, "", 0, ""},
      {"https://a b/", false, "", 0, ""},
      {"https://h\r\nX: y/", false, "", 0, ""},
      {"https://user@h/", false, "", 0, ""},
      {"", false, "", 0, ""},
  };
  for (const auto &c : cases) {
    web_url_t u;
    ASSERT_EQ(web_parse_url(c.url, u), c.ok) << c.url;
    // Refused rows carry filler values; what a failed parse leaves in u is not checked.
    if (!c.ok) continue;
    EXPECT_EQ(u.host, c.host) << c.url;
    EXPECT_EQ(u.port, c.port) << c.url;
    EXPECT_EQ(u.path, c.path) << c.url;
  }
  web_url_t u;
  EXPECT_FALSE(web_parse_url(nullptr, u));
}

TEST(Translate, Unescape) {
  const struct {
    std::string in, out;
  } cases[] = {
      {R"(Gr\u00fc\u00dfe)", "Gr\xC3\xBC\xC3\x9F" "e"},
      {R"(\"a\" \\ \/ \b\f\n\r\t)", "\"a\" \\ / \b\f\n\r\t"},
      {R"(\u20ac)", "\xE2\x82\xAC"},
      {R"(\ud83d\ude00)", "\xF0\x9F\x98\x80"},  // a surrogate pair
      {R"(\ud83dx)", "\xEF\xBF\xBDx"},          // a lone high surrogate
      {R"(\ude00)", "\xEF\xBF\xBD"},
      {R"(a\u0000b)", "ab"},
      {R"(\u12)", "\\u12"},
      {R"(\q)", "\\q"},
      {"end\\", "end\\"},
      {"plain", "plain"},
  };
  for (const auto &c : cases) EXPECT_EQ(translate_unescape(c.in), c.out) << c.in;
}

// The translator reset around every test: the settings are process-wide.
struct TranslateConfig : ::testing::Test {
  tmpdir dir;
  void TearDown() override { translate_free(); }
  // Loading succeeds for a readable file even if it names no URL; the translator is then off and
  // the pointer returned is null, so callers test the pointer. The check is an EXPECT because a
  // fatal assertion cannot be used in a function that returns a value.
  std::shared_ptr<const translate_settings_t> load(const std::string &json) {
    EXPECT_TRUE(translate_load(dir.put("tr.json", json).c_str()));
    return translate_settings();
  }
};

// The two lists are joined in the form a request needs them: cookies with "; " between them,
// headers with a line end after each one, the last included.
TEST_F(TranslateConfig, EveryKey) {
  auto s = load(R"({"URL":"https://t.example/x?a={m}","Method":"POST","Param":"q={M}","Result":"data.text",)"
                R"("CookieURL":"https://t.example/c","Cookies":["a=1","b=2"],"Headers":["X-Key: k","X-Other: o"],)"
                R"("CAFile":"/tmp/ca.pem"})");
  ASSERT_TRUE(s);
  EXPECT_TRUE(translate_on());
  EXPECT_EQ(s->url, "https://t.example/x?a={m}");
  EXPECT_EQ(s->method, "POST");
  EXPECT_EQ(s->param, "q={M}");
  EXPECT_EQ(s->result, "data.text");
  EXPECT_EQ(s->cookieurl, "https://t.example/c");
  EXPECT_EQ(s->cookies, "a=1; b=2");
  EXPECT_EQ(s->headers, "X-Key: k\r\nX-Other: o\r\n");
  EXPECT_EQ(s->cafile, "/tmp/ca.pem");
  translate_free();
  EXPECT_FALSE(translate_on());
  EXPECT_TRUE(s->url.size());  // a snapshot in use outlives the free
}

TEST_F(TranslateConfig, DefaultsAndGaps) {
  auto s = load(R"({"URL":"https://t.example/","Cookies":["a=1","","c=3"]})");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->method, "");
  EXPECT_EQ(s->cookies, "a=1");  // up to the first missing one
  EXPECT_EQ(s->headers, "");
  EXPECT_EQ(s->cafile, TRANSLATE_CAFILE);
  // Without a URL the translator is off.
  EXPECT_FALSE(load(R"({"Method":"GET"})"));
  EXPECT_FALSE(translate_on());
}

TEST_F(TranslateConfig, UnreadableFileTurnsItOff) {
  load(R"({"URL":"https://t.example/"})");
  // The three ways to fail are a file that does not exist, one with no content, and a directory in
  // place of a file.
  for (const std::string &path : {dir / "missing.json", dir.put("empty.json", ""), dir.path}) {
    // Turned on again in each pass, since the pass before left it off; otherwise the last check
    // would hold without the failed load having done anything.
    load(R"({"URL":"https://t.example/"})");
    bool ok = true;
    std::string out = output_of(0, [&] { ok = translate_load(path.c_str()); });
    EXPECT_FALSE(ok) << path;
    EXPECT_EQ(out, "orvs: unable to open translator configuration '" + path + "'\r\n");
    EXPECT_FALSE(translate_on()) << path;
  }
  // No path is no translator, and no message.
  EXPECT_EQ(output_of(0, [] { EXPECT_TRUE(translate_load("")); }), "");
}

TEST_F(TranslateConfig, CommandLineLoadsAtOnce) {
  // The arguments are taken by value, so argv points into strings that live until server_parse has
  // returned.
  auto parse = [](std::vector<std::string> args) {
    std::vector<char *> argv;
    for (std::string &a : args) argv.push_back(a.data());
    return server_parse((int)argv.size(), argv.data());
  };
  std::string good = dir.put("good.json", R"({"URL":"https://t.example/"})"), bad = dir / "missing.json";
  EXPECT_EQ(output_of(0, [&] { EXPECT_TRUE(parse({"orvs", "-t", good, "g.orv"})); }), "");
  EXPECT_TRUE(translate_on());
  EXPECT_EQ(server_opts.translator, good);
  // Read while the line is parsed: the message comes before the usage.
  EXPECT_EQ(output_of(0, [&] { EXPECT_FALSE(parse({"orvs", "-t", bad, "-x"})); }),
            "orvs: unable to open translator configuration '" + bad + "'\r\n");
  EXPECT_FALSE(translate_on());
  // The options are process-wide; the translator path must not reach tests that run later in this
  // process.
  server_opts = server_opts_t{};
}

// The client against the loopback service; routes by request path.
struct TranslateWeb : ::testing::Test {
  web_standin_t svc;
  std::string ca = test_identity().ca_pem;
  void SetUp() override {
    ASSERT_FALSE(test_identity().dir.empty()) << "openssl could not make the test identity";
    // The time-out is a global that one test shortens, so it is set here and put back in TearDown.
    web_timeout_ms = WEB_TIMEOUT_DEFAULT;
    ASSERT_TRUE(svc.start([this](const std::string &req) { return route(req); }));
  }
  void TearDown() override {
    // The chat fixture has already stopped the service when it calls this, so stopping twice has
    // to be harmless.
    svc.stop();
    web_timeout_ms = WEB_TIMEOUT_DEFAULT;
    translate_free();
  }
  // The host can be given as "localhost" to reach the same service under another name, which the
  // redirect test uses as its second host.
  std::string base(const char *host = "127.0.0.1") { return "https://" + std::string(host) + ":" + std::to_string(svc.port); }
  // Takes what lies between the first two blanks of the request line. In "GET /t?x=1 HTTP/1.0" the
  // path starts at 4 and the next blank is at 10, which leaves the 6 characters "/t?x=1".
  static std::string path_of(const std::string &req) {
    size_t a = req.find(' ') + 1;
    return req.substr(a, req.find(' ', a) - a);
  }
  web_standin_t::reply_t route(const std::string &req) {
    std::string p = path_of(req);
    // Matches by prefix, so "/t" with any query lands here; the routes below compare the whole
    // path, query included. A new route beginning with "/t" would have to be tested before this
    // one.
    if (p.rfind("/t", 0) == 0) {
      // Runs before the reply is made, so the client is still waiting for its answer while the
      // hook changes the world or the settings.
      if (during) during();
      return {web_reply("200 OK", "", R"({"text":"Hallo \"du\"\n"})")};
    }
    // The two headers differ in letter case, in the blanks before the value and in a trailing
    // attribute, so the client has to cope with these variations.
    if (p == "/cookie") return {web_reply("200 OK", "Set-Cookie: sid=42; Path=/\r\nset-cookie:  k=v\r\n", "")};
    if (p == "/same") return {web_reply("302 Found", "Location: " + base() + "/t?same\r\n", "")};
    if (p == "/other") return {web_reply("302 Found", "Location: " + base("localhost") + "/t?other\r\n", "")};
    if (p == "/loop") return {web_reply("301 Moved", "Location: " + base() + "/loop\r\n", "")};
    if (p == "/content-location") return {web_reply("302 Found", "Content-Location: " + base() + "/t\r\n", "")};
    if (p == "/slow") return {web_reply("200 OK", "", "late"), 3000};
    if (p == "/big") return {web_reply("200 OK", "", std::string(WEB_REPLY_MAX - 100, 'b'))};
    if (p == "/huge") return {"HTTP/1.0 200 OK\r\n\r\n", 0, 10u << 20};
    // The head is never closed by an empty line, so this counts as a broken exchange despite its
    // 200 status.
    if (p == "/nohead") return {"HTTP/1.0 200 OK\r\n"};
    return {web_reply("404 Not found", "", "")};
  }
  // The cookie string goes both ways: it is sent with the request, and cookies set by the reply
  // are appended to it.
  bool get(const std::string &url, std::string &body, std::string *cookies = nullptr, const char *headers = nullptr,
           const char *method = "GET", const char *param = nullptr) {
    return web_request(url.c_str(), method, param, headers, cookies, body, ca.c_str());
  }
  // The translator on, with a fresh failure count.
  void configure() { translate_load(tmp.put("tr.json", R"({"URL":")" + base() + R"(/t"})").c_str()); }
  tmpdir tmp;
  std::function<void()> during;  // run by the service while it answers "/t"
};

// For GET the parameter joins the URL, with "&" where a query is already there and "?" where none
// is. For POST it is the body, counted in Content-Length: {"q":"hi"} is 10 bytes.
TEST_F(TranslateWeb, RequestIsSentAsSpecified) {
  std::string body, cookies = "a=1; b=2";
  ASSERT_TRUE(get(base() + "/t?x=1", body, &cookies, "X-Key: k\r\n", "GET", "q=hi+you&tl=de"));
  EXPECT_EQ(body, R"({"text":"Hallo \"du\"\n"})");
  ASSERT_TRUE(get(base() + "/t", body, nullptr, nullptr, "POST", "{\"q\":\"hi\"}"));
  // The line ends inside the parameter are dropped, so the rest stays on the request line and adds
  // no header of its own.
  ASSERT_TRUE(get(base() + "/t", body, nullptr, nullptr, "GET", "q=a\r\nInjected: 1\r\n"));
  std::vector<std::string> r = svc.requests();
  ASSERT_EQ(r.size(), 3u);
  const std::string ua = "User-Agent: Mozilla/5.0 (Unknown; rv:41.0) Gecko/41.0 Firefox/41.0\r\n";
  EXPECT_EQ(r[0], "GET /t?x=1&q=hi+you&tl=de HTTP/1.0\r\nHost: 127.0.0.1\r\n" + ua +
                      "Accept: */*\r\nConnection: close\r\nCookie: a=1; b=2\r\nX-Key: k\r\n\r\n");
  EXPECT_EQ(r[1], "POST /t HTTP/1.0\r\nHost: 127.0.0.1\r\n" + ua +
                      "Accept: */*\r\nConnection: close\r\nContent-Length: 10\r\n\r\n{\"q\":\"hi\"}");
  EXPECT_EQ(r[2], "GET /t?q=aInjected: 1 HTTP/1.0\r\nHost: 127.0.0.1\r\n" + ua + "Accept: */*\r\nConnection: close\r\n\r\n");
}

// Of a Set-Cookie header just the part before the first ";" is kept. New cookies follow those
// already held, and an empty string gains no leading separator.
TEST_F(TranslateWeb, CookiesAreCollected) {
  std::string body, cookies = "a=1";
  ASSERT_TRUE(get(base() + "/cookie", body, &cookies));
  EXPECT_EQ(cookies, "a=1; sid=42; k=v");
  EXPECT_EQ(body, "");
  std::string none;
  ASSERT_TRUE(get(base() + "/cookie", body, &none));
  EXPECT_EQ(none, "sid=42; k=v");
}

TEST_F(TranslateWeb, Redirects) {
  std::string body, cookies = "a=1; b=2";
  // Same host: followed with the secrets.
  ASSERT_TRUE(get(base() + "/same", body, &cookies, "X-Key: k\r\n"));
  EXPECT_EQ(body, R"({"text":"Hallo \"du\"\n"})");
  // Another host: followed, but neither cookies nor headers go there.
  ASSERT_TRUE(get(base() + "/other", body, &cookies, "X-Key: k\r\n"));
  std::vector<std::string> r = svc.requests();
  // Two calls make four requests: 0 and 2 are the ones asked for, 1 and 3 those the redirects led
  // to.
  ASSERT_EQ(r.size(), 4u);
  EXPECT_EQ(path_of(r[1]), "/t?same");
  EXPECT_NE(r[1].find("\r\nCookie: a=1; b=2\r\nX-Key: k\r\n"), std::string::npos);
  EXPECT_EQ(path_of(r[3]), "/t?other");
  EXPECT_NE(r[3].find("\r\nHost: localhost\r\n"), std::string::npos);
  EXPECT_EQ(r[3].find("Cookie"), std::string::npos);
  EXPECT_EQ(r[3].find("X-Key"), std::string::npos);
  // At most 7 redirects; a Location inside another header name is none.
  EXPECT_FALSE(get(base() + "/loop", body, &cookies));
  EXPECT_EQ(body, "");
  // The loop costs the first request and its 7 redirects, 8 in all.
  EXPECT_EQ(svc.requests().size(), 4u + 8u);
  EXPECT_FALSE(get(base() + "/content-location", body));
  EXPECT_EQ(svc.requests().size(), 4u + 8u + 1u);
}

TEST_F(TranslateWeb, FailuresTurnTheTranslatorOff) {
  configure();
  // Filled beforehand to show that a failed request clears the body rather than leaving old text
  // in it.
  std::string body = "stale";
  for (int i = 1; i <= 11; i++) {
    EXPECT_FALSE(get(base() + "/missing", body));
    EXPECT_EQ(body, "");
    // Ten failures are tolerated and the eleventh turns the translator off.
    EXPECT_EQ(translate_on(), i <= 10) << i;
  }
  // Redirects are no failures; exchanges that break are.
  configure();
  for (int i = 0; i < 2; i++) get(base() + "/loop", body);  // 16 redirects
  EXPECT_TRUE(translate_on());
  configure();
  // Ten broken exchanges use up the allowance that configure() has just renewed; the refused
  // connection below is the eleventh failure.
  for (int i = 0; i < 10; i++) EXPECT_FALSE(get(base() + "/nohead", body));
  EXPECT_TRUE(translate_on());
  EXPECT_FALSE(get("https://127.0.0.1:1/t", body));  // refused
  EXPECT_FALSE(translate_on());
}

TEST_F(TranslateWeb, WhatFailsWithoutAnExchange) {
  configure();
  std::string body;
  EXPECT_FALSE(get("http://127.0.0.1:" + std::to_string(svc.port) + "/t", body));
  EXPECT_FALSE(get(base() + "/t", body, nullptr, nullptr, ""));
  // Neither the http URL nor the empty method got as far as the service. The request that follows
  // succeeds, which shows that the service was there to count them.
  EXPECT_EQ(svc.requests().size(), 0u);
  EXPECT_TRUE(get(base() + "/t", body));
}

TEST_F(TranslateWeb, VerificationIsRequired) {
  std::string body;
  // A trust anchor that did not sign the service, and none at all.
  EXPECT_FALSE(web_request((base() + "/t").c_str(), "GET", nullptr, nullptr, nullptr, body,
                           test_identity().cert_pem.c_str()));
  EXPECT_FALSE(web_request((base() + "/t").c_str(), "GET", nullptr, nullptr, nullptr, body, "/nonexistent"));
  // A name the certificate does not carry.
  web_standin_t other;
  ASSERT_TRUE(other.start([](const std::string &) { return web_standin_t::reply_t{web_reply("200 OK", "", "x")}; },
                          "127.0.0.2"));
  EXPECT_FALSE(get("https://127.0.0.2:" + std::to_string(other.port) + "/t", body));
  // The handshake fails before anything is written, so neither service has seen a request, nor any
  // cookie or header it would have carried.
  EXPECT_EQ(svc.requests().size(), 0u);
  EXPECT_EQ(other.requests().size(), 0u);
}

TEST_F(TranslateWeb, ReplySizeIsCapped) {
  std::string body;
  ASSERT_TRUE(get(base() + "/big", body));
  EXPECT_EQ(body.size(), WEB_REPLY_MAX - 100);
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_FALSE(get(base() + "/huge", body));
  // A reply past the cap is given up whole, not handed over cut. The time check then shows that
  // the client stopped at the cap and did not wait for its time-out.
  EXPECT_EQ(body, "");
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(WEB_TIMEOUT_DEFAULT / 1000));
}

// The time-out has to cover three different waits: for the reply, for the TLS handshake and for
// the connection itself. The bound of 2500 ms leaves room for a slow machine yet stays below the
// 3000 set for "/slow".
TEST_F(TranslateWeb, SlowServiceTimesOut) {
  web_timeout_ms = 300;
  std::string body;
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_FALSE(get(base() + "/slow", body));
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(2500));
  EXPECT_EQ(body, "");
  // A service that takes the connection and never answers the handshake.
  int mute_port = 0;
  // The kernel completes connections for a listening socket even if nobody accepts them, so the
  // client connects and then waits in the handshake.
  int mute = loopback_listener(4, &mute_port);
  ASSERT_GE(mute, 0);
  t0 = std::chrono::steady_clock::now();
  EXPECT_FALSE(get("https://127.0.0.1:" + std::to_string(mute_port) + "/t", body));
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(2500));
  close(mute);
  // A listener whose queue is full drops new connections unanswered: the
  // connect itself waits.
  int full_port = 0;
  int full = loopback_listener(0, &full_port);
  ASSERT_GE(full, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons((uint16_t)full_port);
  std::vector<int> queued;
  // These connections fill the queue. They are non-blocking so that the test does not get stuck
  // itself, and their results are ignored because some are expected to stay pending.
  for (int i = 0; i < 4; i++) {
    queued.push_back(socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0));
    connect(queued.back(), (sockaddr *)&a, sizeof a);
  }
  t0 = std::chrono::steady_clock::now();
  EXPECT_FALSE(get("https://127.0.0.1:" + std::to_string(full_port) + "/t", body));
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(2500));
  for (int fd : queued) close(fd);
  close(full);
}

// Players on one map around a sender, their chat frames caught as they
// leave. The service answers "/t" with a translation and "/cookie" with
// cookies.
struct TranslateChat : TranslateWeb {
  int udp = -1;
  std::vector<std::pair<std::string, std::vector<uint8_t>>> sent;  // user name, message
  void SetUp() override {
    TranslateWeb::SetUp();
    world_free();
    test_platform_reset();
    // The world is set up by hand, without a game file: a single map of 16 x 16 tiles of 32
    // pixels.
    world.mapkind = MAP_KIND_ORTHO;
    world.tilew = world.tileh = 32;
    world.mapsize = 16;
    world.nummap = 1;
    world.map.resize(1);
    udp = socket(AF_INET, SOCK_DGRAM, 0);
    server_udp = udp;
    // Takes the place of the real send. The peer is the user the frame is for; the transport
    // header is cut off so that tests compare the bare message, and returning n reports the whole
    // frame as sent.
    test_xmit_hook = [this](void *peer, const uint8_t *f, int n) {
      sent.emplace_back(static_cast<user_t *>(peer)->name, std::vector<uint8_t>(f + YARV_HDR, f + n));
      return n;
    };
  }
  void TearDown() override {
    svc.stop();  // before the world it may touch goes
    // The hook holds a pointer to this fixture and must not outlive it.
    test_xmit_hook = nullptr;
    server_udp = 0;
    close(udp);
    world_free();
    TranslateWeb::TearDown();
  }
  // Puts a player in the middle of a tile; column 5 gives x = 5 * 32 + 16 = 176. The user has to
  // be in world.user before user_bind, which takes its index. Ports count up from 40001, so no two
  // players share one.
  user_t *add(const char *name, const char *lang, int col, int row) {
    user_t *u = new user_t;
    u->name = name;
    memcpy(u->lang, lang, 2);
    u->ent.map = 0;
    u->ent.x = col * 32 + 16;
    u->ent.y = row * 32 + 16;
    u->net.family = AF_INET;
    world.user.push_back(u);
    user_bind((int32_t)world.user.size() - 1, htons((uint16_t)(40000 + world.user.size())));
    return u;
  }
  void configure_chat(const std::string &path = "/t", const std::string &result = "text", std::string cafile = "") {
    // An empty name stands for the test authority; the failure cases pass a path that does not
    // exist.
    if (cafile.empty()) cafile = ca;
    translate_load(tmp.put("tr.json", R"({"URL":")" + base() + path + R"(?sl={f}&tl={t}&from={F}","Param":"q={m}",)" +
                                          R"("Result":")" + result + R"(","CookieURL":")" + base() + R"(/cookie",)" +
                                          R"("Cookies":["a=1","b=2"],"CAFile":")" + cafile + "\"}")
                       .c_str());
  }
  // A NET_CHAT message as a player receives it.
  static std::vector<uint8_t> chat(int32_t from, const std::string &text) {
    std::vector<uint8_t> body(4);
    // The sender's index goes first as four bytes, lowest first: 1 is sent as 01 00 00 00.
    for (int b = 0; b < 4; b++) body[(size_t)b] = (uint8_t)((uint32_t)from >> (8 * b));
    body.insert(body.end(), text.begin(), text.end());
    return net_message(NET_CHAT, body);
  }
};

// Bob and cid share the sender's language and get nothing from this call. Of the others, emil is
// 10 tiles away on both axes, fay is banned, gus is unbound and hal has logged out, so their
// languages cost no request. That leaves German: one request for the cookies and one for the line.
TEST_F(TranslateChat, OneRequestPerLanguageInRange) {
  configure_chat();
  add("ann", "en", 5, 5);  // the sender
  add("bob", "en", 6, 5);
  add("cid", "en", 5, 6);
  add("dora", "de", 6, 6);
  add("emil", "de", 15, 15);  // out of range
  add("fay", "fr", 5, 4)->banned = 1;
  user_unbind(*add("gus", "it", 4, 5));  // not playing over UDP
  add("hal", "es", 4, 4)->logout = 12345;
  translate_send(0, 5, "hi you", 6);
  std::vector<std::string> r = svc.requests();
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(path_of(r[0]), "/cookie");
  EXPECT_EQ(path_of(r[1]), "/t?sl=en&tl=de&from=eng&q=hi+you");
  EXPECT_NE(r[1].find("\r\nCookie: a=1; b=2; sid=42; k=v\r\n"), std::string::npos);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].first, "dora");
  EXPECT_EQ(sent[0].second, chat(0, "Hallo \"du\"\n"));
  // The next line starts again from the configured cookies.
  translate_send(0, 5, "again", 5);
  r = svc.requests();
  ASSERT_EQ(r.size(), 4u);
  // Had the cookies of the first line been kept, sid and k would stand here twice.
  EXPECT_NE(r[3].find("\r\nCookie: a=1; b=2; sid=42; k=v\r\n"), std::string::npos);
}

TEST_F(TranslateChat, LanguagesAreCappedAndLinesCut) {
  configure_chat();
  add("ann", "en", 5, 5);
  add("dora", "de", 6, 6);
  add("fay", "fr", 5, 4);
  add("dirk", "de", 4, 4);
  std::string line(2000, 'l');
  // The second argument limits how many languages are translated. With 1, German is taken because
  // dora comes before fay; dirk shares her translation without another request, and fay gets
  // nothing.
  translate_send(0, 1, line.c_str(), (int)line.size());
  EXPECT_EQ(svc.requests().size(), 2u);  // the cookie URL and German only
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].first, "dora");
  EXPECT_EQ(sent[1].first, "dirk");
  // Without the service's answer: the untranslated line, cut.
  sent.clear();
  translate_free();
  translate_send(0, 2, line.c_str(), (int)line.size());
  ASSERT_EQ(sent.size(), 3u);
  // Fay is second, between dora and dirk, so the untranslated lines go out in the order of the
  // user list and are not grouped by language.
  EXPECT_EQ(sent[1].first, "fay");
  EXPECT_EQ(sent[1].second, chat(0, line.substr(0, 1024)));
  // These calls send nothing: a language limit of zero or less, an empty line, a null text, and a
  // sender index that no user has.
  for (int n : {0, -1}) translate_send(0, n, "x", 1);
  translate_send(0, 2, "x", 0);
  translate_send(0, 2, nullptr, 1);
  translate_send(9, 2, "x", 1);
  EXPECT_EQ(sent.size(), 3u);
}

// In turn, the reply lacks the configured field, the certificate cannot be verified, and the
// service answers 404. The player gets the line as typed in each case.
TEST_F(TranslateChat, FailedTranslationSendsTheLine) {
  add("ann", "en", 5, 5);
  add("dora", "de", 6, 6);
  const struct {
    const char *path, *result, *cafile;
  } cases[] = {{"/t", "missing", ""}, {"/t", "text", "/nonexistent"}, {"/missing", "text", ""}};
  for (const auto &c : cases) {
    configure_chat(c.path, c.result, c.cafile);
    sent.clear();
    translate_send(0, 1, "hi", 2);
    ASSERT_EQ(sent.size(), 1u) << c.path << " " << c.result << " " << c.cafile;
    EXPECT_EQ(sent[0].second, chat(0, "hi")) << c.path << " " << c.result << " " << c.cafile;
  }
}

TEST_F(TranslateChat, RunsOutsideTheLockAndFindsPlayersAgain) {
  configure_chat();
  add("ann", "en", 5, 5);
  add("bob", "en", 6, 5);
  add("dora", "de", 6, 6);
  add("emil", "de", 4, 4);
  bool locked = false;
  during = [&] {
    // The server goes on while the service answers: a user is removed
    // (the others move down one index) and another walks away.
    for (int i = 0; i < 200 && !(locked = state_lock.try_lock()); i++) usleep(10000);
    if (!locked) return;
    user_remove(1);
    // With bob gone, dora has moved from index 2 to 1 and emil from 3 to 2. Emil is put at x =
    // 480, in column 15, out of range of ann in column 5. Indices or positions remembered from
    // before the request would pick the wrong players.
    world.user[2]->ent.x = 15 * 32;
    state_lock.unlock();
  };
  translate_send(0, 1, "hi", 2);
  EXPECT_TRUE(locked);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].first, "dora");
  EXPECT_EQ(sent[0].second, chat(0, "Hallo \"du\"\n"));
}

TEST_F(TranslateChat, ALineInFlightKeepsItsSettingsWhenItTurnsOff) {
  // Another worker turns the translator off (its eleventh failure, or the
  // stop) while this line's request is answered.
  configure_chat();
  add("ann", "en", 5, 5);
  add("dora", "de", 6, 6);
  add("fay", "fr", 4, 4);
  during = [] { translate_free(); };
  translate_send(0, 2, "hi", 2);
  EXPECT_FALSE(translate_on());
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].second, chat(0, "Hallo \"du\"\n"));  // the answer read with the settings it began with
  EXPECT_EQ(sent[1].second, chat(0, "hi"));                  // the next language finds it off
  // The cookie request and the German one; French was within the limit of 2 but is not asked for
  // once the translator is off.
  EXPECT_EQ(svc.requests().size(), 2u);
}

}  // namespace
