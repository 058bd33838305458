// The real program: start-up failures, the foreground and daemon life
// cycles, autosave, saves that a restarted server loads, a bad world-state
// file set aside, and a stop in the middle of a download.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <netinet/in.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "blob.h"
#include "demo.h"
#include "fixture.h"
#include "map_asset.h"

namespace {

namespace fs = std::filesystem;

std::string read_file(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// A line of the log with its time and process id.
bool has_line(const std::string &log, const std::string &message) {
  std::regex re("\r\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d \\d+: " + message + "\n");
  return std::regex_search(log, re);
}

std::string escape(const std::string &s) { return std::regex_replace(s, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)"); }

// A demo player's registration: warrior, strength 5, agility 5.
net_login_t demo_reg(const std::string &name, const char *password = "pw") {
  return login_msg(NET_REGISTER, name, password, demo::GAME_ID, {0, 1 << 8}, {5, 5});
}

struct Process : ::testing::Test {
  tmpdir dir;
  std::string game, state;
  void SetUp() override {
    ASSERT_FALSE(test_identity().dir.empty()) << "openssl could not make the test identity";
    game = write_game(demo::game(), dir / "game.orv");
    state = dir / "world.sav";
    test_platform_reset();
    world_free();
  }
  void TearDown() override { world_free(); }
  // Loads the demo game and a world-state file into this process.
  int load_state(const std::string &path) {
    world_free();
    gf::builder g = demo::game();
    memcpy(&world.header, g.hdr, 64);
    if (!world_load(game.c_str())) return 0;
    world_setup(nullptr);
    return state_load_save(path.c_str());
  }
  std::vector<std::string> names() {
    std::vector<std::string> n;
    for (user_t *u : world.user) n.push_back(u->name);
    std::sort(n.begin(), n.end());
    return n;
  }
};

TEST_F(Process, StartFailures) {
  const test_identity_t &id = test_identity();
  gf::builder bad_magic = demo::game();
  bad_magic.hdr[0] = 'X';
  gf::builder hex = demo::game();
  hex.hdr[33] = 2;
  gf::builder bad_crc = demo::game();
  bad_crc.flip_crc = true;
  gf::builder far_map = demo::game();
  far_map.section(35).u64(1ull << 40).u32(10).u32(far_map.str("far"));
  std::string p_magic = write_game(bad_magic, dir / "magic.orv"), p_hex = write_game(hex, dir / "hex.orv"),
              p_crc = write_game(bad_crc, dir / "crc.orv"), p_far = write_game(far_map, dir / "far.orv");
  std::string missing = dir / "missing.orv";
  // A port in use by someone else.
  int taken_port = 0;
  int taken = loopback_listener(1, &taken_port);
  ASSERT_GE(taken, 0);
  std::string busy = std::to_string(taken_port);
  std::string port = std::to_string(free_port());

  struct row {
    std::vector<std::string> args;
    std::string line;
  };
  auto with = [&](std::vector<std::string> extra, const std::string &g, bool fg = true) {
    std::vector<std::string> args;
    if (fg) args.push_back("-f");
    for (auto s : {"-p", port.c_str(), "-b", "127.0.0.1", "-c", id.cert.c_str(), "-k", id.key.c_str()}) args.push_back(s);
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(g);
    return args;
  };
  const std::vector<row> rows = {
      {with({}, missing), "orvs: unable to open game file '" + missing + "'"},
      {with({}, "orv://127.0.0.1:4433"), "orvs: unable to open game file 'orv://127.0.0.1:4433'"},
      {with({}, p_magic), "orvs: not a valid game file '" + p_magic + "'"},
      {with({}, p_hex), "orvs: you need the latest server software to play '" + p_hex + "'"},
      {with({"-a", "nowhere"}, game), "orvs: unable to interpret admin address 'nowhere'"},
      {with({"-c", dir / "none.crt"}, game), "orvs: unable to read certificate '" + (dir / "none.crt") + "'"},
      {with({"-c", id.cert_pem}, game), "orvs: not a DER certificate '" + id.cert_pem + "'"},
      {with({"-k", dir / "none.key"}, game), "orvs: unable to read private key '" + (dir / "none.key") + "'"},
      {with({"-k", id.key_pem}, game), "orvs: not a DER private key '" + id.key_pem + "'"},
      {with({"-k", id.other_key}, game),
       "orvs: private key '" + id.other_key + "' does not match certificate '" + id.cert + "'"},
      {with({"-k", id.other_key}, game, false),
       "orvs: private key '" + id.other_key + "' does not match certificate '" + id.cert + "'"},
      {with({"-p", busy}, game), "orvs: unable to bind to 'orv://[127.0.0.1]:" + busy + "'"},
      {with({"-b", "192.0.2.1"}, game), "orvs: unable to bind to 'orv://[192.0.2.1]:" + port + "'"},
      {with({"-l", dir / "no/such/dir.log"}, game), "orvs: unable to open logfile '" + (dir / "no/such/dir.log") + "'"},
      // The reason is given without -v.
      {with({}, p_crc), "orvs: unable to load the world from the game file '" + p_crc + "': error reading section table"},
      {with({}, p_far),
       "orvs: unable to load the world from the game file '" + p_far + "': game data past the end of the file"},
  };
  for (const row &r : rows) {
    orvs_run_t run = orvs_run(r.args);
    EXPECT_EQ(run.code, 1) << r.line;
    EXPECT_NE(run.out.find(r.line + "\r\n"), std::string::npos) << r.line << "\n---\n" << run.out;
    EXPECT_EQ(run.out.find("started"), std::string::npos) << run.out;
  }
  close(taken);
  // Without -c and -k the identity is looked for in the configuration.
  orvs_run_t run = orvs_run({"-f", "-p", port, game});
  EXPECT_TRUE(std::regex_search(run.out, std::regex("orvs: unable to read certificate '[^']*/\\.config/Orvalind/server\\.crt'")))
      << run.out;
}

TEST_F(Process, ForegroundLifeCycle) {
  orvs_proc p;
  ASSERT_TRUE(p.start("file://" + game, {"-vv", "-s", state})) << p.output();
  EXPECT_TRUE(client_download(p.port));
  EXPECT_EQ(p.stop(SIGINT), 0);
  std::string out = p.final_output();
  size_t banner = out.find("\r\nOrvalind Server v1.0beta (build 2022360)\r\n\r\n");
  ASSERT_NE(banner, std::string::npos) << out;
  std::string log = out.substr(banner);
  EXPECT_TRUE(has_line(log, "----- orvs started \\(build 2022360\\) -----"));
  EXPECT_TRUE(has_line(log, escape("listening on [127.0.0.1] port " + std::to_string(p.port) + ", maxplayers 16")));
  EXPECT_TRUE(has_line(log, escape("world " + game)));
  EXPECT_TRUE(has_line(log, escape("state " + state)));
  EXPECT_TRUE(has_line(log, "\\d+: ssl hello"));                    // level 2
  EXPECT_TRUE(has_line(log, "\\d+: ssl assets request, sending \\d+ bytes"));
  EXPECT_TRUE(has_line(log, "saving world state"));
  EXPECT_TRUE(std::regex_search(log, std::regex("----- orvs gracefully stopped -----\n$"))) << log;
  EXPECT_EQ(load_state(state), 1);
}

// A daemon of the test's game with the options given, started on a free
// port; it is killed when the test ends, whatever fails.
struct daemon_run {
  orvs_proc p;
  pid_t pid = -1;
  ~daemon_run() {
    if (pid > 0 && kill(pid, SIGKILL) == 0) waitpid(pid, nullptr, 0);
  }
  void start(const std::vector<std::string> &extra, const std::string &game) {
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    const test_identity_t &id = test_identity();
    for (int attempt = 0; attempt < 5 && pid < 0; attempt++) {
      p.port = free_port();
      std::vector<std::string> args = {"-p", std::to_string(p.port), "-b", "127.0.0.1", "-c", id.cert, "-k", id.key};
      args.insert(args.end(), extra.begin(), extra.end());
      args.push_back(game);
      ASSERT_TRUE(p.spawn(args));
      ASSERT_EQ(p.wait(), 0);
      std::string out = p.final_output();
      std::smatch m;
      if (std::regex_search(out, m, std::regex("orvs: daemon started pid (\\d+)\n"))) pid = std::stoi(m[1]);
      else ASSERT_NE(out.find("unable to bind"), std::string::npos) << out;
    }
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(p.ready());
  }
  // SIGTERM and the exit status, -1 when it did not end in time.
  int stop() {
    if (kill(pid, SIGTERM) != 0) return -1;
    int status = -1;
    for (int i = 0; i < 2000 && waitpid(pid, &status, WNOHANG) != pid; i++)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (status >= 0) pid = -1;
    return exit_code(status);
  }
};

TEST_F(Process, DaemonLifeCycle) {
  std::string log = dir / "orvs.log";
  daemon_run d;
  ASSERT_NO_FATAL_FAILURE(d.start({"-vv", "-l", log, "-s", state}, game));
  login_result r = client_login(d.p.port, demo_reg("Ann"));
  EXPECT_TRUE(r.ok());
  EXPECT_EQ(d.stop(), 0);
  std::string text = read_file(log);
  EXPECT_TRUE(has_line(text, "----- orvs started \\(build 2022360\\) -----")) << text;
  EXPECT_TRUE(has_line(text, "\\d+: ssl hello")) << text;           // level 2 reaches the file
  EXPECT_TRUE(has_line(text, "player 'Ann' registered\\."));
  EXPECT_TRUE(std::regex_search(text, std::regex("----- orvs gracefully stopped -----\n$"))) << text;
  EXPECT_EQ(load_state(state), 1);
  EXPECT_EQ(names(), (std::vector<std::string>{"Ann"}));
}

TEST_F(Process, Autosave) {
  orvs_proc p;
  ASSERT_TRUE(p.start(game, {"-v", "-s", state, "-S", "1"})) << p.output();
  size_t from = p.output().size();
  ASSERT_TRUE(client_login(p.port, demo_reg("Ann")).ok());
  // Once the registration's own save is done, only autosaves write the file.
  ASSERT_TRUE(p.wait_output(": saving world state\n", 5000, from)) << p.output();
  fs::remove(state);
  from = p.output().size();
  for (int i = 0; i < 500 && !fs::exists(state); i++) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(p.wait_output("autosaving world state", 5000, from)) << p.output();
  EXPECT_EQ(load_state(state), 1);
  EXPECT_EQ(names(), (std::vector<std::string>{"Ann"}));
  EXPECT_EQ(fs::status(state).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(p.stop(), 0);
}

// The uptime /status gives the administrator, -1 without an answer.
long uptime(int port) {
  tls_client c;
  std::string req = "GET /status HTTP/1.0\r\n\r\n";
  if (!c.connect(port) || !c.send(req.data(), req.size())) return -1;
  bytes_t got = c.read_all();
  std::smatch m;
  std::string text(got.begin(), got.end());
  return std::regex_search(text, m, std::regex("\"uptime\":(\\d+)")) ? std::stol(m[1]) : -1;
}

// A state with nothing in it writes no file; the failing autosave is
// retried every second but said once.
TEST_F(Process, FailingAutosaveIsLoggedOnce) {
  gf::builder empty;
  gf::map_list(empty, {{"only", gf::map_asset({})}});
  orvs_proc p;
  ASSERT_TRUE(p.start(write_game(empty, dir / "empty.orv"), {"-v", "-s", state, "-S", "1", "-a", "127.0.0.1"}))
      << p.output();
  ASSERT_TRUE(p.wait_output("unable to autosave world state", 5000)) << p.output();
  // The loop retries once a second, when it sees the second change: once
  // the uptime it reports is 3 seconds on, two retries are done.
  long from = uptime(p.port);
  ASSERT_GE(from, 0);
  long now = from;
  for (int i = 0; i < 1000 && now >= 0 && now < from + 3; i++) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    now = uptime(p.port);
  }
  ASSERT_GE(now, from + 3);
  EXPECT_EQ(p.stop(), 0);
  std::string out = p.final_output();
  size_t first = out.find("unable to autosave world state");
  EXPECT_EQ(out.find("unable to autosave world state", first + 1), std::string::npos) << out;
  EXPECT_FALSE(fs::exists(state));
}

// What a registration saved, a restarted server knows: the account logs in
// and its session state reads back here.
TEST_F(Process, RegistrationSurvivesARestart) {
  {
    orvs_proc p;
    ASSERT_TRUE(p.start(game, {"-s", state, "-S", "0"})) << p.output();
    ASSERT_TRUE(client_login(p.port, demo_reg("Ann", "lantern")).ok());
    // Saved before the reply.
    EXPECT_TRUE(fs::exists(state));
    EXPECT_EQ(p.stop(), 0);
  }
  orvs_proc p;
  ASSERT_TRUE(p.start(game, {"-s", state})) << p.output();
  EXPECT_EQ(client_login(p.port, login_msg(NET_LOGIN, "Ann", "harbour", demo::GAME_ID)).refused, 0);
  login_result r = client_login(p.port, login_msg(NET_LOGIN, "Ann", "lantern", demo::GAME_ID));
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(p.stop(), 0);

  ASSERT_EQ(load_state(state), 1);
  state_reset();
  ASSERT_EQ(state_deserialize(r.blob.data(), r.blob.size()), 1);
  ASSERT_EQ(world.user.size(), 1u);
  const user_t &u = *world.user[0];
  EXPECT_EQ(u.name, "Ann");
  EXPECT_EQ(u.options, (std::vector<int32_t>{0, 1 << 8}));
  EXPECT_EQ(u.ent.values[demo::SLOT_HEALTH], demo::HEALTH_WARRIOR);
}

// A registration is confirmed only once it is on disk: however the server
// is killed while players register, every confirmed account is in the
// state file the next start loads.
TEST_F(Process, KilledDuringRegistrationsKeepsEveryConfirmedAccount) {
  net_prepare();  // the players write to a server that is gone
  std::set<std::string> confirmed;
  std::mt19937 pace(7);
  for (int round = 0; round < 6; round++) {
    orvs_proc p;
    ASSERT_TRUE(p.start(game, {"-m", "256", "-s", state, "-S", "0"})) << p.output();
    std::mutex lock;
    std::atomic<bool> go{true};
    std::vector<std::thread> players;
    for (int t = 0; t < 6; t++)
      players.emplace_back([&, t] {
        std::string from = "127.0.0." + std::to_string(10 + t);
        for (int i = 0; go; i++) {
          std::string name = "r" + std::to_string(round) + "t" + std::to_string(t) + "n" + std::to_string(i);
          tls_client c;
          if (!c.connect(p.port, from.c_str())) break;
          if (client_login(c, demo_reg(name)).ok()) {
            std::lock_guard<std::mutex> g(lock);
            confirmed.insert(name);
          }
        }
      });
    std::this_thread::sleep_for(std::chrono::milliseconds(100 + pace() % 200));
    p.stop(SIGKILL);
    go = false;
    for (auto &t : players) t.join();
  }
  ASSERT_FALSE(confirmed.empty());
  ASSERT_EQ(load_state(state), 1);
  std::vector<std::string> have = names();
  for (const std::string &n : confirmed) EXPECT_TRUE(std::binary_search(have.begin(), have.end(), n)) << n;
}

TEST_F(Process, BadStateFileIsSetAside) {
  {
    orvs_proc p;
    ASSERT_TRUE(p.start(game, {"-s", state})) << p.output();
    ASSERT_TRUE(client_login(p.port, demo_reg("Ann")).ok());
    EXPECT_EQ(p.stop(), 0);
  }
  std::string bytes = read_file(state);
  ASSERT_GT(bytes.size(), 40u);
  bytes[bytes.size() - 10] ^= 0x40;
  std::ofstream(state, std::ios::binary | std::ios::trunc) << bytes;

  orvs_proc p;
  ASSERT_TRUE(p.start(game, {"-s", state})) << p.output();
  EXPECT_NE(p.output().find("orvs: unable to load the world state from '" + state + "'\r\n"), std::string::npos);
  std::string aside;
  for (const auto &e : fs::directory_iterator(dir.path))
    if (e.path().filename().string().rfind("world.sav.bad-", 0) == 0) aside = e.path();
  ASSERT_FALSE(aside.empty());
  ASSERT_TRUE(client_login(p.port, demo_reg("Bob")).ok());
  EXPECT_EQ(p.stop(), 0);
  EXPECT_EQ(read_file(aside), bytes);
  EXPECT_EQ(load_state(state), 1);
  EXPECT_EQ(names(), (std::vector<std::string>{"Bob"}));
}

// A state file whose CRC holds but whose chunks break off loads nothing: it
// is set aside and the daemon's log says so, and the first save does not
// replace it with the users read before the break. Temporary files that a
// kill during a save left are removed at start, and only those.
TEST_F(Process, DamagedStateAndLeftoversAtStart) {
  auto user = [](const char *name) { sb::user u; u.name = name; u.created = (uint64_t)time(nullptr); return u; };
  sb::file f;
  f.id = std::string(demo::GAME_ID, 16);
  f.blob = sb::blob({{"USER", sb::user_payload(user("A"))},
                     {"USER", sb::user_payload(user("B"))},
                     {"USER", sb::user_payload(user("C")), 4000}});
  bytes damaged = sb::file_bytes(f);
  std::ofstream(state, std::ios::binary) << std::string(damaged.begin(), damaged.end());
  const std::vector<std::string> leftovers = {"world.sav.tmp-Ab3xZ9", "world.sav.tmp-000000"};
  const std::vector<std::string> kept = {"world.sav.tmp-Ab3xZ",  "world.sav.tmp-Ab3xZ9x", "world.sav.tmp-Ab3-Z9",
                                         "other.sav.tmp-Ab3xZ9", "world.sav.bak",         "xworld.sav.tmp-Ab3xZ9"};
  for (const std::string &n : leftovers) std::ofstream(dir / n) << "hash";
  for (const std::string &n : kept) std::ofstream(dir / n) << "keep";
  fs::create_directory(dir / "world.sav.tmp-Dir123");

  std::string log = dir / "orvs.log";
  daemon_run d;
  ASSERT_NO_FATAL_FAILURE(d.start({"-l", log, "-s", state}, game));
  ASSERT_TRUE(client_login(d.p.port, demo_reg("Bob")).ok());
  EXPECT_EQ(d.stop(), 0);

  std::string aside;
  for (const auto &e : fs::directory_iterator(dir.path))
    if (e.path().filename().string().rfind("world.sav.bad-", 0) == 0) aside = e.path();
  ASSERT_FALSE(aside.empty());
  EXPECT_EQ(read_file(aside), std::string(damaged.begin(), damaged.end()));
  std::string text = read_file(log);
  EXPECT_TRUE(has_line(text, "unable to load " + escape(state) + ", moved it to " + escape(aside))) << text;
  for (const std::string &n : leftovers) {
    EXPECT_FALSE(fs::exists(dir / n)) << n;
    EXPECT_TRUE(has_line(text, "removed the leftover temporary file " + escape(dir / n))) << text;
  }
  for (const std::string &n : kept) EXPECT_TRUE(fs::exists(dir / n)) << n;
  EXPECT_TRUE(fs::is_directory(dir / "world.sav.tmp-Dir123"));
  EXPECT_EQ(load_state(state), 1);
  EXPECT_EQ(names(), (std::vector<std::string>{"Bob"}));
}

// SIGTERM while a session is stuck writing to a peer that does not read.
TEST_F(Process, StopDuringADownload) {
  gf::builder big = server_game({.padding = 8u << 20});
  std::string path = write_game(big, dir / "big.orv");
  orvs_proc p;
  ASSERT_TRUE(p.start(path, {"-s", state})) << p.output();
  tls_client c;
  ASSERT_TRUE(c.connect(p.port));
  ASSERT_TRUE(client_hello(c));
  auto req = net_assets();
  ASSERT_TRUE(c.send(req.data(), req.size()));
  uint8_t buf[16384];
  ASSERT_GT(c.read_some(buf, sizeof buf), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(p.stop(), 0);
  EXPECT_TRUE(std::regex_search(p.final_output(), std::regex("----- orvs gracefully stopped -----\n$")));
}

}  // namespace
