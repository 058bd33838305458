// The command line: what server_parse makes of it, and what the real program
// prints and returns for every way it shows the usage.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness.h"
#include "server.h"

namespace {

// The banner and usage, written out here from the texts they must be.
const std::string USAGE =
    "\r\nOrvalind Server v1.0beta (build 2022360)\r\n\r\n"
    "  orvs [-f] [-p <port>] [-b <ip>] [-a <ip>] [-m <num>] [-l <log>] [-s <save>] [-S <sec>] [-t <config>] "
    "[-c <cert>] [-k <key>] [-r] [-v|-vv] <game file>\r\n\r\n"
    "  -f            run in foreground, do not daemonize\r\n"
    "  -p <port>     port to listen on (default 4433)\r\n"
    "  -b <ip>       bind server to this IP\r\n"
    "  -a <ip>       allow admin connection from this IP\r\n"
    "  -m <num>      number of maximum player connections\r\n"
    "  -l <log>      redirect log to this file\r\n"
    "  -s <save>     save game state to this file\r\n"
    "  -S <sec>      autosave game every N seconds (default 3600)\r\n"
    "  -t <config>   use translator config file (in JSON format)\r\n"
    "  -c <cert>     TLS certificate in DER format (default server.crt in the config dir)\r\n"
    "  -k <key>      TLS private key in DER format (default server.key in the config dir)\r\n"
    "  -r            disable new player registration\r\n"
    "  -v|-vv        set verbosity level\r\n";

bool parse(std::vector<std::string> args) {
  args.insert(args.begin(), "orvs");
  std::vector<char *> argv;
  for (std::string &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  return server_parse((int)args.size(), argv.data());
}

TEST(ServerArgs, DefaultsAndValues) {
  ASSERT_TRUE(parse({"game.orv"}));
  const server_opts_t &o = server_opts;
  EXPECT_FALSE(o.foreground);
  EXPECT_EQ(o.port, "4433");
  EXPECT_EQ(o.maxplayers, 16);
  EXPECT_EQ(o.autosave, 3600);
  EXPECT_EQ(o.verbose, 0);
  EXPECT_TRUE(o.bind.empty() && o.admin.empty() && o.save.empty() && o.cert.empty() && o.key.empty());

  ASSERT_TRUE(parse({"-f", "-r", "-vvv", "-p", "65535", "-b", "::1", "-a", "127.0.0.2", "-m", "2", "-l", "x.log",
                     "-s", "-w.sav", "-S", "-5", "-t", "tr.json", "-c", "c.der", "-k", "k.der", "a.orv", "b.orv"}));
  EXPECT_TRUE(o.foreground && o.regclosed);
  EXPECT_EQ(o.verbose, 3);
  EXPECT_EQ(o.port, "65535");
  EXPECT_EQ(o.bind, "::1");
  EXPECT_EQ(o.admin, "127.0.0.2");
  EXPECT_EQ(o.maxplayers, 2);
  EXPECT_EQ(o.log, "x.log");
  EXPECT_EQ(o.save, "-w.sav");  // a value may begin with '-'
  EXPECT_EQ(o.autosave, -5);
  EXPECT_EQ(o.translator, "tr.json");
  EXPECT_EQ(o.cert, "c.der");
  EXPECT_EQ(o.key, "k.der");
  EXPECT_EQ(o.game, "b.orv");  // the last one counts

  // Each 'v' of an argument counts; the second character alone selects.
  ASSERT_TRUE(parse({"-v", "-vv", "-fv", "g"}));
  EXPECT_EQ(o.verbose, 3);
  EXPECT_TRUE(o.foreground);
}

TEST(ServerArgs, UsageCases) {
  const std::vector<std::vector<std::string>> cases = {
      {"-p", "0", "g"},  {"-p", "65536", "g"}, {"-p", "4433abc", "g"}, {"-p", " 80", "g"}, {"-p", "", "g"},
      {"-m", "1", "g"},  {"-m", "-5", "g"},    {"-m", "2x", "g"},      {"-S", "1e3", "g"}, {},
      {"-f"},            {"-x", "g"},          {"-h", "g"},            {"--help"},         {"--helpme", "g"},
      {"-?"},            {"-", "g"},           {"g", "-p"},            {"g", "-k"},
  };
  for (const auto &c : cases) {
    std::string shown;
    for (const std::string &a : c) shown += "'" + a + "' ";
    EXPECT_FALSE(parse(c)) << shown;
  }
}

// The program itself: banner and usage byte for byte, exit status 0. Never
// without arguments here: off a terminal that opens a terminal window (the
// launcher's tests run it on a pseudo-terminal).
TEST(ServerArgs, ProgramShowsUsage) {
  const std::vector<std::vector<std::string>> cases = {
      {"-p", "0", "g.orv"}, {"-m", "1", "g.orv"}, {"-x", "g.orv"}, {"--help"}, {"-?"},
  };
  for (const auto &c : cases) {
    orvs_run_t r = orvs_run(c);
    EXPECT_EQ(r.code, 0) << (c.empty() ? "(none)" : c[0]);
    EXPECT_EQ(r.out, USAGE) << (c.empty() ? "(none)" : c[0]);
  }
}

}  // namespace
